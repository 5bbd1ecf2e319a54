#pragma once
// The web view's proxy for the engine's plain http and ws: requests in absolute form ("GET http://host:port/path
// HTTP/1.1"), each sent where the user's proxy settings say for "http://host:port" (GIO's default resolver: the
// server itself where an exception names it, else the user's proxy, with the credentials its address holds), so
// that the engine is never given a proxy's credentials. Served on the connection's thread, one request after the
// other (the engine does not pipeline), all to one server (as the engine keeps its connections: answers pass
// unframed, and one server's bytes must never be read as another's); a request with `Upgrade` that the server
// takes turns the connection into a plain relay both ways.

#include <string>

struct sockaddr_storage;

namespace web {

// Whether a request head is one the plain-http side serves: an absolute-form http or ws target.
bool IsPlainHttpRequest(const std::string& head);

// Serves the engine's connection `client`, whose first request head is `head` and whose further bytes read so far
// are `rest`, until either side ends it or a request cannot be served (the connection then ends unanswered, which
// fails the engine's load). `isProxyAddress` tells the proxy's own listener, which no request goes back to.
// Leaves `client` open, to its caller.
void ServePlainHttp(int client, const std::string& head, std::string rest,
                    bool (*isProxyAddress)(const sockaddr_storage&));

} // namespace web
