/*
 * Runs the network steps of a program update and reports each one as a single final success or
 * failure in the task cell. The request workers choose the HTTP or TCP road where both exist. The
 * list requests fill process-wide records of patch files and tree files, which the download
 * workers then walk, so a list must be fetched before its files are. A download records a version
 * only after its file has arrived, so a run that breaks off can continue from the index published
 * with the failure.
 */
#include "screens/PatchWorkers.h"

#include "app/Log_File.h"
#include "app/StringUtil.h"
#include "net/AATreeList.h"
#include "net/AlertCondition.h"
#include "net/FenwaConnection.h"
#include "net/FileDownload.h"
#include "net/HttpSession.h"
#include "net/MyCurl.h"
#include "net/PatchFileList.h"
#include "net/QueuedRequests.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/ServerDirectory.h"
#include "net/UpdateHttp.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/sys/File.h"
#include "screens/PatchNotes.h"

#include <algorithm>

// "DAT/a/b.txt" gives dir "DAT\a" and file "b.txt". Without a slash dir keeps whatever the caller
// passed in, so the callers hand over a fresh string for each path.
void PatchPath(const CString& path, CString& dir, CString& file) {
    const int slash = path.ReverseFind(L'/');
    if (slash >= 0) {
        dir = path.Left(slash);
        file = path.Mid(slash + 1);
    } else {
        file = path;
    }
    // A path that ends in a slash leaves nothing after it; "a/b/" then yields file "a/b/", so
    // messages and progress still have a name to show.
    if (file.IsEmpty())
        file = path;
    dir.Replace(L'/', L'\\');
}

CString NewProgramFileName() {
    const CString& url = VXP::GetVXPInfo().programUrl;
    const int slash = url.ReverseFind(L'/');
    // The test is above zero, not at least zero: "/new/app.exe" gives "app.exe", while "/app.exe",
    // whose only slash is at position 0, takes the default name.
    return slash > 0 ? url.Mid(slash + 1) : CString(L"Velmora.exe");
}

bool FirstDownloadBase(CString& base) {
    const auto& cdn = VXP::GetVXPInfo().cdnUrls;
    // The base is overwritten in both cases, so after a false result the caller holds an empty
    // string and no leftover address.
    base = cdn.empty() ? CString() : cdn.front();
    return !cdn.empty();
}

namespace {

// For the file downloads the index is the list's size, one past the last entry handled; the
// request steps leave it at 0.
void Succeed(PatchTaskCell& cell, std::size_t index = 0) {
    cell.Write({PatchTaskCell::kSucceeded, {}, patchfail::kNone, index, {}});
}

// The index and file tell which list entry stopped a download. Steps without a list keep the
// defaults.
void Fail(PatchTaskCell& cell, const CString& message, int type, std::size_t index = 0, const CString& file = {}) {
    cell.Write({PatchTaskCell::kFailed, message, type, index, file});
}

// The message, followed by the connection's own error text when there is one.
void LogWithConnectionError(const CString& message, const CString& connectionError) {
    // Works on a copy, so the text the caller publishes afterwards does not carry the connection
    // error that went to the log.
    CString text = message;
    if (!connectionError.IsEmpty()) {
        CString tail;
        tail.Format(L"連線錯誤代碼(%s)", connectionError.GetString());
        text += tail;
    }
    WritePatchLog(text, L'E');
}

// Adds the first download address to the log line in masked form. Only the log gets this tail; the
// workers publish the bare error to the cell.
void LogDownloadError(CString error) {
    CString base;
    FirstDownloadBase(base);
    CString masked = MaskAddressForLog(base);
    masked.Replace(L"fget", L"****");
    CString tail;
    tail.Format(L"(%s)", masked.GetString());
    WritePatchLog(error + tail, L'E');
}

CString ProgramFolder() {
    return GetRequestIdentity().programFolder;
}

// Reports the bytes of the running transfer and aborts it once the dialog is gone.
HttpSession::ProgressCallback ProgressOf(PatchTaskCell& cell, PatchTaskCell::Progress base) {
    // The cell is captured by reference and must outlive the transfer, while the base is copied,
    // so the file name and position stay fixed as the byte counts change. A nonzero return makes
    // the transfer abort, which is how setting stop ends a download midway.
    return [&cell, base](std::int64_t total, std::int64_t now, std::int64_t, std::int64_t) {
        PatchTaskCell::Progress progress = base;
        progress.bytesNow = now;
        progress.bytesTotal = total;
        cell.SetProgress(progress);
        return cell.stop ? 1 : 0;
    };
}

bool FetchFile(PatchTaskCell& cell, const PatchTaskCell::Progress& where, const CString& url, const CString& folder,
               const CString& file, long long size, const CString& sha256, CString& error) {
    // Published before the request starts, so the new file shows with zero bytes even while no
    // transfer callback has come yet.
    cell.SetProgress(where);
    ScopedThreadProgress progress(ProgressOf(cell, where));
    return DownloadVerifiedFile(url, folder, file, size, sha256, error);
}

// The size and digest the file list gives for the new program, when it names it. The list record is the
// patch step's: it is put back as it was.
const VXP::PatchFileList::FileInfo* ListedProgram(const CString& fileName, VXP::PatchFileList::FileInfo& found) {
    VXP::PatchFileList& record = VXP::GetPatchFileList();
    // The file list request writes into the one shared record, so the record is copied, emptied
    // for the request and restored on the single path out, whether or not the request worked.
    const VXP::PatchFileList saved = record;
    record = {};
    CString code, error;
    const bool listed = IsHttpRoad() ? GetFileList(code) : TCPGetFileList(code, error);
    bool named = false;
    if (listed) {
        for (const auto& entry : record.list) {
            if (entry.name == fileName) {
                // The match is copied out because the record it sits in is overwritten below. The
                // returned pointer refers to the caller's own object and is valid as long as that
                // object is.
                found = entry;
                named = true;
                break;
            }
        }
    }
    record = saved;
    // A failed request and a list without the program both end as null, so the caller treats them
    // alike and goes on without a size or digest.
    return named ? &found : nullptr;
}

} // namespace

namespace patchworker {

void PatchConnect(PatchTaskCell& cell, const PatchServices& services) {
    // All tries run before the one failure is published, so the machine never acts while a try still runs.
    for (int attempt = 0; attempt < 5 && !cell.stop; ++attempt) {
        // The order matters: the client is created only after the queued connection has started. A
        // false result from either, or a missing callback, uses up one of the five tries.
        if (services.startQueuedConnection && services.startQueuedConnection() && CreateFenwaClient()) {
            Succeed(cell);
            return;
        }
    }
    CString message;
    message.Format(L"%s\r\n初始化連線失敗 離開程式", PatchTimeText().GetString());
    // Also reached when stop ends the loop early, so the cell gets an outcome in that case too.
    Fail(cell, message, patchfail::kNone);
}

void ServerCheckTcp(PatchTaskCell& cell) {
    CString code, error;
    // The reply code goes into the message that is both logged and published, whereas the
    // transport error is added to the log line only.
    if (TCPGetInfo(code, error)) {
        Succeed(cell);
        return;
    }
    CString message;
    message.Format(L"檔案更新伺服器連線發生錯誤 錯誤類型(%d) 錯誤代碼(%s)", patchfail::kTcpServerInfo,
                   code.GetString());
    LogWithConnectionError(message, error);
    Fail(cell, message, patchfail::kTcpServerInfo);
}

void ServerInfoHttps(PatchTaskCell& cell) {
    CString code;
    if (GetInfo(code)) {
        Succeed(cell);
        return;
    }
    // The machine builds its question from the code.
    Fail(cell, code, patchfail::kHttpsServerInfo);
}

void MemberServerConnect(PatchTaskCell& cell, const PatchServices& services) {
    // An unreachable server has its own failure type and a text that asks about reconnecting. A
    // failed key exchange below is published under a different type, so the two can be told apart.
    if (!ConnectFenwa()) {
        const CString message = L"網路異常，請檢查網路連線或稍後再試\r\n您是否要重新連線?";
        WritePatchLog(message, L'E');
        Fail(cell, message, patchfail::kFenwaUnreachable);
        return;
    }
    CString code, error;
    if (!FenwaExchangeKey(code, error)) {
        CString message;
        message.Format(L"檔案更新伺服器連線發生錯誤 錯誤類型(%d) 錯誤代碼(%s)", patchfail::kFenwaKeyExchange,
                       code.GetString());
        LogWithConnectionError(message, error);
        Fail(cell, message, patchfail::kFenwaKeyExchange);
        return;
    }
    // Started only once both the connection and the key exchange have succeeded, and before
    // success is published. The callback may be unset.
    if (services.startFenwaWatchdog)
        services.startFenwaWatchdog();
    Succeed(cell);
}

void FileList(PatchTaskCell& cell) {
    // Emptied first so that entries of an earlier try cannot remain beside the new ones or survive
    // a failed request.
    VXP::GetPatchFileList() = {};
    CString code, error;
    // The HTTP request takes no error argument, so on that road error stays empty and the log line
    // gets no connection tail.
    if (IsHttpRoad() ? GetFileList(code) : TCPGetFileList(code, error)) {
        Succeed(cell);
        return;
    }
    CString message;
    message.Format(L"%s\r\n檔案更新伺服器連線發生錯誤 \n錯誤類型(%d) 錯誤代碼(%s)", PatchTimeText().GetString(),
                   patchfail::kFileList, code.GetString());
    LogWithConnectionError(message, error);
    Fail(cell, message, patchfail::kFileList);
}

void Announcement1(PatchTaskCell& cell) {
    CString code, error;
    if (TCPGetPublicNotice(code, error)) {
        Succeed(cell);
        return;
    }
    CString message;
    message.Format(L"取得公告1發生錯誤 錯誤代碼(%s)", code.GetString());
    LogWithConnectionError(message, error);
    Fail(cell, message, patchfail::kNone);
}

void Announcement2(PatchTaskCell& cell) {
    CString error;
    if (TCPGetAnnouncementList(error)) {
        Succeed(cell);
        return;
    }
    // The list request gives no reply code of its own; its transport result stands in.
    CString message;
    message.Format(L"取得公告2發生錯誤 錯誤代碼(%s)", error.GetString());
    LogWithConnectionError(message, error);
    Fail(cell, message, patchfail::kNone);
}

void AlertConditions(PatchTaskCell& cell) {
    CString code, error;
    // Both roads fill code and error here, so the message has a fixed place for each and the
    // shared logging helper is not needed.
    if (IsHttpRoad() ? GetAlert(code, error) : TCPGetAlert(code, error)) {
        Succeed(cell);
        return;
    }
    CString message;
    message.Format(L"%s\r\n獲取警示設定條件失敗 \n錯誤代碼(%s) 連線錯誤代碼(%s)", PatchTimeText().GetString(),
                   code.GetString(), error.GetString());
    WritePatchLog(message, L'E');
    Fail(cell, message, patchfail::kNone);
}

void ProductTree(PatchTaskCell& cell) {
    // Cleared before the request for the same reason as the patch file list: the tree download
    // walks whatever this record holds.
    VXP::GetAATreeList() = {};
    CString code, error;
    if (IsHttpRoad() ? GetTree(code) != 0 : TCPVXPGetAATree(code, error)) {
        Succeed(cell);
        return;
    }
    CString message;
    message.Format(L"%s\r\n檔案更新伺服器商品下載發生錯誤 \n錯誤類型(%d) 錯誤代碼(%s)", PatchTimeText().GetString(),
                   patchfail::kTreeList, code.GetString());
    // Here the connection error becomes part of the published message itself, and only when there
    // is one.
    if (!error.IsEmpty()) {
        CString tail;
        tail.Format(L"連線錯誤代碼(%s)", error.GetString());
        message += tail;
    }
    Fail(cell, message, patchfail::kTreeList);
}

void DownloadProgram(PatchTaskCell& cell) {
    ScopedDownloadSession downloads;
    const CString fileName = NewProgramFileName();
    CString base;
    if (!FirstDownloadBase(base)) {
        WritePatchLog(L"DownloadFile => the server named no download address (cdn)", L'E');
        Fail(cell, L"no download address", patchfail::kProgramDownload, 0, fileName);
        return;
    }
    const CString folder = ProgramFolder();
    const CString url = base + VXP::GetVXPInfo().programUrl;
    // The file list carries a size and digest for the program only when it names it; otherwise the
    // verified https channel is what vouches for the bytes.
    VXP::PatchFileList::FileInfo found;
    // The name comes from the server, so the list is asked only for a plain file name. The request
    // is an extra round trip made from within this step.
    const VXP::PatchFileList::FileInfo* listed =
        CUpdateHttp::IsPlainFileName(fileName) ? ListedProgram(fileName, found) : nullptr;
    CString error;
    cell.SetProgress({fileName, 0, 0, 0, 1});
    bool fetched = false;
    {
        // The block limits the progress callback to this one transfer; it is gone before the
        // outcome is written.
        ScopedThreadProgress progress(ProgressOf(cell, {fileName, 0, 0, 0, 1}));
        // A size of -1 and an empty digest stand for "not listed".
        fetched = DownloadProgramFile(url, folder, fileName, listed ? listed->size : -1,
                                      listed ? listed->sha256 : CString(), error);
    }
    if (!fetched) {
        LogDownloadError(error);
        Fail(cell, error, patchfail::kProgramDownload, 0, fileName);
        return;
    }
    // Noted only after the fetch succeeded; a failed download leaves the previously recorded
    // version in place.
    WriteUpdateNote(L"VerInfo", L"ver", VXP::GetVXPInfo().programVersion);
    cell.PushNote(fileName);
    cell.PushNote(L"版本成功 重新啟動程式!!!");
    cell.Write({PatchTaskCell::kSucceeded, {}, patchfail::kNone, 1, fileName});
}

// With five entries and first = 2, entries 0 and 1 are not looked at. If entry 3 fails, index 3 is
// published and a later call can start there, since entry 2 is already recorded.
void DownloadPatchFiles(PatchTaskCell& cell, std::size_t first) {
    ScopedDownloadSession downloads;
    // A reference to the shared record, not a copy: nothing may refill or clear the list while
    // this loop runs.
    const VXP::PatchFileList& files = VXP::GetPatchFileList();
    const int count = static_cast<int>(files.list.size());
    CString base;
    const bool haveBase = FirstDownloadBase(base);
    for (std::size_t i = first; i < files.list.size(); ++i) {
        const VXP::PatchFileList::FileInfo& entry = files.list[i];
        // Files already current are passed over before the stop check and before a download
        // address is needed, so a fully current list succeeds even when the server named no
        // address.
        if (IsInstalledFileCurrent(entry, ProgramFolder()))
            continue;
        CString dir, file;
        PatchPath(entry.name, dir, file);
        // Checked between files; during a transfer the progress callback does the same job. This
        // exit publishes a failure but writes no download error to the log.
        if (cell.stop) {
            Fail(cell, L"stopped", patchfail::kPatchFile, i, file);
            return;
        }
        CString error;
        if (!IsSafeRelativePath(entry.name)) {
            error.Format(L"DownloadFile => refused file name (%s)", entry.name.GetString());
        } else if (!haveBase) {
            error = L"DownloadFile => the server named no download address (cdn)";
        } else {
            // PatchPath returned backslashes, but the local folder is joined with forward slashes:
            // for "DAT/a/b.txt" the file goes to the program folder plus "/DAT/a". The address
            // uses the entry's name unchanged.
            dir.Replace(L'\\', L'/');
            const CString folder = dir.IsEmpty() ? ProgramFolder() : ProgramFolder() + L"/" + dir;
            if (FetchFile(cell, {file, 0, 0, static_cast<int>(i), count}, base + files.path + entry.name, folder, file,
                          entry.size, entry.sha256, error)) {
                cell.PushNote(L"更新 " + file);
                // Recorded file by file, so the finished ones keep their new version if a later
                // one fails.
                WriteFileListInfo(entry.name, entry.ver);
                continue;
            }
        }
        LogDownloadError(error);
        Fail(cell, error, patchfail::kPatchFile, i, file);
        return;
    }
    // The version of the whole list is written only when the loop has passed every entry from
    // first on; each failure returns earlier. An empty list leaves the stored one untouched.
    if (!files.list.empty())
        WriteVerTimestamp(files.ver);
    Succeed(cell, files.list.size());
}

void DownloadTreeFiles(PatchTaskCell& cell, std::size_t first) {
    ScopedDownloadSession downloads;
    const VXP::AATreeList& trees = VXP::GetAATreeList();
    const int count = static_cast<int>(trees.list.size());
    CString base;
    const bool haveBase = FirstDownloadBase(base);
    const CString folder = ProgramFolder() + L"/DAT/TREE";
    for (std::size_t i = first; i < trees.list.size(); ++i) {
        const VXP::AATreeList::AATreeInfo& entry = trees.list[i];
        // The noted version alone decides whether a tree file is fetched; unlike the patch files,
        // the file on disk is not consulted.
        if (ReadUpdateNote(L"AATreeVerInfo", entry.fileName) == entry.ver)
            continue;
        CString dir, file;
        PatchPath(entry.fileName, dir, file);
        if (cell.stop) {
            Fail(cell, L"stopped", patchfail::kTreeFile, i, file);
            return;
        }
        CString error;
        if (!IsSafeRelativePath(entry.fileName)) {
            error.Format(L"DownloadFile => refused file name (%s)", entry.fileName.GetString());
        } else if (!haveBase) {
            // The tree list gives no size or digest, so the fetch below gets -1 and an empty
            // string. Only the last part of the name is used locally: each file lands directly in
            // the tree folder, whatever folders its name carries.
            error = L"DownloadFile => the server named no download address (cdn)";
        } else if (FetchFile(cell, {file, 0, 0, static_cast<int>(i), count}, base + trees.path + entry.fileName, folder,
                             file, -1, CString(), error)) {
            cell.PushNote(L"更新 " + file);
            WriteUpdateNote(L"AATreeVerInfo", entry.fileName, entry.ver);
            continue;
        }
        LogDownloadError(error);
        Fail(cell, error, patchfail::kTreeFile, i, file);
        return;
    }
    // Runs after the last entry is done or found current, so a partial run does not mark the whole
    // tree list as up to date.
    if (!trees.list.empty()) {
        WriteAATreeTimestamp(trees.ver);
        ClearTreeFiles();
    }
    Succeed(cell, trees.list.size());
}

} // namespace patchworker
