/*
 * Implements integer rectangle arithmetic and a last-error slot that each thread has to itself.
 * The rectangle functions answer FALSE for null pointers instead of dereferencing them, and treat
 * right and bottom as lying just outside the area. Intersection, union and subtraction also answer
 * FALSE when the result is empty, after writing an all-zero rectangle or leaving an empty one.
 * IsRectEmpty is the shared test behind those three.
 */
#include "platform/base/WinTypes.h"

#include <algorithm>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom) {
    if (!rc)
        return FALSE;
    *rc = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rc) { return SetRect(rc, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, LPCRECT src) {
    if (!dst || !src)
        return FALSE;
    *dst = *src;
    return TRUE;
}

// Crossed edges count as empty too, and so does a null pointer.
BOOL IsRectEmpty(LPCRECT rc) { return !rc || rc->right <= rc->left || rc->bottom <= rc->top; }

BOOL PtInRect(LPCRECT rc, POINT pt) {
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}

BOOL OffsetRect(LPRECT rc, int dx, int dy) {
    if (!rc)
        return FALSE;
    rc->left += dx, rc->right += dx, rc->top += dy, rc->bottom += dy;
    return TRUE;
}

BOOL InflateRect(LPRECT rc, int dx, int dy) {
    if (!rc)
        return FALSE;
    rc->left -= dx, rc->right += dx, rc->top -= dy, rc->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b) {
    if (!dst || !a || !b)
        return FALSE;
    // The result is built in a local, so dst may be the same rectangle as a or b.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch do not intersect: (0,0,10,10) and (10,0,20,10) give left = right
    // = 10, which is empty.
    if (IsRectEmpty(&r)) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b) {
    if (!dst || !a || !b)
        return FALSE;
    // Empty inputs are left out, otherwise a zero rectangle would stretch the union to the origin.
    const bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (ea) {
        *dst = *b;
        return TRUE;
    }
    if (eb) {
        *dst = *a;
        return TRUE;
    }
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL EqualRect(LPCRECT a, LPCRECT b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL SubtractRect(LPRECT dst, LPCRECT a, LPCRECT b) {
    if (!dst || !a || !b)
        return FALSE;
    RECT inter;
    *dst = *a;
    if (!IntersectRect(&inter, a, b))
        return !IsRectEmpty(dst);
    // Only a band that covers a whole side of a can be cut away and leave a rectangle.
    if (inter.left == a->left && inter.right == a->right) {
        // With a = (0,0,10,10) and b = (0,0,10,4) the top moves to 4, leaving (0,4,10,10). A band
        // touching neither end would split a in two, so a stays whole.
        if (inter.top == a->top)
            dst->top = inter.bottom;
        else if (inter.bottom == a->bottom)
            dst->bottom = inter.top;
    } else if (inter.top == a->top && inter.bottom == a->bottom) {
        if (inter.left == a->left)
            dst->left = inter.right;
        else if (inter.right == a->right)
            dst->right = inter.left;
    }
    // Reached when b covers all of a: the first branch moves top down to bottom.
    if (IsRectEmpty(dst)) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    return TRUE;
}

void CRect::NormalizeRect() {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}
