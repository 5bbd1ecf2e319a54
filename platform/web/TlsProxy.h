#pragma once
// The web view's own proxy for its TLS connections: the engine's https and wss go through it. It makes the one TLS
// connection to the server, and relays the engine's bytes on it only once the program's judge accepted the
// certificate the server presented there (CertificateJudge.h); the engine's own TLS ends at the proxy, with a key
// and certificate the proxy makes at start and keeps in memory. A tunnel ends when a certificate of the chain it was opened on is found revoked
// or when the verdict's evidence runs out, and when either side ends; the engine's next request then connects
// anew and is judged anew.
//
// It listens on the loopback interface only, serves only callers of this user (the engine runs as this user; it
// is given no secret, which its network library would send on to servers), and tunnels only to the host and port
// the caller named. The engine's plain http and ws come to it as well, as requests in absolute form, and go on
// as the user's proxy settings say (PlainHttpProxy.h).

#include <cstddef>
#include <string>
#include <vector>

typedef struct _GTlsCertificate GTlsCertificate;

namespace web {

// Starts the proxy once and returns its address ("http://127.0.0.1:PORT"), for the engine's settings; "" when it
// cannot listen. Any thread.
std::string StartTlsProxy();

// Ends the tunnels opened on a chain that holds the certificate with this SHA-256 fingerprint, the server's own
// or an issuer's, presented by the server or taken by the judge from its own store (a verdict that comes later
// ends its tunnel then): from its return on, not one more byte of the engine's goes to their servers. Any thread.
void EndTunnelsPresenting(const std::string& fingerprint);

// Whether this is the proxy's own certificate: the one the engine meets on every connection through the proxy.
bool IsProxyCertificate(GTlsCertificate* certificate);

// The certificate and issuers (DER, the server's own first) the proxy last accepted for host:port, on the
// connection it relayed on; none before. The engine's view of a page loaded through the proxy shows the proxy's
// certificate: this is the server's.
std::vector<std::string> AcceptedChain(const std::string& host, int port);

// Why the proxy last refused a tunnel to host:port ("" when it did not): the failed load's text.
std::string TunnelRefusal(const std::string& host, int port);

// The certificate and the issuers the server presented with it, DER, the server's own first.
std::vector<std::string> ChainOf(GTlsCertificate* certificate);

// What a tunnel's relay tells as it goes, on the tunnel's thread, for tests: `read` after each chunk of the
// engine's is read and before it is forwarded; `forwarded` after each write of the engine's bytes to the server
// (the port the tunnel was asked for), in the order the writes and EndTunnelsPresenting take. Set before the
// tunnels it is to watch start.
struct RelayHooks {
    void (*read)(int port){nullptr};
    void (*forwarded)(int port, std::size_t bytes){nullptr};
};
void SetRelayHooks(RelayHooks hooks);

// How long the proxy's own look at a server (its connection and handshake together) may last; tests shorten it.
void SetMeetingBound(int seconds);

} // namespace web
