#pragma once
// A disk that fills up, for one scope: no file of this process may grow past `bytes`, so a write that would
// take it further fails (EFBIG) after the bytes that still fit, as on a full disk. Needs no rights and no
// small file system; files already longer stay readable.

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        // Without this the process would get SIGXFSZ and end instead of seeing the failed write.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Active() const { return m_active; }

private:
    rlimit m_before{};
    void (*m_signal)(int){};
    bool m_active{false};
};
