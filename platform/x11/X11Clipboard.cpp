/*
 * Offers the program's text as the CLIPBOARD selection and fetches text that other X clients hold
 * there. Publish stores the text as UTF-8 and claims the selection; each later paste elsewhere
 * arrives in HandleEvent as a request, which Answer serves from the stored copy. Fetch runs the
 * other way: it asks the owner to convert, then waits until HandleEvent has recorded the reply in
 * m_replied and m_received. The display lock guards this shared state, and it must be recursive
 * because Fetch calls HandleEvent while holding it.
 */
#include "platform/base/CodePage.h"
#include "platform/x11/X11Clipboard.h"

#include <X11/Xatom.h>

#include <poll.h>

#include <chrono>
#include <climits>

namespace platform::x11 {

namespace {

std::string ToUtf8(const std::wstring& s) {
    return platform::ToUtf8(std::wstring_view(s)).Str();
}

// STRING targets carry ISO 8859-1, whose bytes are the first 256 code points.
std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes)
        platform::AppendUtf8(out, b);
    return out;
}

// Malformed input never fails: a stray continuation byte, or a sequence cut off by the end of the
// string, yields U+FFFD and decoding resumes one byte later.
std::wstring FromUtf8(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. For E2 82 AC, len is 3 and the mask 0x0F,
        // so cp goes 2, 0x82, 0x20AC.
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += static_cast<wchar_t>(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

// Lossy on purpose: a character above U+00FF has no Latin-1 byte and becomes '?'.
std::string Latin1(const std::string& utf8) {
    std::string out;
    for (wchar_t c : FromUtf8(utf8))
        out += c < 0x100 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

Clipboard::Clipboard(Display* dpy, DisplayLock& lock) : m_dpy(dpy), m_lock(lock) {
    std::lock_guard guard(m_lock);
    m_window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
    m_clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    m_targets = XInternAtom(dpy, "TARGETS", False);
    m_utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    m_text = XInternAtom(dpy, "TEXT", False);
    m_property = XInternAtom(dpy, "QX_CLIPBOARD", False);
    m_incr = XInternAtom(dpy, "INCR", False);
}

Clipboard::~Clipboard() {
    std::lock_guard guard(m_lock);
    XDestroyWindow(m_dpy, m_window);
}

void Clipboard::Publish(const std::wstring& text) {
    std::lock_guard guard(m_lock);
    m_published = ToUtf8(text);
    XSetSelectionOwner(m_dpy, m_clipboard, m_window, CurrentTime);
    // XSetSelectionOwner reports no result, so the owner is read back to learn whether the claim
    // held.
    m_owner = XGetSelectionOwner(m_dpy, m_clipboard) == m_window;
    XFlush(m_dpy);
}

std::optional<std::wstring> Clipboard::Fetch() {
    {
        std::lock_guard guard(m_lock);
        Window owner = XGetSelectionOwner(m_dpy, m_clipboard);
        if (owner == None || owner == m_window)
            return std::nullopt;
        // Cleared before the request goes out, so that a reply left from an earlier fetch cannot
        // pass for this one.
        m_replied = false;
        m_received.reset();
        XConvertSelection(m_dpy, m_clipboard, m_utf8, m_property, m_window, CurrentTime);
        XFlush(m_dpy);
    }
    // Another program answers within a moment or not at all.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard guard(m_lock);
            XEvent ev;
            if (XCheckTypedWindowEvent(m_dpy, m_window, SelectionNotify, &ev))
                HandleEvent(ev);
            if (m_replied) {
                if (!m_received)
                    return std::nullopt;
                return FromUtf8(*m_received);
            }
        }
        // The lock is free during this wait, so another thread may take the reply and hand it to
        // HandleEvent. The socket would then stay silent, which is why the wait ends after 20 ms
        // and m_replied is looked at again.
        pollfd fd{ConnectionNumber(m_dpy), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    return std::nullopt;
}

void Clipboard::HandleEvent(XEvent& ev) {
    std::lock_guard guard(m_lock);
    switch (ev.type) {
    case SelectionRequest:
        Answer(ev.xselectionrequest);
        break;
    case SelectionClear:
        if (ev.xselectionclear.selection == m_clipboard)
            m_owner = false;
        break;
    case SelectionNotify: {
        if (ev.xselection.requestor != m_window)
            break;
        // Set even when the owner refused (property None), so that Fetch returns nothing at once
        // instead of waiting out its second.
        m_replied = true;
        if (ev.xselection.property == None)
            break;
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        // Passing True deletes the property once it is read completely. An INCR reply only
        // announces a transfer in pieces, which is not taken up, so m_received stays empty.
        if (XGetWindowProperty(m_dpy, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                               &count, &remaining, &data) == Success &&
            data && format == 8 && type != m_incr) {
            std::string bytes(reinterpret_cast<char*>(data), count);
            m_received = type == XA_STRING ? Latin1ToUtf8(bytes) : bytes;
        }
        if (data)
            XFree(data);
        break;
    }
    default:
        break;
    }
}

void Clipboard::Answer(const XSelectionRequestEvent& req) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    // Old clients may leave the property None; the convention is then to use the target atom as
    // the property name.
    Atom property = req.property != None ? req.property : req.target;
    // None tells the requestor it was refused, and it stands unless a branch below stores data.
    // The reply goes out either way, so the requestor is not left waiting.
    reply.xselection.property = None;
    if (req.selection == m_clipboard && m_owner) {
        if (req.target == m_targets) {
            Atom targets[] = {m_targets, m_utf8, m_text, XA_STRING};
            // Format 32 data is passed to Xlib as an array of longs, which is what Atom is, even
            // where long has 64 bits.
            XChangeProperty(m_dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.xselection.property = property;
        } else if (req.target == m_utf8 || req.target == m_text) {
            XChangeProperty(m_dpy, req.requestor, property, m_utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_published.data()),
                            static_cast<int>(m_published.size()));
            reply.xselection.property = property;
        } else if (req.target == XA_STRING) {
            std::string latin = Latin1(m_published);
            XChangeProperty(m_dpy, req.requestor, property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin.data()), static_cast<int>(latin.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(m_dpy, req.requestor, False, NoEventMask, &reply);
    XFlush(m_dpy);
}

} // namespace platform::x11
