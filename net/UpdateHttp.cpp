#include "net/UpdateHttp.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/File.h"
#include "platform/sys/Path.h"

namespace {

// What a download is written under until it is installed: the target's name with this added.
constexpr wchar_t kPartialSuffix[] = L".download";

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

// A second name for the file, in the same folder; a copy where the file system has no second names.
bool LinkOrCopy(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    std::error_code failed;
    if (std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, failed))
        return true;
    // A name taken meanwhile is someone else's; a copy cut short is this one's.
    if (failed != std::errc::file_exists)
        std::filesystem::remove(to, failed);
    return false;
}

// Gives the downloaded file its mode (when `keepMode`) and time (when not negative) and waits until its bytes
// are on disk.
bool PrepareDownload(const std::string& path, bool keepMode, mode_t mode, std::int64_t fileTime) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat entry {};
    bool ready = ::fstat(fd, &entry) == 0 && S_ISREG(entry.st_mode);
    if (ready && keepMode)
        ::fchmod(fd, mode);
    if (ready && fileTime >= 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(fileTime), 0}};
        ::futimens(fd, times);
    }
    ready = ready && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ready;
}

// Makes the folder's entries (a rename into it) durable. Some file systems cannot sync a folder; the rename
// itself has happened all the same.
void SyncFolder(const std::string& file) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool CUpdateHttp::IsPlainFileName(const CString& fileName) {
    if (fileName.IsEmpty() || fileName == L"." || fileName == L"..")
        return false;
    return fileName.FindOneOf(L"/\\") < 0 && fileName.Find(L'\0') < 0;
}

CString CUpdateHttp::PartialPath(const CString& folder, const CString& fileName) {
    CString target;
    target.Format(L"%s/%s%s", folder.GetString(), fileName.GetString(), kPartialSuffix);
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

CUpdateHttp::InstallPaths CUpdateHttp::ResolveInstallPaths(const CString& folder, const CString& fileName) {
    const std::string folderPath = platform::ResolveFileSystemPath(folder.View());
    const std::string name = platform::ToFileSystemPath(fileName.View());
    const std::string backupName = name + ".old";
    const std::string partialName = name + platform::ToFileSystemPath(kPartialSuffix);
    const std::vector<platform::FolderEntry> found =
        platform::ResolveNamesInFolder(folderPath, {name, backupName, partialName});
    InstallPaths paths;
    paths.targetGiven = folderPath + "/" + name;
    paths.backupGiven = paths.targetGiven + ".old";
    paths.target = found[0].path;
    paths.backup = found[1].path;
    paths.backupExists = found[1].exists;
    paths.partial = found[2].path;
    return paths;
}

int CUpdateHttp::InstallFile(const CString& folder, const CString& fileName, const CString& partial, CString& error,
                             std::int64_t fileTime) {
    if (!IsPlainFileName(fileName)) {
        DeleteFileW(partial);
        error.Format(L"CUpdateHttp::Write2FILE => 檔名不合法(%s\\%s)", folder.GetString(), fileName.GetString());
        return kFailure;
    }
    InstallPaths paths = ResolveInstallPaths(folder, fileName);
    paths.partial = platform::ResolveFileSystemPath(partial.View());
    return InstallFile(paths, folder, fileName, error, fileTime);
}

CUpdateHttp::InstallStepHook& CUpdateHttp::StepHook() {
    static InstallStepHook hook;
    return hook;
}

int CUpdateHttp::InstallFile(const InstallPaths& paths, const CString& folder, const CString& fileName, CString& error,
                             std::int64_t fileTime) {
    // The names in errors, as the caller wrote them.
    bool backupMade = false;
    const auto failed = [&](const wchar_t* format, const wchar_t* suffix) {
        ::unlink(paths.partial.c_str());
        if (backupMade)
            ::unlink(paths.backupGiven.c_str());
        error.Format(format, (folder + L"\\" + fileName + suffix).GetString());
        return kFailure;
    };
    // A test stops the install after a step as a process ending there would: nothing more is done or undone.
    const auto stoppedAfter = [&](InstallStep step) {
        const InstallStepHook& hook = StepHook();
        if (!hook || hook(step))
            return false;
        error = L"CUpdateHttp::InstallFile => stopped";
        return true;
    };
    struct stat entry {};
    if (paths.backupExists && ::lstat(paths.backup.c_str(), &entry) == 0 &&
        (S_ISDIR(entry.st_mode) || ::unlink(paths.backup.c_str()) != 0))
        return failed(L"CUpdateHttp::Write2FILE => 無法刪除舊檔(%s)", L".old");
    if (stoppedAfter(InstallStep::kOldBackupRemoved))
        return kFailure;
    const bool hadTarget = ::lstat(paths.target.c_str(), &entry) == 0;
    // The backup takes nothing away from the target's name: a second name for the same file, or a copy.
    if (hadTarget) {
        if (!LinkOrCopy(paths.target, paths.backupGiven))
            return failed(L"CUpdateHttp::Write2FILE => 無法改名(%s)", L".old");
        backupMade = true;
        if (stoppedAfter(InstallStep::kBackupMade))
            return kFailure;
    }
    // A replaced file keeps its mode (a program stays executable); the new file is whole on disk, with its time,
    // before its name is given to it.
    mode_t mode = 0;
    const bool keepMode = hadTarget && (!S_ISLNK(entry.st_mode) || ::stat(paths.target.c_str(), &entry) == 0);
    if (keepMode)
        mode = entry.st_mode & 07777;
    if (!PrepareDownload(paths.partial, keepMode, mode, fileTime))
        return failed(L"CUpdateHttp::Write2FILE => 無法改名(%s)", L"");
    if (stoppedAfter(InstallStep::kDownloadSynced))
        return kFailure;
    // One step: the name holds the old file until it holds the new one.
    const std::string& into = hadTarget ? paths.target : paths.targetGiven;
    if (hadTarget ? ::rename(paths.partial.c_str(), into.c_str()) != 0 : !MoveNoReplace(paths.partial, into))
        return failed(L"CUpdateHttp::Write2FILE => 無法改名(%s)", L"");
    if (stoppedAfter(InstallStep::kReplaced))
        return kFailure;
    // The file takes the name asked for; where that fails it keeps the one it had, whole either way.
    if (into != paths.targetGiven && MoveNoReplace(into, paths.targetGiven) && stoppedAfter(InstallStep::kRenamed))
        return kFailure;
    SyncFolder(paths.targetGiven);
    if (stoppedAfter(InstallStep::kFolderSynced))
        return kFailure;
    if (backupMade)
        ::unlink(paths.backupGiven.c_str());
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
