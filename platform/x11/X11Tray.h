#pragma once
// Tray icons through the freedesktop system tray protocol: each icon is a small X window that asks the tray
// host (the owner of _NET_SYSTEM_TRAY_S<screen>) to embed it (XEmbed); clicks on it become the icon's
// callback message. Without a host the icon waits, and docks when a host announces itself (MANAGER). Callers hold the backend's
// lock; messages are posted, so no window procedure runs under it.

#include "platform/win/ShellApi.h"

#include <X11/Xlib.h>

#include <vector>

namespace platform::x11 {

class Tray {
public:
    Tray(Display* dpy, int screen);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    void Update(HWND owner, UINT id, const NOTIFYICONDATAW* icon);
    // True when the event belonged to a tray icon.
    bool HandleEvent(const XEvent& ev);

private:
    struct Icon {
        NOTIFYICONDATAW data;
        Window xid{0};
        bool docked{false};
        Time lastPress{0};
        unsigned int lastButton{0};
    };

    Icon* Find(Window xid);
    void Dock(Icon& icon);
    void Draw(const Icon& icon);
    void Click(Icon& icon, const XButtonEvent& ev);

    Display* m_dpy;
    int m_screen;
    Atom m_selection, m_opcode, m_xembedInfo, m_manager;
    std::vector<Icon> m_icons;
};

} // namespace platform::x11
