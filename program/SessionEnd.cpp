/*
 * Carries the end of the session to the UI thread: the signal and display handlers post one
 * registered message to a message-only window, whose procedure calls the stored callback with the
 * cause as text.
 */
#include "program/SessionEnd.h"

#include "platform/sys/RegisteredMessage.h"
#include "platform/win/WinUser.h"
#include "platform/x11/X11Backend.h"
#include "program/StartSignals.h"

#include <atomic>
#include <csignal>

namespace {

constexpr WPARAM kDisplayLost = 0; // else the signal's number

// Kept after RemoveSessionEnd, so a later install reuses it and skips the class registration.
HWND g_window = nullptr;
std::function<void(const CString&)> g_endRun;
// The end goes to the UI thread once; a signal after the display went (or the other way round) finds it ending.
std::atomic<bool> g_told{false};

UINT SessionEndMessage() {
    static const UINT message = RegisterWindowMessageW(L"qxSessionEnd");
    return message;
}

CString CauseText(WPARAM cause) {
    switch (cause) {
    case SIGTERM:
        return L"SIGTERM";
    case SIGHUP:
        return L"SIGHUP";
    case SIGINT:
        return L"SIGINT";
    case kDisplayLost:
        return L"the display went away";
    default:
        break;
    }
    CString text;
    text.Format(L"signal %d", static_cast<int>(cause));
    return text;
}

// Any thread.
void Tell(WPARAM cause) {
    // exchange returns the old value, so of two threads arriving together just one posts.
    if (!g_told.exchange(true))
        PostMessageW(g_window, SessionEndMessage(), cause, 0);
}

LRESULT SessionEndWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A failed registration gives 0, which is also WM_NULL; the second test keeps such a message
    // from ending the run.
    if (message == SessionEndMessage() && message != 0) {
        // Empty after RemoveSessionEnd: a message still queued then does nothing.
        if (g_endRun)
            g_endRun(CauseText(wParam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

void InstallSessionEnd(std::function<void(const CString& cause)> endRun) {
    g_endRun = std::move(endRun);
    g_told = false;
    if (!g_window) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &SessionEndWindowProc;
        windowClass.lpszClassName = L"qxSessionEndWindow";
        RegisterClassExW(&windowClass);
        g_window =
            CreateWindowExW(0, L"qxSessionEndWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    // The handlers come last because they can fire at once and need the callback, the cleared flag
    // and the window.
    InstallEndSignals([](int signal) { Tell(static_cast<WPARAM>(signal)); });
    platform::SetX11DisplayLostHandler([] { Tell(kDisplayLost); });
}

void RemoveSessionEnd() {
    RemoveEndSignals();
    platform::SetX11DisplayLostHandler(nullptr);
    g_endRun = nullptr;
}
