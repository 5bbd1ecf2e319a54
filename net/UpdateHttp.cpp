#include "net/UpdateHttp.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/File.h"
#include "platform/sys/Path.h"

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

CString CUpdateHttp::PartialPath(const CString& folder, const CString& fileName) {
    CString target;
    target.Format(L"%s/%s.download", folder.GetString(), fileName.GetString());
    return target;
}

bool CUpdateHttp::PrepareTarget(const CString& folder, const CString& fileName, CString& error) {
    if (!IsPlainFileName(fileName)) {
        error.Format(L"CUpdateHttp::Write2FILE => 檔名不合法(%s\\%s)", folder.GetString(), fileName.GetString());
        return false;
    }
    if (!PathIsDirectoryW(folder) && !CreateDirectoryW(folder, nullptr))
        platform::CreateDirectories(folder);
    return true;
}

int CUpdateHttp::Write2FILE(const CString& folder, const CString& fileName, const char* data, std::size_t length,
                            CString& error, std::int64_t fileTime) {
    if (!data) {
        error = L"CUpdateHttp::Write2FILE => fdat->File_Data==NULL";
        return kFailure;
    }
    if (!PrepareTarget(folder, fileName, error))
        return kFailure;
    const CString partial = PartialPath(folder, fileName);
    bool opened = false;
    if (!WriteWhole(partial, data, length, opened)) {
        DeleteFileW(partial);
        if (!opened)
            error.Format(L"CUpdateHttp::Write2FILE => 無法開檔案(%s\\%s)", folder.GetString(), fileName.GetString());
        else
            error = L"CUpdateHttp::Write2FILE:寫入長度不符合";
        return kFailure;
    }
    return InstallFile(folder, fileName, partial, error, fileTime);
}

int CUpdateHttp::InstallFile(const CString& folder, const CString& fileName, const CString& partial, CString& error,
                             std::int64_t fileTime) {
    CString target;
    target.Format(L"%s\\%s", folder.GetString(), fileName.GetString());
    if (!IsPlainFileName(fileName)) {
        DeleteFileW(partial);
        error.Format(L"CUpdateHttp::Write2FILE => 檔名不合法(%s)", target.GetString());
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
    // A replaced file keeps its mode: a program stays executable.
    struct stat before {};
    if (hadTarget && ::stat(platform::ResolveFileSystemPath(target.View()).c_str(), &before) == 0)
        ::chmod(platform::ResolveFileSystemPath(partial.View()).c_str(), before.st_mode & 07777);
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

bool FileExists(const CString& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}
