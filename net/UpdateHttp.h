#pragma once
// Writes downloaded bytes into a file of a folder. The bytes go to a temporary file first; only when all
// of them are on disk does the temporary file replace the target, in one rename: at every instant the
// target's name holds the previous version or the new one, whole, whenever the process ends. The previous
// version is also kept as "<file>.old" (a second name for it, or a copy) until the replacement is done. A
// failure leaves the previous version in place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/String.h"

class CUpdateHttp {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 899;

    // 0, or 899 with `error` set. `fileTime` (seconds since 1970-01-01 UTC) becomes the file's last-write
    // time unless it is negative. `fileName` must name a file inside `folder`: a name that is empty, "."
    // or "..", or that holds a path separator, is refused.
    static int Write2FILE(const CString& folder, const CString& fileName, const char* data, std::size_t length,
                          CString& error, std::int64_t fileTime);

    // Puts a completely downloaded file in place as folder\fileName, the same way: the previous version is
    // kept as "<file>.old" until the replacement is done. `downloaded` must lie in `folder` (it is renamed).
    // 0, or 899 with `error` set; the downloaded file is gone either way.
    static int InstallFile(const CString& folder, const CString& fileName, const CString& downloaded, CString& error,
                           std::int64_t fileTime);

    // The file-system paths of an install into folder\fileName, resolved ignoring case from one listing of
    // the folder: the target, its backup and the temporary file (PartialPath's), each as found or, when
    // missing, under the name asked for.
    struct InstallPaths {
        std::string target;
        std::string targetGiven;
        std::string backup;
        std::string backupGiven;
        bool backupExists{false};
        std::string partial;
    };
    static InstallPaths ResolveInstallPaths(const CString& folder, const CString& fileName);
    // InstallFile on resolved paths, for a file downloaded to `paths.partial`. Resolve them after the download,
    // so that the install works on what the folder holds at its moment.
    static int InstallFile(const InstallPaths& paths, const CString& folder, const CString& fileName, CString& error,
                           std::int64_t fileTime);
    // The temporary name a download into folder\fileName is written under until it is installed.
    static CString PartialPath(const CString& folder, const CString& fileName);
    // Checks the name and creates the folder (with its parents) when missing; false with `error` when the
    // name is refused.
    static bool PrepareTarget(const CString& folder, const CString& fileName, CString& error);

    // The steps of an install after which a test may stop it; the hook returns false to stop there, leaving
    // the folder as a process that ended at that instant would (the install then fails). Tests only.
    enum class InstallStep { kOldBackupRemoved, kBackupMade, kDownloadSynced, kReplaced, kRenamed, kFolderSynced };
    using InstallStepHook = std::function<bool(InstallStep)>;
    static InstallStepHook& StepHook();

    // A plain file name that stays inside its folder.
    static bool IsPlainFileName(const CString& fileName);
};

// True when FindFirstFileW finds an entry for the path (a file or a folder; wildcards match any entry).
bool FileExists(const CString& path);
