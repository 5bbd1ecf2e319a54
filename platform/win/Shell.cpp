// Tray icon records and drop handles.

#include "platform/win/ShellApi.h"

#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Guards g_icons. It is released before the backend is called.
std::mutex g_trayLock;
std::vector<NOTIFYICONDATAW> g_icons;

// Matches on window and id together, so two windows may use the same id. Callers hold g_trayLock,
// and the iterator is good only until the vector changes.
auto FindIcon(HWND window, UINT id) {
    return std::find_if(g_icons.begin(), g_icons.end(),
                        [&](const NOTIFYICONDATAW& icon) { return icon.hWnd == window && icon.uID == id; });
}

// The record behind a drop handle: an HDROP is the address of one of these, cast.
struct DropData {
    POINT point{0, 0};
    bool client{true};
    std::vector<std::wstring> files;
};

std::mutex g_dropLock;
// The handles still open. DeliverDrop enters them; DragFinish or a failed post takes them out.
std::set<DropData*> g_drops;

// Looks the address up in g_drops before anything reads through it, so null or a finished handle
// gives null.
DropData* FindDrop(HDROP drop) {
    std::lock_guard lock(g_dropLock);
    auto* d = reinterpret_cast<DropData*>(drop);
    return g_drops.count(d) ? d : nullptr;
}

} // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!data)
        return FALSE;
    NOTIFYICONDATAW copy;
    {
        std::lock_guard lock(g_trayLock);
        auto icon = FindIcon(data->hWnd, data->uID);
        switch (message) {
        case NIM_ADD:
            if (icon != g_icons.end())
                return FALSE;
            g_icons.push_back(*data);
            copy = *data;
            break;
        case NIM_MODIFY:
            if (icon == g_icons.end())
                return FALSE;
            // Only the parts the flags name change.
            if (data->uFlags & NIF_MESSAGE)
                icon->uCallbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON)
                icon->hIcon = data->hIcon;
            if (data->uFlags & NIF_TIP)
                std::copy(std::begin(data->szTip), std::end(data->szTip), std::begin(icon->szTip));
            // Flags add up over calls: an icon added with NIF_ICON (2) and later modified with
            // NIF_TIP (4) holds 6.
            icon->uFlags |= data->uFlags;
            // The backend gets the merged record, not the caller's partial one.
            copy = *icon;
            break;
        case NIM_DELETE:
            if (icon == g_icons.end())
                return FALSE;
            g_icons.erase(icon);
            break;
        default:
            return FALSE;
        }
    }
    // Called on a copy and outside the lock: g_trayLock is not recursive, so a backend that asked
    // TrayIconShown from here would otherwise deadlock.
    platform::win::Backend()->TrayIconChanged(data->hWnd, data->uID, message == NIM_DELETE ? nullptr : &copy);
    return TRUE;
}

namespace platform {

bool TrayIconShown(HWND window, UINT id, NOTIFYICONDATAW* data) {
    std::lock_guard lock(g_trayLock);
    auto icon = FindIcon(window, id);
    if (icon == g_icons.end())
        return false;
    if (data)
        *data = *icon;
    return true;
}

void RemoveTrayIconsOf(HWND window) {
    // Ids are gathered under the lock and reported after it, for the same reason as in
    // Shell_NotifyIconW.
    std::vector<UINT> ids;
    {
        std::lock_guard lock(g_trayLock);
        auto gone = std::remove_if(g_icons.begin(), g_icons.end(), [&](const NOTIFYICONDATAW& icon) {
            if (icon.hWnd != window)
                return false;
            ids.push_back(icon.uID);
            return true;
        });
        g_icons.erase(gone, g_icons.end());
    }
    for (UINT id : ids)
        win::Backend()->TrayIconChanged(window, id, nullptr);
}

HWND DropTargetAt(POINT screen) {
    // Climbs through parents only while the window is a WS_CHILD; a top-level window ends the
    // search.
    for (HWND h = WindowFromPoint(screen); h; h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
        if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)
            return h;
    return nullptr;
}

bool DeliverDrop(POINT screen, const std::vector<std::wstring>& files) {
    HWND target = DropTargetAt(screen);
    if (!target || files.empty())
        return false;
    auto drop = std::make_unique<DropData>();
    drop->files = files;
    drop->point = screen;
    ScreenToClient(target, &drop->point);
    RECT client;
    GetClientRect(target, &client);
    // PtInRect leaves out the right and bottom edges: in a client area 100 wide, x = 99 is inside
    // and x = 100 is not.
    drop->client = PtInRect(&client, drop->point) != FALSE;
    DropData* raw = drop.get();
    {
        // The handle must be in the set before the message is posted, as the receiver may query it
        // at once.
        std::lock_guard lock(g_dropLock);
        g_drops.insert(raw);
    }
    // On failure the handle leaves the set first, then the unique_ptr frees the record.
    if (!PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(raw), 0)) {
        std::lock_guard lock(g_dropLock);
        g_drops.erase(raw);
        return false;
    }
    drop.release(); // DragFinish frees it
    return true;
}

} // namespace platform

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    LONG want = accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES));
    if (want != ex)
        SetWindowLongW(hwnd, GWL_EXSTYLE, want);
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    DropData* d = FindDrop(drop);
    if (!d)
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(d->files.size());
    if (index >= d->files.size())
        return 0;
    const std::wstring& file = d->files[index];
    if (!buffer)
        return static_cast<UINT>(file.size());
    // Without this, size - 1 below would wrap round to the largest UINT.
    if (size == 0)
        return 0;
    // Keeps one place for the terminator: "a.txt" with size 4 copies "a.t", ends it and returns 3.
    UINT n = std::min<UINT>(size - 1, static_cast<UINT>(file.size()));
    std::copy_n(file.data(), n, buffer);
    buffer[n] = L'\0';
    return n;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    DropData* d = FindDrop(drop);
    if (!d || !point)
        return FALSE;
    *point = d->point;
    // The point is filled in even when the answer is FALSE for a drop outside the client area.
    return d->client ? TRUE : FALSE;
}

void DragFinish(HDROP drop) {
    std::lock_guard lock(g_dropLock);
    auto* d = reinterpret_cast<DropData*>(drop);
    // Deletes only what was still in the set, so finishing a handle twice in a row frees it once.
    if (g_drops.erase(d))
        delete d;
}
