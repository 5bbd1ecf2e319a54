#pragma once
// A lock file beside the files it guards, which every process of every user writing that folder takes with
// flock. Only those who may write the folder can open one this process makes: anyone else could hold it and
// keep every writer of the folder waiting. A name that is there already is never changed (it may be a second
// name of any file of this user's), and what is not a plain file there is not locked through.

#include <string>

namespace platform::sys {

enum class LockFileOpen {
    kOpened,       // the descriptor is a plain file's, open read-only
    kNotPlainFile, // a link, a FIFO, a folder or the like stands in its place
    kFailed        // it could not be made or opened; errno tells why
};

// Opens `path` in `folder`, making it when missing. Sets `fd` (close-on-exec) only with kOpened. Never waits,
// not even for a FIFO's writer.
LockFileOpen OpenFolderLockFile(const std::string& folder, const std::string& path, int& fd);

} // namespace platform::sys
