/*
 * Runs the HTTPS side of the test server on 127.0.0.1. Listen starts an accept loop that makes one
 * Session for each connection; the session does the TLS handshake, then reads requests and answers
 * them in turn until one of them ends the connection. Each request first takes a matching fault
 * order, which may delay, replace or cut short the answer that routing would give. Sessions share
 * the service's counters, its canned answers and the gate on which held requests wait, so the
 * service and the TLS context must outlive the accept loop.
 */
#include "tools/testserver/HttpsService.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

namespace testserver {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Stream = asio::ssl::stream<tcp::socket>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

// Large enough for the crash report's upload.
constexpr std::uint64_t kBodyLimit = 64u << 20;
// A client closes once it has read the answer; one that does not is not waited for longer.
constexpr long kCloseNotifyWaitMs = 2000;

std::string JsonError(const std::string& code, const std::string& message) {
    boost::json::object answer;
    answer["code"] = code;
    answer["message"] = message;
    return boost::json::serialize(answer);
}

// Gives -1 for a character that is no hex digit, which DecodePath turns into a malformed escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The percent-decoded path of a target without its query; nothing when an escape is malformed.
std::optional<std::string> DecodePath(const std::string& target) {
    // The query is cut off before decoding, so an escaped "%3F" stays part of the path.
    const std::string path = target.substr(0, target.find('?'));
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        // Both digits must lie inside the path: "a%2" has size 3 and its '%' at 1, and 1 + 2 >= 3
        // refuses it.
        if (i + 2 >= path.size())
            return std::nullopt;
        const int high = HexValue(path[i + 1]);
        const int low = HexValue(path[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "%20" high is 2 and low is 0, so 2 * 16 + 0 = 32, a space.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A file below the data folder's "files" folder; nothing when the path leaves it or names no file.
std::optional<std::filesystem::path> FileOf(const std::filesystem::path& dataFolder, const std::string& relative) {
    std::filesystem::path path = dataFolder / "files";
    std::stringstream parts(relative);
    for (std::string part; std::getline(parts, part, '/');) {
        // Callers pass a path that is already decoded, so "%2e%2e" arrives here as ".." and is
        // refused like a plain one. An empty part, as in "a//b" or from a leading slash, is
        // refused too.
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        path /= part;
    }
    // With an error code the check returns false for a missing file instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

// HTTP dates are given in GMT, hence gmtime_r rather than local time.
std::string HttpDate(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// Falls back to the current time when the file cannot be examined, so Last-Modified always has a
// date.
std::time_t ModifiedTime(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : std::time(nullptr);
}

// Returns the request as JSON for a test to compare. Headers become object keys, so when a name is
// repeated in the same spelling the last value wins.
std::string EchoBody(const Request& request) {
    boost::json::object echo;
    echo["method"] = std::string(request.method_string());
    echo["target"] = std::string(request.target());
    boost::json::object headers;
    for (const auto& field : request)
        headers[std::string(field.name_string())] = std::string(field.value());
    echo["headers"] = std::move(headers);
    echo["body"] = request.body();
    return boost::json::serialize(echo);
}

// One TLS connection, from handshake to close. It must be owned by a shared_ptr, because
// SendCloseNotify takes shared_from_this to keep the session alive for its timer.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpsService& service, Stream stream) : m_service(service), m_stream(std::move(stream)) {}

    awaitable<void> Run() {
        try {
            co_await m_stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
            // Known only once the handshake is done.
            if (SSL_session_reused(m_stream.native_handle()))
                m_service.CountResumed();
            // Lives outside the loop because a read may already take in bytes of the next request;
            // the parser is made anew, as it handles a single message.
            boost::beast::flat_buffer buffer;
            for (;;) {
                http::request_parser<http::string_body> parser;
                parser.body_limit(kBodyLimit);
                co_await http::async_read(m_stream, buffer, parser, use_awaitable);
                m_service.CountRequest();
                // A proxy's credentials are for the proxy alone: a client that sends them on to a server leaks them.
                if (parser.get().count(http::field::proxy_authorization))
                    m_service.CountProxyAuthorized();
                if (!co_await Serve(parser.get()))
                    break;
            }
        } catch (const std::exception&) {
            // The peer went away, or the handshake or the request failed: the connection ends.
        }
        // Stands after the try block because co_await is not allowed inside a catch handler. The
        // flag is set only by an answer sent whole with keep-alive off, so errors, "http-close"
        // and truncated answers skip the close_notify and end with a bare close.
        if (m_answeredThenClosing)
            co_await SendCloseNotify();
        boost::system::error_code ignored;
        m_stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.lowest_layer().close(ignored);
    }

private:
    static void Log(const std::string& text) { std::cerr << "testserver: https: " << text << std::endl; }

    // Answers one request; false ends the connection.
    awaitable<bool> Serve(const Request& request) {
        const std::string target(request.target());
        // Matches the raw target, before decoding and with its query, unlike Route, which works on
        // the decoded path.
        std::optional<FaultOrder> fault = m_service.Faults().TakeForHttp(target);
        if (fault) {
            Log("fault order " + fault->kind + (fault->value.empty() ? "" : " " + fault->value) + " on " + target);
            if (fault->kind == "http-close")
                co_return false;
            // Holding and stalling only delay: afterwards the request goes on to Route and gets
            // its normal answer.
            if (fault->kind == "http-hold") {
                // The local shared_ptr keeps the timer alive after ReleaseHeld has dropped the
                // service's own pointer to it.
                const std::shared_ptr<asio::steady_timer> gate = m_service.HoldGate();
                m_service.CountHeld(1);
                // The release cancels the timer, which ends the wait with an error; catching it
                // here keeps it from being thrown and ending the session.
                boost::system::error_code released;
                co_await gate->async_wait(asio::redirect_error(use_awaitable, released));
                m_service.CountHeld(-1);
            }
            if (fault->kind == "http-stall") {
                asio::steady_timer timer(m_service.Io(), std::chrono::milliseconds(fault->Number(0)));
                co_await timer.async_wait(use_awaitable);
            }
            if (fault->kind == "http-redirect") {
                std::string location = fault->value;
                // "/a" becomes "/a?redirected=1", and "/a?x=1" becomes "/a?x=1&redirected=1".
                if (location.empty())
                    location = target + (target.find('?') == std::string::npos ? "?" : "&") + "redirected=1";
                Response response = MakeResponse(request, http::status::found, "", "text/plain");
                response.set(http::field::location, location);
                co_return co_await Send(std::move(response));
            }
            if (fault->kind == "http-status") {
                const auto status = static_cast<unsigned>(fault->Number(500));
                co_return co_await Send(MakeResponse(request, static_cast<http::status>(status),
                                                     JsonError(std::to_string(status), "fault order"),
                                                     "application/json"));
            }
        }
        // Runs for the truncating faults too, so a crash report is stored even when its answer is
        // cut short.
        Response response = Route(request);
        if (fault && (fault->kind == "http-truncate" || fault->kind == "http-stall-body")) {
            co_await SendTruncated(std::move(response));
            // Half of the body is already out; the connection stays open and silent for the given
            // time, then closes.
            if (fault->kind == "http-stall-body") {
                asio::steady_timer timer(m_service.Io(), std::chrono::milliseconds(fault->Number(0)));
                boost::system::error_code ignored;
                co_await timer.async_wait(asio::redirect_error(use_awaitable, ignored));
            }
            // Returning false without going through Send leaves m_answeredThenClosing false, so no
            // close_notify follows the cut body.
            co_return false;
        }
        co_return co_await Send(std::move(response));
    }

    // Built-in routes come first, then the canned answers, then a 404. A path under "/files/" or
    // "/pages/" with a method other than GET is not refused at once but falls through to the later
    // checks.
    Response Route(const Request& request) {
        const std::string target(request.target());
        std::optional<std::string> path = DecodePath(target);
        if (!path)
            return MakeResponse(request, http::status::bad_request, JsonError("90400", "bad escape"),
                                "application/json");
        if (*path == "/test/echo")
            return MakeResponse(request, http::status::ok, EchoBody(request), "application/json");
        if (*path == "/test/cookie") {
            Response response = MakeResponse(request, http::status::ok, R"({"code":"00000"})", "application/json");
            response.set(http::field::set_cookie, "qxsession=" + std::to_string(m_service.Requests()) + "; Path=/");
            return response;
        }
        // "/files/" has 7 characters, so "/files/a/b.bin" asks for "a/b.bin" below the files
        // folder. The pages route further down cuts only the slash and so keeps "pages/" in the
        // path.
        if (path->rfind("/files/", 0) == 0 && request.method() == http::verb::get)
            return ServeFile(request, path->substr(7));
        if (request.method() == http::verb::post &&
            (*path == "/exception" || *path == "/upload" || *path == "/feedback"))
            return TakeCrashReport(request, path->substr(1));
        // Web pages for the embedded views (files/pages/ of the data folder), with their own content types.
        if (path->rfind("/pages/", 0) == 0 && request.method() == http::verb::get)
            return ServeFile(request, path->substr(1), PageContentType(*path));
        // The canned answer is chosen by path alone. The body is parsed just to check that it is a
        // JSON object; a bad one gets status 200 with an error code in the JSON.
        if (std::optional<std::string> answer = m_service.Answers().HttpsAnswer(*path)) {
            if (request.method() != http::verb::post)
                return MakeResponse(request, http::status::method_not_allowed, JsonError("90405", "POST only"),
                                    "application/json");
            boost::system::error_code ec;
            const boost::json::value body = boost::json::parse(request.body(), ec);
            if (ec || !body.is_object())
                return MakeResponse(request, http::status::ok, JsonError("90002", "request body is not a JSON object"),
                                    "application/json");
            return MakeResponse(request, http::status::ok, *answer, "application/json");
        }
        return MakeResponse(request, http::status::not_found, JsonError("90404", "no route " + *path),
                            "application/json");
    }

    // The crash-report service: each body is kept as "crash/<route>-<n>" in the data folder for the tests to
    // read; the answer comes from "https/<route>.json", else code "0000".
    Response TakeCrashReport(const Request& request, const std::string& route) {
        // One count for all routes and sessions: an "exception" followed by an "upload" gives
        // "exception-1" and "upload-2". It starts again with the process, and a file of the same
        // name is then overwritten.
        static int received = 0;
        const std::filesystem::path folder = m_service.Answers().DataFolder() / "crash";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        // The temporary stream is closed at the end of this statement, so the file is written out
        // before the answer is sent.
        std::ofstream(folder / (route + "-" + std::to_string(++received)), std::ios::binary) << request.body();
        std::ifstream in(m_service.Answers().DataFolder() / "https" / (route + ".json"), std::ios::binary);
        std::ostringstream answer;
        if (in)
            answer << in.rdbuf();
        // `in` tells whether the answer file could be opened; an empty file therefore gives an
        // empty body, not the default.
        return MakeResponse(request, http::status::ok, in ? answer.str() : R"({"code":"0000"})", "application/json");
    }

    // Compares the ending exactly, so ".HTML" is served as plain bytes.
    static const char* PageContentType(const std::string& path) {
        if (path.ends_with(".html") || path.ends_with(".htm"))
            return "text/html; charset=utf-8";
        if (path.ends_with(".png"))
            return "image/png";
        return "application/octet-stream";
    }

    // `relative` is a decoded path below the "files" folder; FileOf decides whether it may be
    // served. The file is read into memory whole before the response is built.
    Response ServeFile(const Request& request, const std::string& relative,
                       const char* contentType = "application/octet-stream") {
        std::optional<std::filesystem::path> file = FileOf(m_service.Answers().DataFolder(), relative);
        if (!file)
            return MakeResponse(request, http::status::not_found, JsonError("90404", "no file " + relative),
                                "application/json");
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        Response response = MakeResponse(request, http::status::ok, bytes.str(), contentType);
        response.set(http::field::last_modified, HttpDate(ModifiedTime(*file)));
        return response;
    }

    static Response MakeResponse(const Request& request, http::status status, std::string body,
                                 const char* contentType) {
        Response response(status, request.version());
        response.set(http::field::server, "testserver");
        response.set(http::field::content_type, contentType);
        // Follows the client's wish, which depends on the HTTP version and its Connection header;
        // Send may still turn it off.
        response.keep_alive(request.keep_alive());
        response.body() = std::move(body);
        // Derives Content-Length from the body set just above. SendTruncated relies on this header
        // to announce more than it sends.
        response.prepare_payload();
        return response;
    }

    // Returns whether the connection goes on, which Serve passes to the loop in Run.
    awaitable<bool> Send(Response response) {
        if (m_service.ClosesAfterEachAnswer())
            response.keep_alive(false);
        const bool keepAlive = response.keep_alive();
        co_await http::async_write(m_stream, response, use_awaitable);
        // Set after the write, so a write that throws leaves it false and no close_notify is tried
        // on a broken connection.
        m_answeredThenClosing = !keepAlive;
        co_return keepAlive;
    }

    // A connection that ends after a whole answer ends as TLS says, with a close_notify: a client that
    // meets a bare close instead takes its TLS 1.2 session for broken and never resumes it. Waits for the
    // peer's close at most kCloseNotifyWaitMs.
    awaitable<void> SendCloseNotify() {
        asio::steady_timer bound(m_service.Io(), std::chrono::milliseconds(kCloseNotifyWaitMs));
        // If time runs out, closing the socket makes the pending shutdown below finish with an
        // error, which is ignored. The captured pointer keeps the session alive until this handler
        // has run.
        bound.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            boost::system::error_code ignored;
            if (!ec)
                self->m_stream.lowest_layer().close(ignored);
        });
        boost::system::error_code ignored;
        co_await m_stream.async_shutdown(asio::redirect_error(use_awaitable, ignored));
        // The handler then runs with an error code and leaves the socket alone.
        bound.cancel();
    }

    // The head announces the whole body; half of it follows, then the connection closes.
    awaitable<void> SendTruncated(Response response) {
        std::ostringstream head;
        head << "HTTP/1.1 " << response.result_int() << " " << response.reason() << "\r\n";
        for (const auto& field : response)
            head << field.name_string() << ": " << field.value() << "\r\n";
        head << "\r\n";
        const std::string frame = head.str() + response.body().substr(0, response.body().size() / 2);
        co_await asio::async_write(m_stream, asio::buffer(frame), use_awaitable);
    }

    HttpsService& m_service;
    Stream m_stream;
    bool m_answeredThenClosing{false};
};

awaitable<void> Accept(HttpsService& service, std::shared_ptr<tcp::acceptor> acceptor, asio::ssl::context& tls) {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) {
            if (ec == asio::error::operation_aborted)
                co_return;
            continue;
        }
        // The error code keeps a failure here from throwing, which would end the accept loop; the
        // option is only a matter of speed.
        socket.set_option(tcp::no_delay(true), ec);
        auto session = std::make_shared<Session>(service, Stream(std::move(socket), tls));
        // The lambda's copy of the pointer owns the session for as long as Run is going, as
        // nothing else keeps it.
        asio::co_spawn(
            service.Io(), [session]() -> awaitable<void> { co_await session->Run(); }, asio::detached);
    }
}

} // namespace

// Made on first use and shared by the requests held until the next release. It is set to the
// latest possible time, so in practice a wait ends by cancelling.
std::shared_ptr<asio::steady_timer> HttpsService::HoldGate() {
    if (!m_holdGate) {
        m_holdGate = std::make_shared<asio::steady_timer>(m_io);
        m_holdGate->expires_at(asio::steady_timer::time_point::max());
    }
    return m_holdGate;
}

void HttpsService::ReleaseHeld() {
    // Posted so that the gate is touched from the io_context, where the sessions wait on it, and
    // not from the caller's thread.
    asio::post(m_io, [this] {
        if (m_holdGate)
            m_holdGate->cancel();
        // The next held request gets a new gate and waits for the next release. A release with
        // nothing held has no lasting effect.
        m_holdGate.reset();
    });
}

// The socket is listening before this returns, so a client may connect at once. A failure to open,
// bind or listen throws to the caller.
std::uint16_t HttpsService::Listen(std::uint16_t port, asio::ssl::context& tls) {
    auto acceptor = std::make_shared<tcp::acceptor>(m_io);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    acceptor->open(endpoint.protocol());
    // Must come before bind; it lets a restarted server take the same port while old connections
    // are still winding down.
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    const std::uint16_t bound = acceptor->local_endpoint().port();
    asio::co_spawn(m_io, Accept(*this, acceptor, tls), asio::detached);
    return bound;
}

} // namespace testserver
