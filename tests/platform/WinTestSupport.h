/*
 * Gives tests a window whose procedure logs each message, offers it to an optional handler and, if
 * that gives no answer, passes it to DefWindowProcW. The object's address travels through the
 * create parameter into the window's user data at WM_NCCREATE, and the static procedure finds the
 * object there on later messages. A handler is assigned after construction, so creation messages
 * are logged but not handled. The window holds a plain pointer, so the object has to stay in place
 * for as long as the window lives. A scope guard for the headless timer clock completes the
 * support.
 */
#pragma once
// A recording window for window-system tests: every message it receives is logged, and a test may handle any
// of them itself.

#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace wintest {

struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class TestWindow {
public:
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    explicit TestWindow(RECT rc = RECT{100, 100, 300, 250}, DWORD style = WS_POPUP, HWND parent = nullptr,
                        DWORD exStyle = 0, int id = 0) {
        Register();
        // Messages arrive before this call returns, while the hwnd member is still null, which is
        // why a handler gets the handle as an argument. The menu parameter carries the control id
        // of a child window.
        hwnd = CreateWindowExW(exStyle, L"QxTestWindow", L"test", style, rc.left, rc.top, rc.right - rc.left,
                               rc.bottom - rc.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                               this);
    }
    ~TestWindow() {
        // A test may already have destroyed the window, directly or through its parent. Otherwise
        // the log and handler still receive the destruction messages, as members end after this
        // body.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
    // The window stores this object's address, so a copy would share the handle without receiving
    // any messages.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    int Count(UINT msg) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const Received& r) { return r.msg == msg; }));
    }
    // Searches from the newest entry back; the result is empty if the message never came.
    std::optional<Received> Last(UINT msg) const {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->msg == msg)
                return *it;
        return std::nullopt;
    }
    // The logged messages among `interesting`, in order.
    std::vector<UINT> Sequence(std::initializer_list<UINT> interesting) const {
        std::vector<UINT> out;
        for (auto& r : log)
            if (std::find(interesting.begin(), interesting.end(), r.msg) != interesting.end())
                out.push_back(r.msg);
        return out;
    }

    HWND hwnd{nullptr};
    std::vector<Received> log;
    Handler handler;

private:
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // Must come before the lookup below, so that WM_NCCREATE itself is logged. A message that
        // arrives earlier finds no object and gets only the default handling.
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) {
            // Logged before the handler runs, so a message that the handler consumes still counts.
            self->log.push_back(Received{msg, wParam, lParam});
            // An empty result means "not handled"; a result of 0 is an answer and stops the
            // default handling.
            if (self->handler)
                if (auto r = self->handler(hwnd, msg, wParam, lParam))
                    return *r;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    static void Register() {
        WNDCLASSW wc{};
        // Without this style a double click would arrive as two ordinary button presses.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &TestWindow::Proc;
        wc.lpszClassName = L"QxTestWindow";
        RegisterClassW(&wc); // a second registration fails harmlessly
    }
};

// The timer clock held for a test's scope: only AdvanceClock moves it, however slow the machine.
class HeldClock {
public:
    HeldClock() { platform::headless::HoldClock(true); }
    ~HeldClock() { platform::headless::HoldClock(false); }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;
};

} // namespace wintest
