#pragma once
// A lock file beside the files it guards, which every process of every user writing that folder takes with
// flock. Only those who may write the folder can open one this process makes: anyone else could hold it and
// keep every writer of the folder waiting. A name that is there already is never changed in place (it may be a
// second name of any file of this user's), and what is not a plain file there is not locked through; a lock file
// that others may open beyond that rule (made by an earlier version) may be replaced by a new one.

#include <string>

namespace platform::sys {

enum class LockFileOpen {
    kOpened,       // the descriptor is a plain file's
    kNotPlainFile, // a link, a FIFO, a folder or the like stands in its place
    kFailed        // it could not be made or opened; errno tells why
};

// Opens `path` in `folder`, making it when missing, for reading and writing where this process may (a network
// file system grants an exclusive flock only on such a descriptor), else read-only. Sets `fd` (close-on-exec)
// only with kOpened. Never waits, not even for a FIFO's writer.
LockFileOpen OpenFolderLockFile(const std::string& folder, const std::string& path, int& fd);

// True when the lock file open on `fd` lets more users open it than one this process would make in `folder`.
bool WiderThanFolderRule(const std::string& folder, int fd);

// Puts a new lock file of the folder's rule in `path`'s place, while `path` still names the one open on `old`:
// made aside, locked (LOCK_EX), then renamed over the old one, so whoever holds the old one holds nothing any
// more. Sets `fd` to the new one's, locked. False (errno set) where this process may not, with nothing changed.
// Where another process replaced the old one between the check and the exchange, its new one is put out of place
// instead and `displaced` set to it (else -1): the caller takes and lets go of its lock before it goes on, since
// its holder may be writing under it.
bool ReplaceFolderLockFile(const std::string& folder, const std::string& path, int old, int& fd, int& displaced);

// True when `path` still names the file open on `fd`: a lock taken on a lock file that was replaced meanwhile
// guards nothing.
bool StillInPlace(const std::string& path, int fd);

} // namespace platform::sys
