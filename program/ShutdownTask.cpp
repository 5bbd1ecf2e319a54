#include "program/ShutdownTask.h"

#include "app/Log_File.h"
#include "app/UpdateWindow.h"
#include "net/FileDownload.h"
#include "net/PatchFileList.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateFolderLock.h"
#include "net/UpdateHttp.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/sys/File.h"
#include "platform/win/WinUser.h"
#include "program/BackgroundTasks.h"

namespace {

// The list entry of a file name, for its size and digest; null when the list does not name it.
const VXP::PatchFileList::FileInfo* ListedFile(const CString& name) {
    for (const auto& entry : VXP::GetPatchFileList().list) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// The update at exit runs after the windows are gone: the log is the only place a refusal can be seen.
void LogRefused(const CString& what, const CString& why) {
    WriteLog(L"[ShutdownTask] update at exit: " + what + L" not installed: " + why, L'E');
}

bool DownloadProgram(const CString& url, const CString& folder, const CString& fileName) {
    const VXP::PatchFileList::FileInfo* listed = ListedFile(fileName);
    CString error;
    if (DownloadProgramFile(url, folder, fileName, listed ? listed->size : -1, listed ? listed->sha256 : CString(),
                            error))
        return true;
    LogRefused(L"program " + url, error);
    return false;
}

void ApplyFileList() {
    // The record still holds the start-up list: only the entries this request appends are the list at exit.
    const VXP::PatchFileList& files = VXP::GetPatchFileList();
    const std::size_t first = files.list.size();
    CString code;
    if (!GetFileList(code) || files.list.size() == first)
        return;
    const CString cdn = VXP::GetVXPInfo().cdnUrls.front();
    const CString programFolder = GetRequestIdentity().programFolder;
    bool allOk = true;
    for (std::size_t i = first; i < files.list.size(); ++i) {
        const VXP::PatchFileList::FileInfo& entry = files.list[i];
        if (IsInstalledFileCurrent(entry, programFolder))
            continue;
        if (!IsSafeRelativePath(entry.name)) {
            LogRefused(L"file " + entry.name, L"a name that leaves the program folder");
            allOk = false;
            continue;
        }
        const int slash = entry.name.ReverseFind(L'/');
        const CString folderPart = slash < 0 ? CString() : entry.name.Left(slash);
        const CString filePart = slash < 0 ? entry.name : entry.name.Mid(slash + 1);
        const CString folder = folderPart.IsEmpty() ? programFolder : programFolder + L"/" + folderPart;
        CString error;
        if (DownloadVerifiedFile(cdn + files.path + entry.name, folder, filePart, entry.size, entry.sha256, error)) {
            WriteFileListInfo(entry.name, entry.ver);
        } else {
            LogRefused(L"file " + entry.name, error);
            allOk = false;
        }
    }
    if (allOk)
        WriteVerTimestamp(files.ver);
}

} // namespace

std::function<bool()>& OutsideUpdateWindowCheck() {
    // Never destroyed: the shutdown task reads it on the timer thread, which may outlive main.
    static auto* check = new std::function<bool()>([] { return IsOutsideUpdateWindow(); });
    return *check;
}

void ApplyDownloadedPatch() {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    if (!vxp.updateEnforced || !OutsideUpdateWindowCheck()())
        return;
    // Another copy on this folder (another user's session) is updating it: its files are not this copy's to touch.
    CUpdateFolderLock folderLock(GetRequestIdentity().programFolder);
    if (folderLock.TryTake() == CUpdateFolderLock::State::kBusy) {
        WriteLog(L"[ShutdownTask] update at exit skipped: another copy is updating the program folder", L'M');
        return;
    }
    const int slash = vxp.programUrl.ReverseFind(L'/');
    const CString fileName = slash >= 0 ? vxp.programUrl.Mid(slash + 1) : CString();
    // The same rule as the update at start-up: a plain name, the https channel, size and digest where listed.
    if (vxp.cdnUrls.empty()) {
        LogRefused(L"program " + vxp.programUrl, L"no CDN address");
        return;
    }
    if (!DownloadProgram(vxp.cdnUrls.front() + vxp.programUrl, GetRequestIdentity().programFolder, fileName))
        return;
    GetRequestIdentity().applicationVersion = vxp.programVersion;
    if (IsHttpRoad()) {
        ApplyFileList();
    } else {
        CString code;
        CString error;
        TCPGetFileList(code, error);
    }
}

void StopBackgroundWork() {
    BackgroundTaskState& state = GetBackgroundTaskState();
    for (UINT* timer :
         {&state.watchdogTimer, &state.usageTimer, &state.retryTimer, &state.reservedTimer, &state.reconnectTimer}) {
        state.killTimer(*timer);
        *timer = 0;
    }
    RequestRoads& roads = GetRequestRoads();
    roads.dropFenwaClient();
    roads.stopQueuedConnection();
}

void ShutdownTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    PostUsageTime();
    ApplyDownloadedPatch();
    StopBackgroundWork();

    if (HWND dialog = reinterpret_cast<HWND>(user))
        PostMessageW(dialog, WM_CLOSEDLG_DONE, 0, 0);
}
