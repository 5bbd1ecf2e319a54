#pragma once
// The authority's CRL distribution point: plain HTTP on loopback, as CRLs are normally served (the CRL's
// own signature is what a client trusts). "GET /ca.crl" answers the current CRL; the fault orders
// "crl-..." apply here.

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>

#include "tools/testserver/FaultBook.h"
#include "tools/testserver/Revocation.h"

namespace testserver {

class CrlService {
public:
    static constexpr const char* kPath = "/ca.crl";

    CrlService(boost::asio::io_context& io, const Revocation& revocation, FaultBook& faults)
        : m_io(io), m_revocation(revocation), m_faults(faults) {}

    // Listens on 127.0.0.1:port (0 picks a free port) and returns the port bound.
    std::uint16_t Listen(std::uint16_t port);

    long Requests() const { return m_requests; }

    boost::asio::io_context& Io() { return m_io; }
    const Revocation& Authority() const { return m_revocation; }
    FaultBook& Faults() { return m_faults; }
    void CountRequest() { ++m_requests; }

private:
    boost::asio::io_context& m_io;
    const Revocation& m_revocation;
    FaultBook& m_faults;
    std::atomic<long> m_requests{0};
};

} // namespace testserver
