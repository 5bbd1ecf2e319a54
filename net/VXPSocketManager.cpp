/*
 * Keeps one message connection to a server from a list and lets many threads share it. A
 * requester's message gets an id and goes into the send queue; the worker thread connects,
 * exchanges a key, then sends messages one after another and routes each reply back by id, either
 * to a thread already waiting or into a map for one that comes later. Messages still queued when a
 * connection ends are answered with a failure, not carried over to the next one. The free
 * functions at the end hold the process's one manager, whose pointer they copy under a lock and
 * use outside it.
 */
#include "net/VXPSocketManager.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include "app/Log_File.h"
#include "app/StringUtil.h"
#include "net/RequestIdentity.h"
#include "net/VXPCrypto.h"
#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Profile.h"
#include "platform/sys/Thread.h"

namespace {

// Ids run from 1 to this value and then start again at 1, so 0 is never given to a queued message.
constexpr int kMaxRequestId = 1000000000;

// Success needs a JSON object whose "code" is the string "00000". Broken JSON, a missing code or a
// numeric 0 all count as refusal; the error_code overload reports a parse failure without
// throwing.
bool IsSuccessReply(const std::string& reply) {
    boost::system::error_code ec;
    const boost::json::value value = boost::json::parse(reply, ec);
    if (ec || !value.is_object())
        return false;
    const boost::json::value* code = value.as_object().if_contains("code");
    return code && code->is_string() && code->as_string() == "00000";
}

CString BodyForLog(const CString& body) {
    return MaskSecretsForLog(body);
}

// Guards just the pointer below. Users copy the shared_ptr and let go of the lock, so a requester
// waiting seconds for its reply does not hold up a replacement or a release.
std::mutex g_managerLock;
std::shared_ptr<VXPSocketManager> g_manager;

std::shared_ptr<VXPSocketManager> CurrentManager() {
    std::lock_guard<std::mutex> guard(g_managerLock);
    return g_manager;
}

} // namespace

// The identity is converted to UTF-8 once here and is const afterwards, so the I/O thread
// (heartbeat) and the worker (key exchange) read it without a lock.
VXPSocketManager::VXPSocketManager(std::vector<VXPServerEntry> servers, bool useTls, Identity identity, Timing timing)
    : m_servers(std::move(servers)),
      m_useTls(useTls), m_identity{platform::ToUtf8(identity.pid).Str(), platform::ToUtf8(identity.app).Str(),
                                   platform::ToUtf8(identity.ver).Str(), platform::ToUtf8(identity.platform).Str(),
                                   platform::ToUtf8(identity.hid).Str(), platform::ToUtf8(identity.os).Str()},
      m_timing(timing) {}

// The thread functions hold a bare `this`, so both threads must be joined before the members go.
// After an earlier Stop neither is joinable and nothing is left to wait for.
VXPSocketManager::~VXPSocketManager() {
    Stop();
}

void VXPSocketManager::Log(const CString& text, wchar_t level) const {
    WriteLog(L"[VXPSocketManager]" + text, level);
}

void VXPSocketManager::Start() {
    m_worker = platform::sys::StartThread([this] { Run(); });
    // Arming comes before the I/O thread starts: io_context::run returns at once when it has no
    // work, and the heartbeat would then never fire.
    ArmHeartbeat();
    m_ioThread = platform::sys::StartThread([this] { m_io.run(); });
}

// Each expiry arms the next one, which also keeps the I/O context supplied with work. A tick while
// disconnected queues nothing but still re-arms, so heartbeats resume after a reconnect.
void VXPSocketManager::ArmHeartbeat() {
    m_heartbeat.expires_after(m_timing.heartbeat);
    m_heartbeat.async_wait([this](const boost::system::error_code& ec) {
        if (ec == boost::asio::error::operation_aborted)
            return;
        if (m_connected) {
            VXPTCPMessage heartbeat;
            heartbeat.type = VXPTCPMessage::kHeartbeat;
            heartbeat.api = static_cast<int>(TCPOp::QueuedHeartbeat.api);
            heartbeat.version = TCPOp::QueuedHeartbeat.version;
            heartbeat.body = platform::FromUtf8(BuildHeartbeatBody(m_identity));
            PushMessage(heartbeat);
        }
        ArmHeartbeat();
    });
}

// Writes the new id into the caller's message as well as the queued copy. Numbering and queueing
// share one lock, so messages are sent in the order of their ids, apart from the wrap: after
// 1000000000 comes 1.
int VXPSocketManager::PushMessage(VXPTCPMessage& message) {
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        m_lastRequestId = m_lastRequestId < kMaxRequestId ? m_lastRequestId + 1 : 1;
        message.requestId = m_lastRequestId;
        // Read under the lock that Run holds when setting it. A message is therefore either queued
        // before the worker's last clean-up, which answers it, or sees the flag and is answered
        // below; no requester is left without a reply.
        if (!m_workerEnded) {
            m_sendQueue.push_back(message);
            lock.unlock();
            // After the lock: the worker woken does not find it still held.
            m_queueSignal.notify_one();
            return message.requestId;
        }
    }
    // Nobody will send it any more.
    if (message.type == VXPTCPMessage::kRequest)
        StoreReply({TCP_CONNECT_FAILED, message.requestId, {}});
    return message.requestId;
}

// True means that a reply arrived, and that reply may itself carry a failure code, so callers must
// check `reply.code` too. The waiter is registered under the same lock that searches the early
// replies, so a reply cannot slip in between the two steps.
bool VXPSocketManager::WaitForReply(int requestId, VXPTCPReply& reply) {
    reply.code = TCP_CONNECT_FAILED;
    const auto waiter = std::make_shared<ReplyWaiter>();
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        if (auto early = m_replies.find(requestId); early != m_replies.end()) {
            reply = std::move(early->second);
            m_replies.erase(early);
            return true;
        }
        m_waiters[requestId] = waiter;
    }
    std::unique_lock<std::mutex> lock(waiter->lock);
    if (!waiter->signal.wait_for(lock, m_timing.replyWait, [&] { return waiter->arrived; })) {
        lock.unlock();
        {
            std::lock_guard<std::mutex> guard(m_replyLock);
            // Whoever removes the waiter from the map decides the outcome. If it is still there,
            // the request is given up and its id remembered, so that a late reply is dropped
            // instead of staying in m_replies. If it is gone, StoreReply has taken it and the
            // reply is moments away.
            if (m_waiters.erase(requestId) != 0) {
                m_abandoned.insert(requestId);
                return false;
            }
        }
        // The reply was taken for this waiter as the wait ran out: it is being handed over.
        lock.lock();
        waiter->signal.wait(lock, [&] { return waiter->arrived; });
    }
    reply = std::move(waiter->reply);
    return true;
}

// Takes one of three ways by id: drops the reply if its waiter gave up, keeps it if nobody waits
// yet, or delivers it. Removing the waiter from the map under m_replyLock commits to delivery,
// which WaitForReply relies on when its time runs out.
void VXPSocketManager::StoreReply(const VXPTCPReply& reply) {
    std::shared_ptr<ReplyWaiter> waiter;
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        if (m_abandoned.erase(reply.requestId) != 0)
            return;
        const auto found = m_waiters.find(reply.requestId);
        if (found == m_waiters.end()) {
            m_replies.emplace(reply.requestId, reply);
            return;
        }
        waiter = std::move(found->second);
        m_waiters.erase(found);
    }
    {
        std::lock_guard<std::mutex> guard(waiter->lock);
        waiter->reply = reply;
        waiter->arrived = true;
    }
    // The local shared_ptr keeps the condition variable alive here, since the requester may
    // already have seen `arrived` and returned.
    waiter->signal.notify_one();
}

// The queue is swapped out first so that StoreReply, which takes the reply lock, runs without the
// queue lock. Heartbeats and stop messages are dropped, as nobody waits for them.
void VXPSocketManager::FailQueuedRequests() {
    std::deque<VXPTCPMessage> taken;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        taken.swap(m_sendQueue);
    }
    for (const VXPTCPMessage& message : taken) {
        if (message.type == VXPTCPMessage::kRequest)
            StoreReply({TCP_CONNECT_FAILED, message.requestId, {}});
    }
}

VXPServerEntry VXPSocketManager::GetCurrentServer() const {
    std::lock_guard<std::mutex> guard(m_serverLock);
    return m_currentServer;
}

// One pass is one connection: connect, key, serve until failure or stop, clean up, pause. Requests
// queued during the pause stay in the queue for the next connection and fail only if that attempt
// fails or ends before reaching them.
void VXPSocketManager::Run() {
    while (m_running) {
        bool attempted = false;
        if (!m_servers.empty()) {
            attempted = true;
            if (ConnectNextServer() && ExchangeKey())
                Serve();
        }
        if (attempted || m_client) {
            Disconnect();
            Log(L"Disconnect.", L'M');
        }
        FailQueuedRequests();
        if (m_running)
            WaitBeforeNextAttempt();
    }
    {
        // The flag is set before the final clean-up. In the reverse order a request queued between
        // the two steps would stay unanswered until its time-out.
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_workerEnded = true;
    }
    FailQueuedRequests();
}

// Needs a non-empty server list, which Run checks. The index moves on before the attempt, so
// whether this server fails now or drops later, the next attempt takes the one after it. With
// three servers, the third attempt sets the index back to 0 and makes m_rounds 1.
bool VXPSocketManager::ConnectNextServer() {
    VXPServerEntry server;
    {
        std::lock_guard<std::mutex> guard(m_serverLock);
        m_currentServer = m_servers[static_cast<std::size_t>(m_nextIndex)];
        server = m_currentServer;
        if (++m_nextIndex >= static_cast<int>(m_servers.size())) {
            m_nextIndex = 0;
            ++m_rounds;
        }
    }
    CString line;
    line.Format(L"Conneect to IP:%s PORT:%d", MaskAddressForLog(server.host).GetString(), server.port);
    Log(line, L'M');

    m_client = std::make_unique<tcpClient>();
    if (!m_client->Init(!m_useTls)) {
        line.Format(L"Init tcpClient failed.(last error:%ld)", static_cast<long>(GetLastError()));
        Log(line, L'E');
        return false;
    }
    if (!m_client->Connect(server.host, server.port)) {
        line.Format(L"Connect failed.(last error:%ld)", static_cast<long>(GetLastError()));
        Log(line, L'E');
        return false;
    }
    NoteServerLocalAddress(platform::FromUtf8(m_client->socket->LocalAddress()));
    return true;
}

bool VXPSocketManager::ExchangeKey() {
    if (!m_client || !m_client->connected)
        return false;
    // One time stamp feeds both the session key and the request body. Calling the function twice
    // could give two values, and the server would then be told a different time from the one the
    // key was made with.
    const std::string times = KeyExchangeTimeStamp();
    std::string key;
    int result =
        VXPCrypto::Instance().MakeSessionKey(key, m_identity.pid, m_identity.ver, m_identity.os, times, m_identity.app);
    bool keyed = false;
    if (result == TCP_SUCCESS) {
        m_client->sessionKey = key;
        const std::string body = BuildKeyExchangeBody(m_identity, times);
        const TCPOperation op = TCPOp::QueuedKeyExchange;
        const TCPRequestHeader header{op.requestId, 0, TCP_ENCODING_PLAIN, op.api, op.version, 0};
        const bool trace = IsLoginTraceEnabled();
        if (trace)
            Log(FormatText1(L"Send api:1 ver:2 data:%s", BodyForLog(platform::FromUtf8(body))), L'M');
        result = m_client->Send(header, body);
        std::string reply;
        if (result == TCP_SUCCESS)
            result = m_client->Receive(reply);
        if (result == TCP_SUCCESS) {
            if (trace)
                Log(FormatText1(L"Receive api:1 ver:2 data:%s", BodyForLog(platform::FromUtf8(reply))), L'M');
            keyed = IsSuccessReply(reply);
        }
    }
    // `result` covers the transport alone. When the server answers but refuses, the line logs the
    // success code, which tells a refusal from a failed send or receive.
    if (!keyed) {
        CString line;
        line.Format(L"Get key failed.(VXPTCP error code:%d, last error:%ld)", result,
                    static_cast<long>(GetLastError()));
        Log(line, L'E');
    }
    return keyed;
}

// Emptying the optional makes a second call do nothing, so the several places that may deliver the
// same reply need not know which came first.
void VXPSocketManager::HandOver(std::optional<VXPTCPReply>& reply) {
    if (reply) {
        StoreReply(*reply);
        reply.reset();
    }
}

// Every path fills `reply` and hands over `previous`, so Serve can store the new reply without
// overwriting an undelivered one. False makes Serve end the connection, even when encryption
// failed and nothing was sent.
bool VXPSocketManager::SendAndReceive(const VXPTCPMessage& message, VXPTCPReply& reply,
                                      std::optional<VXPTCPReply>& previous) {
    reply = {TCP_CONNECT_FAILED, message.requestId, {}};
    if (!m_client || !m_client->connected) {
        HandOver(previous);
        return false;
    }
    const bool trace = IsLoginTraceEnabled();
    // The previous reply waits for this send only where the send returns at once: the peer read everything before
    // it answered, and a body of up to 1,024 characters makes a frame of a few kilobytes, well within the send
    // buffer a connection starts with. A larger frame, or a traced one, must not hold back a waiter whose reply is
    // here while its time-out runs.
    constexpr int kPromptBodyChars = 1024;
    if (trace || message.body.GetLength() > kPromptBodyChars)
        HandOver(previous);
    if (trace) {
        CString line;
        line.Format(L"Send api:%d ver:%d data:%s", message.api, static_cast<int>(message.version),
                    BodyForLog(message.body).GetString());
        Log(line, L'M');
    }
    const std::string plain = platform::ToUtf8(message.body).Str();
    std::string cipher;
    int result = TCP_SUCCESS;
    if (VXPCrypto::Instance().Encrypt(cipher, m_client->sessionKey.data(), m_client->sessionKey.size(), plain.data(),
                                      plain.size()) != VXPCrypto::kOk) {
        result = TCP_ENCRYPT_FAILED;
    } else {
        const TCPRequestHeader header{static_cast<std::uint32_t>(message.requestId), message.reserved, message.encoding,
                                      static_cast<std::uint32_t>(message.api),       message.version,  0};
        result = m_client->Send(header, cipher);
    }
    // Must come before Receive, which may block for as long as the server works on this request;
    // the previous requester would wait through it with its reply already here.
    HandOver(previous);
    std::string body;
    if (result == TCP_SUCCESS)
        result = m_client->Receive(body);
    if (result == TCP_SUCCESS) {
        // The id is taken from the request, not from the received data. The match rests on order:
        // one message is sent and its reply read before the next goes out.
        reply = {TCP_SUCCESS, message.requestId, platform::FromUtf8(body)};
        if (trace) {
            CString line;
            line.Format(L"Receive api:%d ver:%d data:%s", message.api, static_cast<int>(message.version),
                        BodyForLog(reply.text).GetString());
            Log(line, L'M');
        }
        return true;
    }
    reply = {result, message.requestId, {}};
    CString line;
    line.Format(L"Send message failed.(api:%d, ver:%d, VXPTCP error code:%d, last error:%ld)", message.api,
                static_cast<int>(message.version), result, static_cast<long>(GetLastError()));
    Log(line, L'E');
    return false;
}

void VXPSocketManager::Serve() {
    // Set only after the key exchange, so the timer queues no heartbeat before the session key is
    // agreed.
    m_connected = true;
    std::optional<VXPTCPReply> answered;
    for (;;) {
        VXPTCPMessage message;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            if (m_sendQueue.empty() && answered) {
                // Nothing to send meanwhile: the waiter gets its reply now.
                lock.unlock();
                HandOver(answered);
                lock.lock();
            }
            // The wait has no time limit, so a dead connection shows at the next message, at the
            // latest a heartbeat. The predicate also catches a message queued while the lock was
            // released for the hand-over.
            m_queueSignal.wait(lock, [this] { return !m_sendQueue.empty(); });
            message = std::move(m_sendQueue.front());
            m_sendQueue.pop_front();
        }
        if (message.type == VXPTCPMessage::kStop)
            break;
        VXPTCPReply reply;
        const bool exchanged = SendAndReceive(message, reply, answered);
        // A failed exchange is kept here as well, and the hand-over after the loop delivers its
        // error code to the requester. Heartbeat replies are discarded.
        if (message.type == VXPTCPMessage::kRequest)
            answered = std::move(reply);
        if (!exchanged)
            break;
    }
    HandOver(answered);
    m_connected = false;
}

void VXPSocketManager::Disconnect() {
    if (!m_client)
        return;
    m_client->connected = 0;
    // The socket can be missing when setting up the client failed, as Run comes here after failed
    // attempts too.
    if (m_client->socket)
        m_client->socket->Close();
    m_client->Release();
    m_client.reset();
}

// Within a round the next server is tried after nextServer. After a full round the pause grows
// with m_rounds: with the default timing 3 s after the first, 6 s after the second, and 180 s from
// the 60th on. With a single server each attempt is a full round.
void VXPSocketManager::WaitBeforeNextAttempt() {
    std::chrono::milliseconds wait = m_timing.emptyListCheck;
    if (!m_servers.empty()) {
        int nextIndex = 0;
        {
            std::lock_guard<std::mutex> guard(m_serverLock);
            nextIndex = m_nextIndex;
        }
        wait = nextIndex != 0 ? m_timing.nextServer : std::min(m_timing.roundStep * m_rounds.load(), m_timing.roundMax);
    }
    // The stop ends the wait: a stopping program must not hang here for minutes.
    std::unique_lock<std::mutex> lock(m_stopLock);
    // The predicate matters when Stop ran before this wait began: its notification is then already
    // past, and m_stopped alone ends the wait.
    m_stopSignal.wait_for(lock, wait, [this] { return m_stopped; });
}

// Joins both threads, so it must not be called from either of them. The I/O thread ends first,
// after which no further heartbeat is queued.
void VXPSocketManager::Stop() {
    if (m_ioThread.joinable()) {
        // The timer belongs to the I/O thread, which may be re-arming it right now: it is cancelled there.
        boost::asio::post(m_io, [this] {
            m_heartbeat.cancel();
            m_io.stop();
        });
        m_ioThread.join();
    } else {
        m_heartbeat.cancel();
        m_io.stop();
    }
    // Must precede the stop message. If the worker is not serving, it discards that message with
    // the rest of the queue and leaves its loop through this flag alone.
    m_running = false;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopped = true;
    }
    m_stopSignal.notify_all();
    if (m_worker.joinable()) {
        // Wakes a worker sleeping in Serve, whose wait watches nothing but the queue.
        VXPTCPMessage stop;
        stop.type = VXPTCPMessage::kStop;
        PushMessage(stop);
        m_worker.join();
    }
}

bool UsePlainManagerSockets() {
    const CString file = FormatText1(L"%s\\SYS\\SET\\VXP.ini", GetRequestIdentity().programFolder);
    if (!PathFileExistsW(file))
        return false;
    wchar_t official[2048] = {};
    // A missing key yields the default, an empty text, so an absent "KWQOfficial" and an empty one
    // count the same. Any text in it rules out plain sockets, whatever "KWQ" holds.
    GetPrivateProfileStringW(L"SYS", L"KWQOfficial", L"", official, 2048, file);
    if (official[0] != L'\0')
        return false;
    wchar_t plain[2048] = {};
    GetPrivateProfileStringW(L"SYS", L"KWQ", L"", plain, 2048, file);
    return plain[0] != L'\0';
}

// `manager` must not be null. It is published before it starts, so a request may reach it early;
// that request waits in the queue for the worker while its reply time already runs.
void StartVXPSocketManager(std::shared_ptr<VXPSocketManager> manager) {
    std::shared_ptr<VXPSocketManager> previous;
    {
        std::lock_guard<std::mutex> guard(g_managerLock);
        previous = std::exchange(g_manager, manager);
    }
    // The source must not outlive the manager it reads: it holds it weakly.
    SetTcpConnectionInfoSource(
        [weak = std::weak_ptr<VXPSocketManager>(manager)](BYTE& connected, VXPServerEntry& server) {
            // Once the manager is gone, this reports 0 and leaves `server` as the caller passed
            // it.
            const std::shared_ptr<VXPSocketManager> current = weak.lock();
            connected = current && current->IsConnected() ? 1 : 0;
            if (current)
                server = current->GetCurrentServer();
        });
    // A replaced manager stops here, outside every lock, rather than running on unreachable.
    if (previous)
        previous->Stop();
    manager->Start();
}

// Returns false with `reply` untouched when there is no manager. `message.type` must stay
// kRequest: other types get no stored reply, and the call would wait out its full time. The local
// shared_ptr keeps the manager alive during the wait, even if it is replaced meanwhile.
bool SendTCPRequestAndWait(const VXPTCPMessage& message, VXPTCPReply& reply) {
    const std::shared_ptr<VXPSocketManager> manager = CurrentManager();
    if (!manager)
        return false;
    VXPTCPMessage queued = message;
    const int id = manager->PushMessage(queued);
    return manager->WaitForReply(id, reply);
}

VXPServerEntry GetCurrentVXPServer() {
    const std::shared_ptr<VXPSocketManager> manager = CurrentManager();
    return manager ? manager->GetCurrentServer() : VXPServerEntry{};
}

bool IsVXPSocketManagerConnected() {
    const std::shared_ptr<VXPSocketManager> manager = CurrentManager();
    return manager && manager->IsConnected();
}

// Other threads may still hold the manager and wait on it; the caller's Stop serves or fails their
// queued requests. New requests find no manager from here on and return at once.
std::shared_ptr<VXPSocketManager> ReleaseVXPSocketManager() {
    std::shared_ptr<VXPSocketManager> manager;
    {
        std::lock_guard<std::mutex> guard(g_managerLock);
        manager = std::move(g_manager);
    }
    if (manager)
        SetTcpConnectionInfoSource({});
    return manager;
}
