// The trade login window on a real X server with openbox, built from the program's own skin with the trade
// module's view, driven by real key and pointer events from another X program: Tab gives the view the keyboard
// and its focus mark, a press elsewhere in the window takes both away, and Space signs in once. Screenshots go
// to the build folder.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "modules/common/ModuleSupport.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "screens/CompanionModules.h"
#include "screens/DuiMyView.h"
#include "screens/OwnControls.h"
#include "screens/TradeLoginDlg.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace trade_login_x11_test {

namespace {

namespace fs = std::filesystem;

const fs::path kSkin = fs::path(QX_QUOTE_MODULE).parent_path().parent_path() / "SET" / "QX.ui";

// The callbacks of the thread timers that drive a test inside the window's own loop.
std::function<void()> g_tick;
std::function<void()> g_guard;
void Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_tick)
        g_tick();
}
void Guard(HWND, UINT, UINT_PTR, DWORD) {
    if (g_guard)
        g_guard();
}

// The view's background and the same pixel inverted by its dotted focus frame.
constexpr uint32_t kViewBackground = 0x242A32;
constexpr uint32_t kFocusDot = kViewBackground ^ 0xFFFFFF;

class TradeLoginX11Test : public x11test::X11Fixture {
protected:
    const x11test::ServerOptions& Options() const override {
        static const x11test::ServerOptions options{.screen = "1024x768x24"};
        return options;
    }
    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        ASSERT_TRUE(fs::exists(kSkin)) << kSkin;
        saved = VXP::GetVXPInfo();
        // Nobody signs in but the keys.
        ::unsetenv("QX_TRADE_AUTOLOGIN");
        ::unsetenv("QX_TRADE_ACCOUNT");
        // The trade module writes its trace into the current folder: a fresh one of this test's own.
        previous = fs::current_path();
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        DuiSystem::SetPlatformPath(CString((kSkin.parent_path().parent_path().parent_path().string() + "/").c_str()));
        DuiSystem::Instance()->Init(L"ZLMLOGIN", nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
        RegisterOwnControls(*DuiSystem::Instance());
        modules.quotePath = QX_QUOTE_MODULE.c_str();
        modules.tradePath = QX_TRADE_MODULE.c_str();
        ASSERT_TRUE(LoadQuoteModule(modules, nullptr, [](const CString&) {}));
        ASSERT_TRUE(LoadTradeModule(modules, [](const CString&) {}));
        started = true;
    }
    void TearDown() override {
        if (started) {
            DuiSystem::Instance()->DestroyDialogsAndHandlers();
            platform::headless::PumpMessages();
            FreeCompanionModules(modules);
            modules = CompanionModules{};
            DuiSystem::Release();
            DuiSystem::SetPlatformPath(L"");
            VXP::GetVXPInfo() = saved;
            fs::current_path(previous);
        }
        X11Fixture::TearDown();
    }

    // The window as start-up builds and shows it.
    CTradeLoginDlg* Open() {
        VXP::GetVXPInfo().account = L"";
        VXP::GetVXPInfo().noticeTitle = L"";
        modules.trade.SetVXPInfo(VXP::GetVXPInfo());
        auto* dialog = new CTradeLoginDlg(102, nullptr, 1);
        dialog->SetXmlName(DuiSystem::Instance()->GetXmlFile(L"dlg_login"));
        DuiSystem::Instance()->AddDuiDialog(dialog);
        if (!dialog->Create(102, nullptr))
            return nullptr;
        dialog->ShowWindow(SW_SHOW);
        modules.trade.Init(dialog);
        return dialog;
    }

    // The pending paints done and presented.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            platform::headless::PumpMessages();
            platform::SyncX11Backend(*backend);
        }
    }

    static CRect ScreenRect(HWND hwnd) {
        CRect rect;
        ::GetWindowRect(hwnd, &rect);
        return rect;
    }
    static std::string At(CPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

    // The screen pixels on the dotted frame's dots, along all four edges of the view at `view`.
    std::vector<uint32_t> FrameDots(const CRect& view) {
        const int inset = qxmodule::ModuleView::kFocusInset;
        const int left = view.left + inset, top = view.top + inset;
        const int right = view.right - inset - 1, bottom = view.bottom - inset - 1;
        std::vector<uint32_t> dots;
        for (int x = left; x <= right; x += 8) {
            dots.push_back(ScreenPixel(x, top));
            dots.push_back(ScreenPixel(x, bottom));
        }
        for (int y = top + 2; y < bottom; y += 8) {
            dots.push_back(ScreenPixel(left, y));
            dots.push_back(ScreenPixel(right, y));
        }
        return dots;
    }
    static std::size_t Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
        return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), colour));
    }

    static std::size_t TracedSignIns() {
        std::ifstream in("Log/Ombrix.log");
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line == "login result posted";
        return count;
    }

    // The question before leaving, while it is up.
    static CDlgBase* Question() {
        CDlgBase* question = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_CloseWindow");
        return question && question->GetSafeHwnd() && ::IsWindowVisible(question->GetSafeHwnd()) ? question : nullptr;
    }

    // The question up and drawn: its background shows beside its icon.
    bool QuestionDrawn() {
        CDlgBase* question = Question();
        if (!question)
            return false;
        const CRect at = ScreenRect(question->GetSafeHwnd());
        return ScreenPixel(at.left + 8, at.top + 100) == 0x26211E;
    }

    // Whether the X server gives the keys to `hwnd`'s window: a key sent before the window manager has focused it
    // goes to the window that had the keyboard.
    bool HoldsTheKeyboard(HWND hwnd) {
        const Window xid = backend->NativeWindow(hwnd);
        return xid && FocusedWindow() == xid;
    }

    std::string Shot(const std::string& name) {
        return std::string(QX_TEST_BINARY_DIR) + "/trade-login-" + name + ".png";
    }

    CompanionModules& modules = GetCompanionModules();
    VXP::_VXP saved;
    // One folder a test: ctest runs the two tests of this file side by side.
    const fs::path folder =
        fs::path(QX_TEST_BINARY_DIR) /
        ("trade-login-x11-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::path previous;
    bool started{false};
};

TEST_F(TradeLoginX11Test, TabGivesTheViewTheKeyboardAndItsFocusMarkAPressElsewhereTakesThemAndSpaceSignsInOnce) {
    CTradeLoginDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(XidOf(dialog->GetSafeHwnd())); }));
    ASSERT_TRUE(PumpUntil([&] {
        return ::GetFocus() == dialog->GetSafeHwnd() && HoldsTheKeyboard(dialog->GetSafeHwnd());
    })) << "the window took the keyboard";
    auto* host = dynamic_cast<CDuiMyView*>(dialog->GetControl(L"Login.view"));
    ASSERT_NE(host, nullptr);
    const HWND view = host->GetNativeHWnd();
    ASSERT_TRUE(view && ::IsWindowVisible(view)) << "the trade module serves the view";
    const CRect viewRect = ScreenRect(view);
    const CRect window = ScreenRect(dialog->GetSafeHwnd());
    // The pointer rests outside the window: the Tab search starts in the control group under it.
    ASSERT_EQ(Xdotool("mousemove " + At(CPoint(window.right + 40, window.bottom + 40))), 0);
    Settle();
    const std::vector<uint32_t> unmarked = FrameDots(viewRect);
    EXPECT_EQ(Count(unmarked, kViewBackground), unmarked.size()) << "no focus mark before Tab";
    EXPECT_TRUE(SaveScreenPng(window, Shot("before-tab")));

    ASSERT_EQ(Xdotool("key Tab"), 0);
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == view; })) << "Tab gave the view the keyboard";
    EXPECT_EQ(dialog->GetFocusControl(), host);
    std::vector<uint32_t> marked;
    EXPECT_TRUE(PumpUntil([&] {
        Settle();
        marked = FrameDots(viewRect);
        return Count(marked, kFocusDot) == marked.size();
    })) << Count(marked, kFocusDot)
        << " of " << marked.size() << " dots of the focus frame drawn";
    EXPECT_TRUE(SaveScreenPng(window, Shot("after-tab")));

    // A press on the window outside the view (the title text) takes the focus and the mark away.
    CControlBase* title = dialog->GetControl(L"Login.text.title");
    ASSERT_NE(title, nullptr);
    CPoint press = title->GetRect().CenterPoint();
    dialog->ClientToScreen(&press);
    ASSERT_EQ(Xdotool("mousemove " + At(press) + " click 1"), 0);
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == dialog->GetSafeHwnd() && dialog->GetFocusControl() != host; }))
        << "the press took the focus back to the window";
    std::vector<uint32_t> cleared;
    EXPECT_TRUE(PumpUntil([&] {
        Settle();
        cleared = FrameDots(viewRect);
        return Count(cleared, kViewBackground) == cleared.size();
    })) << Count(cleared, kFocusDot)
        << " dots of the focus frame left";
    EXPECT_EQ(TracedSignIns(), 0u) << "a press beside the view signs nobody in";

    ASSERT_EQ(Xdotool("mousemove " + At(CPoint(window.right + 40, window.bottom + 40)) + " key Tab"), 0);
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == view; })) << "Tab again";
    ASSERT_EQ(Xdotool("key space"), 0);
    // The character comes with the key's press: once the release is in, a second sign-in would have come too.
    EXPECT_TRUE(PumpUntil([&] { return VXP::GetVXPInfo().account == L"demo" && ::GetKeyState(VK_SPACE) >= 0; }))
        << "Space signed in";
    Settle();
    EXPECT_EQ(TracedSignIns(), 1u);
    EXPECT_EQ(dialog->RunModalLoop(0), IDOK) << "the sign-in ended the window's loop";
}

// The same keys inside the window's own loop, as start-up runs it, where the window sees each key before the view
// does: Escape from the view that holds the keyboard still reaches the window's close button, whose question
// Escape answers; the view has the keyboard back once the window is active again, and Space signs in.
TEST_F(TradeLoginX11Test, InTheWindowsOwnLoopEscapeFromTheFocusedViewAsksToLeaveAndSpaceStillSignsIn) {
    CTradeLoginDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const HWND window = dialog->GetSafeHwnd();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(XidOf(window)); }));
    auto* host = dynamic_cast<CDuiMyView*>(dialog->GetControl(L"Login.view"));
    ASSERT_NE(host, nullptr);
    const HWND view = host->GetNativeHWnd();
    ASSERT_NE(view, nullptr);
    const CRect area = ScreenRect(window);
    ASSERT_EQ(Xdotool("mousemove " + At(CPoint(area.right + 40, area.bottom + 40))), 0);

    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::string keys;
    };
    const std::vector<Step> steps = {
        {"the window holds the keyboard", [&] { return ::GetFocus() == window && HoldsTheKeyboard(window); }, "Tab"},
        {"Tab gave the view the keyboard", [&] { return ::GetFocus() == view && HoldsTheKeyboard(window); }, "Escape"},
        {"Escape from the view asked to leave, and the question, drawn, holds the keyboard",
         [&] { return QuestionDrawn() && HoldsTheKeyboard(Question()->GetSafeHwnd()); }, "Escape"},
        {"the question went and the view has the keyboard again",
         [&] { return !Question() && ::GetFocus() == view && HoldsTheKeyboard(window); }, "space"},
    };
    std::size_t at = 0;
    g_tick = [&] {
        if (at == steps.size() || !steps[at].ready())
            return;
        if (at == 2)
            SaveScreenPng(RECT{0, 0, 1024, 768}, Shot("leave-question"));
        Xdotool("key " + steps[at].keys);
        ++at;
    };
    g_guard = [&] {
        if (CDlgBase* question = Question())
            question->PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        dialog->EndModalLoop(-1);
    };
    const UINT_PTR ticker = ::SetTimer(nullptr, 0, 20, &Tick);
    const UINT_PTR guard = ::SetTimer(nullptr, 0, 30000, &Guard);
    const int result = dialog->RunModalLoop(0);
    ::KillTimer(nullptr, ticker);
    ::KillTimer(nullptr, guard);
    g_tick = nullptr;
    g_guard = nullptr;
    EXPECT_EQ(at, steps.size()) << "stopped before: " << (at < steps.size() ? steps[at].what : "");
    EXPECT_EQ(result, IDOK) << "Space signed in and ended the loop";
    EXPECT_EQ(TracedSignIns(), 1u);
}

} // namespace

} // namespace trade_login_x11_test
