#include "screens/ServerClock.h"

#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/sys/TimerQueue.h"
#include "platform/win/WinUser.h"
#include "screens/CompanionModules.h"
#include "screens/MainWindowMessages.h"
#include "screens/MainWindowServices.h"
#include "screens/QXMainDlg.h"

#include <cwctype>
#include <memory>
#include <vector>

namespace {

int TwoDigits(const CString& text, int at) {
    return (text[at] - L'0') * 10 + (text[at + 1] - L'0');
}

void ClockModuleLog(const CString& text, wchar_t level) {
    CompanionModules& modules = GetCompanionModules();
    if (modules.quote.WriteLog)
        modules.quote.WriteLog(text, level, true);
}

} // namespace

void ServerClock::SetUpClearingTime(int clearTime, int randomSeconds, const std::function<void(const CString&)>& log) {
    ClockTime clearing{clearTime / 100, clearTime % 100, 0};
    if (clearing.hour < 0 || clearing.hour > 23)
        clearing.hour = 8;
    if (clearing.minute < 0 || clearing.minute > 59)
        clearing.minute = 20;
    if (randomSeconds <= 5)
        randomSeconds = 180;
    CString line;
    line.Format(L"參數ClearTime:%d Random_CT:%d", clearTime, randomSeconds);
    if (log)
        log(line);
    m_sources.seed(static_cast<unsigned>(m_sources.now()));
    const int delay = m_sources.random() % randomSeconds;
    // A delay that carries the minute past 59 moves into the next hour, so the tick can still meet it.
    const int total = clearing.minute + delay / 60;
    clearing.minute = total % 60;
    clearing.hour = (clearing.hour + total / 60) % 24;
    clearing.second = delay % 60;
    {
        std::scoped_lock lock(m_clockLock);
        m_clearing = clearing;
    }
    line.Format(L"清盤斷線時間:%02d:%02d:%02d", clearing.hour, clearing.minute, clearing.second);
    if (log)
        log(line);
}

ClockTime ServerClock::ClearingTime() const {
    std::scoped_lock lock(m_clockLock);
    return m_clearing;
}

bool ServerClock::IsClockText(const CString& text) {
    if (text.GetLength() != 17)
        return false;
    for (int i = 0; i < 17; ++i)
        if (!std::iswdigit(text[i]))
            return false;
    return true;
}

int ServerClock::Sync(const CString& text) {
    if (!IsClockText(text))
        return -1;
    std::scoped_lock clock(m_clockLock);
    m_clock = ClockTime{TwoDigits(text, 8), TwoDigits(text, 10), TwoDigits(text, 12)};
    std::tm fields{};
    fields.tm_year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2) - 1900;
    fields.tm_mon = TwoDigits(text, 4) - 1;
    fields.tm_mday = TwoDigits(text, 6);
    fields.tm_hour = m_clock.hour;
    fields.tm_min = m_clock.minute;
    fields.tm_sec = m_clock.second;
    fields.tm_isdst = 0;
    {
        std::scoped_lock time(m_timeLock);
        m_serverTime = static_cast<std::int64_t>(std::mktime(&fields));
    }
    return (text[14] - L'0') * 100 + (text[15] - L'0') * 10 + (text[16] - L'0');
}

bool ServerClock::Tick(ClockTime& now) {
    ClockTime clearing;
    {
        std::scoped_lock clock(m_clockLock);
        if (++m_clock.second >= 60) {
            m_clock.second = 0;
            if (++m_clock.minute >= 60) {
                m_clock.minute = 0;
                if (++m_clock.hour >= 24)
                    m_clock.hour = 0;
            }
        }
        now = m_clock;
        clearing = m_clearing;
    }
    {
        std::scoped_lock time(m_timeLock);
        ++m_serverTime;
    }
    return now == clearing;
}

ClockTime ServerClock::Now() const {
    std::scoped_lock clock(m_clockLock);
    return m_clock;
}

std::int64_t ServerClock::ServerTime() const {
    std::scoped_lock time(m_timeLock);
    if (m_serverTime != 0)
        return m_serverTime;
    // The synced value is local calendar fields made into calendar seconds, which is the time itself.
    return static_cast<std::int64_t>(m_sources.now());
}

ServerClock& GetServerClock() {
    static auto* clock = new ServerClock; // never destroyed: it ticks on the timer-queue thread
    return *clock;
}

namespace {

// The texts one 1300 points at; they live on this (timer-queue) thread's side.
struct TickTexts {
    CString text;
    std::tm time{};
};

// Never destroyed: the clock ticks on the timer-queue thread, which may outlive main.
struct ClockTexts {
    std::unique_ptr<TickTexts> current{std::make_unique<TickTexts>()};
    std::unique_ptr<TickTexts> setAside;
};
ClockTexts& Ticks() {
    static auto* held = new ClockTexts;
    return *held;
}
// A timed-out send's texts. The window may have taken that send up: it copies the texts before anything runs, so
// they are done with once it has answered a later message.

// Tells the main window the time. The wait is bounded so that a UI thread waiting for this tick to end (the
// closing dialog) cannot hang on it. No tick is sent while a timed-out one's texts are set aside and the window
// has not answered since, so one send's texts at most are ever set aside.
void SendClockTick(HWND main, const ClockTime& now) {
    if (Ticks().setAside) {
        if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 1000, nullptr))
            return;
        Ticks().setAside.reset();
    }
    TickTexts& texts = *Ticks().current;
    texts.text.Format(L"%02d:%02d:%02d", now.hour, now.minute, now.second);
    texts.time = std::tm{};
    texts.time.tm_hour = now.hour;
    texts.time.tm_min = now.minute;
    texts.time.tm_sec = now.second;
    if (!SendMessageTimeoutW(main, WM_MAIN_CLOCK_TICK, reinterpret_cast<WPARAM>(&texts.text),
                             reinterpret_cast<LPARAM>(&texts.time), SMTO_NORMAL, 1000, nullptr)) {
        Ticks().setAside = std::move(Ticks().current);
        Ticks().current = std::make_unique<TickTexts>();
    }
}

} // namespace

void ClearTimeTick(void*, unsigned char) {
    ServerClock& clock = GetServerClock();
    ClockTime now;
    const bool clearing = clock.Tick(now);
    // The tick itself advances the clock first; the main window hears the new time.
    if (HWND main = AppMainHwnd(true))
        SendClockTick(main, now);
    if (clearing) {
        ClockModuleLog(L"AP自發清盤", L'M');
        if (const auto services = CurrentMainWindowServices(); auto& update = services->updateOrderProducts)
            update(false);
    }
}

std::size_t ClockTickTextsSetAside() {
    return Ticks().setAside ? 1 : 0;
}

void SetUpClearingTimeFromSettings() {
    const CString file = CString(platform::GetProgramFolder().c_str()) + L"/SYS/SET/SystemSetting.ini";
    const int clearTime = static_cast<int>(GetPrivateProfileIntW(L"PEXO", L"ClearTime", 820, file));
    const int randomSeconds = static_cast<int>(GetPrivateProfileIntW(L"PEXO", L"Random_CT", 180, file));
    GetServerClock().SetUpClearingTime(clearTime, randomSeconds, [](const CString& line) { ClockModuleLog(line, L'M'); });
}

bool SyncServerClock(const CString* text) {
    const auto services = CurrentMainWindowServices();
    HANDLE queue = services->timerQueue ? services->timerQueue() : nullptr;
    HANDLE* slot = services->clockTimerSlot ? services->clockTimerSlot() : nullptr;
    // A text the clock would refuse leaves the running clock alone.
    if (!queue || !slot || !text || !ServerClock::IsClockText(*text))
        return false;
    if (*slot) {
        DeleteTimerQueueTimer(queue, *slot, nullptr);
        *slot = nullptr;
    }
    const int ms = GetServerClock().Sync(*text);
    if (ms < 0)
        return false;
    return CreateTimerQueueTimer(slot, queue, &ClearTimeTick, nullptr, static_cast<DWORD>(1000 - ms), 1000, 0) != FALSE;
}
