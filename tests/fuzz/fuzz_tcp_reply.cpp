// The reply reader of the TCP message protocol: header, announced length, body read in pieces of any size,
// and decryption with the session key. The input is either the raw byte stream, or (first byte odd) a list
// of frames that the target encrypts itself, so bodies that decrypt well reach the code after decryption.

#include "net/VXPCrypto.h"
#include "net/tcpClient.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

namespace {

// A peer that hands out the stream in pieces of at most `piece` bytes, then ends it.
class StreamSocket : public CBaseSocket {
public:
    StreamSocket(std::string bytes, std::size_t piece) : m_bytes(std::move(bytes)), m_piece(piece) {}
    int Receive(void* buffer, int length, int) override {
        if (length <= 0)
            return -1;
        const std::size_t n = std::min({static_cast<std::size_t>(length), m_bytes.size() - m_at, m_piece});
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }
    int Send(const void*, int length, int) override { return length; }

private:
    std::string m_bytes;
    std::size_t m_piece;
    std::size_t m_at{0};
};

const std::string kSessionKey = "0123456789abcdefghijklmnopqrstuv";

void PutBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
}

// Frames of (flags, body): flags pick the encoding, a broken magic or a length off by a few bytes.
std::string BuildFrames(fuzz::Input& input) {
    std::string stream;
    for (int frame = 0; frame < 8; ++frame) {
        const std::uint8_t flags = input.Byte();
        const std::string_view plain = input.Part();
        std::string body(plain);
        const std::uint8_t encoding = (flags & 3) == 0 ? TCP_ENCODING_PLAIN : (flags & 3) == 1 ? 7 : TCP_ENCODING_AES;
        if (encoding == TCP_ENCODING_AES)
            VXPCrypto::Instance().Encrypt(body, kSessionKey.data(), kSessionKey.size(), plain.data(), plain.size());
        for (std::uint8_t b : TCP_MAGIC_BYTES)
            stream.push_back(static_cast<char>(flags & 0x80 ? b ^ 1 : b));
        PutBigEndian32(stream, frame);
        stream.push_back(0);
        stream.push_back(static_cast<char>(encoding));
        PutBigEndian32(stream, static_cast<std::uint32_t>(body.size() + ((flags >> 4) & 7)) - ((flags >> 2) & 3));
        stream += body;
        if (input.Empty())
            break;
    }
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    const std::size_t piece = input.Byte() % 64 + 1;
    const std::string stream = (mode & 1) ? BuildFrames(input) : std::string(input.Rest());

    tcpClient client;
    client.socket = std::make_unique<StreamSocket>(stream, (mode & 2) ? piece : stream.size() + 1);
    // A missing or short key must fail cleanly, not read past the key.
    client.sessionKey = (mode & 4) ? kSessionKey.substr(0, piece % 32) : kSessionKey;
    std::string body;
    for (int replies = 0; replies < 16 && client.Receive(body) == TCP_SUCCESS; ++replies) {
    }
    return 0;
}
