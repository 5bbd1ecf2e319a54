#pragma once
// Fault orders: the ways a test tells the server to misbehave. An order names a kind, an optional value
// and optional filters; it applies to the next matching requests and is used up after `times` of them.
//
//   fault KIND [VALUE] [api=N] [path=PREFIX] [times=N]
//
// TCP kinds: close-after N (answer N more requests, then close instead of answering), stall MS,
// bad-magic, oversized [LENGTH], bad-body, truncate, error CODE, encoding N.
// HTTPS kinds: http-status CODE (answer with that status and a JSON body), http-stall MS, http-truncate
// (announce the whole body, send half of it and close), http-redirect [TARGET] (a 302 to TARGET, by
// default to the same target with "redirected=1" added to its query), http-close (close without an
// answer), http-hold (keep the answer back until the order "release"). "path=" limits an HTTPS order to
// request targets that start with PREFIX.
// TLS kinds, for handshakes whose client asks for a stapled OCSP response: tls-no-staple (staple
// nothing), tls-bad-staple (a staple whose signature does not verify), tls-stale-staple (a staple whose
// next update has passed), tls-server-staple (signed with the server certificate's own key),
// tls-responder-staple (signed by a responder the authority delegated to), tls-other-staple (a good answer
// about another certificate of the authority). CRL kinds: crl-close (close
// the CRL connection without an answer), crl-other-scope (a CRL whose issuing distribution point is
// another address, as of a list covering other certificates). Hello kinds, for every TLS client hello,
// resumptions included: hello-stall MS (the whole server waits MS milliseconds before it answers).

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace testserver {

struct FaultOrder {
    std::string kind;
    std::string value;
    std::optional<std::uint32_t> api;
    std::string path;
    int times{1};

    long long Number(long long fallback) const;
};

class FaultBook {
public:
    // Parses the words after "fault"; on failure `error` says why.
    static std::optional<FaultOrder> Parse(std::string_view words, std::string& error);

    void Add(FaultOrder order);
    void Clear();
    // The order that applies to a TCP request with this api, used up by one; nothing when none applies.
    std::optional<FaultOrder> TakeForTcp(std::uint32_t api);
    // The HTTPS order that applies to a request for `target`, used up by one.
    std::optional<FaultOrder> TakeForHttp(const std::string& target);
    // The order that applies to a handshake that asked for a staple, used up by one.
    std::optional<FaultOrder> TakeForHandshake();
    // The order that applies to a TLS client hello, resumptions included, used up by one.
    std::optional<FaultOrder> TakeForHello();
    // The order that applies to a request for the CRL, used up by one.
    std::optional<FaultOrder> TakeForCrl();

private:
    std::optional<FaultOrder> TakeFirstOfSide(std::string_view prefix);

    std::mutex m_lock;
    std::deque<FaultOrder> m_orders;
};

} // namespace testserver
