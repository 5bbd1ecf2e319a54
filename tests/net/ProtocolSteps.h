/*
 * Takes a tcpClient through a key exchange and then through encrypted requests, one reply for each
 * request. ExchangeKey makes a session key, stores it in the client and sends the identity in
 * plain form; Exchange encrypts with that stored key, so it needs an ExchangeKey on the same
 * client before it. Both return TCP_SUCCESS or the first failing step's result. A refusal inside
 * the reply does not change that result, so callers look at the reply as well.
 */
#pragma once
// The owner's steps on a tcpClient, as the connections run them: key exchange and one encrypted exchange.

#include <ctime>
#include <string>

#include <boost/json.hpp>

#include "net/TcpProtocol.h"
#include "net/VXPCrypto.h"
#include "net/tcpClient.h"

namespace protocol_steps {

inline TCPIdentity Identity() {
    return {"ZLM", "tw.example.qx", "21", "WINDOWS", "0A1B2C3D4E5F", "Debian 12"};
}

inline std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Fourteen digits, such as 20250102090503, and the terminator take 15 of the 16 characters.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

// The "code" member of a reply, or "" when there is none.
inline std::string ReplyCode(const std::string& reply) {
    // With an error_code the parser reports bad JSON there instead of throwing, so a broken or
    // empty reply ends as "".
    boost::system::error_code ec;
    const boost::json::value value = boost::json::parse(reply, ec);
    if (ec || !value.is_object())
        return {};
    const boost::json::value* code = value.as_object().if_contains("code");
    return code && code->is_string() ? std::string(code->as_string()) : std::string();
}

// Key exchange: the transport result, with the reply's code in `code`.
inline int ExchangeKey(tcpClient& client, bool fenwa, std::string& code) {
    const TCPIdentity identity = Identity();
    const std::string times = TimeStamp();
    std::string key;
    // The key is made from the same times and identity that go into the body below; a second call
    // of TimeStamp could give another second.
    const int made =
        VXPCrypto::Instance().MakeSessionKey(key, identity.pid, identity.ver, identity.os, times, identity.app);
    if (made != TCP_SUCCESS)
        return made;
    client.sessionKey = key;
    const TCPOperation op = fenwa ? TCPOp::FenwaKeyExchange : TCPOp::QueuedKeyExchange;
    TCPRequestHeader header{op.requestId, 0, TCP_ENCODING_PLAIN, op.api, op.version, 0};
    int result = client.Send(header, BuildKeyExchangeBody(identity, times));
    if (result != TCP_SUCCESS)
        return result;
    std::string reply;
    result = client.Receive(reply);
    // Set even when Receive failed; a reply that is still empty gives "".
    code = ReplyCode(reply);
    return result;
}

// One encrypted exchange.
inline int Exchange(tcpClient& client, TCPOperation op, std::uint32_t requestId, const std::string& body,
                    std::string& reply) {
    std::string cipher;
    if (VXPCrypto::Instance().Encrypt(cipher, client.sessionKey.data(), client.sessionKey.size(), body.data(),
                                      body.size()) != 0)
        return TCP_ENCRYPT_FAILED;
    TCPRequestHeader header{requestId, 0, TCP_ENCODING_AES, op.api, op.version, 0};
    const int sent = client.Send(header, cipher);
    if (sent != TCP_SUCCESS)
        return sent;
    return client.Receive(reply);
}

} // namespace protocol_steps
