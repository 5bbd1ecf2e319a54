// Round trip of a 200-byte request through the client's whole path (frame, encrypt, send, receive,
// decrypt) against a plain TCP echo of 200 bytes over the same loopback, and the session cipher's
// throughput. Both peers run in this process with blocking sockets; the protocol peer reads the request
// frame and answers with a ready-made encrypted 200-byte reply, so the difference is the client's cost.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <openssl/evp.h>

#include "net/TcpProtocol.h"
#include "net/VXPCrypto.h"
#include "net/tcpClient.h"

namespace {

// 32 characters are the 256 bits AES-256 needs. The peer's reply and the client's session share
// this key, so neither side has to negotiate one.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Pads the data field so that the text is exactly `size` bytes: the opening takes 24 and the end
// 2, so 200 needs 174 x's. `size` must be at least 26, because the subtraction is unsigned.
std::string Json(std::size_t size) {
    std::string text = R"({"code":"00000","data":")";
    text.append(size - text.size() - 2, 'x');
    text += "\"}";
    return text;
}

// recv may hand out fewer bytes than asked for, so this loops until the full length is there. An
// error and a connection closed by the other side (0 bytes) both answer false.
bool ReadAll(int fd, char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Counterpart of ReadAll for partial sends. MSG_NOSIGNAL turns a write to a closed connection into
// an error return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// A loopback peer serving one connection at a time until destroyed.
class Peer {
public:
    explicit Peer(bool protocol) : m_protocol(protocol) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // The port stays zero, so bind picks a free one, and getsockname below reads back which it
        // was.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_reply = ReplyFrame();
        // Started last, because Serve() uses the listener and the reply. The socket is listening
        // by now, so a client may connect before the thread reaches accept.
        m_thread = std::thread([this] { Serve(); });
    }
    ~Peer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // On Linux the shutdown above wakes a thread blocked in accept, and Serve() returns. A
        // thread still serving a connection notices only when the client closes it, so the
        // client's end has to be closed before the peer is destroyed.
        m_thread.join();
    }
    int Port() const { return m_port; }

private:
    // The reply frame, encrypted here with OpenSSL directly.
    static std::string ReplyFrame() {
        const std::string plain = Json(200);
        // The padding adds between 1 and 16 bytes, so one block more is always enough: 200 bytes
        // of text become 208.
        std::string cipher(plain.size() + 16, '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        int tail = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                           nullptr);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
        // Writes the last padded block behind the n bytes already produced; n + tail is then the
        // true length.
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        cipher.resize(static_cast<std::size_t>(n + tail));
        // A reply header has 14 bytes, where a request has 20. The length goes into the last byte
        // alone, which does for 208 but for nothing above 255.
        std::string frame = {'\x88', '\x02', '\x52', '\x52', 0, 0, 0,
                             1,      0,      3,      0,      0, 0, static_cast<char>(cipher.size())};
        return frame + cipher;
    }

    // Reads one request frame, taking whatever the socket has in one call where it can.
    static bool ReadFrame(int fd, std::string& buffer) {
        // `need` starts as the header's size and grows by the body's length once the header is in.
        // Reading starts at the front of the buffer on each call, so bytes past the frame would be
        // lost; that works because the client waits for its reply before it sends again.
        std::size_t have = 0;
        std::size_t need = 20;
        while (have < need) {
            const ssize_t n = ::recv(fd, buffer.data() + have, buffer.size() - have, 0);
            if (n <= 0)
                return false;
            have += static_cast<std::size_t>(n);
            // Bytes 16 to 19 hold the body's length, highest byte first: 0, 0, 0, 208 makes `need`
            // 228. With an empty body it stays 20 and the loop ends. A frame larger than the
            // buffer is refused, which drops the connection.
            if (need == 20 && have >= 20) {
                const auto* h = reinterpret_cast<const unsigned char*>(buffer.data());
                need += (std::size_t(h[16]) << 24) | (std::size_t(h[17]) << 16) | (std::size_t(h[18]) << 8) | h[19];
                if (need > buffer.size())
                    return false;
            }
        }
        return true;
    }

    void Serve() {
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            // Without this, Nagle's algorithm could hold back a small reply and add its delay to
            // the measured round trip.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::string buffer(64 * 1024, '\0');
            for (;;) {
                if (m_protocol) {
                    // Buffered like a real server: header and body usually come in one read.
                    if (!ReadFrame(fd, buffer) || !WriteAll(fd, m_reply.data(), m_reply.size()))
                        break;
                } else {
                    // The echo reads a fixed 200 bytes, so the message in BM_PlainEchoRoundTrip
                    // must have just that length.
                    if (!ReadAll(fd, buffer.data(), 200) || !WriteAll(fd, buffer.data(), 200))
                        break;
                }
            }
            ::close(fd);
        }
    }

    bool m_protocol;
    int m_listener{-1};
    int m_port{0};
    std::string m_reply;
    std::thread m_thread;
};

void BM_PlainEchoRoundTrip(benchmark::State& state) {
    // Declared first and so destroyed last, after the socket below is closed; its destructor waits
    // for the serving thread.
    Peer peer(false);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(peer.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::string message = Json(200);
    std::string back(200, '\0');
    for (auto _ : state) {
        if (!WriteAll(fd, message.data(), message.size()) || !ReadAll(fd, back.data(), back.size())) {
            state.SkipWithError("echo failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    ::close(fd);
}
// Wall-clock time, since a round trip is mostly spent waiting in recv, which CPU time would leave
// out.
BENCHMARK(BM_PlainEchoRoundTrip)->UseRealTime();

void BM_ClientRoundTrip(benchmark::State& state) {
    Peer peer(true);
    tcpClient client;
    if (!client.Init(true) || !client.Connect(L"127.0.0.1", peer.Port())) {
        state.SkipWithError("connect failed");
        return;
    }
    // Set directly in place of a key exchange; it has to be the key the peer encrypted its reply
    // with.
    client.sessionKey = kKey;
    const std::string request = Json(200);
    std::string reply;
    for (auto _ : state) {
        std::string cipher;
        // Encryption belongs to the path being measured, so it happens anew in each pass. The
        // conditions run in order, and the first failure ends the benchmark.
        if (VXPCrypto::Instance().Encrypt(cipher, client.sessionKey.data(), client.sessionKey.size(), request.data(),
                                          request.size()) != 0 ||
            client.Send({1, 0, TCP_ENCODING_AES, 229, 1, 0}, cipher) != TCP_SUCCESS ||
            client.Receive(reply) != TCP_SUCCESS) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    // Ends the peer's blocking read, so that its destructor can join the thread.
    client.socket->Close();
}
BENCHMARK(BM_ClientRoundTrip)->UseRealTime();

void BM_SessionCipherEncrypt(benchmark::State& state) {
    const std::string plain(static_cast<std::size_t>(state.range(0)), 'p');
    std::string out;
    for (auto _ : state) {
        VXPCrypto::Instance().Encrypt(out, kKey.data(), kKey.size(), plain.data(), plain.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// The smallest size is that of the round trip's request, so the cipher's share of that figure can
// be read off; the largest is 1 MiB.
BENCHMARK(BM_SessionCipherEncrypt)->Arg(200)->Arg(4096)->Arg(65536)->Arg(1 << 20);

void BM_SessionCipherDecrypt(benchmark::State& state) {
    const std::string plain(static_cast<std::size_t>(state.range(0)), 'p');
    std::string cipher;
    // Prepared once outside the loop, so only decryption is timed.
    VXPCrypto::Instance().Encrypt(cipher, kKey.data(), kKey.size(), plain.data(), plain.size());
    std::string out;
    for (auto _ : state) {
        VXPCrypto::Instance().Decrypt(out, kKey.data(), kKey.size(), cipher.data(), cipher.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts bytes of plain text rather than of cipher text, which keeps the rate comparable with
    // the encrypting benchmark.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SessionCipherDecrypt)->Arg(200)->Arg(4096)->Arg(65536)->Arg(1 << 20);

} // namespace
