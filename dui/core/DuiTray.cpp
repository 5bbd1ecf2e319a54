/*
 * Forwards the query about a shown tray icon to the platform layer.
 */
#include "dui/core/DuiTray.h"

bool DuiTrayIconShown(HWND window, UINT id, NOTIFYICONDATAW* data) {
    return platform::TrayIconShown(window, id, data);
}
