/*
 * Accepts connections on the local address and serves a framed request protocol over plain TCP or
 * TLS. Each connection gets a Session, whose Run loop reads one request, answers it and only then
 * reads the next. The first accepted request must be the key exchange; once m_key is set, bodies
 * travel encrypted in both directions. RouteRequest checks a decrypted request and picks its
 * answer from the member desk or the answer book, and Answer sends it or applies a fault order.
 * Broken framing ends the connection, while a request refused for its content gets an error
 * answer.
 */
#include "tools/testserver/TcpService.h"

#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include "tools/testserver/ServerCrypto.h"

namespace testserver {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {0x88, 0x02, 0x52, 0x52};
// 8 MiB, or 8388608 bytes; a request that announces more ends the connection.
constexpr std::uint32_t kMaxBody = 8u << 20;
constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kAes = 3;

// The header's numbers in host order, with the body as it came over the wire, still encrypted
// after the key exchange.
struct Request {
    std::uint32_t requestId{0};
    std::uint8_t reserved{0};
    std::uint8_t encoding{0};
    std::uint32_t api{0};
    std::uint16_t version{0};
    std::string body;
};

std::uint32_t ReadBig32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void PutBig32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// A reply header has 14 bytes: magic, request id, a zero byte, encoding and length. It carries no
// api or version, so a client matches it by the id. The announced length is separate from the body
// so that fault orders can make the two disagree.
std::string ReplyFrame(std::array<std::uint8_t, 4> magic, std::uint32_t requestId, std::uint8_t encoding,
                       std::uint32_t announcedLength, const std::string& body) {
    std::string frame(magic.begin(), magic.end());
    PutBig32(frame, requestId);
    frame.push_back(0);
    frame.push_back(static_cast<char>(encoding));
    PutBig32(frame, announcedLength);
    frame += body;
    return frame;
}

std::string ErrorAnswer(const std::string& code, const std::string& message) {
    boost::json::object answer;
    answer["code"] = code;
    answer["message"] = message;
    return boost::json::serialize(answer);
}

// The identity members of a key exchange or heartbeat body, in their order; empty when the body does not
// have exactly these string members (the key exchange with "times" last).
std::optional<boost::json::object> ReadIdentityBody(const std::string& body, bool withTimes, std::string& why) {
    boost::json::parse_options options;
    options.allow_invalid_utf8 = true; // the Fenwa key exchange comes in the client's ANSI code page
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(body, ec, {}, options);
    if (ec || !value.is_object()) {
        why = "body is not a JSON object";
        return std::nullopt;
    }
    std::vector<std::string> expected = {"pid", "app", "ver", "platform", "device", "hid", "os"};
    if (withTimes)
        expected.push_back("times");
    const boost::json::object& object = value.as_object();
    // Checking the count first keeps expected[i] within range in the loop. The loop compares by
    // position, since the JSON object keeps its members in the order they came.
    if (object.size() != expected.size()) {
        why = "body has " + std::to_string(object.size()) + " members";
        return std::nullopt;
    }
    std::size_t i = 0;
    for (const auto& member : object) {
        if (member.key() != expected[i]) {
            why = "member " + std::to_string(i) + " is \"" + std::string(member.key()) + "\", expected \"" +
                  expected[i] + "\"";
            return std::nullopt;
        }
        if (!member.value().is_string()) {
            why = "\"" + expected[i] + "\" is not a string";
            return std::nullopt;
        }
        ++i;
    }
    if (object.at("device").as_string() != "PC") {
        why = "\"device\" is not \"PC\"";
        return std::nullopt;
    }
    // Returned as a copy, because the reference points into the local parsed value.
    return object;
}

// Throws when the member is missing or not a string, so call it only with names that
// ReadIdentityBody has accepted.
std::string Text(const boost::json::object& object, const char* name) {
    const boost::json::string& s = object.at(name).as_string();
    return std::string(s.data(), s.size());
}

// One connection's state and coroutine, for a plain socket or a TLS stream. Requests are served
// one after another, so the members need no lock among themselves.
template <typename Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(TcpService& service, ConnectionMode mode, Stream stream)
        : m_service(service), m_mode(mode), m_stream(std::move(stream)) {}

    awaitable<void> Run() {
        TcpStats& stats = m_service.MutableStats();
        // Counted before the handshake, so a connection whose handshake fails is included. The
        // open count goes down again on either way out of the try block.
        ++stats.connections;
        ++stats.open;
        try {
            // A plain socket has no handshake member, so this must be left out at compile time.
            if constexpr (!std::is_same_v<Stream, tcp::socket>)
                co_await m_stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
            while (co_await ServeOne()) {
            }
        } catch (const std::exception&) {
            // The peer went away or the handshake failed: the connection simply ends.
        }
        Close();
        --stats.open;
    }

private:
    void Log(const std::string& text) {
        std::cerr << "testserver: " << ModeName(m_mode) << " connection: " << text << std::endl;
    }

    // Works on the socket below either stream type, without a TLS closing exchange. Errors are
    // ignored because the peer may already be gone.
    void Close() {
        boost::system::error_code ignored;
        m_stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.lowest_layer().close(ignored);
    }

    // The frame is held by reference and must live until the write ends; callers await this in the
    // same expression that makes the frame.
    awaitable<void> Write(const std::string& frame) {
        co_await asio::async_write(m_stream, asio::buffer(frame), use_awaitable);
    }

    // Reads one request; nothing when the frame breaks the protocol (the connection is then closed).
    awaitable<std::optional<Request>> ReadRequest() {
        // Layout: magic in bytes 0 to 3, request id 4 to 7, reserved 8, encoding 9, api 10 to 13,
        // version 14 and 15, body length 16 to 19. Numbers are big-endian, so an id sent as 00 00
        // 03 E9 is 1001.
        std::array<std::uint8_t, 20> head{};
        co_await asio::async_read(m_stream, asio::buffer(head), use_awaitable);
        if (!std::equal(kMagic.begin(), kMagic.end(), head.begin())) {
            Log("request without the magic");
            co_return std::nullopt;
        }
        Request request;
        request.requestId = ReadBig32(&head[4]);
        request.reserved = head[8];
        request.encoding = head[9];
        request.api = ReadBig32(&head[10]);
        request.version = static_cast<std::uint16_t>((head[14] << 8) | head[15]);
        const std::uint32_t length = ReadBig32(&head[16]);
        // Must stay ahead of the resize, or a header alone could make the server allocate up to 4
        // GiB.
        if (length > kMaxBody) {
            Log("request body of " + std::to_string(length) + " bytes");
            co_return std::nullopt;
        }
        request.body.resize(length);
        if (length)
            co_await asio::async_read(m_stream, asio::buffer(request.body), use_awaitable);
        // Reached only when the whole body has arrived, so requests cut short are not counted.
        ++m_service.MutableStats().requests;
        co_return request;
    }

    // Serves one request; false ends the connection.
    awaitable<bool> ServeOne() {
        std::optional<Request> request = co_await ReadRequest();
        if (!request)
            co_return false;
        if (request->reserved != 0) {
            Log("reserved byte is not 0");
            co_return false;
        }
        // Until a key is set, each request is treated as a key exchange, whatever its api.
        if (!m_key)
            co_return co_await ServeKeyExchange(*request);

        if (request->encoding != kAes) {
            Log("encoding " + std::to_string(request->encoding) + " after the key exchange");
            co_return false;
        }
        std::optional<std::string> plain = AesDecrypt(*m_key, request->body);
        if (!plain) {
            Log("request body does not decrypt (api " + std::to_string(request->api) + ")");
            co_return false;
        }
        // The request is routed before Answer looks for a fault order. Its effects therefore stand
        // even when the answer is dropped: a sign-in code is used up and the queued id has moved
        // on.
        co_return co_await Answer(*request, RouteRequest(*request, *plain));
    }

    awaitable<bool> ServeKeyExchange(const Request& request) {
        // A Queued connection opens with version 2 and id 0, the other modes with version 1 and id
        // 1001.
        const std::uint16_t version = m_mode == ConnectionMode::Queued ? 2 : 1;
        const std::uint32_t requestId = m_mode == ConnectionMode::Queued ? 0 : 1001;
        if (request.api != 1 || request.encoding != kPlain || request.version != version ||
            request.requestId != requestId) {
            Log("expected the key exchange first, got api " + std::to_string(request.api) + " version " +
                std::to_string(request.version) + " id " + std::to_string(request.requestId) + " encoding " +
                std::to_string(request.encoding));
            co_return false;
        }
        std::string why;
        std::optional<boost::json::object> identity = ReadIdentityBody(request.body, true, why);
        std::optional<std::string> key;
        if (identity) {
            key = DeriveSessionKey(Text(*identity, "pid"), Text(*identity, "ver"), Text(*identity, "os"),
                                   Text(*identity, "times"), Text(*identity, "app"), m_service.KeySeparator());
            if (!key)
                why = "identity values make no key";
        }
        // The refusal goes out unencrypted and m_key stays unset, so the client may try the key
        // exchange again on the same connection.
        if (!key) {
            Log("key exchange refused: " + why);
            ++m_service.MutableStats().refused;
            co_return co_await Answer(request, ErrorAnswer("90001", "key exchange refused: " + why));
        }
        const TcpOperation* operation = FindOperation(1, version, m_mode);
        // This answer must go out before m_key is set, because Answer encrypts as soon as there is
        // a key and the client could not read it yet. An "error" fault order replaces the answer
        // and so leaves the connection without a key.
        const bool keyed = co_await Answer(request, m_service.Answers().Answer(*operation));
        // The key holds only when the answer told the client so.
        if (keyed && m_lastAnswerSucceeded) {
            m_key = std::move(key);
            ++m_service.MutableStats().keyed;
        }
        co_return keyed;
    }

    // Checks run from the header to the content, and the first that fails decides the error code.
    // Refusals are returned as ordinary answers, so they are encrypted and open to fault orders
    // like the rest.
    std::string RouteRequest(const Request& request, const std::string& plain) {
        const TcpOperation* operation = FindOperation(request.api, request.version, m_mode);
        if (!operation) {
            ++m_service.MutableStats().refused;
            return ErrorAnswer("90404", "no operation api " + std::to_string(request.api) + " version " +
                                            std::to_string(request.version) + " on the " + ModeName(m_mode) +
                                            " connection");
        }
        // On a Fenwa connection each operation has its own fixed request id, so the ids do not
        // count up.
        if (m_mode == ConnectionMode::Fenwa && request.requestId != operation->requestId) {
            ++m_service.MutableStats().refused;
            return ErrorAnswer("90003", "request id " + std::to_string(request.requestId) + " for " + operation->name);
        }
        if (m_mode == ConnectionMode::Queued && request.api != 1) {
            // Ids must grow, though gaps are allowed, and may start again at 1 once an id has been
            // used. After 7, an id of 9 or 1 passes, while 7 or 5 is refused; 0 is refused at all
            // times.
            const bool follows = request.requestId > m_lastQueuedId || (request.requestId == 1 && m_lastQueuedId > 0);
            if (request.requestId == 0 || !follows) {
                ++m_service.MutableStats().refused;
                return ErrorAnswer("90003", "request id " + std::to_string(request.requestId) + " after " +
                                                std::to_string(m_lastQueuedId));
            }
            // Taken before the body is checked, so a request refused for its body has still used
            // up its id.
            m_lastQueuedId = request.requestId;
        }
        boost::json::parse_options options;
        boost::system::error_code ec;
        boost::json::value body = boost::json::parse(plain, ec, {}, options);
        if (ec || !body.is_object()) {
            ++m_service.MutableStats().refused;
            return ErrorAnswer("90002", "request body is not a JSON object");
        }
        // The heartbeat repeats the identity members of the key exchange without "times".
        if (request.api == 2) {
            std::string why;
            if (!ReadIdentityBody(plain, false, why)) {
                ++m_service.MutableStats().refused;
                return ErrorAnswer("90004", "heartbeat refused: " + why);
            }
        }
        // The desk comes before the answer book, and its answer replaces the book's. Its refusals
        // are not added to the refused count.
        if (MemberDesk* desk = m_service.Members()) {
            if (std::optional<std::string> answer = desk->Decide(request.api, body.as_object()))
                return *answer;
        }
        return m_service.Answers().Answer(*operation);
    }

    // Sends the answer, or what the next fault order asks for instead. False ends the connection.
    awaitable<bool> Answer(const Request& request, std::string answer) {
        // Chosen once from the key's presence, so the key exchange is answered in plain form and
        // later requests with AES.
        const std::uint8_t encoding = m_key ? kAes : kPlain;
        std::optional<FaultOrder> fault = m_service.Faults().TakeForTcp(request.api);
        if (fault) {
            Log("fault order " + fault->kind + (fault->value.empty() ? "" : " " + fault->value) + " on api " +
                std::to_string(request.api));
            // The request has been handled by now, but the client sees the connection end without
            // a reply.
            if (fault->kind == "close-after")
                co_return false;
            if (fault->kind == "stall") {
                // Only this connection waits, as the coroutine gives the thread back. Afterwards
                // the normal answer goes out at the end of this method.
                asio::steady_timer timer(m_service.Io(), std::chrono::milliseconds(fault->Number(0)));
                co_await timer.async_wait(use_awaitable);
            } else if (fault->kind == "error") {
                // Replaced before the success check below, so that m_lastAnswerSucceeded describes
                // what is really sent.
                answer = ErrorAnswer(fault->value, "fault order");
            }
        }
        m_lastAnswerSucceeded = IsSuccess(answer);

        std::string body = answer;
        if (encoding == kAes) {
            std::optional<std::string> cipher = AesEncrypt(*m_key, answer);
            if (!cipher) {
                Log("answer does not encrypt");
                co_return false;
            }
            body = std::move(*cipher);
        }
        const std::uint32_t id = request.requestId;
        // The length counts the body as sent: a 20-byte answer becomes 32 bytes once padded and
        // encrypted.
        const auto length = static_cast<std::uint32_t>(body.size());
        const std::string kind = fault ? fault->kind : std::string();

        // Only the last magic byte differs, 0x53 for 0x52, and the rest of the frame is correct.
        if (kind == "bad-magic") {
            co_await Write(ReplyFrame({0x88, 0x02, 0x52, 0x53}, id, encoding, length, body));
            co_return true;
        }
        if (kind == "oversized") {
            const auto announced = static_cast<std::uint32_t>(fault->Number(0x7FFFFFF0));
            // Only the header is sent, with no body behind it.
            co_await Write(ReplyFrame(kMagic, id, encoding, announced, {}));
            // Hold the connection open: a client that believed the length would wait here.
            std::array<char, 256> sink{};
            // Whatever arrives is thrown away. The loop ends when the read throws because the peer
            // has gone, which Run catches.
            for (;;)
                co_await m_stream.async_read_some(asio::buffer(sink), use_awaitable);
        }
        if (kind == "bad-body") {
            const std::string wrong = UndecryptableBody(answer);
            // Marked as AES even when there is no key yet, and with a correct length, so that only
            // the decryption can fail.
            co_await Write(ReplyFrame(kMagic, id, kAes, static_cast<std::uint32_t>(wrong.size()), wrong));
            co_return true;
        }
        if (kind == "truncate") {
            // The header announces the full length but half follows: for a 48-byte body the client
            // gets 24 bytes and then the end of the connection.
            co_await Write(ReplyFrame(kMagic, id, encoding, length, body.substr(0, body.size() / 2)));
            co_return false;
        }
        if (kind == "encoding") {
            // Sends the unencrypted answer under the encoding number from the order, so the length
            // is that of the plain text and not of the cipher.
            co_await Write(ReplyFrame(kMagic, id, static_cast<std::uint8_t>(fault->Number(0)),
                                      static_cast<std::uint32_t>(answer.size()), answer));
            co_return true;
        }
        co_await Write(ReplyFrame(kMagic, id, encoding, length, body));
        co_return true;
    }

    // The answer under a key that is not the session key, in a form the session key cannot decrypt.
    std::string UndecryptableBody(const std::string& answer) {
        std::string wrongKey(32, 'w');
        std::string cipher = AesEncrypt(wrongKey, answer).value_or(std::string(32, 'x'));
        // A wrong key still yields valid padding about once in 256 tries, so the result is tested
        // with the session key. If it decrypts, one byte is dropped, as from 32 to 31.
        if (m_key && AesDecrypt(*m_key, cipher))
            cipher.pop_back(); // a partial block never decrypts
        return cipher;
    }

    // Only the string "00000" counts as success; a number, a missing code or text that does not
    // parse does not.
    static bool IsSuccess(const std::string& answer) {
        boost::system::error_code ec;
        boost::json::value value = boost::json::parse(answer, ec);
        if (ec || !value.is_object())
            return false;
        const boost::json::value* code = value.as_object().if_contains("code");
        return code && code->is_string() && code->as_string() == "00000";
    }

    TcpService& m_service;
    ConnectionMode m_mode;
    Stream m_stream;
    // Empty until the key exchange succeeds; its presence switches the whole session to encrypted
    // bodies.
    std::optional<std::string> m_key;
    // The last id accepted on a Queued connection; 0 means none so far, which is why 0 is not a
    // valid id there.
    std::uint32_t m_lastQueuedId{0};
    bool m_lastAnswerSucceeded{false};
};

// The lambda holds the shared pointer until Run has finished, which keeps the session alive while
// its coroutine is suspended.
template <typename Stream> void Spawn(TcpService& service, ConnectionMode mode, Stream stream) {
    auto session = std::make_shared<Session<Stream>>(service, mode, std::move(stream));
    asio::co_spawn(
        service.Io(), [session]() -> awaitable<void> { co_await session->Run(); }, asio::detached);
}

awaitable<void> Accept(TcpService& service, std::shared_ptr<tcp::acceptor> acceptor, ConnectionMode mode,
                       asio::ssl::context* tls) {
    for (;;) {
        // Errors arrive in ec rather than as exceptions, so one failed accept does not end the
        // loop. Only an aborted accept, as when the acceptor is closed, does.
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) {
            if (ec == asio::error::operation_aborted)
                co_return;
            continue;
        }
        // Small replies go out at once instead of waiting to be joined with later data. The result
        // is not checked, since a connection works without this option.
        socket.set_option(tcp::no_delay(true), ec);
        if (tls)
            Spawn(service, mode, asio::ssl::stream<tcp::socket>(std::move(socket), *tls));
        else
            Spawn(service, mode, std::move(socket));
    }
}

} // namespace

// Opening, binding and listening throw on failure, for instance when the port is taken, so the
// caller learns of it at once. The port is read back after binding because 0 becomes a real number
// only then. The coroutine shares the acceptor, which keeps it open after this returns; a TLS
// context must last as long as the accept loop.
std::uint16_t TcpService::Listen(ConnectionMode mode, std::uint16_t port, asio::ssl::context* tls) {
    auto acceptor = std::make_shared<tcp::acceptor>(m_io);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    const std::uint16_t bound = acceptor->local_endpoint().port();
    asio::co_spawn(m_io, Accept(*this, acceptor, mode, tls), asio::detached);
    return bound;
}

} // namespace testserver
