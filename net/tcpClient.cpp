/*
 * Frames requests onto an owned socket and reassembles replies from however the bytes arrive. Init
 * creates the socket, Connect links it to the peer, and Send and Receive then work on it until
 * Release; without a socket they answer TCP_NO_SOCKET. Receive takes header and body through
 * ReceiveExact, whose surplus bytes stay in the object for the next read, so the stream must be
 * consumed strictly in order. The session key stored in the object serves to decrypt AES bodies.
 */
#include "net/tcpClient.h"

#include <algorithm>
#include <mutex>
#include <sys/socket.h>

#include <openssl/crypto.h>

#include "net/SslSocket.h"
#include "net/VXPCrypto.h"

namespace {

std::mutex& SocketCreationLock() {
    static auto* lock = new std::mutex; // never destroyed: sockets may still be made as the process exits
    return *lock;
}

constexpr std::size_t kReadAheadSize = 4096;

bool IsTrimmedSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void TrimLine(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && IsTrimmedSpace(text[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && IsTrimmedSpace(text[begin]))
        ++begin;
    text = text.substr(begin, end - begin);
}

} // namespace

tcpClient::~tcpClient() {
    Release();
}

bool tcpClient::Init(bool plain) {
    std::unique_ptr<CBaseSocket> created;
    if (plain)
        created = std::make_unique<CBaseSocket>();
    else
        created = std::make_unique<CSslSocket>();

    std::lock_guard<std::mutex> guard(SocketCreationLock());
    if (!created->Create(0, SOCK_STREAM, nullptr))
        return false;
    const DWORD timeoutMs = kIoTimeoutMs;
    created->SetSockOpt(SO_SNDTIMEO, &timeoutMs, sizeof timeoutMs, SOL_SOCKET);
    created->SetSockOpt(SO_RCVTIMEO, &timeoutMs, sizeof timeoutMs, SOL_SOCKET);
    // Stored only after creation succeeded, so a failed Init leaves an earlier socket in place.
    // Call Release before reusing the object, as that drops bytes read ahead from the old
    // connection.
    socket = std::move(created);
    return true;
}

bool tcpClient::Connect(const CString& hostName, int portNumber) {
    const bool ok = socket && portNumber > 0 && socket->Connect(hostName, static_cast<UINT>(portNumber));
    // The peer is recorded even when the connection fails; `connected` tells the two cases apart.
    host = hostName;
    port = portNumber;
    connected = ok ? 1 : 0;
    return ok;
}

int tcpClient::Send(const TCPRequestHeader& header, const std::string& body) {
    if (!socket)
        return TCP_NO_SOCKET;
    // The frame length is later cast to int, so header and body together must not exceed
    // 0x7FFFFFFF.
    if (body.size() > 0x7FFFFFFFu - TCP_REQUEST_HEADER_SIZE)
        return TCP_SEND_FAILED;

    // The length is set on a copy: whatever the caller left in bodyLength is replaced by the real
    // body size.
    TCPRequestHeader framed = header;
    framed.bodyLength = static_cast<std::uint32_t>(body.size());
    const TCPRequestHeaderBytes head = EncodeRequestHeader(framed);

    std::string frame;
    frame.reserve(head.size() + body.size());
    frame.append(reinterpret_cast<const char*>(head.data()), head.size());
    frame.append(body);

    // Anything short of the whole frame is a failed send: the peer cannot read a partial frame.
    const int length = static_cast<int>(frame.size());
    return socket->Send(frame.data(), length) == length ? TCP_SUCCESS : TCP_SEND_FAILED;
}

// Surplus from earlier reads is used up before the socket is asked again. If 20 bytes are wanted
// and one read brings 300, 20 go to `buffer` and 280 wait in m_readAhead.
bool tcpClient::ReceiveExact(char* buffer, std::size_t length) {
    std::size_t received = std::min(length, m_readAhead.size());
    std::copy_n(m_readAhead.begin(), received, buffer);
    m_readAhead.erase(0, received);
    char chunk[kReadAheadSize];
    while (received < length) {
        const std::size_t missing = length - received;
        // Short remainders are read through the chunk, taking whatever else has arrived with them.
        char* target = missing < kReadAheadSize ? chunk : buffer + received;
        const int asked = static_cast<int>(missing < kReadAheadSize ? kReadAheadSize : missing);
        const int n = socket->Receive(target, asked);
        // A count above what was asked would make the copies below run past the buffer.
        if (n <= 0 || n > asked)
            return false;
        const std::size_t got = static_cast<std::size_t>(n);
        if (target == chunk) {
            const std::size_t used = std::min(got, missing);
            std::copy_n(chunk, used, buffer + received);
            m_readAhead.append(chunk + used, got - used);
            received += used;
        } else {
            received += got;
        }
    }
    return true;
}

int tcpClient::Receive(std::string& body) {
    body.clear();
    if (!socket)
        return TCP_NO_SOCKET;

    TCPReplyHeaderBytes head{};
    if (!ReceiveExact(reinterpret_cast<char*>(head.data()), head.size()))
        return TCP_RECEIVE_FAILED;
    const TCPReplyHeader header = DecodeReplyHeader(head);
    if (!header.HasMagic())
        return TCP_BAD_HEADER;
    // An announced length beyond any body this protocol carries is refused before allocating it.
    if (header.bodyLength > TCP_MAX_REPLY_BODY)
        return TCP_RECEIVE_FAILED;

    std::string raw(header.bodyLength, '\0');
    if (!raw.empty() && !ReceiveExact(raw.data(), raw.size()))
        return TCP_RECEIVE_FAILED;

    if (header.encoding == TCP_ENCODING_PLAIN) {
        body = std::move(raw);
    } else if (header.encoding == TCP_ENCODING_AES) {
        if (VXPCrypto::Instance().Decrypt(body, sessionKey.data(), sessionKey.size(), raw.data(), raw.size()) != 0) {
            body.clear();
            return TCP_DECRYPT_FAILED;
        }
    }
    TrimLine(body);
    return TCP_SUCCESS;
}

void tcpClient::Release() {
    socket.reset();
    m_readAhead.clear();
    // Wiped before clear(), which resets the length but need not erase the bytes.
    if (!sessionKey.empty())
        OPENSSL_cleanse(sessionKey.data(), sessionKey.size());
    sessionKey.clear();
    connected = 0;
}
