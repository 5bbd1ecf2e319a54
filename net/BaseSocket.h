#pragma once
// A blocking TCP client socket on POSIX sockets. Connects are bounded in time, sends never raise
// SIGPIPE, and the send and receive time-outs set with SetSockOpt bound every blocking call.
// Used by one thread at a time.

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

struct sockaddr;

class CBaseSocket {
public:
    // Connect time-out when no send time-out is set.
    static constexpr DWORD kDefaultConnectTimeoutMs = 21000;

    CBaseSocket();
    virtual ~CBaseSocket();
    CBaseSocket(const CBaseSocket&) = delete;
    CBaseSocket& operator=(const CBaseSocket&) = delete;

    virtual void Close();
    // Bytes received, 0 at the end of the stream, -1 on error or time-out.
    virtual int Receive(void* buffer, int length, int flags = 0);
    // All `length` bytes, or -1.
    virtual int Send(const void* buffer, int length, int flags = 0);

    // Creates an IPv4 stream socket; `type` is ignored. `address`, when given, is the local address to bind.
    virtual BOOL Create(UINT port = 0, int type = 0, LPCTSTR address = nullptr);
    // Stores the option word; nothing reads it.
    virtual void SetOption(std::uintptr_t value);
    virtual BOOL Connect(const sockaddr* address, int addressLength);
    virtual BOOL Connect(LPCTSTR host, UINT port);

    // setsockopt with the Windows reading of SO_SNDTIMEO and SO_RCVTIMEO: a DWORD of milliseconds.
    BOOL SetSockOpt(int optionName, const void* value, int valueLength, int level);

    bool IsOpen() const { return m_handle >= 0; }
    // The dotted address of this end of a connected socket; empty when it has none.
    std::string LocalAddress() const;
    int Handle() const { return m_handle; }
    std::uintptr_t Option() const { return m_option; }

protected:
    // Host names and addresses as the resolver takes them.
    static std::string HostText(LPCTSTR host);
    // Records a failure as the thread's last error.
    static void Fail(DWORD error);

private:
    bool OpenHandle();
    // A handle that has been through a connect cannot connect again (still pending, or connected for a
    // handshake that failed): a fresh one takes its place.
    bool FreshHandleForConnect();
    bool ConnectHandle(const sockaddr* address, int addressLength, DWORD timeoutMs);

    int m_handle{-1};
    bool m_connectTried{false};
    std::uintptr_t m_option{0};
    DWORD m_sendTimeoutMs{0};
    DWORD m_receiveTimeoutMs{0};
    std::string m_localAddress;
    UINT m_localPort{0};
};
