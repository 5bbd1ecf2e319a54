// The trade-login window's announcements from the program's own skin on the headless backend: the
// important one shown before login only with both title and content, its texts, the detail's link button
// and what the shell may open; and the side the quote-detail popup opens on.

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/CheckConnect.h"
#include "net/ServerProbes.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/win/WinUser.h"
#include "screens/AnnouncementHandlers.h"
#include "screens/CompanionModules.h"
#include "screens/DialogPrice.h"
#include "screens/OwnControls.h"
#include "screens/TradeLoginDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace login_announcement_test {

namespace {

namespace fs = std::filesystem;

// Two parent_path steps drop the module's file name and its directory, so SET is looked up beside
// the directory that holds the module.
const fs::path kSkin = fs::path(QX_QUOTE_MODULE).parent_path().parent_path() / "SET" / "QX.ui";

// A null from GetControl and a control of another type both fail the dynamic_cast and give
// "<missing>", so a renamed control shows up as a failed comparison instead of a crash. The dialog
// itself must not be null.
CString TitleOf(CDlgBase* dialog, const wchar_t* name) {
    auto* control = dynamic_cast<CControlBaseFont*>(dialog->GetControl(name));
    return control ? control->GetTitle() : CString(L"<missing>");
}

// Records what an announcement dialog showed, then closes it; runs inside the dialog's modal loop.
struct Seen {
    int shown{0};
    CString title;
    CString date;
    CString content;
    bool moreVisible{false};
};
// Global because a timer procedure gets no context argument. It has to be reset before each
// announcement whose count is checked.
Seen g_seen;

// Polls rather than acts once: while neither dialog has a window the timer stays armed and the
// next tick looks again. When one is found, the timer is killed by the id passed in, the texts are
// read while the controls still exist, and only then is the close message sent.
void CloseAnnouncement(HWND, UINT, UINT_PTR timerId, DWORD) {
    DuiSystem* system = DuiSystem::Instance();
    for (const wchar_t* name : {L"dlg_announcement_important", L"dlg_announcement_detail"}) {
        CDlgBase* dialog = system->GetDuiDialogByName(name);
        if (!dialog || !dialog->GetSafeHwnd())
            continue;
        ::KillTimer(nullptr, timerId);
        ++g_seen.shown;
        g_seen.title = TitleOf(dialog, L"text.title");
        g_seen.date = TitleOf(dialog, L"text.date");
        g_seen.content = TitleOf(dialog, L"text.content");
        CControlBase* more = dialog->GetControl(L"detail.more");
        // A missing button counts as not visible.
        g_seen.moreVisible = more && more->GetVisible();
        // As the skin's close button does.
        dialog->GetDuiHandler()->OnDuiMessage(0, L"detail.close", 2, 0, 0);
        return;
    }
}

// Runs each test against a freshly initialised DuiSystem. The VXP record is shared by the whole
// process, so it is copied before a test changes it and put back afterwards.
class LoginAnnouncementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kSkin));
        saved = VXP::GetVXPInfo();
        g_seen = Seen{};
        // Three parent_path steps from kSkin drop QX.ui, SET and the directory holding SET; the
        // skin path given to Init starts again from SYS.
        DuiSystem::SetPlatformPath(CString((kSkin.parent_path().parent_path().parent_path().string() + "/").c_str()));
        DuiSystem::Instance()->Init(L"ZLMANN", nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
        RegisterOwnControls(*DuiSystem::Instance());
    }
    void TearDown() override {
        // Dialogs and handlers go while the system still exists; Release comes after them.
        DuiSystem::Instance()->DestroyDialogsAndHandlers();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        VXP::GetVXPInfo() = saved;
    }
    // Builds the login window as start-up does; the important announcement runs while it initialises.
    void OpenLogin() {
        ::SetTimer(nullptr, 0, 20, &CloseAnnouncement);
        // The timer has to be armed by now: an announcement opens its modal loop inside Create,
        // which would not return until something closed it.
        auto* dialog = new CTradeLoginDlg(102, nullptr, 1);
        dialog->SetXmlName(DuiSystem::Instance()->GetXmlFile(L"dlg_login"));
        DuiSystem::Instance()->AddDuiDialog(dialog);
        // A failed ASSERT leaves only this helper, not the calling test, and login then keeps its
        // earlier value.
        ASSERT_TRUE(dialog->Create(102, nullptr));
        login = dialog;
    }
    VXP::_VXP saved;
    CTradeLoginDlg* login{nullptr};
};

TEST_F(LoginAnnouncementTest, TheImportantAnnouncementShowsOnlyWithTitleAndContent) {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    vxp.noticeTitle = L"系統維護";
    vxp.noticeText = L"";
    vxp.noticeStart = L"2026/12/15";
    OpenLogin();
    EXPECT_EQ(g_seen.shown, 0) << "no content: no announcement";
    // The first window is taken out so that the next OpenLogin initialises a new one, which login
    // then points to.
    DuiSystem::Instance()->RemoveDuiDialog(login);

    // The title is still set from the first pass, so the content is the only difference between
    // the two.
    vxp.noticeText = L"今晚 22:00 起暫停服務";
    OpenLogin();
    ASSERT_EQ(g_seen.shown, 1);
    EXPECT_EQ(g_seen.title, CString(L"系統維護"));
    EXPECT_EQ(g_seen.date, CString(L"刊登日期：2026/12/15"));
    EXPECT_EQ(g_seen.content, CString(L"今晚 22:00 起暫停服務"));
    EXPECT_EQ(DuiSystem::Instance()->GetDuiDialogByName(L"dlg_announcement_important"), nullptr) << "removed after";
}

TEST_F(LoginAnnouncementTest, TheReconnectStateFromTheTimerThreadReachesTheWindowThroughItsQueue) {
    VXP::GetVXPInfo().noticeTitle = L"";
    OpenLogin();
    ILoginConnectState* state = login;
    // The calls run on another thread while this one, which owns the window, keeps dispatching.
    // Merely waiting on the future would leave queued messages undelivered.
    auto pumpWhile = [](std::future<void>& work) {
        while (work.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&msg);
        }
        // One more drain, for messages posted between the last pass of the loop and the end of the
        // work.
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    };
    CControlBase* error = login->GetControl(L"Login.text.connErr");
    ASSERT_NE(error, nullptr);
    auto shown = std::async(std::launch::async, [&] { state->ShowConnectState(true, L"連線中(2)......", true); });
    pumpWhile(shown);
    EXPECT_TRUE(error->GetVisible());
    EXPECT_EQ(TitleOf(login, L"Login.text.connErr"), CString(L"連線中(2)......"));

    // The final failure is reported, then the lock holds later reports back.
    auto locked = std::async(std::launch::async, [&] {
        state->ShowConnectState(true, L"無法連上服務", false);
        state->SetConnectionErrorLock(true);
        state->ShowConnectState(false, L"", false);
    });
    pumpWhile(locked);
    // The third call asked for a hidden, empty text; the error staying up with its old text shows
    // that the lock held it back.
    EXPECT_TRUE(error->GetVisible());
    EXPECT_EQ(TitleOf(login, L"Login.text.connErr"), CString(L"無法連上服務"));

    auto* hint = dynamic_cast<CControlBaseFont*>(login->GetControl(L"Login.text.count"));
    ASSERT_NE(hint, nullptr);
    hint->SetTitle(L"驗證碼已發送");
    // Written on the worker thread and read here only after pumpWhile has seen the future ready,
    // so it needs no lock.
    CString read;
    auto asked = std::async(std::launch::async, [&] {
        read = state->CountHintText();
        state->ClearCountHint();
    });
    pumpWhile(asked);
    EXPECT_EQ(read, CString(L"驗證碼已發送"));
    EXPECT_EQ(hint->GetTitle(), CString());
    EXPECT_FALSE(hint->GetVisible());
}

// What the quote module was handed at its last SetVXPInfo.
struct Handed {
    const checkconnect::_checkConnect* record{nullptr};
    // Starts at -1, a value the test never sends, so a call that never came cannot pass for state
    // 0 or 1.
    int tradeState{-1};
    CString tradeAddress;
    int calls{0};
};
Handed g_handed;

// Keeps the address as well as the values, because the test must tell which object was handed over
// and not only what it held.
int RecordHandedRecord(VXP::_VXP&, checkconnect::_checkConnect& record) {
    // As a module may: the whole record is read.
    const checkconnect::_checkConnect seen = record;
    g_handed.record = &record;
    g_handed.tradeState = seen.tradeState;
    g_handed.tradeAddress = seen.tradeAddress;
    ++g_handed.calls;
    return 1;
}

// A probe thread writes the record while the window hands it to the quote module: the module gets a copy taken
// under the record's lock, never the record being written (ThreadSanitizer sees the race otherwise).
TEST_F(LoginAnnouncementTest, TheQuoteModuleIsHandedACopyOfTheConnectionRecordTakenUnderItsLock) {
    VXP::GetVXPInfo().noticeTitle = L"";
    OpenLogin();
    auto& quote = GetCompanionModules().quote;
    const auto savedSetVXPInfo = quote.SetVXPInfo;
    quote.SetVXPInfo = &RecordHandedRecord;
    g_handed = Handed{};
    // Copied before the writer thread starts and restored after it is joined, so neither access
    // needs the lock.
    const checkconnect::_checkConnect savedRecord = checkconnect::GetCheckConnectInfo();

    ProbeStop probe;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done.load(); ++i)
            probe.Commit([&] {
                // The two texts differ in length, so each commit changes the string's size as well
                // as its characters.
                checkconnect::GetCheckConnectInfo().serverText = i % 2 ? L"(10.**.**.1)" : L"(10.**.**.22)";
                checkconnect::GetCheckConnectInfo().aiState = i % 2;
            });
    });
    // SendMessageW returns only once the window has handled the message, so 200 rounds must give
    // exactly 200 calls. The last round has i = 199, and 199 % 2 = 1 is the trade state expected
    // below.
    for (int i = 0; i < 200; ++i)
        ::SendMessageW(login->GetSafeHwnd(), WM_TRADE_CONNECT_STATE, reinterpret_cast<WPARAM>(new CString(L"(30.40)")),
                       i % 2);
    done = true;
    writer.join();
    quote.SetVXPInfo = savedSetVXPInfo;

    EXPECT_EQ(g_handed.calls, 200);
    EXPECT_NE(g_handed.record, &checkconnect::GetCheckConnectInfo()) << "the shared record itself was handed over";
    EXPECT_EQ(g_handed.record, &checkconnect::CopyForQuoteModule()) << "the module may keep the reference";
    EXPECT_EQ(g_handed.tradeState, 1);
    EXPECT_EQ(g_handed.tradeAddress, CString(L"(30.40)"));
    checkconnect::GetCheckConnectInfo() = savedRecord;
}

TEST_F(LoginAnnouncementTest, TheDetailShowsTheContentAndItsLinkButtonOnlyWithALink) {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    // With no title the important announcement stays away while the window opens; the title is set
    // afterwards for the detail.
    vxp.noticeTitle = L"";
    OpenLogin();
    for (const wchar_t* link : {L"", L"https://example.test/a"}) {
        vxp.noticeTitle = L"公告";
        vxp.noticeText = L"內容";
        vxp.noticeLink = link;
        g_seen = Seen{};
        ::SetTimer(nullptr, 0, 20, &CloseAnnouncement);
        ::SendMessageW(login->GetSafeHwnd(), WM_TRADE_ANNOUNCEMENT_DETAIL, 0, 0);
        // The count can be checked at once, since the send returns only after the detail's modal
        // loop has ended.
        ASSERT_EQ(g_seen.shown, 1);
        EXPECT_EQ(g_seen.content, CString(L"內容"));
        EXPECT_EQ(g_seen.moreVisible, *link != 0) << platform::ToNarrow(link, CP_UTF8).GetString();
    }
}

// The scheme is matched whatever its case, and "httpx" shows that merely beginning with "http" is
// not enough.
TEST(AnnouncementLinkTest, OnlyWebAddressesGoToTheShell) {
    EXPECT_TRUE(IsWebUrl(L"https://example.test/x"));
    EXPECT_TRUE(IsWebUrl(L"HTTP://example.test"));
    for (const wchar_t* other : {L"file:///etc/passwd", L"javascript:alert(1)", L"/bin/sh", L"", L"httpx://a"})
        EXPECT_FALSE(IsWebUrl(other)) << platform::ToNarrow(other, CP_UTF8).GetString();
}

// Origins are in the anchor's coordinates, not the screen's, so they may be negative: opening to
// the left puts the 800 wide popup's right edge on the anchor's, 180 - 800 = -620. Sides are
// judged within the work area: on the second monitor the middle is (1920 + 3840) / 2 = 2880, so x
// = 2100 opens rightwards and x = 3500 leftwards.
TEST(QuoteDetailPlacementTest, ThePopupOpensOnTheSideOfItsMonitorWhereItFits) {
    const CRect anchor(100, 200, 180, 224);
    struct Case {
        CPoint screen;
        CRect work;
        CPoint origin;
    } cases[] = {
        {{300, 200}, {0, 0, 1920, 1040}, {100, 224}},              // upper left: below, from its left edge
        {{1700, 900}, {0, 0, 1920, 1040}, {180 - 800, 200 - 420}}, // lower right: above and to the left
        {{2100, 300}, {1920, 0, 3840, 1040}, {100, 224}},          // left half of the second monitor
        {{3500, 300}, {1920, 0, 3840, 1040}, {180 - 800, 224}},
    };
    for (const Case& c : cases) {
        const CPoint origin = QuoteDetailOrigin(anchor, c.screen, c.work, 800);
        EXPECT_EQ(origin.x, c.origin.x) << c.screen.x;
        EXPECT_EQ(origin.y, c.origin.y) << c.screen.y;
    }
}

} // namespace

} // namespace login_announcement_test
