/*
 * A blocking IPv4 TCP socket with time limits. Create opens the handle and must come before
 * Connect, Send and Receive. The local address, port and time-outs are remembered in the object,
 * because each new connect attempt after the first replaces the handle and OpenHandle has to set
 * it up again. Functions that fail leave the reason with SetLastError, either an errno value or an
 * ERROR_ constant. Close resets the handle and the connect state but keeps the remembered
 * settings.
 */
#include "net/BaseSocket.h"

#include "net/HostLookup.h"
#include "platform/base/CodePage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

timeval ToTimeval(DWORD ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    // The microsecond part must stay below one million, hence the split: 2500 ms becomes 2 s and
    // 500000 us.
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// EAGAIN from a blocking call means its time-out expired.
DWORD ErrnoToError(int error) {
    return static_cast<DWORD>(error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error);
}

} // namespace

CBaseSocket::CBaseSocket() = default;

CBaseSocket::~CBaseSocket() {
    CBaseSocket::Close();
}

void CBaseSocket::Fail(DWORD error) {
    SetLastError(error);
}

std::string CBaseSocket::HostText(LPCTSTR host) {
    if (!host)
        return {};
    return std::string(platform::ToUtf8(host).View());
}

BOOL CBaseSocket::Create(UINT port, int /*type*/, LPCTSTR address) {
    // Lets Create be called again on an open socket without leaking the old handle. Time-outs set
    // earlier survive and apply to the new one.
    Close();
    m_localPort = port;
    m_localAddress = HostText(address);
    return OpenHandle() ? TRUE : FALSE;
}

bool CBaseSocket::OpenHandle() {
    // SOCK_CLOEXEC keeps the handle from passing to a program started through exec.
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_handle < 0) {
        Fail(static_cast<DWORD>(errno));
        return false;
    }
    // Zero means that no limit was set, and the option is left at the system default.
    if (m_sendTimeoutMs) {
        const timeval tv = ToTimeval(m_sendTimeoutMs);
        ::setsockopt(m_handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (m_receiveTimeoutMs) {
        const timeval tv = ToTimeval(m_receiveTimeoutMs);
        ::setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // Binds only when a port or an address was requested. A port alone binds to all interfaces; an
    // address alone leaves the choice of port to the system.
    if (m_localPort != 0 || !m_localAddress.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(m_localPort));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!m_localAddress.empty() && ::inet_pton(AF_INET, m_localAddress.c_str(), &local.sin_addr) != 1) {
            Fail(ERROR_INVALID_PARAMETER);
            Close();
            return false;
        }
        if (::bind(m_handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            // The error is recorded before Close, because closing the handle may overwrite errno.
            Fail(static_cast<DWORD>(errno));
            Close();
            return false;
        }
    }
    return true;
}

void CBaseSocket::SetOption(std::uintptr_t value) {
    m_option = value;
}

BOOL CBaseSocket::SetSockOpt(int optionName, const void* value, int valueLength, int level) {
    if (m_handle < 0 || !value) {
        Fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int result = 0;
    // Callers give these two time-outs as a DWORD in milliseconds, while setsockopt here expects a
    // timeval, so they are converted.
    if (level == SOL_SOCKET && (optionName == SO_SNDTIMEO || optionName == SO_RCVTIMEO)) {
        if (valueLength < static_cast<int>(sizeof(DWORD))) {
            Fail(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        DWORD ms = 0;
        // Copied rather than cast, since the caller's pointer need not be aligned for a DWORD.
        std::memcpy(&ms, value, sizeof ms);
        const timeval tv = ToTimeval(ms);
        result = ::setsockopt(m_handle, SOL_SOCKET, optionName, &tv, sizeof tv);
        // Remembered only once the system has accepted it. The send time-out is also the limit for
        // Connect: 3000 here gives later connects three seconds.
        if (result == 0)
            (optionName == SO_SNDTIMEO ? m_sendTimeoutMs : m_receiveTimeoutMs) = ms;
    } else {
        // Other options reach the current handle only. They are not remembered, so a handle
        // reopened for another connect starts without them.
        result = ::setsockopt(m_handle, level, optionName, value, static_cast<socklen_t>(valueLength));
    }
    if (result != 0) {
        Fail(static_cast<DWORD>(errno));
        return FALSE;
    }
    return TRUE;
}

// The first connect uses the handle from Create, with any options set on it. Later ones get a new
// handle, since a socket whose connect failed should not be tried again.
bool CBaseSocket::FreshHandleForConnect() {
    if (!m_connectTried)
        return true;
    Close();
    return OpenHandle();
}

bool CBaseSocket::ConnectHandle(const sockaddr* address, int addressLength, DWORD timeoutMs) {
    m_connectTried = true;
    // The connect runs in non-blocking mode so that poll can limit its duration. The original
    // flags are kept for restoring afterwards.
    const int flags = ::fcntl(m_handle, F_GETFL);
    if (flags < 0 || ::fcntl(m_handle, F_SETFL, flags | O_NONBLOCK) < 0) {
        Fail(static_cast<DWORD>(errno));
        return false;
    }
    int error = 0;
    if (::connect(m_handle, address, static_cast<socklen_t>(addressLength)) != 0) {
        error = errno;
        // The connect is still under way, and the socket becomes writable when it ends. Any other
        // error is final.
        if (error == EINPROGRESS) {
            pollfd pfd{m_handle, POLLOUT, 0};
            int ready = 0;
            do {
                ready = ::poll(&pfd, 1, static_cast<int>(timeoutMs));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0) {
                error = errno;
            } else {
                // Writable does not mean connected: a refused connect also wakes poll. SO_ERROR
                // gives the real outcome, with 0 for success.
                socklen_t length = sizeof error;
                if (::getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
    }
    if (error != 0) {
        Fail(static_cast<DWORD>(error));
        return false;
    }
    // Send and Receive count on blocking calls, so the mode is put back after success. A failed
    // handle stays non-blocking, but the next Connect replaces it.
    if (::fcntl(m_handle, F_SETFL, flags) < 0) {
        Fail(static_cast<DWORD>(errno));
        return false;
    }
    return true;
}

BOOL CBaseSocket::Connect(const sockaddr* address, int addressLength) {
    if (m_handle < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!address || addressLength <= 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!FreshHandleForConnect())
        return FALSE;
    const DWORD timeoutMs = m_sendTimeoutMs ? m_sendTimeoutMs : kDefaultConnectTimeoutMs;
    return ConnectHandle(address, addressLength, timeoutMs) ? TRUE : FALSE;
}

BOOL CBaseSocket::Connect(LPCTSTR host, UINT port) {
    if (m_handle < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::string name = HostText(host);
    // A larger port would be cut to 16 bits and reach a different port.
    if (name.empty() || port == 0 || port > 65535) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One deadline for the lookup and the connects that follow it.
    const DWORD timeoutMs = m_sendTimeoutMs ? m_sendTimeoutMs : kDefaultConnectTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<sockaddr_in> addresses;
    int lookupError = 0;
    if (!ResolveHost(name, port, std::chrono::milliseconds(timeoutMs), addresses, lookupError)) {
        Fail(static_cast<DWORD>(lookupError));
        return FALSE;
    }
    bool connected = false;
    for (const sockaddr_in& address : addresses) {
        // Each attempt gets what remains of the common limit. With 10000 ms in all and a lookup of
        // 4000 ms, the first address may use up to 6000 ms and the next one only what is left.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Fail(ETIMEDOUT);
            break;
        }
        // A socket whose connect failed is not reused for the next address.
        if (!FreshHandleForConnect())
            break;
        // Stops at the first address that answers. If none does, the error of the last attempt is
        // the one the caller sees.
        connected = ConnectHandle(reinterpret_cast<const sockaddr*>(&address), sizeof address,
                                  static_cast<DWORD>(left.count()));
        if (connected)
            break;
    }
    return connected ? TRUE : FALSE;
}

// Sends everything or returns -1; a failure does not tell how many bytes had already gone out. A
// zero length returns 0 without a system call.
int CBaseSocket::Send(const void* buffer, int length, int flags) {
    if (m_handle < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (length < 0 || (!buffer && length > 0)) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
        // SIGPIPE could end the process.
        const ssize_t n = ::send(m_handle, bytes + sent, static_cast<std::size_t>(length - sent), flags | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(ErrnoToError(errno));
            return -1;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

// Unlike Send, returns after one successful read, which may bring fewer bytes than asked for, so
// callers loop for a full message. For a non-zero length, 0 means the peer has closed its side.
int CBaseSocket::Receive(void* buffer, int length, int flags) {
    if (m_handle < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (length < 0 || (!buffer && length > 0)) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(m_handle, buffer, static_cast<std::size_t>(length), flags);
        if (n >= 0)
            return static_cast<int>(n);
        // A signal interrupted the wait before data arrived, so the read is simply repeated.
        if (errno == EINTR)
            continue;
        Fail(ErrnoToError(errno));
        return -1;
    }
}

// Empty without a handle, on a failed query, or while the socket is still on the wildcard address,
// so a non-empty result names a concrete local interface.
std::string CBaseSocket::LocalAddress() const {
    if (m_handle < 0)
        return {};
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_handle, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        local.sin_addr.s_addr == htonl(INADDR_ANY))
        return {};
    char dotted[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted) ? std::string(dotted) : std::string();
}

void CBaseSocket::Close() {
    if (m_handle >= 0) {
        ::close(m_handle);
        // Marks the socket as closed, so a second Close does not close a descriptor number the
        // system may have given out again.
        m_handle = -1;
    }
    // The next handle is fresh, so its first connect may use it directly.
    m_connectTried = false;
}
