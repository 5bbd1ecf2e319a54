#pragma once
// The web view's own proxy for its TLS connections: the engine's https and wss go through it, and it opens a
// tunnel to a server only after a handshake of its own with that server whose certificate the program's judge
// accepted (CertificateJudge.h). A tunnel ends when the certificate it was opened on is found revoked or when
// the verdict's evidence runs out; the engine's next request then connects anew and is judged anew.
//
// It listens on the loopback interface only, serves only callers that bring its secret (the engine's network
// process gets it with the proxy's address), and tunnels only to the host and port the caller named.

#include <string>
#include <vector>

typedef struct _GTlsCertificate GTlsCertificate;

namespace web {

// Starts the proxy once and returns its address with the secret ("http://USER:SECRET@127.0.0.1:PORT"), for
// the engine's settings alone; "" when it cannot listen. Any thread.
std::string StartTlsProxy();

// Ends the tunnels opened on the certificate with this SHA-256 fingerprint. Any thread.
void EndTunnelsPresenting(const std::string& fingerprint);

// Why the proxy last refused a tunnel to host:port ("" when it did not): the failed load's text.
std::string TunnelRefusal(const std::string& host, int port);

// The certificate and the issuers the server presented with it, DER, the server's own first.
std::vector<std::string> ChainOf(GTlsCertificate* certificate);

} // namespace web
