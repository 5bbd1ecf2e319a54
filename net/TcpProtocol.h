#pragma once
// The frames, result codes and fixed bodies of the TCP message protocol. Headers are held in host
// values; EncodeRequestHeader and DecodeReplyHeader are the only places that know the wire layout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/String.h"

// Result codes of the TCP layer.
inline constexpr int TCP_NO_SOCKET = -1;
inline constexpr int TCP_SUCCESS = 0;
inline constexpr int TCP_CONNECT_FAILED = 1;
inline constexpr int TCP_SEND_FAILED = 2;
inline constexpr int TCP_RECEIVE_FAILED = 3;
inline constexpr int TCP_DECRYPT_FAILED = 4;
inline constexpr int TCP_ENCRYPT_FAILED = 5;
inline constexpr int TCP_KEY_FAILED = 6;
inline constexpr int TCP_BAD_HEADER = 7;
inline constexpr int TCP_JSON_FAILED = 8;

// The fixed text of a result code; empty for -1 and for any code outside 0..8.
CString TCPErrorText(int code);

inline constexpr std::uint8_t TCP_ENCODING_PLAIN = 0;
inline constexpr std::uint8_t TCP_ENCODING_AES = 3;

inline constexpr std::size_t TCP_REQUEST_HEADER_SIZE = 20;
inline constexpr std::size_t TCP_REPLY_HEADER_SIZE = 14;
// The magic's bytes as they appear on the wire.
inline constexpr std::array<std::uint8_t, 4> TCP_MAGIC_BYTES = {0x88, 0x02, 0x52, 0x52};
// Largest reply body accepted: the largest body the session cipher can take. A longer announced length
// is refused before anything is allocated for it.
inline constexpr std::uint32_t TCP_MAX_REPLY_BODY = 8u << 20;

struct TCPRequestHeader {
    std::uint32_t requestId{0};
    std::uint8_t reserved{0};
    std::uint8_t encoding{TCP_ENCODING_AES};
    std::uint32_t api{0};
    std::uint16_t version{0};
    std::uint32_t bodyLength{0};
};

struct TCPReplyHeader {
    std::array<std::uint8_t, 4> magic{};
    std::uint32_t requestId{0};
    std::uint8_t reserved{0};
    std::uint8_t encoding{0};
    std::uint32_t bodyLength{0};

    bool HasMagic() const { return magic == TCP_MAGIC_BYTES; }
};

using TCPRequestHeaderBytes = std::array<std::uint8_t, TCP_REQUEST_HEADER_SIZE>;
using TCPReplyHeaderBytes = std::array<std::uint8_t, TCP_REPLY_HEADER_SIZE>;

TCPRequestHeaderBytes EncodeRequestHeader(const TCPRequestHeader& header);
TCPReplyHeader DecodeReplyHeader(const TCPReplyHeaderBytes& bytes);

// One operation of the protocol. Requests on the queued connection take their id from its counter, except
// the key exchange, whose id is fixed like every Fenwa id.
struct TCPOperation {
    std::uint32_t api;
    std::uint16_t version;
    std::uint32_t requestId;
};

namespace TCPOp {
inline constexpr TCPOperation QueuedKeyExchange{1, 2, 0};
inline constexpr TCPOperation FenwaKeyExchange{1, 1, 1001};
inline constexpr TCPOperation QueuedHeartbeat{2, 1, 0};
inline constexpr TCPOperation FenwaHeartbeat{2, 1, 1002};
inline constexpr TCPOperation GetInfo{101, 5, 0};
inline constexpr TCPOperation GetFileList{203, 2, 0};
inline constexpr TCPOperation GetAATree{207, 2, 0};
inline constexpr TCPOperation SetMainForceCommonUse{168, 1, 0};
inline constexpr TCPOperation GetMainForceCommonUse{169, 1, 0};
inline constexpr TCPOperation GetPublicNotice{214, 3, 0};
inline constexpr TCPOperation GetAnnouncementList{228, 1, 0};
inline constexpr TCPOperation GetMemberInfo{229, 1, 0};
inline constexpr TCPOperation GetJumpPoint{208, 4, 0};
inline constexpr TCPOperation GetAlert{206, 2, 0};
inline constexpr TCPOperation Login{139, 4, 1004};
inline constexpr TCPOperation SendOtp{102, 2, 1005};
inline constexpr TCPOperation OtpLogin{142, 1, 1006};
inline constexpr TCPOperation ConfirmLogin{140, 1, 1008};
inline constexpr TCPOperation TryLogin{141, 1, 1009};
inline constexpr TCPOperation TPLogin{104, 6, 1015};
inline constexpr TCPOperation LoginRetry{138, 1, 1016};
inline constexpr TCPOperation PostUseTime{127, 2, 1012};
inline constexpr TCPOperation GetPortfolio{105, 5, 1013};
inline constexpr TCPOperation SetPortfolio{106, 5, 1014};
} // namespace TCPOp

// The identity values that introduce the client in the key exchange and the heartbeat, as bytes in the
// encoding the connection sends (UTF-8 on the queued connection, the ANSI code page on the Fenwa one).
struct TCPIdentity {
    std::string pid;
    std::string app;
    std::string ver;
    std::string platform;
    std::string hid;
    std::string os;
};

// The local time of the key exchange as "%Y%m%d%H%M%S"; it goes into both the session key and the body.
std::string KeyExchangeTimeStamp();
std::string BuildKeyExchangeBody(const TCPIdentity& identity, std::string_view times);
std::string BuildHeartbeatBody(const TCPIdentity& identity);

// Appends `value` as a JSON string literal. Bytes from 0x80 up pass unchanged, so the text keeps the
// encoding it came in.
void AppendJsonString(std::string& out, std::string_view value);
