#pragma once
// The notification-area icon record and the call that shows it. This desktop has no notification area
// the program draws into, so the icons are kept as records: added, changed and removed as asked.

#include "platform/base/WinTypes.h"

struct NOTIFYICONDATAW {
    DWORD cbSize{0};
    HWND hWnd{nullptr};
    UINT uID{0};
    UINT uFlags{0};
    UINT uCallbackMessage{0};
    HICON hIcon{nullptr};
    WCHAR szTip[128]{};
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x1;
inline constexpr UINT NIF_ICON = 0x2;
inline constexpr UINT NIF_TIP = 0x4;

// TRUE when done: an add of an icon that is there already, or a change or removal of one that is not,
// answers FALSE.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
// The icons currently shown (for the window that owns them and its id).
bool DuiTrayIconShown(HWND window, UINT id, NOTIFYICONDATAW* data = nullptr);
