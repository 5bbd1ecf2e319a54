/*
 * Checks from parallel threads which servers can be reached and publishes the outcome in the
 * shared connection-state record. RunServerProbes clears the four states, starts one CProbeThread
 * for each probe procedure, writes the remaining texts itself and then waits for the probes. Each
 * thread has its own ProbeStop, and every write to the record passes through Commit, which holds
 * the record's lock and skips the write once that thread was stopped. The AI and DRV probes need
 * an echoed token, the PEXO probe only a connection, and the trade probe publishes an address
 * without connecting.
 */
#include "net/ServerProbes.h"

#include "app/StringUtil.h"
#include "net/BaseSocket.h"
#include "net/CheckConnect.h"
#include "net/RequestRoads.h"
#include "net/TcpConnectionInfo.h"
#include "net/VXP.h"
#include "platform/sys/Thread.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>

void ProbeStop::Stop() {
    std::lock_guard guard(m_lock);
    m_stopped = true;
}

bool ProbeStop::Stopped() const {
    std::lock_guard guard(m_lock);
    return m_stopped;
}

// The test and the write share one hold of m_lock; with a gap between them, Stop could return and
// the write still follow. `write` must not call back into the same ProbeStop, because std::mutex
// cannot be locked twice by one thread.
bool ProbeStop::Commit(const std::function<void()>& write) {
    std::lock_guard guard(m_lock);
    if (m_stopped)
        return false;
    // Lock order is m_lock, then the record's lock. Code that holds the record's lock must not
    // call Stop or Commit, or two threads could block each other.
    std::lock_guard record(checkconnect::CheckConnectLock());
    write();
    return true;
}

CProbeThread::CProbeThread(std::function<unsigned(ProbeStop&)> procedure) {
    // The lambda holds its own reference to the state, which therefore lives as long as the thread
    // uses it. The procedure's return value is dropped.
    m_thread = platform::sys::StartThread([state = m_state, procedure = std::move(procedure)] {
        procedure(state->stop);
        // `done` changes under the lock that Wait holds while testing it, so the notification
        // cannot slip in between the test and the sleep.
        std::lock_guard guard(state->lock);
        state->done = true;
        state->ended.notify_all();
    });
}

CProbeThread::~CProbeThread() {
    // Stopping first lets the join wait only for the step under way, not for the rest of the
    // procedure.
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool CProbeThread::Wait(unsigned milliseconds) {
    std::unique_lock lock(m_state->lock);
    // The predicate covers early wake-ups and a thread that ended before the call, which returns
    // true at once. Running out of time does not stop the thread; the caller does that.
    return m_state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_state->done; });
}

namespace {

// A blocking socket whose connect and receive each end within the probe wait; false when it cannot be
// created.
bool MakeSocket(CBaseSocket& socket) {
    if (!socket.Create())
        return false;
    const DWORD timeoutMs = kProbeWaitMs;
    // On Linux the send time-out also limits a blocking connect, so it has to be set before
    // Connect.
    socket.SetSockOpt(SO_SNDTIMEO, &timeoutMs, sizeof timeoutMs, SOL_SOCKET);
    socket.SetSockOpt(SO_RCVTIMEO, &timeoutMs, sizeof timeoutMs, SOL_SOCKET);
    return true;
}

// Sends the token and reads one answer; true when the answer, up to its first zero byte, is the token.
bool ExchangeEcho(CBaseSocket& socket, const ProbeStop& stop) {
    const int length = static_cast<int>(std::strlen(kProbeEchoToken));
    // The second test keeps a stopped probe from starting a receive that could block for the whole
    // time-out.
    if (stop.Stopped() || socket.Send(kProbeEchoToken, length) != length || stop.Stopped())
        return false;
    // One byte more than is received, so a full 1024-byte answer still has room for its terminator
    // at index 1024.
    char answer[1025] = {};
    const int received = socket.Receive(answer, 1024);
    if (received <= 0)
        return false;
    answer[received] = '\0';
    return std::strcmp(answer, kProbeEchoToken) == 0;
}

CString Parenthesised(const CString& text) {
    return L"(" + text + L")";
}

} // namespace

CString ProbeMask(const CString& text) {
    CString out = text;
    bool dotSeen = false;
    for (int i = 0; i < out.GetLength(); ++i) {
        if (out[i] == L'.') {
            if (dotSeen)
                break;
            dotSeen = true;
            continue;
        }
        out.SetAt(i, L'*');
    }
    return out;
}

unsigned ProbeAIServers(ProbeStop& stop) {
    const std::vector<VXP::_ip_port> servers = VXP::GetVXPInfo().aiServers;
    bool answered = false;
    for (const VXP::_ip_port& server : servers) {
        if (stop.Stopped())
            return 0;
        CBaseSocket socket;
        if (!MakeSocket(socket))
            return 0;
        // One answering server is enough for state 1, but the loop still tries the others, and the
        // result is committed only after the last.
        if (socket.Connect(server.host, static_cast<UINT>(server.port)) && ExchangeEcho(socket, stop))
            answered = true;
        socket.Close();
    }
    stop.Commit([answered] {
        auto& state = checkconnect::GetCheckConnectInfo();
        state.aiAddress.Empty();
        state.aiState = answered ? 1 : 0;
    });
    return 0;
}

unsigned ProbePEXOServer(ProbeStop& stop) {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    const int index = vxp.pexoProbeIndex;
    // Also covers an empty list, for which no index passes; the record then keeps its earlier
    // address.
    if (index < 0 || index >= static_cast<int>(vxp.pexoServers.size()))
        return 0;
    const VXP::_quote_server server = vxp.pexoServers[static_cast<std::size_t>(index)];
    CBaseSocket socket;
    if (!MakeSocket(socket))
        return 0;
    const bool connected = socket.Connect(server.host, static_cast<UINT>(server.port));
    socket.Close();
    CString text;
    text.Format(L"%s:%d", server.host.GetString(), server.port);
    stop.Commit([&] {
        auto& state = checkconnect::GetCheckConnectInfo();
        state.pexoAddress = Parenthesised(ProbeMask(text));
        state.pexoState = connected ? 1 : 0;
    });
    return 0;
}

unsigned ProbeTradeServer(ProbeStop& stop) {
    // Cleared before the index is checked, so an early return leaves an empty address instead of
    // one from before.
    stop.Commit([] {
        auto& state = checkconnect::GetCheckConnectInfo();
        state.tradeAddress.Empty();
        state.tradeState = 0;
    });
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    const int index = vxp.tradeProbeIndex;
    if (index < 0 || index >= static_cast<int>(vxp.tradeServers.size()))
        return 0;
    const VXP::_trade_server& group = vxp.tradeServers[static_cast<std::size_t>(index)];
    if (group.servers.empty())
        return 0;
    CString text = group.servers.front().host;
    text.AppendFormat(L":%d", group.servers.front().port);
    stop.Commit([&] { checkconnect::GetCheckConnectInfo().tradeAddress = Parenthesised(ProbeMask(text)); });
    return 0;
}

unsigned ProbeDRVServer(ProbeStop& stop) {
    const std::vector<VXP::_ip_port> servers = VXP::GetVXPInfo().drvServers;
    if (servers.empty())
        return 0;
    CBaseSocket socket;
    if (!MakeSocket(socket))
        return 0;
    // The last entry of the list is the one probed; the reference points into the local copy.
    const VXP::_ip_port& server = servers.back();
    const bool answered = socket.Connect(server.host, static_cast<UINT>(server.port)) && ExchangeEcho(socket, stop);
    socket.Close();
    stop.Commit([answered] {
        auto& state = checkconnect::GetCheckConnectInfo();
        state.drvAddress.Empty();
        state.drvState = answered ? 1 : 0;
    });
    return 0;
}

void FormatServerText(ProbeStop& stop) {
    if (IsHttpRoad()) {
        const VXP::_VXP& vxp = VXP::GetVXPInfo();
        const int index = vxp.selectedBaseUrl;
        if (index < 0 || index >= static_cast<int>(vxp.baseUrls.size()))
            return;
        CString entry = vxp.baseUrls[static_cast<std::size_t>(index)];
        const int maker = entry.Find(L"tavrin");
        if (maker > 0) {
            entry.Truncate(maker);
            entry += L"******.**:****";
        }
        stop.Commit([&] { checkconnect::GetCheckConnectInfo().serverText = Parenthesised(entry); });
        return;
    }
    BYTE connected = 0;
    VXPServerEntry server;
    GetTcpConnectionInfo(connected, server);
    if (!connected)
        return;
    CString text;
    text.Format(L"(%s:%d)", MaskAddressForLog(server.host).GetString(), server.port);
    stop.Commit([&] { checkconnect::GetCheckConnectInfo().serverText = text; });
}

unsigned RunServerProbes(ProbeStop& stop) {
    // This must come before the threads start, or the reset could wipe out a result already
    // committed.
    stop.Commit([] {
        auto& state = checkconnect::GetCheckConnectInfo();
        state.aiState = 0;
        state.pexoState = 0;
        state.tradeState = 0;
        state.drvState = 0;
    });
    CProbeThread ai(&ProbeAIServers);
    CProbeThread pexo(&ProbePEXOServer);
    CProbeThread trade(&ProbeTradeServer);
    CProbeThread drv(&ProbeDRVServer);

    FormatServerText(stop);
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    // The record's lock is released when the lambda returns; holding it into the Commit below
    // would reverse the lock order.
    const bool fenwaUp = [] {
        std::lock_guard record(checkconnect::CheckConnectLock());
        return checkconnect::GetCheckConnectInfo().fenwaState != 0;
    }();
    if (!IsHttpRoad() && !vxp.fenwaServers.empty() && fenwaUp) {
        const VXP::_ip_port server = ConnectedFenwaServer();
        CString text;
        text.Format(L"(%s:%d)", MaskAddressForLog(server.host).GetString(), server.port);
        stop.Commit([&] { checkconnect::GetCheckConnectInfo().fenwaAddress = text; });
    }
    if (!vxp.ulmaUrls.empty()) {
        const CString first = vxp.ulmaUrls.front();
        stop.Commit([&] { checkconnect::GetCheckConnectInfo().ulmaAddress = first; });
    }

    // The waits run one after another, so a later probe also gains the time spent on earlier ones:
    // at worst 4 x 1000 ms. Once the coordinator is stopped, the remaining probes are stopped
    // without waiting. The destructors then join all four before the function returns.
    for (CProbeThread* probe : {&ai, &pexo, &trade, &drv}) {
        if (stop.Stopped() || !probe->Wait(kProbeWaitMs))
            probe->Stop();
    }
    return 0;
}
