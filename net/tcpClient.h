#pragma once
// One TCP message connection: the owned socket, the session key and one exchange at a time (send one
// request, read its reply). Not locked: the owner makes sure one thread at a time uses it.

#include <memory>
#include <string>

#include "net/BaseSocket.h"
#include "net/TcpProtocol.h"
#include "platform/base/String.h"

class tcpClient {
public:
    // Send and receive time-out of every client socket.
    static constexpr DWORD kIoTimeoutMs = 10000;

    tcpClient() = default;
    ~tcpClient();
    tcpClient(const tcpClient&) = delete;
    tcpClient& operator=(const tcpClient&) = delete;

    // Creates the socket, plain or TLS, with the I/O time-outs; false when it cannot be created.
    bool Init(bool plain);
    // Connects (for TLS with the handshake and certificate check) and remembers the peer.
    bool Connect(const CString& host, int port);
    // Sends the header and body as one frame: 0, 2 (send failed) or -1 (no socket).
    int Send(const TCPRequestHeader& header, const std::string& body);
    // Reads one reply: 0 with the body decrypted when needed and trimmed, or -1, 3, 4 or 7.
    int Receive(std::string& body);
    // Destroys the socket (closing its handle) and wipes the session key. The owner then destroys the
    // client; owners call the socket's Close and clear `connected` first.
    void Release();

    std::unique_ptr<CBaseSocket> socket;
    std::string sessionKey;
    BYTE connected{0};
    CString host;
    int port{0};

private:
    // Reads exactly `length` bytes; false on error, time-out, end of stream or an impossible count.
    bool ReceiveExact(char* buffer, std::size_t length);

    // Bytes read from the socket beyond the reply being assembled. A small reply then costs one read
    // for header and body together instead of two.
    std::string m_readAhead;
};
