// The current cursor and the default WM_SETCURSOR answer.

#include "platform/win/Cursor.h"

#include "platform/win/InputServices.h"
#include "platform/win/WindowSystem.h"

#include <mutex>

namespace {

// The ids have gaps, such as 32647, so a handle is checked against the list and not against a
// range.
constexpr ULONG_PTR kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                        32644, 32645, 32646, 32648, 32649, 32650, 32651};

std::mutex g_cursorLock;
HCURSOR g_current = platform::SystemCursor(32512);

} // namespace

namespace platform {

HCURSOR SystemCursor(ULONG_PTR idc) {
    for (ULONG_PTR id : kSystemCursors)
        if (id == idc)
            return reinterpret_cast<HCURSOR>(id);
    return nullptr;
}

ULONG_PTR SystemCursorId(HCURSOR cursor) {
    auto id = reinterpret_cast<ULONG_PTR>(cursor);
    // The handle is only compared as a number and never dereferenced, so a handle of any kind may
    // be passed in.
    return SystemCursor(id) ? id : 0;
}

} // namespace platform

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        // The lock ends before the display is told, so a backend that calls GetCursor from
        // CursorChanged does not block on this non-recursive mutex.
        std::lock_guard lock(g_cursorLock);
        old = g_current;
        g_current = cursor;
    }
    // Every mouse move asks for a cursor; only a change reaches the display.
    if (old != cursor)
        platform::win::Backend()->CursorChanged(cursor);
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard lock(g_cursorLock);
    return g_current;
}

namespace platform::win {

namespace {

ULONG_PTR BorderCursor(int hit) {
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        return 32644; // IDC_SIZEWE
    case HTTOP:
    case HTBOTTOM:
        return 32645; // IDC_SIZENS
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return 32642; // IDC_SIZENWSE
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return 32643; // IDC_SIZENESW
    default:
        return 0;
    }
}

} // namespace

LRESULT DefSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // A parent may choose the cursor for its children.
    HWND parent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
    // A parent that leaves this message to DefWindowProcW comes through here too, so the outermost
    // parent is asked first and a nonzero answer ends the search.
    if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
        return TRUE;
    // The hit code is signed: HTTRANSPARENT is -1 and would read as 65535 without the cast.
    int hit = static_cast<short>(LOWORD(lParam));
    if (hit == HTCLIENT) {
        auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
        // A class without a cursor keeps whatever cursor is showing.
        if (cursor)
            SetCursor(cursor);
        return FALSE;
    }
    ULONG_PTR border = BorderCursor(hit);
    // Caption, plain border and unknown hits get the arrow and answer FALSE.
    SetCursor(SystemCursor(border ? border : 32512));
    return border ? TRUE : FALSE;
}

} // namespace platform::win
