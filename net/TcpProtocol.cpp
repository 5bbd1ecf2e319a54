/*
 * Translates between the queued connection's message parts and their byte form. Request headers
 * are encoded and reply headers decoded field by field in big-endian order, while the key exchange
 * and heartbeat bodies come from one builder that writes a flat JSON object of strings. Nothing is
 * sent or kept here; callers combine header and body.
 */
#include "net/TcpProtocol.h"

#include <algorithm>
#include <ctime>

namespace {

void PutBigEndian32(std::uint8_t* out, std::uint32_t value) {
    // 0x01020304 is stored as 01 02 03 04, whatever the byte order of the machine.
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetBigEndian32(const std::uint8_t* in) {
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
           std::uint32_t{in[3]};
}

void AppendMember(std::string& out, std::string_view name, std::string_view value) {
    // `out` must already hold the opening brace: a size of 1 means no member yet, so no comma.
    if (out.size() > 1)
        out.push_back(',');
    AppendJsonString(out, name);
    out.push_back(':');
    AppendJsonString(out, value);
}

std::string BuildIdentityBody(const TCPIdentity& identity, const std::string_view* times) {
    std::string body = "{";
    AppendMember(body, "pid", identity.pid);
    AppendMember(body, "app", identity.app);
    AppendMember(body, "ver", identity.ver);
    AppendMember(body, "platform", identity.platform);
    AppendMember(body, "device", "PC");
    AppendMember(body, "hid", identity.hid);
    AppendMember(body, "os", identity.os);
    // A null pointer leaves the member out, whereas an empty text would still be written as
    // "times":"".
    if (times)
        AppendMember(body, "times", *times);
    body.push_back('}');
    return body;
}

} // namespace

CString TCPErrorText(int code) {
    static const wchar_t* const kTexts[] = {
        L"Successfully", L"連線失敗",     L"封包傳送失敗", L"封包接收失敗", L"封包解密失敗",
        L"封包加密失敗", L"金鑰產生失敗", L"封包解析失敗", L"json讀取失敗",
    };
    if (code < 0 || code > TCP_JSON_FAILED)
        return {};
    // The code is the index, so a new code needs its text at the same position and the bound above
    // moved with it.
    return kTexts[code];
}

TCPRequestHeaderBytes EncodeRequestHeader(const TCPRequestHeader& header) {
    TCPRequestHeaderBytes bytes{};
    std::copy(TCP_MAGIC_BYTES.begin(), TCP_MAGIC_BYTES.end(), bytes.begin());
    // Fields are placed by offset because the layout has no padding: the 32-bit api starts at byte
    // 10, the version at 14 and the body length at 16.
    PutBigEndian32(&bytes[4], header.requestId);
    bytes[8] = header.reserved;
    bytes[9] = header.encoding;
    PutBigEndian32(&bytes[10], header.api);
    bytes[14] = static_cast<std::uint8_t>(header.version >> 8);
    bytes[15] = static_cast<std::uint8_t>(header.version);
    PutBigEndian32(&bytes[16], header.bodyLength);
    return bytes;
}

TCPReplyHeader DecodeReplyHeader(const TCPReplyHeaderBytes& bytes) {
    TCPReplyHeader header;
    std::copy(bytes.begin(), bytes.begin() + 4, header.magic.begin());
    header.requestId = GetBigEndian32(&bytes[4]);
    header.reserved = bytes[8];
    header.encoding = bytes[9];
    // Replies carry no api or version, so the length sits at 10 instead of 16. Magic and length
    // are returned as received, for the caller to judge.
    header.bodyLength = GetBigEndian32(&bytes[10]);
    return header;
}

std::string KeyExchangeTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Local time as a four-digit year and five two-digit fields: 14 characters plus the terminator
    // fit in 16.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

std::string BuildKeyExchangeBody(const TCPIdentity& identity, std::string_view times) {
    return BuildIdentityBody(identity, &times);
}

std::string BuildHeartbeatBody(const TCPIdentity& identity) {
    return BuildIdentityBody(identity, nullptr);
}

void AppendJsonString(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}
