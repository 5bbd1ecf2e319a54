/*
 * Turns cursor handles into X cursors and keeps them for reuse. Get looks in the cache first and
 * has Make build what is missing, from the shape table for system cursors or from the icon's
 * pixels for image cursors. A null handle gets a shared invisible cursor. The X cursors belong to
 * the cache, which frees them when their handle is gone or when it is destroyed itself, so the
 * display must still be open then.
 */
#include "platform/x11/X11Cursor.h"

#include "platform/gdi/Icon.h"
#include "platform/win/Cursor.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include <vector>

namespace platform::x11 {

namespace {

struct SystemShape {
    ULONG_PTR idc;
    const char* name;
    unsigned int fontShape; // the core cursor font's nearest shape, for servers without a theme
};

constexpr SystemShape kShapes[] = {
    {32512, "left_ptr", XC_left_ptr},
    {32513, "xterm", XC_xterm},
    {32514, "watch", XC_watch},
    {32515, "crosshair", XC_crosshair},
    {32516, "sb_up_arrow", XC_sb_up_arrow},
    {32642, "bd_double_arrow", XC_bottom_right_corner},
    {32643, "fd_double_arrow", XC_bottom_left_corner},
    {32644, "sb_h_double_arrow", XC_sb_h_double_arrow},
    {32645, "sb_v_double_arrow", XC_sb_v_double_arrow},
    {32646, "fleur", XC_fleur},
    {32648, "crossed_circle", XC_X_cursor},
    {32649, "hand2", XC_hand2},
    {32650, "left_ptr_watch", XC_watch},
    {32651, "question_arrow", XC_question_arrow},
};

} // namespace

const char* SystemCursorName(ULONG_PTR idc) {
    for (const auto& s : kShapes)
        if (s.idc == idc)
            return s.name;
    return nullptr;
}

CursorCache::~CursorCache() {
    for (auto& [handle, cursor] : m_cursors)
        XFreeCursor(m_dpy, cursor);
    if (m_empty != None)
        XFreeCursor(m_dpy, m_empty);
}

// The retry with the arrow goes one level deep at most: if the arrow itself cannot be made, the
// result is None.
Cursor CursorCache::Get(HCURSOR cursor) {
    if (!cursor)
        return Empty();
    if (auto it = m_cursors.find(cursor); it != m_cursors.end())
        return it->second;
    Cursor made = Make(cursor);
    // An image cursor that cannot be read (destroyed meanwhile) falls back to the arrow, and is not kept.
    if (made == None)
        return SystemCursorId(cursor) == 32512 ? None : Get(SystemCursor(32512));
    // Swept only when a new cursor was made, so a cache hit costs one lookup.
    ForgetDestroyed();
    m_cursors.emplace(cursor, made);
    return made;
}

// Handles are never reused, so an image cursor whose handle was destroyed can go: large drag cursors would
// otherwise pile up in the server for every dialog that loaded its own.
void CursorCache::ForgetDestroyed() {
    for (auto it = m_cursors.begin(); it != m_cursors.end();) {
        if (!SystemCursorId(it->first) && !gdi::IsIconAlive(it->first)) {
            XFreeCursor(m_dpy, it->second);
            it = m_cursors.erase(it);
        } else {
            ++it;
        }
    }
}

Cursor CursorCache::Make(HCURSOR cursor) {
    if (ULONG_PTR idc = SystemCursorId(cursor)) {
        for (const auto& s : kShapes) {
            if (s.idc != idc)
                continue;
            // The theme is tried first and the core font second. The name is then set explicitly,
            // so both kinds report the same one.
            Cursor c = XcursorLibraryLoadCursor(m_dpy, s.name);
            if (c == None)
                c = XCreateFontCursor(m_dpy, s.fontShape);
            if (c != None)
                XFixesSetCursorName(m_dpy, c, s.name);
            return c;
        }
        return None;
    }
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    POINT hotspot{0, 0};
    if (!gdi::GetIconPixels(cursor, pixels, width, height, hotspot) || width <= 0 || height <= 0)
        return None;
    XcursorImage* image = XcursorImageCreate(width, height);
    if (!image)
        return None;
    // The hotspot must lie inside the image, or the server rejects the cursor. With a width of 32,
    // an x of 40 becomes 31.
    image->xhot = static_cast<XcursorDim>(std::clamp<LONG>(hotspot.x, 0, width - 1));
    image->yhot = static_cast<XcursorDim>(std::clamp<LONG>(hotspot.y, 0, height - 1));
    std::copy(pixels.begin(), pixels.end(), image->pixels); // both premultiplied ARGB
    Cursor c = XcursorImageLoadCursor(m_dpy, image);
    XcursorImageDestroy(image);
    return c;
}

// The one-pixel bitmap serves as both source and mask; its mask bit is 0, so nothing is drawn.
Cursor CursorCache::Empty() {
    if (m_empty != None)
        return m_empty;
    char zero = 0;
    Pixmap blank = XCreateBitmapFromData(m_dpy, DefaultRootWindow(m_dpy), &zero, 1, 1);
    XColor black{};
    m_empty = XCreatePixmapCursor(m_dpy, blank, blank, &black, &black, 0, 0);
    // The pixmap can go at once, as the cursor does not depend on it after creation.
    XFreePixmap(m_dpy, blank);
    return m_empty;
}

} // namespace platform::x11
