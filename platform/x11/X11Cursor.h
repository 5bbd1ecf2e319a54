#pragma once
// The X cursors behind the program's cursor handles: system cursors from the cursor theme (or the core
// cursor font where no theme has them), image cursors from their pixels. Each is made once and named, so
// that other X clients (and tests) can tell which one shows. Callers hold the backend's lock.

#include "platform/base/WinTypes.h"

#include <X11/Xlib.h>

#include <unordered_map>

namespace platform::x11 {

class CursorCache {
public:
    explicit CursorCache(Display* dpy) : m_dpy(dpy) {}
    ~CursorCache();
    CursorCache(const CursorCache&) = delete;
    CursorCache& operator=(const CursorCache&) = delete;

    // None for a null handle (the pointer hidden) is not offered: null maps to an empty cursor.
    Cursor Get(HCURSOR cursor);

private:
    Cursor Make(HCURSOR cursor);
    void ForgetDestroyed();
    Cursor Empty();

    Display* m_dpy;
    Cursor m_empty{None};
    std::unordered_map<HCURSOR, Cursor> m_cursors;
};

// The theme name the X cursor of an IDC_ number has; null for other numbers.
const char* SystemCursorName(ULONG_PTR idc);

} // namespace platform::x11
