/*
 * Serves the authority's revocation list over plain HTTP on 127.0.0.1. Listen binds the port and
 * starts an accept loop; the loop gives each accepted socket its own coroutine, which reads one
 * request, asks the fault book for a CRL order, writes at most one answer and closes. The
 * coroutines hold plain references to the service, so it must outlive the work on its io_context.
 */
#include "tools/testserver/CrlService.h"

#include <iostream>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace testserver {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

// 65,536 bytes; a request with a larger body makes the read in Serve throw, which ends the
// connection without an answer.
constexpr std::uint64_t kBodyLimit = 64u << 10;

http::response<http::string_body> Answer(const http::request<http::string_body>& request, http::status status,
                                         std::string body, const char* contentType) {
    http::response<http::string_body> response(status, request.version());
    response.set(http::field::server, "testserver");
    response.set(http::field::content_type, contentType);
    response.keep_alive(false);
    response.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    response.prepare_payload();
    return response;
}

// One request a connection: a CRL client fetches once and goes.
awaitable<void> Serve(CrlService& service, tcp::socket socket) {
    try {
        boost::beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        co_await http::async_read(socket, buffer, parser, use_awaitable);
        service.CountRequest();
        const http::request<http::string_body>& request = parser.get();
        // Taken before the method and target are checked, so a request for a wrong path uses up an
        // order too.
        std::optional<FaultOrder> fault = service.Faults().TakeForCrl();
        if (fault)
            std::cerr << "testserver: crl: fault order " << fault->kind << std::endl;
        if (fault && fault->kind == "crl-close") {
            // no answer
        } else if (request.method() != http::verb::get || request.target() != CrlService::kPath) {
            // The temporary response lives until the whole co_await expression is done, so it
            // outlasts the write that reads from it.
            co_await http::async_write(socket, Answer(request, http::status::not_found, "no such file\n", "text/plain"),
                                       use_awaitable);
        } else {
            co_await http::async_write(socket,
                                       Answer(request, http::status::ok,
                                              service.Authority().Crl(fault && fault->kind == "crl-other-scope"),
                                              "application/pkix-crl"),
                                       use_awaitable);
        }
    } catch (const std::exception& e) {
        std::cerr << "testserver: crl: " << e.what() << std::endl;
    }
    // Reached after an answer, a "crl-close" order and an error alike; the error codes are dropped
    // because the peer may already be gone.
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

awaitable<void> Accept(CrlService& service, std::shared_ptr<tcp::acceptor> acceptor) {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
        // An aborted accept ends the loop; after another error it goes on, so one failed
        // connection does not stop the service.
        if (ec) {
            if (ec == asio::error::operation_aborted)
                co_return;
            continue;
        }
        asio::co_spawn(service.Io(), Serve(service, std::move(socket)), asio::detached);
    }
}

} // namespace

std::uint16_t CrlService::Listen(std::uint16_t port) {
    auto acceptor = std::make_shared<tcp::acceptor>(m_io);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    // Asks the socket rather than returning `port`, which may be 0.
    const std::uint16_t bound = acceptor->local_endpoint().port();
    asio::co_spawn(m_io, Accept(*this, acceptor), asio::detached);
    return bound;
}

} // namespace testserver
