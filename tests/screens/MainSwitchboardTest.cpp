// The main window's switchboard on the headless backend: each message number with its payload, its effect
// and who frees it, as rows of one table; then the chain of hooks, the masks and the trade host state.

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiSystem.h"
#include "net/CheckConnect.h"
#include "screens/CompanionModules.h"
#include "screens/DuiHandlerBillborad.h"
#include "screens/DuiHandlerPatch.h"
#include "screens/MainWindowMessages.h"
#include "screens/MainWindowServices.h"
#include "screens/NewsButton.h"
#include "screens/QXMainDlg.h"
#include "screens/QXMainHandler.h"
#include "screens/ServerClock.h"
#include "platform/sys/MMTimer.h"
#include "tests/HeapInUse.h"
#include "tests/platform/TempFolder.h"

#include "platform/base/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace main_switchboard_test {

namespace {

std::string N(const wchar_t* text) {
    return platform::ToNarrow(text, CP_UTF8).GetString();
}

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
int g_quoteAnswer = 0;
int g_tradeAnswer = 0;

// Only the numbers of the program and its modules are recorded; window messages pass here too.
int QuoteProc(unsigned int msg, WPARAM, LPARAM) {
    if (msg >= 1100)
        Calls().push_back("quote " + std::to_string(msg));
    return g_quoteAnswer;
}
int TradeProc(unsigned int msg, WPARAM, LPARAM) {
    if (msg >= 1100)
        Calls().push_back("trade " + std::to_string(msg));
    return g_tradeAnswer;
}

// Records the broadcasts every registered handler hears.
class RecordingHandler : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT, CString name, UINT, WPARAM wParam, LPARAM lParam) override {
        names.push_back(name);
        lastW = wParam;
        lastL = lParam;
        return 0;
    }
    std::vector<CString> names;
    WPARAM lastW{0};
    LPARAM lastL{0};
};

struct CountedPayload : ICallbackPayload {
    explicit CountedPayload(int& counter) : count(counter) {}
    ~CountedPayload() override { ++count; }
    int& count;
};

// Heap bytes in use; a large payload that is freed brings it back down.
using qxtest::HeapInUse;

constexpr std::size_t kBig = 1 << 20;
CString* BigText() {
    return new CString(L'x', static_cast<int>(kBig / sizeof(wchar_t)));
}
std::string* BigNarrow() {
    return new std::string(kBig, 'x');
}

constexpr const wchar_t* kMainXml = LR"(<?xml version="1.0" encoding="utf-8"?>
<dlg name="dlg_main" width="800" height="500">
	<body>
		<div name="layout_full" pos="3,75,-3,-33" />
		<text name="status.text" pos="0,-30,-0,-0" title="" />
		<rect name="status.bk" pos="0,-30,-0,-0" show="0" />
	</body>
</dlg>)";

class MainSwitchboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Calls().clear();
        g_quoteAnswer = g_tradeAnswer = 0;
        modules.quote.DefWindowProc = &QuoteProc;
        modules.trade.DefWindowProc = &TradeProc;
        modules.tradeModule = reinterpret_cast<HMODULE>(&modules); // bound, never freed
        dialog = new CQXMainDlg;
        dialog->SetXmlText(kMainXml);
        DuiSystem* system = DuiSystem::Instance();
        system->AddDuiDialog(dialog);
        dialog->mainHandler = new CQXMainHandler(L"", dialog);
        system->RegisterHandler(dialog, dialog->mainHandler, L"", FALSE);
        recorder = new RecordingHandler;
        system->AddDuiHandler(recorder);
        dialog->nextMode = 0; // no module finish when it goes
        ASSERT_TRUE(dialog->Create(102, nullptr));
        window = dialog->GetSafeHwnd();
    }
    void TearDown() override {
        DuiSystem::Instance()->DestroyDialogsAndHandlers();
        modules = CompanionModules{};
        SetMainWindowServices(MainWindowServices{});
        DuiSystem::Release();
    }
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageW(window, msg, wParam, lParam); }

    CompanionModules& modules = GetCompanionModules();
    CQXMainDlg* dialog{nullptr};
    RecordingHandler* recorder{nullptr};
    HWND window{nullptr};
};

TEST_F(MainSwitchboardTest, EachMessageHasItsEffectAndFreesWhatItWasGiven) {
    struct Row {
        UINT msg;
        std::function<WPARAM()> wParam;
        std::function<LPARAM()> lParam;
        const wchar_t* broadcast; // null: none
        bool freed;               // a payload handed over is gone afterwards
        bool chain{false};        // an own message: the modules hear it first
    };
    auto none = [] { return 0; };
    auto text = [] { return reinterpret_cast<WPARAM>(BigText()); };
    auto textL = [] { return reinterpret_cast<LPARAM>(BigText()); };
    auto narrowL = [] { return reinterpret_cast<LPARAM>(BigNarrow()); };
    auto rows = [] { return reinterpret_cast<WPARAM>(new std::vector<std::string>(1, std::string(kBig, 'r'))); };
    auto row = [] { return reinterpret_cast<WPARAM>(new AccountRow{std::string(kBig, 'a'), "", "", "", "", ""}); };
    const Row table[] = {
        {1187, text, [] { return 6; }, L"AddPatchNode", true}, // no board open: the main window frees the note
        {1194, none, none, L"EndPatchNode", false},
        {1311, text, narrowL, L"tp.html.callback.response", true},
        {1323, text, narrowL, L"tp.email.callback.response", true},
        {1312, rows, narrowL, L"tp.query.callback.response", true},
        {1313, text, narrowL, L"tp.query.callback.response.msg", true},
        {1314, text, narrowL, L"tp.subscript.callback.refresh", true},
        {1328, none, none, L"tp.login.addacc.refresh", false},
        {1371, rows, none, L"tp.other.callback.ok", true},
        {1371, none, none, L"tp.callback.failed", false},
        {1377, none, none, L"tp.callback.failed", false},
        {1378, text, textL, L"tp.maindlg.W1801.callback.response", true},
        {1552, none, none, L"tp.addlogin.ca.check", false},
        {1553, none, none, L"ce.addlogin.ca.check", false},
        {1554, none, none, L"called.stock.account", false},
        {1281, row, none, nullptr, true},
        // These keep a masked copy of their text, so the heap cannot show the payload going; small texts.
        {1294, [] { return 1; }, [] { return reinterpret_cast<LPARAM>(new std::string("10.1.2.3")); }, nullptr, false},
        {1295, [] { return 0; }, [] { return reinterpret_cast<LPARAM>(new std::string("10.1.2.4")); }, nullptr, false},
        {1373, none, [] { return reinterpret_cast<LPARAM>(new PanelPageRequest{CString(L'p', 300000), L""}); }, nullptr, true},
        {1330, text, none, nullptr, true, true},
        {1525, [] { return reinterpret_cast<WPARAM>(new CString(L"10.2.3.4:80")); }, [] { return 1; }, L"TradeQuery.Update", false},
        // The portfolio replies the tasks post: offered to the modules, then freed here.
        {1354, [] { return reinterpret_cast<WPARAM>(BigNarrow()); }, none, nullptr, true, true},
        {1355, [] { return reinterpret_cast<WPARAM>(BigNarrow()); }, none, nullptr, true, true},
        {1292, text, none, nullptr, false}, // handed to the task, which frees it (no timer runs it here)
    };
    for (const Row& r : table) {
        recorder->names.clear();
        const std::size_t before = HeapInUse();
        const WPARAM w = r.wParam();
        const LPARAM l = r.lParam();
        const bool carries = HeapInUse() > before + kBig / 2;
        if (r.msg == 1292)
            SetMainWindowServices(MainWindowServices{}); // the one-shot task is started; its payload is its own
        EXPECT_EQ(Send(r.msg, w, l), 1) << r.msg;
        if (r.broadcast) {
            ASSERT_FALSE(recorder->names.empty()) << r.msg;
            EXPECT_EQ(recorder->names.back(), CString(r.broadcast)) << r.msg;
        } else {
            EXPECT_TRUE(recorder->names.empty() || r.msg == 1525) << r.msg;
        }
        if (r.freed) {
            ASSERT_TRUE(carries) << r.msg;
            EXPECT_LT(HeapInUse(), before + kBig / 2) << r.msg << " leaves its payload";
        }
        const std::vector<std::string> chain{"quote " + std::to_string(r.msg), "trade " + std::to_string(r.msg)};
        EXPECT_EQ(Calls(), r.chain ? chain : std::vector<std::string>{}) << r.msg;
        Calls().clear();
    }
}

// The member centre runs its own loop inside the main window's message: the main window that ends while it is open
// (the leave question answered) ends it too, rather than waiting for the user to close it before the program ends.
TEST_F(MainSwitchboardTest, TheMainWindowThatEndsEndsTheMemberCentreOpenInsideIt) {
    class Centre : public CDlgBase {
    public:
        explicit Centre(HWND main) : CDlgBase(DuiSystem::GetDlgTemplateId(), nullptr, 1), m_main(main) {}
        BOOL OnInitDialog() override {
            const BOOL result = CDlgBase::OnInitDialog();
            ::PostMessageW(m_main, WM_DUI_MODAL_RESULT, 7, 0);
            // Reached only where the main window's end left the centre open: the test does not wait for a user.
            PostMessage(WM_DUI_MODAL_RESULT, 99, 0);
            return result;
        }

    private:
        HWND m_main;
    };
    int centreResult = -1;
    MainWindowServices services;
    services.runMemberCenter = [&] {
        auto* centre = new Centre(window);
        centre->SetXmlText(LR"(<dlg name="win_memberCenter" width="200" height="100"><body/></dlg>)");
        DuiSystem::Instance()->AddDuiDialog(centre);
        centreResult = static_cast<int>(centre->DoModal());
        DuiSystem::Instance()->RemoveDuiDialog(centre);
        return false;
    };
    SetMainWindowServices(services);
    Send(WM_MAIN_MEMBER_CENTER);
    EXPECT_EQ(centreResult, IDCANCEL);
}

TEST_F(MainSwitchboardTest, ServerStatesKeepTheirMaskedAddresses) {
    Send(WM_MAIN_FIRST_SERVER, 1, reinterpret_cast<LPARAM>(new std::string("10.20.30.40")));
    Send(WM_MAIN_SECOND_SERVER, 0, reinterpret_cast<LPARAM>(new std::string("a")));
    const auto& info = checkconnect::GetCheckConnectInfo();
    EXPECT_EQ(info.firstServerState, 1);
    EXPECT_EQ(info.firstServerAddress, CString(L"(**.**.30.40)"));
    EXPECT_EQ(info.secondServerState, 0);
    EXPECT_EQ(info.secondServerAddress, CString(L"(*)"));
    EXPECT_EQ(Send(WM_MAIN_FIRST_SERVER, 1, 0), 1) << "no text: nothing to do";
}

// Every board that hears the broadcast reads the note, and none frees it: the main window does, once, after all
// of them (two freeing boards were a double free).
TEST_F(MainSwitchboardTest, APatchNoteIsReadByEveryBoardAndFreedOnce) {
    DuiSystem* system = DuiSystem::Instance();
    auto* board = new CDuiHandlerBillborad;
    auto* patch = new CDuiHandlerPatch;
    system->AddDuiHandler(board);
    system->AddDuiHandler(patch);
    EXPECT_EQ(Send(WM_MAIN_PATCH_NODE, reinterpret_cast<WPARAM>(new CString(L"報價主機已連線"))), 1);
    EXPECT_EQ(Send(WM_MAIN_PATCH_NODE, 0), 1) << "no note: nothing to show or free";
    ASSERT_EQ(board->Notes().size(), 1u);
    ASSERT_EQ(patch->Notes().size(), 1u);
    EXPECT_NE(board->Notes().back().Find(L"報價主機已連線"), -1);
    EXPECT_NE(patch->Notes().back().Find(L"報價主機已連線"), -1);
    EXPECT_EQ(recorder->names.back(), CString(L"AddPatchNode")) << "the broadcast still reaches every handler";
}

// The clock's ticks as the quote module hears them; the first one holds the window until it is let go.
struct ClockTicksHeard {
    std::shared_future<void> letGo;
    std::vector<std::string> texts;
    bool timedOut{false};
};
ClockTicksHeard g_clockTicks;

int ClockProc(unsigned int msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_MAIN_CLOCK_TICK)
        return 0;
    if (g_clockTicks.texts.empty() && g_clockTicks.letGo.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        g_clockTicks.timedOut = true;
    // Read after the clock's send timed out: the texts must still be there.
    const auto* time = reinterpret_cast<const std::tm*>(lParam);
    g_clockTicks.texts.push_back(N(reinterpret_cast<const CString*>(wParam)->GetString()) + "/" +
                                 std::to_string(time->tm_sec));
    return 1;
}

// The window is held in a tick for longer than the clock waits: the clock's next ticks set nothing more aside
// (each used to keep its texts until the process ended), the held tick's texts stay readable, and once the
// window answers again the ticks reach it.
TEST_F(MainSwitchboardTest, AHeldClockTickKeepsOneTicksTextsAsideAtMost) {
    MainWindowServices services;
    services.appMainHwnd = [this](bool) { return window; };
    SetMainWindowServices(std::move(services));
    modules.quote.DefWindowProc = &ClockProc;
    std::promise<void> ticked;
    g_clockTicks = ClockTicksHeard{};
    g_clockTicks.letGo = ticked.get_future().share();
    auto pumpUntil = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) {
            MSG m;
            while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };

    std::thread held([&] {
        for (int i = 0; i < 3; ++i)
            ClearTimeTick(nullptr, 1);
        ticked.set_value();
    });
    const bool heard = pumpUntil([] { return !g_clockTicks.texts.empty(); });
    held.join();
    ASSERT_TRUE(heard);
    EXPECT_FALSE(g_clockTicks.timedOut);
    EXPECT_EQ(ClockTickTextsSetAside(), 1u) << "one tick's texts at most";

    std::atomic<bool> done{false};
    std::thread answered([&] {
        ClearTimeTick(nullptr, 1);
        done = true;
    });
    const bool ended = pumpUntil([&] { return done.load(); });
    answered.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ClockTickTextsSetAside(), 0u) << "the window answered: the held tick's texts are gone";
    ASSERT_EQ(g_clockTicks.texts.size(), 2u);
    const ClockTime now = GetServerClock().Now();
    CString expected;
    expected.Format(L"%02d:%02d:%02d", now.hour, now.minute, now.second);
    EXPECT_EQ(g_clockTicks.texts.back(), N(expected.GetString()) + "/" + std::to_string(now.second));
}

TEST_F(MainSwitchboardTest, ACallbackObjectIsDeletedOnceAfterItsBroadcast) {
    int deleted = 0;
    EXPECT_EQ(Send(1377, reinterpret_cast<WPARAM>(new CountedPayload(deleted))), 1);
    EXPECT_EQ(recorder->names.back(), CString(L"tp.callback.ok"));
    EXPECT_EQ(deleted, 1);
}

// The news button's handler stays registered after its main window has gone (handlers all go later): a press of
// that name broadcast meanwhile is not taken, and nothing of the window is touched.
TEST_F(MainSwitchboardTest, TheNewsButtonOfAMainWindowThatWentTakesNoPress) {
    auto* news = new CNewsButton(dialog);
    DuiSystem* system = DuiSystem::Instance();
    system->AddDuiHandler(news);
    EXPECT_EQ(news->OnDuiMessage(0, L"systembar_news", CControlBase::MSG_BUTTON_UP, 0, 0), 1) << "its window is there";
    system->RemoveDuiDialog(dialog);
    dialog = nullptr;
    EXPECT_EQ(news->OnDuiMessage(0, L"systembar_news", CControlBase::MSG_BUTTON_UP, 0, 0), 0);
}

TEST_F(MainSwitchboardTest, AnOrderRecordPassedDownTheChainIsFreedAfterIt) {
    auto* record = new OrderRecord;
    record->texts[1] = std::string(kBig, 'o');
    const std::size_t held = HeapInUse();
    Send(WM_MAIN_ORDER_RECORD, reinterpret_cast<WPARAM>(record));
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), "quote 1233") << "the modules hear the record first";
    EXPECT_LT(HeapInUse() + kBig / 2, held) << "1233 leaves its record";
}

TEST_F(MainSwitchboardTest, AnUnknownNumberWalksTheChainUntilAHookAnswers) {
    EXPECT_EQ(Send(1999), 0) << "the base window procedure answers last";
    // The application dialog's own procedure at the end asks the trade module once more.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"quote 1999", "trade 1999", "trade 1999"}));
    Calls().clear();
    g_tradeAnswer = 1;
    EXPECT_EQ(Send(1999), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"quote 1999", "trade 1999"}));
    Calls().clear();
    g_quoteAnswer = 1;
    EXPECT_EQ(Send(1999), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"quote 1999"}));
    Calls().clear();
    // 1161 and 1248 reach both modules whatever they answer; 1376 works and then passes on.
    EXPECT_EQ(Send(1161), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"quote 1161", "trade 1161"}));
    Calls().clear();
    g_quoteAnswer = 0;
    g_tradeAnswer = 0;
    EXPECT_EQ(Send(1376), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"quote 1376", "trade 1376", "trade 1376"}));
}

TEST_F(MainSwitchboardTest, OwnMessagesAreReachedOnlyThroughTheChain) {
    EXPECT_EQ(Send(WM_MAIN_ORDER_LOCK), 1);
    EXPECT_EQ(Send(WM_MAIN_ORDER_LOCK), 1);
    EXPECT_EQ(Calls().size(), 4u) << "both modules heard both first";
    EXPECT_EQ(dialog->orderBarLockCount, 2);
    Send(WM_MAIN_ORDER_UNLOCK);
    EXPECT_EQ(dialog->orderBarLocked, 1);
    Send(WM_MAIN_ORDER_UNLOCK);
    Send(WM_MAIN_ORDER_UNLOCK);
    EXPECT_EQ(dialog->orderBarLocked, 0);
    EXPECT_EQ(dialog->orderBarLockCount, 0);
    g_quoteAnswer = 1;
    Send(WM_MAIN_ORDER_LOCK);
    EXPECT_EQ(dialog->orderBarLockCount, 0) << "a module that answers takes the message";
}

TEST_F(MainSwitchboardTest, TheServerTimeAnswersOnTheClockScaleAndAShortClockTextIsIgnored) {
    std::int64_t answer = 0;
    EXPECT_EQ(Send(WM_MAIN_SERVER_TIME, reinterpret_cast<WPARAM>(&answer)), 1);
    EXPECT_EQ(answer, GetServerClock().ServerTime());
    CString shortText = L"2026121508300000";
    EXPECT_EQ(Send(WM_MAIN_CLOCK_SYNC, reinterpret_cast<WPARAM>(&shortText)), 1);
    EXPECT_EQ(shortText.GetLength(), 16) << "the sender's text is left alone";
}

TEST_F(MainSwitchboardTest, TheTradeHostStateShowsTheShortFormAndMasksTheAddress) {
    Send(WM_MAIN_TRADE_HOST, reinterpret_cast<WPARAM>(new CString(L"10.20.30.40:443")), 1);
    auto* status = dynamic_cast<CControlBaseFont*>(dialog->GetControl(L"status.text"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetTitle(), CString(L"交帳主機連線成功(30.40)"));
    EXPECT_EQ(checkconnect::GetCheckConnectInfo().tradeAddress, CString(L"1*.**.30.40:443"));
    EXPECT_FALSE(dialog->GetControl(L"status.bk")->GetVisible());
    Send(WM_MAIN_TRADE_HOST, reinterpret_cast<WPARAM>(new CString(L"host")), 0);
    EXPECT_EQ(status->GetTitle(), CString(L"交帳主機連線異常()"));
    EXPECT_TRUE(dialog->GetControl(L"status.bk")->GetVisible());
}

TEST(MainWindowMasksTest, MasksStopAtTheSecondDot) {
    struct Case {
        const wchar_t* text;
        const wchar_t* masked;
    } cases[] = {{L"10.20.30.40", L"**.**.30.40"}, {L"a", L"*"}, {L"ab.cd", L"**.**"}, {L"", L""}, {L"..x", L"..x"}};
    for (const Case& c : cases)
        EXPECT_EQ(MaskUntilSecondDot(c.text), CString(c.masked)) << N(c.text);
    EXPECT_EQ(TradeHostShortForm(L"10.20.30.40:443"), CString(L"(30.40)"));
    EXPECT_EQ(TradeHostShortForm(L"10.20.30.40"), CString(L"()"));
}

TEST_F(MainSwitchboardTest, ASearchEditIsFilledWhileItLivesAndLeftAloneOnceItIsGone) {
    const struct {
        UINT hold, fill;
    } table[] = {{WM_MAIN_SEARCH_EDIT_1, WM_MAIN_SEARCH_TEXT}, {WM_MAIN_SEARCH_EDIT_2, WM_MAIN_SEARCH_TEXT_2}};
    for (const auto& row : table) {
        auto edit = std::make_unique<CControlBaseFont>(nullptr, nullptr);
        Send(row.hold, reinterpret_cast<WPARAM>(edit.get()));
        Send(row.fill, reinterpret_cast<WPARAM>(L"2330"));
        EXPECT_EQ(edit->GetTitle(), CString(L"2330")) << row.fill;
        edit.reset(); // its dialog closed
        EXPECT_EQ(Send(row.fill, reinterpret_cast<WPARAM>(L"2317")), 1) << row.fill;
    }
}

} // namespace

TEST_F(MainSwitchboardTest, EveryTreeRequestHearsItsOwnCompletionInTheOrderAsked) {
    std::vector<std::string> heard;
    auto completion = [&heard](const char* who) {
        return new std::function<void(bool)>(
            [&heard, who](bool ok) { heard.push_back(std::string(who) + (ok ? " ok" : " failed")); });
    };
    Send(WM_MAIN_TCP_TREE_REQUEST, 0, reinterpret_cast<LPARAM>(completion("first")));
    Send(WM_MAIN_TCP_TREE_REQUEST, 0, 0);
    Send(WM_MAIN_TCP_TREE_REQUEST, 0, reinterpret_cast<LPARAM>(completion("third")));
    Send(WM_MAIN_TREE_DONE, 1);
    Send(WM_MAIN_TREE_DONE, 0);
    Send(WM_MAIN_TREE_DONE, 0);
    Send(WM_MAIN_TREE_DONE, 1); // an answer nobody waits for
    EXPECT_EQ(heard, (std::vector<std::string>{"first ok", "third failed"}));

    // The requests' tasks run one at a time on the timer thread: one queued after them ends last, so
    // none of them runs on into the next test.
    static std::atomic<bool> drained;
    drained = false;
    ASSERT_NE(timeSetEvent(1, 1, [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { drained = true; }, 0, TIME_ONESHOT),
              0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!drained && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(drained);
}

} // namespace main_switchboard_test
