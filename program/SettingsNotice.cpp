#include "program/SettingsNotice.h"

#include "platform/base/String.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/OwnedMessage.h"
#include "screens/MainWindowServices.h"
#include "screens/QXDlg.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::atomic<ProfileWriteFailureFunction> g_logged{nullptr};
std::atomic<ProfileKeptWritesFunction> g_loggedKept{nullptr};
std::atomic<bool> g_mainShown{false};
std::atomic<bool> g_told{false};

// Files that lost a write this run: one that failed for another reason than the lock, or one kept for the lock
// and then given up.
struct LostWrites {
    std::mutex lock;
    std::vector<CString> files;
};
LostWrites& Lost() {
    static auto* lost = new LostWrites; // never destroyed: timer tasks may write settings as the process exits
    return *lost;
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

// Each file that cannot be saved now: those that lost a write, and those whose writes wait for their lock.
std::vector<CString> FilesNotSaved() {
    std::vector<CString> files;
    const auto add = [&files](const CString& file) {
        const CString shown = InProgramFolder(file);
        if (std::find(files.begin(), files.end(), shown) == files.end())
            files.push_back(shown);
    };
    {
        std::lock_guard lock(Lost().lock);
        std::for_each(Lost().files.begin(), Lost().files.end(), add);
    }
    for (const std::wstring& file : FilesWithKeptProfileWrites())
        add(CString(file.c_str()));
    return files;
}

// From any thread; the box is shown by the main window's own loop, so nothing waits on it here.
void TellOnce() {
    if (!g_mainShown.load() || g_told.load())
        return;
    // Kept writes made meanwhile are no longer anything to tell.
    const std::vector<CString> files = FilesNotSaved();
    if (files.empty() || g_told.exchange(true))
        return;
    CString names;
    for (const CString& file : files) {
        if (!names.IsEmpty())
            names += L"、";
        names += file;
    }
    CString text;
    text.Format(L"無法儲存設定檔 %s，本次變更的設定可能不會保留（原因見記錄檔）。", names.GetString());
    const HWND main = AppMainHwnd(true);
    if (!main || !platform::win::PostPayloadInWParam(main, WM_QXDLG_MESSAGE_BOX, std::make_unique<CString>(text)))
        g_told = false; // the main window is being rebuilt: the next failure or showing says it
}

void AddLost(LPCWSTR fileName) {
    std::lock_guard lock(Lost().lock);
    Lost().files.emplace_back(fileName ? fileName : L"");
}

void OnFailedSettingsWrite(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, DWORD error) {
    if (ProfileWriteFailureFunction logged = g_logged.load())
        logged(fileName, section, key, error);
    // A write that found the lock held is kept, and named for as long as it stays so.
    if (error != ERROR_TIMEOUT)
        AddLost(fileName);
    TellOnce();
}

void OnKeptSettingsWrites(LPCWSTR fileName, DWORD written, DWORD lost, DWORD error) {
    if (ProfileKeptWritesFunction logged = g_loggedKept.load())
        logged(fileName, written, lost, error);
    if (lost > 0) {
        AddLost(fileName);
        TellOnce();
    }
}

} // namespace

void InstallSettingsNotice() {
    const ProfileWriteFailureFunction current = GetProfileWriteFailureFunction();
    if (current != &OnFailedSettingsWrite)
        g_logged = current;
    const ProfileKeptWritesFunction currentKept = GetProfileKeptWritesFunction();
    if (currentKept != &OnKeptSettingsWrites)
        g_loggedKept = currentKept;
    g_mainShown = false;
    g_told = false;
    {
        std::lock_guard lock(Lost().lock);
        Lost().files.clear();
    }
    SetProfileWriteFailureFunction(&OnFailedSettingsWrite);
    SetProfileKeptWritesFunction(&OnKeptSettingsWrites);
}

void SettingsNoticeMainWindowShown() {
    g_mainShown = true;
    TellOnce();
}

void RemoveSettingsNotice() {
    if (GetProfileWriteFailureFunction() == &OnFailedSettingsWrite)
        SetProfileWriteFailureFunction(g_logged.load());
    if (GetProfileKeptWritesFunction() == &OnKeptSettingsWrites)
        SetProfileKeptWritesFunction(g_loggedKept.load());
    g_mainShown = false;
}
