#include "net/UpdateHttp.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// Renames within one folder, never over an existing entry.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without no-replace renames: look first.
    struct stat entry {};
    return errno == EINVAL && ::lstat(to.c_str(), &entry) != 0 && ::rename(from.c_str(), to.c_str()) == 0;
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
    // The names are resolved ignoring case once, each resolution of a missing name listing the folder;
    // the steps below then work on those paths. A name that is moved onto is the one asked for.
    const std::string folderPath = platform::ResolveFileSystemPath(folder.View());
    const std::string targetGiven = folderPath + "/" + platform::ToFileSystemPath(fileName.View());
    const std::string backupGiven = targetGiven + ".old";
    const std::string targetPath = platform::ResolveFileSystemPath(target.View());
    const std::string backupPath = platform::ResolveFileSystemPath(backup.View());
    const std::string partialPath = platform::ResolveFileSystemPath(partial.View());
    struct stat entry {};
    if (::lstat(backupPath.c_str(), &entry) == 0 && (S_ISDIR(entry.st_mode) || ::unlink(backupPath.c_str()) != 0)) {
        ::unlink(partialPath.c_str());
        error.Format(L"CUpdateHttp::Write2FILE => 無法刪除舊檔(%s)", backup.GetString());
        return kFailure;
    }
    const bool hadTarget = ::lstat(targetPath.c_str(), &entry) == 0;
    // A replaced file keeps its mode: a program stays executable.
    if (hadTarget && (!S_ISLNK(entry.st_mode) || ::stat(targetPath.c_str(), &entry) == 0))
        ::chmod(partialPath.c_str(), entry.st_mode & 07777);
    if (hadTarget && !MoveNoReplace(targetPath, backupGiven)) {
        ::unlink(partialPath.c_str());
        error.Format(L"CUpdateHttp::Write2FILE => 無法改名(%s)", backup.GetString());
        return kFailure;
    }
    if (!MoveNoReplace(partialPath, targetGiven)) {
        if (hadTarget)
            MoveNoReplace(backupGiven, targetPath);
        ::unlink(partialPath.c_str());
        error.Format(L"CUpdateHttp::Write2FILE => 無法改名(%s)", target.GetString());
        return kFailure;
    }
    if (hadTarget)
        ::unlink(backupGiven.c_str());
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
