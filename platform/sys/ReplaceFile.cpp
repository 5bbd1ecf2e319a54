/*
 * Builds the new content under a temporary name in the target's own folder, since rename works
 * only within one file system, and swaps it in as the last step. The target is never opened for
 * writing, so a failed step costs only the temporary file.
 */
#include "platform/sys/ReplaceFile.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sys {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool ReplaceFileContents(const std::string& path, const std::string& bytes, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The process id keeps processes apart, the counter the threads of one process: "/a/b.ini"
        // in process 12 first tries "/a/.b.ini.12.0.tmp". A leftover of that name gives EEXIST and
        // the next number is tried.
        temp = folder + "/." + name + '.' + std::to_string(::getpid()) + '.' + std::to_string(counter++) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    struct stat old;
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // unlink may overwrite errno, which the caller reads for the cause.
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
    }
    return ok;
}

} // namespace platform::sys
