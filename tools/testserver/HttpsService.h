#pragma once
// The HTTPS side of the server: the JSON API (server directory, file list, login, product tree, jump
// points, alert conditions, usage time), file downloads from the data folder's "files" folder with their
// Last-Modified time, and two routes for tests ("/test/echo" answers what it was sent, "/test/cookie"
// sets a cookie). Connections are kept alive unless told to close after each answer; each is served by its
// own coroutine. The fault orders whose kinds start with "http-" apply here.

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/testserver/AnswerBook.h"
#include "tools/testserver/FaultBook.h"

namespace testserver {

class HttpsService {
public:
    HttpsService(boost::asio::io_context& io, const AnswerBook& answers, FaultBook& faults)
        : m_io(io), m_answers(answers), m_faults(faults) {}

    // Listens on 127.0.0.1:port (0 picks a free port) with TLS and returns the port bound.
    std::uint16_t Listen(std::uint16_t port, boost::asio::ssl::context& tls);

    long Requests() const { return m_requests; }
    // Requests that came with a Proxy-Authorization header.
    long ProxyAuthorized() const { return m_proxyAuthorized; }
    // Handshakes that resumed an earlier session (TLS 1.3 tickets, TLS 1.2 session ids).
    long Resumed() const { return m_resumed; }
    // Every answer says "Connection: close" and its connection ends, so that the next request connects anew.
    void CloseAfterEachAnswer() { m_closeAfterAnswer = true; }
    bool ClosesAfterEachAnswer() const { return m_closeAfterAnswer; }

    // Answers kept back by "http-hold": how many wait now, and their release (from any thread).
    long Held() const { return m_held; }
    void ReleaseHeld();
    // The gate a held answer waits on until the next release (on the server's thread).
    std::shared_ptr<boost::asio::steady_timer> HoldGate();
    void CountHeld(int change) { m_held += change; }

    boost::asio::io_context& Io() { return m_io; }
    const AnswerBook& Answers() const { return m_answers; }
    FaultBook& Faults() { return m_faults; }
    void CountRequest() { ++m_requests; }
    void CountResumed() { ++m_resumed; }
    void CountProxyAuthorized() { ++m_proxyAuthorized; }

private:
    boost::asio::io_context& m_io;
    const AnswerBook& m_answers;
    FaultBook& m_faults;
    std::atomic<long> m_requests{0};
    std::atomic<long> m_resumed{0};
    std::atomic<long> m_proxyAuthorized{0};
    bool m_closeAfterAnswer{false};
    std::shared_ptr<boost::asio::steady_timer> m_holdGate;
    std::atomic<long> m_held{0};
};

} // namespace testserver
