#pragma once
// The notification-area (tray) icon and dropped files. The window system keeps the icons and hands them to the
// backend, which shows them in the desktop's tray where one runs; without one the calls still succeed. A
// backend reports a drop with DeliverDrop; the window gets WM_DROPFILES with a drop handle.

#include "platform/base/WinTypes.h"

#include <string>
#include <vector>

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

QX_DECLARE_HANDLE(HDROP);

// Sets or clears WS_EX_ACCEPTFILES: drops over the window (or its children that do not accept them) reach it.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files; a null buffer: the length of file `index` without its terminator.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
// The drop point in the window's client coordinates; TRUE when it lies in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

namespace platform {

// The icons shown now, for the window that owns them and its id.
bool TrayIconShown(HWND window, UINT id, NOTIFYICONDATAW* data = nullptr);
// Removes the icons of a window that is gone: an icon lives no longer than the window its clicks go to.
void RemoveTrayIconsOf(HWND window);

// The window that takes files dropped at a screen point: the window there or its nearest ancestor that
// accepts files; null when none does.
HWND DropTargetAt(POINT screen);
// Posts WM_DROPFILES with the files to the drop target at the screen point; false when none takes them.
bool DeliverDrop(POINT screen, const std::vector<std::wstring>& files);

} // namespace platform
