#pragma once
// The web view's own proxy for its TLS connections: the engine's https and wss go through it, and it opens a
// tunnel to a server only after a handshake of its own with that server whose certificate the program's judge
// accepted (CertificateJudge.h). A tunnel ends when a certificate of the chain it was opened on is found revoked
// or when the verdict's evidence runs out, and when either side ends; the engine's next request then connects
// anew and is judged anew.
//
// It listens on the loopback interface only, serves only callers of this user that bring its secret (the engine's
// network process gets it with the proxy's address), and tunnels only to the host and port the caller named.

#include <cstddef>
#include <string>
#include <vector>

typedef struct _GTlsCertificate GTlsCertificate;

namespace web {

// Starts the proxy once and returns its address with the secret ("http://USER:SECRET@127.0.0.1:PORT"), for
// the engine's settings alone; "" when it cannot listen. Any thread.
std::string StartTlsProxy();

// Ends the tunnels opened on a chain that holds the certificate with this SHA-256 fingerprint, the server's own
// or an issuer's: from its return on, not one more byte of the engine's goes to their servers. Any thread.
void EndTunnelsPresenting(const std::string& fingerprint);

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
