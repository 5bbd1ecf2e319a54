#pragma once
// The queued connection: one TCP message connection to a manager server, kept open for the whole session,
// on which any thread may send a request and wait for its reply.
//
// Threads: the worker owns the connection (connects to the servers in turn, exchanges the key, then sends
// the queued messages one at a time and reads each reply); the I/O thread runs the heartbeat timer, which
// queues a heartbeat every 10 seconds while connected; any other thread queues requests and waits.
// Locks, never nested: serverLock (current server), queueLock with queueSignal (send queue, last id),
// replyLock (reply map, with one condition per waiting requester).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/TcpConnectionInfo.h"
#include "net/TcpProtocol.h"
#include "net/tcpClient.h"
#include "platform/base/String.h"

// One queued message.
struct VXPTCPMessage {
    static constexpr int kRequest = 0;
    static constexpr int kHeartbeat = 1;
    static constexpr int kStop = 2;

    int type{kRequest};
    int requestId{0};
    std::uint8_t reserved{0};
    std::uint8_t encoding{TCP_ENCODING_AES};
    int api{0};
    std::uint16_t version{0};
    CString body;
};

struct VXPTCPReply {
    int code{TCP_CONNECT_FAILED};
    int requestId{0};
    CString text;
};

class VXPSocketManager {
public:
    // The identity texts that introduce the client in the key exchange and the heartbeat.
    struct Identity {
        CString pid;
        CString app;
        CString ver;
        CString platform;
        CString hid;
        CString os;
    };
    // How long things take; tests shorten them.
    struct Timing {
        std::chrono::milliseconds heartbeat{10000};
        std::chrono::milliseconds nextServer{1000};
        std::chrono::milliseconds roundStep{3000};
        std::chrono::milliseconds roundMax{180000};
        std::chrono::milliseconds emptyListCheck{1000};
        std::chrono::milliseconds replyWait{10000};
    };

    VXPSocketManager(std::vector<VXPServerEntry> servers, bool useTls, Identity identity, Timing timing);
    VXPSocketManager(std::vector<VXPServerEntry> servers, bool useTls, Identity identity)
        : VXPSocketManager(std::move(servers), useTls, std::move(identity), Timing{}) {}
    // Stops the threads when Stop was not called.
    ~VXPSocketManager();
    VXPSocketManager(const VXPSocketManager&) = delete;
    VXPSocketManager& operator=(const VXPSocketManager&) = delete;

    // Starts the worker, arms the heartbeat timer and starts the I/O thread.
    void Start();
    // Gives the message the next request id, queues a copy, wakes the worker; returns the id.
    int PushMessage(VXPTCPMessage& message);
    // Waits for the reply to `requestId`: true with the reply, or false with code 1 after the waiting time.
    bool WaitForReply(int requestId, VXPTCPReply& reply);
    // The stop sequence: heartbeat timer and I/O thread first, then the worker, which serves the messages
    // queued before the stop message and answers the rest with code 1.
    void Stop();

    VXPServerEntry GetCurrentServer() const;
    bool IsConnected() const { return m_connected; }
    int Rounds() const { return m_rounds; }

private:
    void Run();
    // Steps of one connection, each as the protocol names it.
    bool ConnectNextServer();
    bool ExchangeKey();
    // `previous`, the reply of the request before, is handed to its waiter once this request is on its way, so
    // the hand-over overlaps the server's work instead of delaying the next request.
    bool SendAndReceive(const VXPTCPMessage& message, VXPTCPReply& reply, std::optional<VXPTCPReply>& previous);
    void HandOver(std::optional<VXPTCPReply>& reply);
    void Serve();
    void Disconnect();
    void FailQueuedRequests();
    void StoreReply(const VXPTCPReply& reply);
    void WaitBeforeNextAttempt();
    void ArmHeartbeat();
    void Log(const CString& text, wchar_t level) const;

    std::unique_ptr<tcpClient> m_client;
    std::thread m_worker;
    const std::vector<VXPServerEntry> m_servers;
    const bool m_useTls;
    const TCPIdentity m_identity; // UTF-8
    const Timing m_timing;
    std::atomic<bool> m_running{true};

    mutable std::mutex m_serverLock;
    VXPServerEntry m_currentServer;
    int m_nextIndex{0};
    std::atomic<int> m_rounds{0};

    std::atomic<bool> m_connected{false};
    std::thread m_ioThread;
    boost::asio::io_context m_io;
    boost::asio::steady_timer m_heartbeat{m_io};

    std::mutex m_queueLock;
    std::condition_variable m_queueSignal;
    std::deque<VXPTCPMessage> m_sendQueue;
    int m_lastRequestId{0};
    // Set when the worker has ended: later messages are answered at once.
    bool m_workerEnded{false};

    // A requester waiting for its reply. Shared with the worker that delivers it, so that the worker wakes it
    // after letting go of every lock: a waiter woken while the lock it needs is still held only sleeps again.
    struct ReplyWaiter {
        std::mutex lock;
        std::condition_variable signal;
        bool arrived{false};
        VXPTCPReply reply;
    };
    std::mutex m_replyLock;
    // Replies that came before their requester began to wait.
    std::map<int, VXPTCPReply> m_replies;
    // The waiting requesters by request id: a reply wakes only its own waiter.
    std::map<int, std::shared_ptr<ReplyWaiter>> m_waiters;
    // Requests whose waiter gave up; their replies are dropped when they come.
    std::set<int> m_abandoned;

    // Wakes the worker's wait between attempts when the manager stops.
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_stopped{false};
};

// Makes `manager` the process's one manager and starts it; a manager it replaces is stopped.
void StartVXPSocketManager(std::shared_ptr<VXPSocketManager> manager);
// The process's manager leaves its place (null when there is none); the caller stops it.
std::shared_ptr<VXPSocketManager> ReleaseVXPSocketManager();
// Queues a request (the caller sets api, version and body) and waits for its reply. Callers run on any
// thread but the manager's own.
bool SendTCPRequestAndWait(const VXPTCPMessage& message, VXPTCPReply& reply);
VXPServerEntry GetCurrentVXPServer();
bool IsVXPSocketManagerConnected();

// Plain sockets when SYS\SET\VXP.ini of the program folder sets [SYS] "KWQ" and leaves "KWQOfficial"
// empty; TLS otherwise, also without the file. The Fenwa connection follows the same rule.
bool UsePlainManagerSockets();
