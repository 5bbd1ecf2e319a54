/*
 * Receives files dragged from other X programs, as the target side of the XDND protocol.
 * HandleEvent follows a drag through its client messages, remembering the source window and the
 * last pointer position, and answers each position with whether a drop target lies there. A drop
 * only requests the file list; the data comes later in a SelectionNotify, which delivers the files
 * and tells the source the outcome. Events that are not part of a drag return false, so the caller
 * can offer them elsewhere.
 */
#include "platform/base/CodePage.h"
#include "platform/win/ShellApi.h"
#include "platform/win/WinUser.h"
// Xlib's macros (Bool, Status, None) after the layer's own headers.
#include "platform/x11/X11Dnd.h"

#include <X11/Xatom.h>

#include <sstream>

namespace platform::x11 {

namespace {

constexpr long kVersion = 5;

int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

} // namespace

// Only local files pass: comments, other schemes and URIs naming a host other than localhost are
// skipped. The order of the list is kept.
std::vector<std::wstring> FilesFromUriList(const std::string& list) {
    std::vector<std::wstring> files;
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        // Lines in a URI list end in CR LF, and getline removes only the LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string rest;
        if (line.rfind("file:///", 0) == 0)
            rest = line.substr(7);
        else if (line.rfind("file://localhost/", 0) == 0)
            rest = line.substr(16);
        else
            continue;
        std::string path;
        bool bad = false;
        for (size_t i = 0; i < rest.size(); ++i) {
            // A '%' without two hex digits after it is kept as it stands. "%41" gives 4 * 16 + 1 =
            // 65, the letter A.
            if (rest[i] == '%' && i + 2 < rest.size() + 0 && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
                char c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
                // A decoded NUL would end the path early and name a different file, so the whole
                // entry is dropped.
                bad = bad || c == '\0';
                path += c;
                i += 2;
            } else {
                path += rest[i];
            }
        }
        if (!bad && path.size() > 1)
            files.push_back(FromUtf8(path).GetString());
    }
    return files;
}

Dnd::Dnd(Display* dpy, std::function<POINT(POINT)> toLogical) : m_dpy(dpy), m_toLogical(std::move(toLogical)) {
    auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
    m_aware = atom("XdndAware");
    m_enter = atom("XdndEnter");
    m_position = atom("XdndPosition");
    m_status = atom("XdndStatus");
    m_leave = atom("XdndLeave");
    m_drop = atom("XdndDrop");
    m_finished = atom("XdndFinished");
    m_selection = atom("XdndSelection");
    m_uriList = atom("text/uri-list");
    m_actionCopy = atom("XdndActionCopy");
    m_property = atom("QX_XDND_DATA");
}

void Dnd::MakeAware(Window xid) {
    // Must be a long, since Xlib reads format 32 data as longs.
    long version = kVersion;
    XChangeProperty(m_dpy, xid, m_aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
}

void Dnd::SendStatus(Window target, bool accept) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = m_source;
    ev.xclient.message_type = m_status;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(target);
    ev.xclient.data.l[1] = accept ? 1 : 0;
    ev.xclient.data.l[4] = accept ? static_cast<long>(m_actionCopy) : 0;
    XSendEvent(m_dpy, m_source, False, NoEventMask, &ev);
}

// Ends the exchange: the source waits for this message after a drop, and m_source is cleared only
// once it has been sent.
void Dnd::Finish(Window target, bool accepted) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = m_source;
    ev.xclient.message_type = m_finished;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(target);
    ev.xclient.data.l[1] = accepted ? 1 : 0;
    ev.xclient.data.l[2] = accepted ? static_cast<long>(m_actionCopy) : 0;
    XSendEvent(m_dpy, m_source, False, NoEventMask, &ev);
    m_source = None;
}

bool Dnd::HandleEvent(const XEvent& ev) {
    // Second half of a drop. A notify for another selection, such as the clipboard's, is left to
    // the caller.
    if (ev.type == SelectionNotify) {
        if (ev.xselection.selection != m_selection)
            return false;
        Window target = ev.xselection.requestor;
        bool delivered = false;
        if (ev.xselection.property != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so at most 4 MiB of list is read.
            if (XGetWindowProperty(m_dpy, target, m_property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data) == Success &&
                data && format == 8) {
                std::string list(reinterpret_cast<char*>(data), count);
                // Uses the last position reported, because the drop message carries no
                // coordinates.
                delivered = DeliverDrop(POINT{m_x, m_y}, FilesFromUriList(list));
            }
            if (data)
                XFree(data);
        }
        if (m_source != None)
            Finish(target, delivered);
        XFlush(m_dpy);
        return true;
    }
    if (ev.type != ClientMessage)
        return false;
    const XClientMessageEvent& cm = ev.xclient;
    if (cm.message_type == m_enter) {
        m_source = static_cast<Window>(cm.data.l[0]);
    } else if (cm.message_type == m_position) {
        m_source = static_cast<Window>(cm.data.l[0]);
        // The root position is packed as x in the high 16 bits and y in the low: 0x00640032 is
        // (100, 50).
        POINT at = m_toLogical(
            POINT{static_cast<LONG>((cm.data.l[2] >> 16) & 0xFFFF), static_cast<LONG>(cm.data.l[2] & 0xFFFF)});
        m_x = at.x;
        m_y = at.y;
        SendStatus(cm.window, DropTargetAt(POINT{m_x, m_y}) != nullptr);
    } else if (cm.message_type == m_leave) {
        m_source = None;
    } else if (cm.message_type == m_drop) {
        m_source = static_cast<Window>(cm.data.l[0]);
        // The target is looked up again, as it may have changed since the last position. Without
        // one the source is told at once; otherwise Finish waits for the data. The conversion uses
        // the drop's own timestamp, which ties the request to this drag.
        if (DropTargetAt(POINT{m_x, m_y}))
            XConvertSelection(m_dpy, m_selection, m_uriList, m_property, cm.window,
                              static_cast<Time>(cm.data.l[2]));
        else
            Finish(cm.window, false);
    } else {
        return false;
    }
    XFlush(m_dpy);
    return true;
}

} // namespace platform::x11
