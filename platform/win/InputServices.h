#pragma once
// Default processing of the cursor, caret and input-method messages, shared with DefWindowProc. Internal to
// platform/win.

#include "platform/win/WinUser.h"

namespace platform::win {

LRESULT DefSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam);
// WM_IME_COMPOSITION and WM_IME_CHAR.
LRESULT DefImeMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace platform::win
