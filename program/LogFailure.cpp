#include "program/LogFailure.h"

#include "app/Log_File.h"
#include "platform/base/CodePage.h"
#include "platform/sys/MMTimer.h"
#include "platform/sys/Process.h"
#include "platform/sys/RegisteredMessage.h"
#include "platform/sys/Time.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"
#include "program/ShutdownTask.h"
#include "screens/PlainMessageBox.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Set on the UI thread before the log's writer starts; read by the writer.
std::atomic<DWORD> g_uiThread{0};
HWND g_window = nullptr;
std::function<void()> g_stopOtherWork;

UINT FailureMessage() {
    static const UINT message = RegisterWindowMessageW(L"qxLogFailure");
    return message;
}

LRESULT FailureWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FailureMessage() && message != 0) {
        const std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
        EndAfterLogFailure(*text);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The log's report: on the UI thread the end comes at once; from the writer it is posted, so that the UI
// thread ends the process from whichever of its loops it runs.
void OnLogFailure(const CString& text) {
    if (GetCurrentThreadId() == g_uiThread) {
        EndAfterLogFailure(text);
        return;
    }
    if (!platform::win::PostPayloadInWParam(g_window, FailureMessage(), std::make_unique<CString>(text))) {
        // The UI thread's window is gone: nothing there would end the process.
        std::fprintf(stderr, "%s\n", platform::ToUtf8(text).GetString());
        std::fflush(nullptr);
        std::_Exit(kLogFailureExitCode);
    }
}

void StopBackgroundWorkTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    const std::unique_ptr<std::shared_ptr<std::atomic<bool>>> done(
        reinterpret_cast<std::shared_ptr<std::atomic<bool>>*>(user));
    StopBackgroundWork();
    **done = true;
}

// The connections and the periodic tasks stop on the timer thread, as at close; nothing is saved or sent. The
// wait is bounded and handles what other threads send here, so that a stop waiting on this thread ends.
void StopBackgroundWorkAndWait() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto holder = std::make_unique<std::shared_ptr<std::atomic<bool>>>(done);
    if (!timeSetEvent(1, 1, &StopBackgroundWorkTask, reinterpret_cast<DWORD_PTR>(holder.get()), TIME_ONESHOT))
        return;
    holder.release();
    const DWORD start = GetTickCount();
    while (!*done && GetTickCount() - start < 10000) {
        MSG msg{};
        PeekMessageW(&msg, nullptr, FailureMessage(), FailureMessage(), PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

void InstallLogFailureEnd(std::function<void()> stopOtherWork) {
    g_uiThread = GetCurrentThreadId();
    g_stopOtherWork = std::move(stopOtherWork);
    if (!g_window) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &FailureWindowProc;
        windowClass.lpszClassName = L"qxLogFailureWindow";
        RegisterClassExW(&windowClass);
        g_window = CreateWindowExW(0, L"qxLogFailureWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr);
    }
    SetLogAlertFunction(&OnLogFailure);
}

void RemoveLogFailureEnd() {
    // Once the UI thread no longer reads its messages, a failure ends the process where it is met.
    SetLogAlertFunction(nullptr);
    g_stopOtherWork = nullptr;
}

void EndAfterLogFailure(const CString& text) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        return; // a second failure while the first one's box is up: the first ends the process
    std::fprintf(stderr, "%s\n", platform::ToUtf8(text).GetString());
    ShowPlainMessageBoxAlone(text, L"QX");
    StopBackgroundWorkAndWait();
    if (g_stopOtherWork)
        g_stopOtherWork();
    std::fflush(nullptr);
    // Objects with static storage stay as they are: a thread that could not be stopped may still use them.
    std::_Exit(kLogFailureExitCode);
}
