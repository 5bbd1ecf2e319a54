#pragma once
// The notification-area icon: the window layer shows it in the desktop's tray (platform/win/ShellApi.h).

#include "platform/win/ShellApi.h"

// The icons currently shown (for the window that owns them and its id).
bool DuiTrayIconShown(HWND window, UINT id, NOTIFYICONDATAW* data = nullptr);
