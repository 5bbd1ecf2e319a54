#pragma once
// Pointer shapes: the system cursors by IDC_ id, the cursor the program sets, and what the window system
// shows by default over a window's client area and its sizing borders.

#include "platform/base/WinTypes.h"

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

// The cursor the pointer shows from now on (null: none); answers the one before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

namespace platform {

// A system cursor's handle is its IDC_ number, as LoadCursorW(NULL, IDC_...) answers it; no image object
// stands behind it, so it needs no destroying and stays valid for the life of the process.
HCURSOR SystemCursor(ULONG_PTR idc);
// The IDC_ number of a system cursor handle; 0 for any other handle.
ULONG_PTR SystemCursorId(HCURSOR cursor);

} // namespace platform
