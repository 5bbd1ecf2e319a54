// Queued-connection requests from 8 threads against the test server over loopback, and the raw round trip
// of the same keyed request on a tcpClient of its own against the same server. The protocol allows one
// outstanding request per connection, so the raw round trip bounds the queued connection: compare the
// queued time per request (1 / requests per second) with the raw round trip.

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <mutex>

#include "bench/BenchServer.h"
#include "net/VXPCrypto.h"
#include "net/VXPSocketManager.h"
#include "net/tcpClient.h"
#include "platform/base/CodePage.h"

namespace {

// The same values stand in kBody and, as wide strings, in StartManagerOnce(); change them
// together, or the two benchmarks no longer send the same request for the same client.
const TCPIdentity kIdentity{"ZLM", "tw.example.qx", "21", "WINDOWS", "0A1B2C3D4E5F", "Debian 12"};
const char* const kBody = R"({"pid":"ZLM","app_key":"tw.example.qx","app_ver":"21","platform":"WINDOWS",)"
                          R"("device":"PC","hid":"0A1B2C3D4E5F","mbid":"M000001","t":"20250102090503007"})";

BenchServer& Server() {
    static BenchServer server({"--tcp", "queued:0"});
    return server;
}

void StartManagerOnce() {
    // All eight benchmark threads arrive here. One runs the start, and the others block until it
    // has finished, including its wait for the connection.
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<VXPServerEntry> servers = {{L"127.0.0.1", Server().Port("tcp queued plain"), 1}};
        VXPSocketManager::Identity identity{L"ZLM", L"tw.example.qx", L"21", L"WINDOWS", L"0A1B2C3D4E5F", L"Debian 12"};
        StartVXPSocketManager(std::make_shared<VXPSocketManager>(std::move(servers), false, identity));
        // Waits up to 500 times 10 ms, or 5 seconds, and then returns whether the connection is
        // there or not.
        for (int i = 0; i < 500 && !IsVXPSocketManagerConnected(); ++i)
            usleep(10000);
    });
}

void BM_RawRoundTrip(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    tcpClient client;
    if (!client.Init(true) || !client.Connect(L"127.0.0.1", Server().Port("tcp queued plain"))) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The time stamp takes 14 digits and a terminating zero, 15 of the 16 bytes.
    char times[16];
    std::strftime(times, sizeof times, "%Y%m%d%H%M%S", &local);
    std::string key;
    // The key is made from the identity and `times`, and the same `times` goes into the key
    // exchange body below. Reading the clock a second time could give a different second, and key
    // and body would no longer match.
    VXPCrypto::Instance().MakeSessionKey(key, kIdentity.pid, kIdentity.ver, kIdentity.os, times, kIdentity.app);
    client.sessionKey = key;
    std::string reply;
    const TCPOperation exchange = TCPOp::QueuedKeyExchange;
    // The key exchange itself goes out unencrypted and with id 0; the requests after it are
    // encrypted with the session key.
    if (client.Send({0, 0, TCP_ENCODING_PLAIN, exchange.api, exchange.version, 0},
                    BuildKeyExchangeBody(kIdentity, times)) != TCP_SUCCESS ||
        client.Receive(reply) != TCP_SUCCESS) {
        state.SkipWithError("key exchange failed");
        return;
    }
    // Raised before each send, so the requests are numbered from 1 and do not reuse the 0 of the
    // key exchange.
    std::uint32_t id = 0;
    const std::string body = kBody;
    for (auto _ : state) {
        std::string cipher;
        // Encrypting is part of the timed pass, as a request pays for it each time it is sent.
        VXPCrypto::Instance().Encrypt(cipher, key.data(), key.size(), body.data(), body.size());
        if (client.Send({++id, 0, TCP_ENCODING_AES, TCPOp::GetMemberInfo.api, TCPOp::GetMemberInfo.version, 0},
                        cipher) != TCP_SUCCESS ||
            client.Receive(reply) != TCP_SUCCESS) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    client.connected = 0;
    client.socket->Close();
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

void BM_QueuedRequests(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    StartManagerOnce();
    // Each thread builds its own message once and sends it in every pass; only the reply is new
    // each time.
    VXPTCPMessage message;
    message.api = static_cast<int>(TCPOp::GetMemberInfo.api);
    message.version = TCPOp::GetMemberInfo.version;
    message.body = platform::FromUtf8(kBody);
    for (auto _ : state) {
        VXPTCPReply reply;
        // A request can fail in two ways, by the call returning false or by a reply with another
        // code than TCP_SUCCESS; either ends this thread's loop.
        if (!SendTCPRequestAndWait(message, reply) || reply.code != TCP_SUCCESS) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(reply.text.GetString());
    }
    // The library adds up the counts of all threads, so items per second is the rate of the eight
    // together over the one connection.
    state.SetItemsProcessed(state.iterations());
}
// Real time, because the threads spend most of a request blocked on the reply, which CPU time does
// not show.
BENCHMARK(BM_QueuedRequests)->Threads(8)->UseRealTime();

} // namespace
