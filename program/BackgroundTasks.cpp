/*
 * Runs the program's timed background work: reporting usage periods, restoring a lost Fenwa
 * connection, signing in for trading and refreshing the product tree files. Most entry points have
 * the multimedia timer's callback signature and share one BackgroundTaskState, which holds the
 * clock, the timer functions, timer ids and counters. A usage period lives in the stored LoginTime
 * and EndTime values, and a report that fails moves to the pending reports. Longer jobs are
 * chains, where one task starts the next as a one-shot timer or posts a message to a window.
 */
#include "program/BackgroundTasks.h"

#include "app/Log_File.h"
#include "net/AATreeList.h"
#include "net/FileDownload.h"
#include "net/JumpPoint.h"
#include "net/QueuedRequests.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "net/UsageTimeRequests.h"
#include "net/VXP.h"
#include "net/VXPHelper.h"
#include "platform/sys/File.h"
#include "platform/sys/Time.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <memory>

namespace {

constexpr UINT kUsageRetryPeriodMs = 10000;
constexpr int kMaxUsageRetries = 3;
// FenwaReconnectTask compares the login window's hint with this text, so it must stay identical to
// the hint shown there.
constexpr const wchar_t* kCountHintSent = L"驗證碼已發送，若未收到\r\n請點選[取得驗證碼]重新接收";

// The clock and timers are callables in the state, so replacing them there changes the time source
// of all the tasks that use it.
BackgroundTaskState FreshState() {
    BackgroundTaskState state;
    state.localTime = [](SYSTEMTIME& now) { GetLocalTime(&now); };
    state.tickCount = [] { return GetTickCount(); };
    state.setTimer = [](UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
        return timeSetEvent(delay, 1, callback, user, flags);
    };
    state.killTimer = [](UINT id) { return timeKillEvent(id); };
    return state;
}

SYSTEMTIME Now() {
    SYSTEMTIME now{};
    GetBackgroundTaskState().localTime(now);
    return now;
}

// Runs the callback once on the timer's thread, after about a millisecond by default. User must
// stay valid until then; tasks given a heap pointer take ownership of it.
UINT StartOneShot(LPTIMECALLBACK callback, DWORD_PTR user, UINT delay = 1) {
    return GetBackgroundTaskState().setTimer(delay, callback, user, TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
}

// One usage report on the road the "http" switch chooses.
bool Report(const CString& sdt, const CString& edt, const CString& storedBody) {
    // Both roads answer 1 for success; any other result counts as a failure.
    return (IsHttpRoad() ? PostUseTimeLog(sdt, edt, storedBody) : TCPPostUseTime(sdt, edt, storedBody)) == 1;
}

// Reports a period and makes sure that, when the report fails for any reason (no connection, a failed
// exchange, a refusal), its body waits among the pending reports: the period is then never lost, and the
// caller may close it.
bool ReportPeriod(const CString& sdt, const CString& edt) {
    // Built before sending, so that what is kept after a failure is the very body that was tried.
    const CString body = IsHttpRoad() ? BuildUseTimeLogBody(sdt, edt) : BuildUsageTimeBody(sdt, edt);
    if (Report(sdt, edt, body))
        return true;
    KeepPendingUseTimeReport(body);
    return false;
}

// Sends every pending report; true when none is left.
bool ReportPending() {
    bool allSent = true;
    // Report stands on the left of && so that it still runs after an earlier failure; the other
    // order would skip the remaining reports.
    for (const CString& body : ReadPendingUseTimeReports())
        allSent = Report(CString(), CString(), body) && allSent;
    return allSent;
}

// Starts the retry timer, replacing one that still runs (its id would otherwise be lost to the shutdown).
void StartUsageRetry() {
    BackgroundTaskState& state = GetBackgroundTaskState();
    if (state.retryTimer != 0)
        state.killTimer(state.retryTimer);
    state.retryTimer = state.setTimer(kUsageRetryPeriodMs, &UsageTimeRetry, 0, TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
}

void PostText(HWND window, UINT message, const CString& text) {
    if (!window)
        return;
    // The message gets its own copy of the text, so the caller's string may go out of scope before
    // the window reads it.
    platform::win::PostPayloadInWParam(window, message, std::make_unique<CString>(text));
}

// Without a product tree host the line still reaches the general log.
void ModuleLog(const CString& text, wchar_t level) {
    if (IProductTreeHost* host = GetBackgroundTaskState().productTreeHost)
        host->WriteModuleLog(text, level);
    else
        WriteLog(text, level);
}

CString TimeText(const SYSTEMTIME& t) {
    CString text;
    text.Format(L"[%04d/%02d/%02d] %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

} // namespace

BackgroundTaskState& GetBackgroundTaskState() {
    // Never destroyed: the timer tasks read it, the shutdown task last, and may outlive main.
    static auto* state = new BackgroundTaskState(FreshState());
    return *state;
}

// Assigns into the existing object, so references already taken from GetBackgroundTaskState stay
// valid. It stops no timers; the ids held in the state are simply overwritten.
void ResetBackgroundTaskState() {
    GetBackgroundTaskState() = FreshState();
}

CString UsageTimeText(const SYSTEMTIME& t) {
    CString text;
    text.Format(L"%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

void StartUsageTimeTask(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    StartUsageTime();
}

// Settles what the previous run left behind, then opens a new period. Both steps depend on this
// order, since the new LoginTime overwrites the old one.
void StartUsageTime() {
    const CString endTime = ReadUseTime(L"EndTime");
    const CString loginTime = ReadUseTime(L"LoginTime");
    const bool pending = !ReadPendingUseTimeReports().empty();
    // EndTime is stamped on the hour and on a crash; a LoginTime without it has no known end and
    // is not reported.
    const bool periodOpen = !endTime.IsEmpty() && !loginTime.IsEmpty();
    if (pending || periodOpen) {
        // The reports still waiting go first, each as it was stored; the period of the earlier run goes
        // as a report of its own, so that a pending report cannot take its place.
        bool delivered = ReportPending();
        // ReportPeriod comes first in the expression so that the period is sent, or stored, even
        // when a pending report has just failed.
        if (periodOpen)
            delivered = ReportPeriod(loginTime, endTime) && delivered;
        // Clearing is right after a failure too, because ReportPeriod has already kept the body;
        // leaving the values would report the period twice.
        WriteUseTime(L"", L"LoginTime");
        WriteUseTime(L"", L"EndTime");
        if (!delivered)
            StartUsageRetry();
    }
    const SYSTEMTIME now = Now();
    // No period is opened from 13:31 to 14:59: a start at 13:30 still opens one, one at 13:31 does
    // not, and one at 15:00 does again.
    if (now.wHour == 14 || (now.wHour == 13 && now.wMinute > 30))
        return;
    WriteUseTime(UsageTimeText(now), L"LoginTime");
}

// Acts only during minute 0, so it has to be called often enough to hit that minute. The hourly
// EndTime limits what a sudden end can lose: with a login at 09:10 and a stop at 11:40, the next
// start reports 09:10 to 11:00.
void UsageTimeTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    const CString loginTime = ReadUseTime(L"LoginTime");
    const SYSTEMTIME now = Now();
    if (now.wMinute != 0)
        return;
    const CString nowText = UsageTimeText(now);
    WriteUseTime(nowText, L"EndTime");
    // The 15:00 tick closes the running period and opens the next at the same moment, leaving no
    // gap between them.
    if (now.wHour != 15 || loginTime.IsEmpty())
        return;
    // A failed report waits among the pending ones, so the new period starts at 15:00 either way and the
    // closed one is not counted again at shutdown.
    const bool delivered = ReportPeriod(loginTime, nowText);
    WriteUseTime(nowText, L"LoginTime");
    if (!delivered) {
        // UsageTimeRetry only counts up, so the reset gives this failure its full number of
        // attempts.
        GetBackgroundTaskState().retryCount = 0;
        StartUsageRetry();
    }
}

void UsageTimeRetry(UINT timerId, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    BackgroundTaskState& state = GetBackgroundTaskState();
    auto stop = [&state, timerId] {
        state.killTimer(timerId);
        // StartUsageRetry may have put a newer timer in place by now; its id must not be erased by
        // an old timer that is stopping.
        if (state.retryTimer == timerId)
            state.retryTimer = 0;
    };
    // From a count of 0, ticks one to three send, about 10, 20 and 30 seconds after the start, and
    // the fourth only stops the timer. Reports still unsent stay pending for the next
    // StartUsageTime.
    if (++state.retryCount > kMaxUsageRetries) {
        stop();
        return;
    }
    if (ReadPendingUseTimeReports().empty()) {
        stop();
        return;
    }
    if (ReportPending())
        stop();
}

// Closes the current period with the present time; without a LoginTime no period is open and
// nothing is sent.
void PostUsageTime() {
    const CString loginTime = ReadUseTime(L"LoginTime");
    if (loginTime.IsEmpty())
        return;
    // Delivered, or kept among the pending reports for the next start: the period is closed either way.
    ReportPeriod(loginTime, UsageTimeText(Now()));
    WriteUseTime(L"", L"LoginTime");
    WriteUseTime(L"", L"EndTime");
}

// Uses the time at which the task runs, whereas SaveUsageTimeOfCrash is handed the time to record.
void SaveUsageTimeOnCrash(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    SaveUsageTimeAt(Now());
}

void SaveUsageTimeOfCrash(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // Takes ownership of the SYSTEMTIME, which must come from new; a null pointer makes the task
    // do nothing.
    std::unique_ptr<SYSTEMTIME> crashTime(reinterpret_cast<SYSTEMTIME*>(user));
    if (crashTime)
        SaveUsageTimeAt(*crashTime);
}

// Tries to deliver the open period over the TCP road, whichever road the switch selects. If the
// report is neither delivered nor pending, LoginTime stays and EndTime is written, so the next
// StartUsageTime finds a complete period to report.
void SaveUsageTimeAt(const SYSTEMTIME& t) {
    CString now;
    now.Format(L"%04d-%02d-%02d-%02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    const CString loginTime = ReadUseTime(L"LoginTime");
    if (!loginTime.IsEmpty()) {
        const CString body = BuildUsageTimeBody(loginTime, now);
        // Delivered, or refused and kept among the pending ones: either way the period is closed here
        // rather than reported a second time from "LoginTime" and "EndTime" at the next start.
        if (TCPPostUseTime(loginTime, now, body) == 1 || IsPendingUseTimeReport(body)) {
            WriteUseTime(L"", L"LoginTime");
            WriteUseTime(L"", L"EndTime");
            return;
        }
    }
    WriteUseTime(now, L"EndTime");
}

void FenwaWatchdogTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    BackgroundTaskState& state = GetBackgroundTaskState();
    if (GetRequestRoads().fenwaHeartbeat() || state.reconnectUnderWay)
        return;
    // Set before the timer starts, so a further watchdog tick cannot begin a second chain
    // alongside this one.
    state.reconnectUnderWay = 1;
    // The delay varies from 123 to 245 ms: a tick count of 1000 leaves 16, giving 139 ms.
    state.reconnectTimer = StartOneShot(&FenwaReconnectTask, 0, state.tickCount() % 123 + 123);
}

// Makes one connection attempt and, on failure, schedules itself again. As many attempts as there
// are servers form a round. Within a round the wait is one second; between rounds it depends on
// whether a login window is present.
void FenwaReconnectTask(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    BackgroundTaskState& state = GetBackgroundTaskState();
    RequestRoads& roads = GetRequestRoads();
    ILoginConnectState* window = state.loginWindow;

    if (roads.connectFenwa()) {
        CString code;
        CString error;
        if (roads.fenwaExchangeKey(code, error)) {
            state.reconnectUnderWay = 0;
            state.cycleCount = 0;
            if (window) {
                window->SetConnectionErrorLock(false);
                window->ShowConnectState(false, CString(), false);
            }
            return;
        }
        // The connection stood but the key exchange failed, so the client is dropped and the next
        // attempt starts from a new connection.
        roads.dropFenwaClient();
    }

    ++state.attemptCount;
    if (window) {
        CString text;
        text.Format(L"連線中(%d)......", state.attemptCount);
        window->ShowConnectState(true, text, true);
    }
    const int servers = static_cast<int>(VXP::GetVXPInfo().fenwaServers.size());
    // Without servers a round has no length, so no further attempt is scheduled.
    if (servers <= 0)
        return;
    UINT delay = 1000;
    // With three servers, attempts one and two wait 1000 ms each and the third ends the round.
    if (state.attemptCount >= servers) {
        state.attemptCount = 0;
        ++state.cycleCount;
        if (window) {
            // With a login window the waits after rounds one and two are 5 seconds, and the third
            // round gives up. The chain ends there with reconnectUnderWay still set, so the
            // watchdog does not restart it.
            if (state.cycleCount >= 3) {
                state.cycleCount = 0;
                // Only the notice about the sent verification code is cleared; any other hint
                // stays on screen.
                if (window->CountHintText() == kCountHintSent)
                    window->ClearCountHint();
                const SYSTEMTIME now = Now();
                CString text;
                text.Format(L"[%02d:%02d:%02d]無法連上服務，請稍後再試。", now.wHour, now.wMinute, now.wSecond);
                window->ShowConnectState(true, text, false);
                window->SetConnectionErrorLock(true);
                return;
            }
            delay = 5000;
        } else {
            // With no login window the attempts go on without end, waiting 3 seconds longer after
            // each round: 3000 ms, 6000 ms, up to 180000 ms from round 60. The LL constant makes
            // the product 64-bit, so a large count cannot overflow before the cap applies.
            delay = static_cast<UINT>(std::min(3000LL * state.cycleCount, 180000LL));
        }
    }
    state.reconnectTimer = StartOneShot(&FenwaReconnectTask, 0, delay);
}

void RefreshJumpPointsTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    HWND window = reinterpret_cast<HWND>(user);
    CString error;
    if (IsHttpRoad()) {
        // The markets are asked one after another, and the first error ends the loop and becomes
        // the text reported. An empty error means success.
        for (const wchar_t* market : {L"S", L"F", L"O"}) {
            error = GetJumpPoint(market);
            if (!error.IsEmpty())
                break;
        }
    } else {
        error = TCPGetJumpPoint(L"S");
    }
    // The login runs only once the jump points are in, and inherits the same window as its target.
    if (error.IsEmpty())
        StartOneShot(&HttpLoginTask, user);
    else
        PostText(window, WM_JUMPPOINT_FAILED, error);
}

// Reports its outcome only by message: the error text travels with the failure, while success
// carries no data. With a null window neither is posted.
void HttpLoginTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    HWND window = reinterpret_cast<HWND>(user);
    const CString account = VXP::GetVXPInfo().account;
    CString error;
    const bool signedIn =
        IsHttpRoad() ? HttpLogin(account, account, error) : VXPHelper::TCPTPLogin(account, CString(), error);
    if (!signedIn)
        PostText(window, WM_TRADE_LOGIN_FAILED, error);
    else if (window)
        PostMessageW(window, WM_TRADE_LOGIN_DONE, 0, 0);
}

void LoginChannelRequestTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // The task owns the request and frees it on every path, so the caller must allocate it with
    // new and not touch it afterwards.
    std::unique_ptr<LoginChannelRequest> request(reinterpret_cast<LoginChannelRequest*>(user));
    if (!request)
        return;
    CString error;
    // Only success is announced; after a failure the window receives nothing from this task.
    if (TCPGetMemberInfo(request->memberId, error) && request->window)
        PostMessageW(request->window, WM_MEMBER_INFO_ARRIVED, 0, 0);
}

// Takes ownership of the callback, which may be null. On the TCP road it passes to the host
// together with the request, and without a host it is destroyed uncalled; on the HTTP road it is
// called here, after the downloads.
void UpdateOrderProducts(ProductReloadCallback* callback) {
    std::unique_ptr<ProductReloadCallback> holder(callback);
    // Emptied first so that entries of an earlier refresh are not downloaded again.
    VXP::GetAATreeList().list.clear();
    IProductTreeHost* host = GetBackgroundTaskState().productTreeHost;
    if (!IsHttpRoad()) {
        if (host)
            host->PostTcpTreeRequest(std::move(holder));
        return;
    }
    CString code;
    const bool ok = GetTree(code) == 1 && DownloadTreeFiles();
    if (host) {
        // The host is notified even when the download failed, and the line logged next tells
        // whether that notification was posted, not whether the files arrived.
        const bool posted = host->NotifyTreesRefreshed();
        CString line;
        line.Format(L"更新多筆下單商品%s", posted ? L"成功" : L"失敗");
        host->WriteModuleLog(line, L'M');
    }
    // Checks both the pointer and the function it holds, since calling an empty one would throw.
    if (holder && *holder)
        (*holder)(ok);
}

bool DownloadTreeFiles() {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    const VXP::AATreeList& trees = VXP::GetAATreeList();
    // Without a CDN nothing can be downloaded; that is a failure only when something was to be.
    if (vxp.cdnUrls.empty())
        return trees.list.empty();
    const CString folder = GetRequestIdentity().programFolder + L"/DAT/TREE";
    bool ok = true;
    // One failed file does not stop the others, and each version is noted as soon as its file
    // arrives, so a partly failed run still records what it got.
    for (const auto& entry : trees.list) {
        const CString url = vxp.cdnUrls.front() + trees.path + entry.fileName;
        const CString localName = TreeLocalName(entry.fileName);
        CString error;
        CString message;
        // A name that would leave the tree folder is not written anywhere.
        if (IsSafeRelativePath(localName) && DownloadTreeOrPatchFile(url, folder, localName, error)) {
            WriteUpdateNote(L"AATreeVerInfo", entry.fileName, entry.ver);
            message.Format(L"下載%s成功", localName.GetString());
        } else {
            // A rejected name leaves error empty, so the log line is built from the local name
            // instead.
            ModuleLog(error.IsEmpty() ? L"DownloadFile => " + localName : error, L'E');
            ok = false;
            message.Format(L"下載%s失敗", localName.GetString());
        }
        ModuleLog(message, L'M');
    }
    // The overall timestamp moves on only when every listed file arrived; after a partial failure
    // the old one remains.
    if (!trees.list.empty() && ok) {
        WriteAATreeTimestamp(trees.ver);
        ClearTreeFiles();
    }
    ModuleLog(L"下載tree檔完成", L'M');
    return ok;
}

// After a good reload it checks that the files are really on disk; after a failed one it
// overwrites the stored tree timestamp and advises the user to sign in again. Without a host the
// messages are skipped but the timestamp is still written.
void ReloadProductTree(bool ok) {
    IProductTreeHost* host = GetBackgroundTaskState().productTreeHost;
    const CString time = TimeText(Now());
    CString text;
    if (ok) {
        std::vector<std::pair<CString, CString>> entries;
        ReadAATreeVerInfo(entries);
        const CString folder = GetRequestIdentity().programFolder + L"/DAT/TREE/";
        for (const auto& [name, version] : entries) {
            // Only .tree entries with a recorded version are expected to exist on disk.
            if (name.Find(L".tree") < 0 || version.IsEmpty())
                continue;
            CFileStatus status;
            // GetStatus succeeds when the file exists. The first one missing shows a single
            // message and ends the check.
            if (CFile::GetStatus(folder + TreeLocalName(name), status))
                continue;
            text.Format(L"%s\n\n商品資料尚不齊全!\n建議至「個人設定」點選\n重載商品資訊」。謝謝 !", time.GetString());
            if (host)
                host->ShowMessage(text, L"訊息通知", 0);
            return;
        }
        return;
    }
    WriteAATreeTimestamp(L"00000000000000");
    text.Format(L"%s\n\n商品重載失敗\n建議您退出重登， 謝謝 !!", time.GetString());
    if (host) {
        host->ClearProductReloadFlag();
        host->ShowMessage(text, L"訊息通知", 0);
    }
}
