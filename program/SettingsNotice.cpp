#include "program/SettingsNotice.h"

#include "platform/base/String.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/OwnedMessage.h"
#include "screens/MainWindowServices.h"
#include "screens/QXDlg.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::atomic<ProfileWriteFailureFunction> g_logged{nullptr};
std::atomic<bool> g_mainShown{false};
std::atomic<bool> g_told{false};

struct FirstFailure {
    std::mutex lock;
    bool failed{false};
    CString file;
};
FirstFailure& First() {
    static auto* first = new FirstFailure; // never destroyed: timer tasks may write settings as the process exits
    return *first;
}

// The file as the user finds it: under the program folder, from there.
CString InProgramFolder(CString file) {
    file.Replace(L"\\", L"/");
    CString folder(platform::GetProgramFolder().c_str());
    folder += L"/";
    if (file.GetLength() > folder.GetLength() && file.Left(folder.GetLength()) == folder)
        return file.Mid(folder.GetLength());
    return file;
}

// From any thread; the box is shown by the main window's own loop, so nothing waits on it here.
void TellOnce() {
    if (!g_mainShown.load())
        return;
    CString file;
    {
        std::lock_guard lock(First().lock);
        if (!First().failed)
            return;
        file = First().file;
    }
    if (g_told.exchange(true))
        return;
    CString text;
    text.Format(L"無法儲存設定檔 %s，本次變更的設定可能不會保留（原因見記錄檔）。", InProgramFolder(file).GetString());
    const HWND main = AppMainHwnd(true);
    if (!main || !platform::win::PostPayloadInWParam(main, WM_QXDLG_MESSAGE_BOX, std::make_unique<CString>(text)))
        g_told = false; // the main window is being rebuilt: the next failure or showing says it
}

void OnFailedSettingsWrite(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, DWORD error) {
    if (ProfileWriteFailureFunction logged = g_logged.load())
        logged(fileName, section, key, error);
    {
        std::lock_guard lock(First().lock);
        if (!First().failed) {
            First().failed = true;
            First().file = fileName ? fileName : L"";
        }
    }
    TellOnce();
}

} // namespace

void InstallSettingsNotice() {
    const ProfileWriteFailureFunction current = GetProfileWriteFailureFunction();
    if (current != &OnFailedSettingsWrite)
        g_logged = current;
    g_mainShown = false;
    g_told = false;
    {
        std::lock_guard lock(First().lock);
        First().failed = false;
        First().file.Empty();
    }
    SetProfileWriteFailureFunction(&OnFailedSettingsWrite);
}

void SettingsNoticeMainWindowShown() {
    g_mainShown = true;
    TellOnce();
}

void RemoveSettingsNotice() {
    if (GetProfileWriteFailureFunction() == &OnFailedSettingsWrite)
        SetProfileWriteFailureFunction(g_logged.load());
    g_mainShown = false;
}
