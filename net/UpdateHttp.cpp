#include "net/UpdateHttp.h"

#include <cstdio>
#include <unistd.h>

#include "net/FileDownload.h"
#include "platform/sys/File.h"

namespace {

// Writes every byte and makes it durable; false on any shortfall.
bool WriteWhole(const CString& path, const char* data, std::size_t length, bool& opened) {
    FILE* file = _wfopen(path, L"wb+");
    opened = file != nullptr;
    if (!file)
        return false;
    bool whole = std::fwrite(data, 1, length, file) == length;
    whole = std::fflush(file) == 0 && whole;
    whole = ::fsync(::fileno(file)) == 0 && whole;
    whole = std::fclose(file) == 0 && whole;
    return whole;
}

} // namespace

bool CUpdateHttp::IsPlainFileName(const CString& fileName) {
    if (fileName.IsEmpty() || fileName == L"." || fileName == L"..")
        return false;
    return fileName.FindOneOf(L"/\\") < 0 && fileName.Find(L'\0') < 0;
}

int CUpdateHttp::Write2FILE(const CString& folder, const CString& fileName, const char* data, std::size_t length,
                            CString& error, std::int64_t fileTime) {
    if (!data) {
        error = L"CUpdateHttp::Write2FILE => fdat->File_Data==NULL";
        return kFailure;
    }
    CString target;
    target.Format(L"%s\\%s", folder.GetString(), fileName.GetString());
    if (!IsPlainFileName(fileName)) {
        error.Format(L"CUpdateHttp::Write2FILE => 檔名不合法(%s)", target.GetString());
        return kFailure;
    }
    if (!PathIsDirectoryW(folder) && !CreateDirectoryW(folder, nullptr))
        platform::CreateDirectories(folder);

    const CString partial = target + L".download";
    bool opened = false;
    if (!WriteWhole(partial, data, length, opened)) {
        DeleteFileW(partial);
        if (!opened)
            error.Format(L"CUpdateHttp::Write2FILE => 無法開檔案(%s)", target.GetString());
        else
            error = L"CUpdateHttp::Write2FILE:寫入長度不符合";
        return kFailure;
    }

    CString backup;
    backup.Format(L"%s.old", target.GetString());
    if (FileExists(backup) && !DeleteFileW(backup)) {
        DeleteFileW(partial);
        error.Format(L"CUpdateHttp::Write2FILE => 無法刪除舊檔(%s)", backup.GetString());
        return kFailure;
    }
    const bool hadTarget = FileExists(target);
    if (hadTarget && !MoveFileW(target, backup)) {
        DeleteFileW(partial);
        error.Format(L"CUpdateHttp::Write2FILE => 無法改名(%s)", backup.GetString());
        return kFailure;
    }
    if (!MoveFileW(partial, target)) {
        if (hadTarget)
            MoveFileW(backup, target);
        DeleteFileW(partial);
        error.Format(L"CUpdateHttp::Write2FILE => 無法改名(%s)", target.GetString());
        return kFailure;
    }
    if (FileExists(backup))
        DeleteFileW(backup);
    if (fileTime >= 0)
        platform::SetFileModifiedTime(target, fileTime);
    error.Empty();
    return kSuccess;
}
