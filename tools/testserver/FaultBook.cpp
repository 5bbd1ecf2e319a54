/*
 * Parses fault orders and hands them out to the parts of the server that misbehave on request.
 * Parse checks an order's words against a table of kinds, Add queues the result, and the
 * TakeFor... methods search the queue from the oldest order for one of their side, which the
 * prefix of the kind decides. Taking lowers the order's `times` and removes it at zero. One mutex
 * guards the queue, so orders may be added and taken from different threads.
 */
#include "tools/testserver/FaultBook.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>

namespace testserver {

namespace {

// `needsValue` makes Parse refuse the kind without a value; a kind with false may still be given
// one.
struct KindRule {
    std::string_view name;
    bool needsValue;
};

// The size is written out, so it has to grow with the list. A kind's prefix picks the method that
// finds it, and a name without a known prefix counts as a TCP kind.
constexpr std::array<KindRule, 24> kKinds = {{
    {"close-after", true},
    {"stall", true},
    {"bad-magic", false},
    {"oversized", false},
    {"bad-body", false},
    {"truncate", false},
    {"error", true},
    {"encoding", true},
    {"http-status", true},
    {"http-stall", true},
    {"http-truncate", false},
    {"http-stall-body", true},
    {"http-redirect", false},
    {"http-close", false},
    {"http-hold", false},
    {"tls-no-staple", false},
    {"tls-bad-staple", false},
    {"tls-stale-staple", false},
    {"tls-server-staple", false},
    {"tls-responder-staple", false},
    {"tls-other-staple", false},
    {"hello-stall", true},
    {"crl-close", false},
    {"crl-other-scope", false},
}};

constexpr std::string_view kHttpSide = "http-";
constexpr std::string_view kTlsSide = "tls-";
constexpr std::string_view kCrlSide = "crl-";
constexpr std::string_view kHelloSide = "hello-";

bool IsOfSide(const std::string& kind, std::string_view prefix) {
    return kind.rfind(prefix, 0) == 0;
}

// TCP kinds are whatever no other side claims: a new prefix must be excluded here as well, or
// TakeForTcp would hand out its orders.
bool IsTcpKind(const std::string& kind) {
    return !IsOfSide(kind, kHttpSide) && !IsOfSide(kind, kTlsSide) && !IsOfSide(kind, kCrlSide) &&
           !IsOfSide(kind, kHelloSide);
}

// The whole text must be one decimal number: "-5" parses, while "12x", "+5", an empty text and a
// value too large for long long give nothing.
std::optional<long long> ParseNumber(std::string_view text) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

long long FaultOrder::Number(long long fallback) const {
    if (value.empty())
        return fallback;
    return ParseNumber(value).value_or(fallback);
}

// Filters and the value may follow the kind in any order: "close-after 2 api=7 times=3" gives
// value "2", api 7 and times 3. The first word without a filter prefix is the value, a second one
// is an error.
std::optional<FaultOrder> FaultBook::Parse(std::string_view words, std::string& error) {
    std::istringstream in{std::string(words)};
    FaultOrder order;
    if (!(in >> order.kind)) {
        error = "fault without a kind";
        return std::nullopt;
    }
    const auto rule =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const KindRule& r) { return r.name == order.kind; });
    if (rule == kKinds.end()) {
        error = "unknown fault kind " + order.kind;
        return std::nullopt;
    }
    std::string word;
    while (in >> word) {
        if (word.rfind("api=", 0) == 0) {
            const auto api = ParseNumber(std::string_view(word).substr(4));
            if (!api || *api < 0) {
                error = "bad api filter " + word;
                return std::nullopt;
            }
            order.api = static_cast<std::uint32_t>(*api);
        } else if (word.rfind("path=", 0) == 0) {
            order.path = word.substr(5);
        } else if (word.rfind("times=", 0) == 0) {
            const auto times = ParseNumber(std::string_view(word).substr(6));
            if (!times || *times < 1) {
                error = "bad times " + word;
                return std::nullopt;
            }
            order.times = static_cast<int>(*times);
        } else if (order.value.empty()) {
            order.value = word;
        } else {
            error = "unexpected word " + word;
            return std::nullopt;
        }
    }
    if (rule->needsValue && order.value.empty()) {
        error = order.kind + " needs a value";
        return std::nullopt;
    }
    // These two kinds carry text; for the others a value, even an optional one, must be a number.
    const bool textValue = order.kind == "error" || order.kind == "http-redirect";
    if (!textValue && !order.value.empty() && !ParseNumber(order.value)) {
        error = order.kind + " takes a number";
        return std::nullopt;
    }
    return order;
}

void FaultBook::Add(FaultOrder order) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_orders.push_back(std::move(order));
}

void FaultBook::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_orders.clear();
}

// An order without an api filter matches every api.
std::optional<FaultOrder> FaultBook::TakeForTcp(std::uint32_t api) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_orders.begin(); it != m_orders.end(); ++it) {
        if (!IsTcpKind(it->kind) || (it->api && *it->api != api))
            continue;
        // The value counts down in the queued order itself. With "close-after 2" two matching
        // requests lower it to 1 and 0 and get nothing, and the third takes the order. A request
        // that is counted ends the search, so later orders do not see it.
        if (it->kind == "close-after") {
            const long long left = it->Number(0);
            if (left > 0) {
                it->value = std::to_string(left - 1);
                return std::nullopt;
            }
        }
        // Copied first, because the erase below would destroy the order.
        FaultOrder taken = *it;
        if (--it->times <= 0)
            m_orders.erase(it);
        return taken;
    }
    return std::nullopt;
}

// `target` is compared as given, query included; an order without "path=" has an empty prefix,
// which every target starts with.
std::optional<FaultOrder> FaultBook::TakeForHttp(const std::string& target) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_orders.begin(); it != m_orders.end(); ++it) {
        if (!IsOfSide(it->kind, kHttpSide) || target.rfind(it->path, 0) != 0)
            continue;
        FaultOrder taken = *it;
        if (--it->times <= 0)
            m_orders.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::optional<FaultOrder> FaultBook::TakeForHandshake() {
    return TakeFirstOfSide(kTlsSide);
}

std::optional<FaultOrder> FaultBook::TakeForHello() {
    return TakeFirstOfSide(kHelloSide);
}

std::optional<FaultOrder> FaultBook::TakeForCrl() {
    return TakeFirstOfSide(kCrlSide);
}

// Ignores the api and path filters: for these sides the prefix alone decides.
std::optional<FaultOrder> FaultBook::TakeFirstOfSide(std::string_view prefix) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_orders.begin(); it != m_orders.end(); ++it) {
        if (!IsOfSide(it->kind, prefix))
            continue;
        FaultOrder taken = *it;
        if (--it->times <= 0)
            m_orders.erase(it);
        return taken;
    }
    return std::nullopt;
}

} // namespace testserver
