#pragma once
// The CLIPBOARD selection of the X display, in UTF-8, for the clipboard functions. Internal to the X11
// backend, which passes its events here and shares its display lock.

#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>

#include <mutex>
#include <optional>
#include <string>

namespace platform::x11 {

class Clipboard {
public:
    Clipboard(Display* dpy, DisplayLock& displayLock);
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // The program's text becomes the selection other programs paste.
    void Publish(const std::wstring& text);
    // The text another program holds; nothing when the program owns the selection or nobody does.
    std::optional<std::wstring> Fetch();
    // Selection events of the display.
    void HandleEvent(XEvent& ev);

private:
    void Answer(const XSelectionRequestEvent& req);

    Display* m_dpy;
    DisplayLock& m_lock;
    Window m_window{0};
    Atom m_clipboard, m_targets, m_utf8, m_text, m_property, m_incr;
    std::string m_published; // UTF-8
    bool m_owner{false};
    bool m_replied{false};
    std::optional<std::string> m_received;
};

} // namespace platform::x11
