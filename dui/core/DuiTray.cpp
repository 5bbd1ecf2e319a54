#include "dui/core/DuiTray.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex g_trayLock;
std::vector<NOTIFYICONDATAW> g_icons;

auto FindIcon(HWND window, UINT id) {
    return std::find_if(g_icons.begin(), g_icons.end(),
                        [&](const NOTIFYICONDATAW& icon) { return icon.hWnd == window && icon.uID == id; });
}

} // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!data)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_trayLock);
    auto icon = FindIcon(data->hWnd, data->uID);
    switch (message) {
    case NIM_ADD:
        if (icon != g_icons.end())
            return FALSE;
        g_icons.push_back(*data);
        return TRUE;
    case NIM_MODIFY:
        if (icon == g_icons.end())
            return FALSE;
        *icon = *data;
        return TRUE;
    case NIM_DELETE:
        if (icon == g_icons.end())
            return FALSE;
        g_icons.erase(icon);
        return TRUE;
    default:
        return FALSE;
    }
}

bool DuiTrayIconShown(HWND window, UINT id, NOTIFYICONDATAW* data) {
    std::lock_guard<std::mutex> guard(g_trayLock);
    auto icon = FindIcon(window, id);
    if (icon == g_icons.end())
        return false;
    if (data)
        *data = *icon;
    return true;
}
