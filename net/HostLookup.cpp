/*
 * Turns a host name into IPv4 socket addresses within a time limit. A dotted address is converted
 * on the spot; any other name goes to a detached thread that runs the installed resolver while the
 * caller waits on a Lookup both hold by shared_ptr. One process-wide mutex guards the installed
 * resolver and the count of running lookups, and each Lookup has its own mutex for its result.
 */
#include "net/HostLookup.h"
#include "platform/sys/Thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace {

// Lookups still running after their callers gave up; beyond this many a new one fails at once rather than
// piling threads onto a resolver that does not answer.
constexpr int kMaxOutstanding = 16;

int SystemResolve(const std::string& host, unsigned port, std::vector<sockaddr_in>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // Only EAI_SYSTEM leaves the cause in errno; other getaddrinfo codes, such as EAI_NONAME, are
    // not errno values and become EHOSTUNREACH.
    if (lookup != 0 || !found)
        return lookup == EAI_SYSTEM && errno != 0 ? errno : EHOSTUNREACH;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in))
            addresses.push_back(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr));
    }
    ::freeaddrinfo(found);
    return addresses.empty() ? EHOSTUNREACH : 0;
}

// Never destroyed: lookups run on threads of their own that may outlive main.
struct Resolving {
    std::mutex lock;
    HostResolver resolver;
};
Resolving& Resolution() {
    static auto* held = new Resolving;
    return *held;
}
// Guarded by Resolution().lock. A caller that times out does not lower it: the slot stays taken
// until its resolver returns.
int g_outstanding = 0;

struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    // The wait tests this flag, so a spurious wake-up, or a result stored before the wait begins,
    // is handled correctly.
    bool finished{false};
    int error{0};
    std::vector<sockaddr_in> addresses;
};

} // namespace

void SetHostResolver(HostResolver resolver) {
    std::lock_guard<std::mutex> guard(Resolution().lock);
    Resolution().resolver = std::move(resolver);
}

bool ResolveHost(const std::string& host, unsigned port, std::chrono::milliseconds timeout,
                 std::vector<sockaddr_in>& addresses, int& error) {
    addresses.clear();
    sockaddr_in numeric{};
    numeric.sin_family = AF_INET;
    numeric.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &numeric.sin_addr) == 1) {
        addresses.push_back(numeric);
        return true;
    }
    HostResolver resolver;
    {
        std::lock_guard<std::mutex> guard(Resolution().lock);
        // With 16 lookups running, the 17th gets ETIMEDOUT without waiting.
        if (g_outstanding >= kMaxOutstanding) {
            error = ETIMEDOUT;
            return false;
        }
        ++g_outstanding;
        // Copied under the lock, so a later SetHostResolver leaves this lookup alone and the slow
        // call runs unlocked.
        resolver = Resolution().resolver ? Resolution().resolver : HostResolver(&SystemResolve);
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        // The thread owns its share of the state: it may finish long after this caller has gone.
        platform::sys::StartThread([lookup, resolver, host, port] {
            std::vector<sockaddr_in> found;
            const int result = resolver(host, port, found);
            {
                std::lock_guard<std::mutex> guard(Resolution().lock);
                // The slot is freed before the result is published, so a caller that has its
                // answer no longer finds this lookup counted.
                --g_outstanding;
            }
            std::lock_guard<std::mutex> guard(lookup->lock);
            lookup->error = result;
            lookup->addresses = std::move(found);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(Resolution().lock);
        --g_outstanding;
        error = EAGAIN;
        return false;
    }
    std::unique_lock<std::mutex> lock(lookup->lock);
    // On a time-out the thread's share keeps the Lookup alive, and its late result is dropped.
    if (!lookup->done.wait_for(lock, timeout, [&] { return lookup->finished; })) {
        error = ETIMEDOUT;
        return false;
    }
    if (lookup->error != 0) {
        error = lookup->error;
        return false;
    }
    addresses = lookup->addresses;
    return true;
}
