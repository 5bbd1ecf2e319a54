#pragma once
// The TCP message side of the server: listeners in the queued-connection or Fenwa mode, plain or TLS,
// each connection served by its own coroutine: key exchange, heartbeats and requests routed by api and
// version to the answer book, with the fault orders applied on the way.

#include <atomic>
#include <cstdint>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "tools/testserver/AnswerBook.h"
#include "tools/testserver/FaultBook.h"
#include "tools/testserver/MemberDesk.h"

namespace testserver {

struct TcpStats {
    std::atomic<long> connections{0};
    std::atomic<long> open{0};
    std::atomic<long> keyed{0};
    std::atomic<long> requests{0};
    std::atomic<long> refused{0};
};

class TcpService {
public:
    TcpService(boost::asio::io_context& io, const AnswerBook& answers, FaultBook& faults, char keySeparator)
        : m_io(io), m_answers(answers), m_faults(faults), m_keySeparator(keySeparator) {}

    // Listens on 127.0.0.1:port (0 picks a free port) and returns the port bound. `tls` null: plain.
    std::uint16_t Listen(ConnectionMode mode, std::uint16_t port, boost::asio::ssl::context* tls);

    const TcpStats& Stats() const { return m_stats; }

    boost::asio::io_context& Io() { return m_io; }
    const AnswerBook& Answers() const { return m_answers; }
    FaultBook& Faults() { return m_faults; }
    char KeySeparator() const { return m_keySeparator; }
    TcpStats& MutableStats() { return m_stats; }
    // Set before serving; null: every member request gets the answer book's answer.
    void SetMemberDesk(MemberDesk* desk) { m_members = desk; }
    MemberDesk* Members() const { return m_members; }

private:
    boost::asio::io_context& m_io;
    const AnswerBook& m_answers;
    FaultBook& m_faults;
    char m_keySeparator;
    TcpStats m_stats;
    MemberDesk* m_members{nullptr};
};

} // namespace testserver
