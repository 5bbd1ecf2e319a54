// The application framework: window objects, modal loops and their nesting, dialogs from templates, the
// application's message filter, worker threads and the command line.

#include "WinTestSupport.h"

#include "platform/sys/MMTimer.h"
#include "platform/sys/Process.h"
#include "platform/win/Dialog.h"
#include "platform/win/WinApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace headless = platform::headless;

namespace win_afx_test {

namespace {

constexpr UINT kFilterProbe = WM_USER + 266;

class TestApp : public CWinApp {
public:
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == kFilterProbe) {
            ++filtered;
            return TRUE; // swallowed: never dispatched
        }
        return CWinApp::PreTranslateMessage(msg);
    }
    int filtered{0};
};
TestApp theApp;

// A dialog that, once its loop runs, opens the next level or ends itself with its own result.
class LevelDialog : public CDialog {
public:
    LevelDialog(int level, int depth, std::vector<std::pair<int, INT_PTR>>& results)
        : m_level(level), m_depth(depth), m_results(results) {}

    BOOL OnInitDialog() override {
        PostMessage(WM_USER + 1); // runs inside this dialog's own modal loop
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_USER + 1) {
            if (m_level < m_depth) {
                LevelDialog inner(m_level + 1, m_depth, m_results);
                INT_PTR r = inner.DoModal();
                m_results.emplace_back(m_level + 1, r);
                // The inner loop's end did not end this one.
                m_stillRunning = ContinueModal() != FALSE;
            }
            EndDialog(100 + m_level);
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }

    bool m_stillRunning{false};

private:
    int m_level;
    int m_depth;
    std::vector<std::pair<int, INT_PTR>>& m_results;
};

} // namespace

TEST(WinAfx, NestedModalDialogsEachEndWithTheirOwnResult) {
    std::vector<std::pair<int, INT_PTR>> results;
    LevelDialog outer(1, 3, results);
    INT_PTR r = outer.DoModal();
    EXPECT_EQ(r, 101);
    std::vector<std::pair<int, INT_PTR>> expected{{3, 103}, {2, 102}};
    EXPECT_EQ(results, expected);
    EXPECT_TRUE(outer.m_stillRunning);
    EXPECT_EQ(outer.m_hWnd, nullptr); // destroyed after its loop
}

namespace {

struct CrossThreadState {
    HWND target{nullptr};
    std::atomic<int> sent{0};
    std::atomic<int> answered{0};
    std::vector<int> order;
    std::mutex mutex;
    std::vector<UINT> timers; // the UI thread's only
};

void CALLBACK SendFromTimerThread(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* state = reinterpret_cast<CrossThreadState*>(user);
    int n = ++state->sent;
    // Blocks until the UI thread, busy in a nested modal loop, handles it.
    LRESULT r = SendMessageW(state->target, WM_USER + 30, static_cast<WPARAM>(n), 0);
    if (r == n * 2)
        ++state->answered;
}

// The inner of two nested modal loops; ends when every timer message was answered, or on its watchdog.
class ReceiverDialog : public CDialog {
public:
    explicit ReceiverDialog(CrossThreadState& state, int total) : m_state(state), m_total(total) {}
    BOOL OnInitDialog() override {
        m_state.target = m_hWnd;
        SetTimer(1, 5000, nullptr); // watchdog: the test fails rather than hangs
        for (int i = 0; i < m_total; ++i)
            m_state.timers.push_back(
                timeSetEvent(1 + i, 1, &SendFromTimerThread, reinterpret_cast<DWORD_PTR>(&m_state), TIME_ONESHOT));
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_USER + 30) {
            {
                std::lock_guard lock(m_state.mutex);
                m_state.order.push_back(static_cast<int>(wParam));
            }
            *result = static_cast<LRESULT>(wParam * 2);
            if (static_cast<int>(m_state.order.size()) == m_total)
                PostMessage(WM_USER + 31);
            return TRUE;
        }
        if (msg == WM_USER + 31) {
            EndDialog(IDOK);
            return TRUE;
        }
        if (msg == WM_TIMER && wParam == 1) {
            EndDialog(IDABORT);
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }

private:
    CrossThreadState& m_state;
    int m_total;
};

class OuterDialog : public CDialog {
public:
    explicit OuterDialog(CrossThreadState& state) : m_state(state) {}
    BOOL OnInitDialog() override {
        PostMessage(WM_USER + 1);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_USER + 1) {
            ReceiverDialog inner(m_state, 25);
            m_innerResult = inner.DoModal();
            EndDialog(IDOK);
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }
    INT_PTR m_innerResult{0};

private:
    CrossThreadState& m_state;
};

} // namespace

TEST(WinAfx, TimerThreadSendsReachTheUiThreadInANestedModalLoop) {
    CrossThreadState state;
    OuterDialog outer(state);
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(outer.m_innerResult, IDOK);
    // The last sender may still be on its way back from SendMessage, and after a watchdog end some never ran:
    // killing each timer waits for its running callback and drops the rest, so none outlives `state`.
    for (UINT id : state.timers) {
        EXPECT_NE(id, 0u);
        timeKillEvent(id);
    }
    EXPECT_EQ(state.answered.load(), 25);
    // One timer thread sends one message at a time: they arrive in the order sent.
    std::vector<int> expected(25);
    for (int i = 0; i < 25; ++i)
        expected[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(state.order, expected);
}

namespace {

// The closing dialog's template: style 0x80880088, no items, 150 x 100 dialog units, empty title.
struct ClosingTemplate {
    DLGTEMPLATE head{0x80880088u, 0, 0, 0, 0, 150, 100};
    WORD menu{0};
    WORD cls{0};
    WORD title{0};
};

class ClosingDialog : public CDialog {
public:
    BOOL OnInitDialog() override {
        SetTimer(1289, 2000, nullptr);
        SetTimer(1157, 500, nullptr);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_TIMER) {
            if (wParam == 1157)
                ++m_steps;
            if (wParam == 1289) {
                KillTimer(1289);
                PostMessage(WM_USER + 294); // the shutdown task reports back
            }
            *result = 0;
            return TRUE;
        }
        if (msg == WM_USER + 294) {
            KillTimer(1157);
            OnCancel();
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }
    int m_steps{0};
};

} // namespace

TEST(WinAfx, DialogFromAnInMemoryTemplateRunsItsWindowTimers) {
    auto* tmpl = new ClosingTemplate;
    ClosingDialog dlg;
    ASSERT_TRUE(dlg.InitModalIndirect(&tmpl->head));
    theApp.m_pMainWnd = &dlg;
    // Move the timer clock from inside the loop so the test does not wait real seconds.
    UINT_PTR clock = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { headless::AdvanceClock(250); });
    INT_PTR r = dlg.DoModal();
    KillTimer(nullptr, clock);
    theApp.m_pMainWnd = nullptr;
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_GE(dlg.m_steps, 1);
    delete tmpl;
}

TEST(WinAfx, TemplateSizeIsInDialogUnitsAroundTheClientArea) {
    ClosingTemplate tmpl;
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(&tmpl.head));
    RECT client, window;
    dlg.GetClientRect(&client);
    dlg.GetWindowRect(&window);
    EXPECT_EQ(CRect(client).Size(), CSize(300, 200));
    EXPECT_EQ(CRect(window).Size(), CSize(306, 206)); // a modal frame of 3 pixels
    EXPECT_EQ(dlg.GetStyle() & WS_VISIBLE, 0u);
    dlg.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(dlg.GetExStyle() & WS_EX_TOPMOST);
    dlg.DestroyWindow();
}

namespace {

class ModelessWindow : public CDialog {
public:
    BOOL OnInitDialog() override {
        ShowWindow(SW_SHOW);
        PostThreadMessageW(GetCurrentThreadId(), kFilterProbe, 0, 0);
        PostMessage(WM_USER + 2);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_USER + 2) {
            EndModalLoop(7);
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }
    void PostNcDestroy() override { destroyed = true; }
    bool destroyed{false};
};

} // namespace

TEST(WinAfx, ModelessWindowRunsItsOwnModalLoopThroughTheApplicationFilter) {
    ModelessWindow w;
    theApp.filtered = 0;
    ASSERT_TRUE(w.Create(102));
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    EXPECT_TRUE(w.IsWindowVisible());
    EXPECT_EQ(w.RunModalLoop(0), 7);
    EXPECT_EQ(theApp.filtered, 1); // the thread message went through the application's filter
    w.DestroyWindow();
    EXPECT_TRUE(w.destroyed);
    EXPECT_EQ(w.m_hWnd, nullptr);
}

namespace {

class SelfDeletingWnd : public CWnd {
public:
    explicit SelfDeletingWnd(bool& deleted) : m_deleted(deleted) {}
    ~SelfDeletingWnd() override { m_deleted = true; }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_CREATE)
            ++creates;
        return CWnd::OnWndMsg(msg, wParam, lParam, result);
    }
    void PostNcDestroy() override { delete this; }
    int creates{0};

private:
    bool& m_deleted;
};

} // namespace

TEST(WinAfx, WindowObjectsSeeCreateAndMayDeleteThemselves) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QxAfxPlain";
    RegisterClassW(&wc);
    bool deleted = false;
    auto* wnd = new SelfDeletingWnd(deleted);
    ASSERT_TRUE(wnd->CreateEx(WS_EX_TOOLWINDOW, L"QxAfxPlain", L"popup", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    EXPECT_EQ(wnd->creates, 1);
    HWND hwnd = wnd->m_hWnd;
    CWnd* temp = CWnd::FromHandle(::GetDesktopWindow());
    EXPECT_NE(temp, nullptr);
    ::DestroyWindow(hwnd);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST(WinAfx, WorkerThreadsReportTheirExitCode) {
    std::atomic<bool> go{false};
    CWinThread* thread = AfxBeginThread(
        [](LPVOID p) -> UINT {
            auto* flag = static_cast<std::atomic<bool>*>(p);
            while (!*flag)
                std::this_thread::yield();
            return 42;
        },
        &go);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread->m_nThreadID, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    go = true;
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 42u);
    delete thread;
}

TEST(WinAfx, CommandLineSwitchesAndFileName) {
    struct Case {
        std::vector<const wchar_t*> args;
        int command;
        const wchar_t* file;
        BOOL embedded;
    };
    std::vector<Case> cases = {
        {{}, CCommandLineInfo::FileNew, L"", FALSE},
        {{L"D:\\a b.txt"}, CCommandLineInfo::FileOpen, L"D:\\a b.txt", FALSE},
        {{L"/Register"}, CCommandLineInfo::AppRegister, L"", FALSE},
        {{L"-unregserver"}, CCommandLineInfo::AppUnregister, L"", FALSE},
        {{L"/Embedding"}, CCommandLineInfo::FileNew, L"", TRUE},
    };
    for (const auto& c : cases) {
        CCommandLineInfo info;
        for (size_t i = 0; i < c.args.size(); ++i) {
            const wchar_t* p = c.args[i];
            BOOL flag = p[0] == L'-' || p[0] == L'/';
            info.ParseParam(flag ? p + 1 : p, flag, i + 1 == c.args.size());
        }
        EXPECT_EQ(info.m_nShellCommand, c.command);
        EXPECT_EQ(info.m_strFileName, CString(c.file));
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded);
    }
}

namespace {

// A dialog whose window is destroyed from inside its own modal loop, without EndDialog.
class SelfDestroyingDialog : public CDialog {
public:
    BOOL OnInitDialog() override {
        PostMessage(WM_USER + 1);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_USER + 1) {
            DestroyWindow();
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }
};

} // namespace

TEST(WinAfx, ModalLoopEndsWhenItsWindowIsDestroyed) {
    // Ends the loop should it miss the window's end: the test then fails instead of hanging.
    UINT_PTR guard = ::SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(7); });
    SelfDestroyingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), -1);
    ::KillTimer(nullptr, guard);
    MSG msg;
    bool quit = false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    EXPECT_FALSE(quit);
}

namespace {

// A dialog ended through its window handle, as code that knows only the handle ends it.
class HandleEndedDialog : public CDialog {
public:
    explicit HandleEndedDialog(bool fromInit) : m_fromInit(fromInit) {}

    BOOL OnInitDialog() override {
        if (m_fromInit)
            ::EndDialog(m_hWnd, 41);
        else
            PostMessage(WM_USER + 1);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_USER + 1) {
            ::EndDialog(m_hWnd, 42);
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }

private:
    bool m_fromInit;
};

} // namespace

TEST(WinAfx, EndDialogByHandleEndsAModalDialogWithItsResult) {
    for (bool fromInit : {false, true}) {
        UINT_PTR guard = ::SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(7); });
        HandleEndedDialog dialog(fromInit);
        EXPECT_EQ(dialog.DoModal(), fromInit ? 41 : 42);
        EXPECT_EQ(dialog.m_hWnd, nullptr);
        ::KillTimer(nullptr, guard);
        MSG msg;
        bool quit = false;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            quit = quit || msg.message == WM_QUIT;
        EXPECT_FALSE(quit) << "the guard ended the loop";
    }
}

namespace {

// What the nesting test sees inside the inner dialog's loop and after it.
struct Nesting {
    HWND main{nullptr};
    HWND outer{nullptr};
    HWND outerOwner{nullptr};
    HWND inner{nullptr};
    HWND innerOwner{nullptr};
    bool outerEnabledUnderInner{true};
    bool mainEnabledUnderInner{true};
    bool outerEnabledAfterInner{false};
    HWND activeAfterInner{nullptr};
};

// A dialog with no parent that, once the user is in it (shown and active), either opens the next one with no parent
// or ends: the box a handler of a dialog opens without saying over what.
class UserDialog : public CDialog {
public:
    UserDialog(bool opensInner, Nesting& seen) : m_opensInner(opensInner), m_seen(seen) {}

    BOOL OnInitDialog() override {
        SetTimer(1, 5, nullptr);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg != WM_TIMER || wParam != 1 || ::GetActiveWindow() != m_hWnd)
            return CDialog::OnWndMsg(msg, wParam, lParam, result);
        KillTimer(1);
        *result = 0;
        if (!m_opensInner) {
            m_seen.inner = m_hWnd;
            m_seen.innerOwner = ::GetWindow(m_hWnd, GW_OWNER);
            m_seen.outerEnabledUnderInner = ::IsWindowEnabled(m_seen.outer) != FALSE;
            m_seen.mainEnabledUnderInner = ::IsWindowEnabled(m_seen.main) != FALSE;
            EndDialog(IDOK);
            return TRUE;
        }
        m_seen.outer = m_hWnd;
        m_seen.outerOwner = ::GetWindow(m_hWnd, GW_OWNER);
        UserDialog inner(false, m_seen);
        m_innerResult = inner.DoModal();
        m_seen.outerEnabledAfterInner = ::IsWindowEnabled(m_hWnd) != FALSE;
        m_seen.activeAfterInner = ::GetActiveWindow();
        EndDialog(IDCANCEL);
        return TRUE;
    }

    INT_PTR m_innerResult{0};

private:
    bool m_opensInner;
    Nesting& m_seen;
};

} // namespace

// A dialog made with no parent is modal to the window the user is in: inside another dialog's loop that is the other
// dialog, not the main window under both, and the other dialog takes no input until the inner one ends.
TEST(WinAfx, ADialogWithoutAParentIsModalToTheDialogTheUserIsIn) {
    wintest::TestWindow main(RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
    ASSERT_EQ(::GetActiveWindow(), main.hwnd);
    theApp.m_pMainWnd = CWnd::FromHandle(main.hwnd);
    UINT_PTR guard = ::SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(7); });
    Nesting seen;
    seen.main = main.hwnd;
    UserDialog outer(true, seen);
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    ::KillTimer(nullptr, guard);
    theApp.m_pMainWnd = nullptr;
    MSG msg;
    bool quit = false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    ASSERT_FALSE(quit) << "the guard ended the loops";

    EXPECT_EQ(seen.outerOwner, main.hwnd) << "the first dialog over the main window";
    EXPECT_EQ(outer.m_innerResult, IDOK);
    EXPECT_EQ(seen.innerOwner, seen.outer) << "the second over the first";
    EXPECT_FALSE(seen.outerEnabledUnderInner);
    EXPECT_FALSE(seen.mainEnabledUnderInner);
    EXPECT_TRUE(seen.outerEnabledAfterInner);
    EXPECT_EQ(seen.activeAfterInner, seen.outer) << "the keyboard back where the user was";
    EXPECT_TRUE(::IsWindowEnabled(main.hwnd));
    EXPECT_EQ(::GetActiveWindow(), main.hwnd);
}

} // namespace win_afx_test
