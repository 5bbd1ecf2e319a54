/*
 * Keeps one small X window per notification icon and turns X events on it into the posted messages
 * that a Windows tray icon sends. Update adds, changes or removes an entry in m_icons and asks the
 * tray host to embed it; with no host the entry stays undocked until HandleEvent sees one announce
 * itself. A new icon is first painted from Expose or ConfigureNotify, while a changed one is
 * repainted at once. Pointers into m_icons may dangle once Update adds or erases an entry.
 */
#include "platform/base/CodePage.h"
#include "platform/gdi/Icon.h"
#include "platform/win/WinUser.h"
// Xlib's macros after the layer's own headers.
#include "platform/x11/X11Tray.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cwchar>
#include <string>

namespace platform::x11 {

namespace {

constexpr long kRequestDock = 0;
constexpr long kXembedMapped = 1;
// Only the starting and minimum side; Draw follows whatever size the host later gives the window.
constexpr int kIconSize = 22;
constexpr uint32_t kIconBackground = 0x303030;

} // namespace

Tray::Tray(Display* dpy, int screen) : m_dpy(dpy), m_screen(screen) {
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    // The atoms are created if absent (False), so m_selection is valid for comparison before any
    // tray host has run.
    m_selection = XInternAtom(dpy, name.c_str(), False);
    m_opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    m_xembedInfo = XInternAtom(dpy, "_XEMBED_INFO", False);
    m_manager = XInternAtom(dpy, "MANAGER", False);
    m_netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    m_utf8 = XInternAtom(dpy, "UTF8_STRING", False);
}

Tray::~Tray() {
    // Needs the display connection still open.
    for (auto& icon : m_icons)
        XDestroyWindow(m_dpy, icon.xid);
}

Tray::Icon* Tray::Find(Window xid) {
    auto it = std::find_if(m_icons.begin(), m_icons.end(), [&](const Icon& i) { return i.xid == xid; });
    return it == m_icons.end() ? nullptr : &*it;
}

// Entries are matched by the hWnd and uID inside the stored record, so data must carry the same
// owner and id as the arguments. A null data removes the icon, and removing an unknown one does
// nothing.
void Tray::Update(HWND owner, UINT id, const NOTIFYICONDATAW* data) {
    auto it = std::find_if(m_icons.begin(), m_icons.end(),
                           [&](const Icon& i) { return i.data.hWnd == owner && i.data.uID == id; });
    if (!data) {
        if (it != m_icons.end()) {
            XDestroyWindow(m_dpy, it->xid);
            m_icons.erase(it);
            XFlush(m_dpy);
        }
        return;
    }
    if (it == m_icons.end()) {
        Icon icon;
        icon.data = *data;
        Window root = RootWindow(m_dpy, m_screen);
        icon.xid = XCreateSimpleWindow(m_dpy, root, 0, 0, kIconSize, kIconSize, 0, 0, kIconBackground);
        XSelectInput(m_dpy, icon.xid, ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        // Format 32 properties are passed to Xlib as an array of long, even where long has 64
        // bits. The pair is the XEmbed version and the flags; the mapped flag asks the host to
        // show the window, which is why it is not mapped here.
        long info[2] = {0, kXembedMapped};
        XChangeProperty(m_dpy, icon.xid, m_xembedInfo, m_xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        XClassHint cls{const_cast<char*>("qx"), const_cast<char*>("Qx")};
        XSetClassHint(m_dpy, icon.xid, &cls);
        // Tray hosts size the icon from these hints; without them some give it a single column.
        XSizeHints size{};
        size.flags = PSize | PMinSize | PBaseSize;
        size.width = size.min_width = size.base_width = kIconSize;
        size.height = size.min_height = size.base_height = kIconSize;
        XSetWMNormalHints(m_dpy, icon.xid, &size);
        m_icons.push_back(icon);
        // push_back may have moved the vector's storage, so the iterator is taken afresh.
        it = m_icons.end() - 1;
    } else {
        // The record is replaced whole, not merged by uFlags; Draw and Click then see just what
        // the latest one holds.
        it->data = *data;
        Draw(*it);
    }
    if (it->data.uFlags & NIF_TIP)
        SetTip(*it);
    if (!it->docked)
        Dock(*it);
    XFlush(m_dpy);
}

// Tray hosts show the icon window's name as its tooltip.
void Tray::SetTip(const Icon& icon) {
    // szTip may fill all 128 characters without a terminator, hence the bounded length.
    const std::string tip = ToUtf8(std::wstring_view(icon.data.szTip, wcsnlen(icon.data.szTip, 128))).GetString();
    XChangeProperty(m_dpy, icon.xid, m_netWmName, m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(tip.data()), static_cast<int>(tip.size()));
    XStoreName(m_dpy, icon.xid, tip.c_str());
}

// Leaves docked false when nobody owns the selection, so that a later announcement or Update tries
// again. The flag records that the request was sent, not that the host accepted it.
void Tray::Dock(Icon& icon) {
    Window host = XGetSelectionOwner(m_dpy, m_selection);
    if (host == None)
        return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = host;
    ev.xclient.message_type = m_opcode;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = kRequestDock;
    ev.xclient.data.l[2] = static_cast<long>(icon.xid);
    XSendEvent(m_dpy, host, False, NoEventMask, &ev);
    icon.docked = true;
}

void Tray::Draw(const Icon& icon) {
    XWindowAttributes attrs;
    // The size is asked for on every paint because the host may resize the window after embedding
    // it.
    if (!XGetWindowAttributes(m_dpy, icon.xid, &attrs) || attrs.width <= 0 || attrs.height <= 0)
        return;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    POINT hot{};
    bool have = icon.data.hIcon && gdi::GetIconPixels(icon.data.hIcon, pixels, w, h, hot) && w > 0 && h > 0;
    int side = std::min(attrs.width, attrs.height);
    std::vector<uint32_t> out(static_cast<size_t>(attrs.width) * attrs.height, kIconBackground);
    if (have) {
        // Scaled to the square the host gives, nearest pixel, blended over the background.
        int ox = (attrs.width - side) / 2, oy = (attrs.height - side) / 2;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Integer scaling keeps the index inside the icon: with h = 32 and side = 22, the
                // last row y = 21 reads source row 672 / 22 = 30.
                uint32_t p = pixels[static_cast<size_t>(y * h / side) * w + x * w / side];
                uint32_t a = p >> 24;
                auto ch = [&](int s) {
                    // The source channel is added unweighted, so it must already be multiplied by
                    // alpha, or the sum could carry into the next channel. With a = 128 and a
                    // channel of 64 over 48, this gives 64 + 48 * 127 / 255 = 87.
                    return (((p >> s) & 0xFF) + ((kIconBackground >> s) & 0xFF) * (255 - a) / 255) << s;
                };
                out[static_cast<size_t>(oy + y) * attrs.width + ox + x] = ch(16) | ch(8) | ch(0);
            }
    }
    XImage* image = XCreateImage(m_dpy, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(out.data()), static_cast<unsigned>(attrs.width),
                                 static_cast<unsigned>(attrs.height), 32, attrs.width * 4);
    if (!image)
        return;
    // Describes uint32_t pixels as a little-endian client stores them; Xlib swaps if the server
    // differs.
    image->byte_order = LSBFirst;
    GC gc = XCreateGC(m_dpy, icon.xid, 0, nullptr);
    XPutImage(m_dpy, icon.xid, gc, image, 0, 0, 0, 0, static_cast<unsigned>(attrs.width),
              static_cast<unsigned>(attrs.height));
    XFreeGC(m_dpy, gc);
    image->data = nullptr; // the vector owns the pixels
    XDestroyImage(image);
}

void Tray::Click(Icon& icon, const XButtonEvent& ev) {
    if (!(icon.data.uFlags & NIF_MESSAGE) || !icon.data.uCallbackMessage)
        return;
    // Other buttons, such as the wheel's 4 and 5, map to 0 and are dropped.
    UINT down = ev.button == 1 ? WM_LBUTTONDOWN : ev.button == 3 ? WM_RBUTTONDOWN : ev.button == 2 ? WM_MBUTTONDOWN : 0;
    if (!down)
        return;
    UINT mouse = down;
    if (ev.type == ButtonRelease) {
        // Windows numbers each button's messages as down, up, double click, so +1 is the release
        // and +2 below the double click.
        mouse = down + 1;
    } else if (icon.lastButton == ev.button && ev.time - icon.lastPress <= GetDoubleClickTime()) {
        mouse = down + 2; // the double click
        // Forgetting the button makes a third quick press a plain press again.
        icon.lastButton = 0;
    } else {
        icon.lastButton = ev.button;
        icon.lastPress = ev.time;
    }
    PostMessageW(icon.data.hWnd, icon.data.uCallbackMessage, icon.data.uID, static_cast<LPARAM>(mouse));
}

bool Tray::HandleEvent(const XEvent& ev) {
    // This comes before the lookup because the announcement is not addressed to an icon's window,
    // so Find would reject it.
    if (ev.type == ClientMessage && ev.xclient.message_type == m_manager &&
        static_cast<Atom>(ev.xclient.data.l[1]) == m_selection) {
        for (auto& waiting : m_icons)
            if (!waiting.docked)
                Dock(waiting);
        XFlush(m_dpy);
        return true;
    }
    Icon* icon = Find(ev.xany.window);
    if (!icon)
        return false;
    switch (ev.type) {
    case Expose:
        // A count above 0 means more Expose events follow; one full repaint on the last is enough.
        if (ev.xexpose.count == 0)
            Draw(*icon);
        break;
    case ConfigureNotify:
        Draw(*icon);
        break;
    case ButtonPress:
    case ButtonRelease:
        Click(*icon, ev.xbutton);
        break;
    case DestroyNotify:
    case ReparentNotify:
        // Taken back by the root when the host went away: dock again when a host returns.
        if (ev.type == ReparentNotify && ev.xreparent.parent == RootWindow(m_dpy, m_screen)) {
            // Unmapping keeps the orphaned icon from standing on the desktop as a window of its
            // own.
            icon->docked = false;
            XUnmapWindow(m_dpy, icon->xid);
            XFlush(m_dpy);
        }
        break;
    default:
        break;
    }
    return true;
}

} // namespace platform::x11
