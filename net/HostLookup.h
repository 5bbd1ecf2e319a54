#pragma once
// Host-name lookups with a deadline. The system resolver has no time-out of its own that a caller can
// set, so a dead name server would hold a connect (and a probe with a budget of its own) for as long as
// the resolver likes: the lookup runs on a helper thread, and the caller stops waiting at its deadline.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>

// The IPv4 addresses of `host` (a name or a dotted address) with `port`. False with `error` (an errno
// value: ETIMEDOUT when the deadline passed, EHOSTUNREACH when the name is unknown) otherwise.
bool ResolveHost(const std::string& host, unsigned port, std::chrono::milliseconds timeout,
                 std::vector<sockaddr_in>& addresses, int& error);

// The blocking lookup that runs on the helper thread (tests put a slow or dead one in its place; an empty
// function puts the system resolver back). It answers 0 with the addresses, or an errno value.
using HostResolver = std::function<int(const std::string& host, unsigned port, std::vector<sockaddr_in>& addresses)>;
void SetHostResolver(HostResolver resolver);
