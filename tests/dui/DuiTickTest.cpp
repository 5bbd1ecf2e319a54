// The framework tick of a dialog runs only while one of its controls animates: an idle dialog gets no ticks,
// a running animated image or a fading button starts the tick, and the tick stops when the last animation ends.

#include "dui/controls/DuiAnimateImage.h"
#include "dui/controls/DuiButton.h"
#include "dui/core/DlgBase.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiGif.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace headless = platform::headless;

namespace dui_tick_test {

namespace {

class DuiTickTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::HoldClock(true);
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"img\" name=\"IDB_SPIN\" file=\"spin.gif\"/>\n"
                                                      "  <res type=\"xml\" name=\"dlg_idle\" file=\"idle.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"dlg_busy\" file=\"busy.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"div_spin\" file=\"spin.xml\"/>\n"));
        folder.WriteFile("spin.gif", duitest::MakeGif(20, 10, {{0, 0, 20, 10, 1, 10}, {10, 0, 10, 10, 2, 10}}));
        const char* idle = "<?xml version=\"1.0\"?>\n"
                           "<dlg name=\"idle\" width=\"200\" height=\"120\">\n"
                           " <body>\n"
                           "  <button name=\"ok\" pos=\"10,10\" width=\"80\" height=\"24\" title=\"OK\"/>\n"
                           "  <button name=\"fade\" pos=\"10,40\" width=\"80\" height=\"24\" animate=\"6\"/>\n"
                           "  <text name=\"label\" pos=\"10,70\" width=\"100\" height=\"20\" title=\"idle\"/>\n"
                           "  <div name=\"holder\" pos=\"120,40\" width=\"60\" height=\"40\"/>\n"
                           "  <animateimg name=\"still\" pos=\"120,10\" width=\"20\" height=\"10\"\n"
                           "              img-gif=\"skin:IDB_SPIN\"/>\n"
                           " </body>\n"
                           "</dlg>\n";
        folder.WriteFile("xml/idle.xml", idle);
        std::string busy = idle;
        busy.replace(busy.find("name=\"idle\""), 11, "name=\"busy\"");
        busy.replace(busy.find("img-gif"), 7, "run=\"1\" img-gif");
        folder.WriteFile("xml/busy.xml", busy);
        folder.WriteFile("xml/spin.xml", "<?xml version=\"1.0\"?>\n"
                                         "<div>\n"
                                         " <animateimg name=\"late\" pos=\"0,0\" width=\"20\" height=\"10\" run=\"1\"\n"
                                         "             img-gif=\"skin:IDB_SPIN\"/>\n"
                                         "</div>\n");
        system = std::make_unique<SystemScope>(L"");
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        system.reset();
        headless::HoldClock(false);
    }
    CDlgBase* Open(const wchar_t* name) {
        CDlgBase* dialog = (*system)->CreateDuiDialog(name, nullptr, L"", FALSE);
        if (dialog) {
            dialog->ShowWindow(SW_SHOW);
            headless::PumpMessages();
        }
        return dialog;
    }
    // Lets `ms` of timer time pass in steps of one tick.
    static void Pass(int ms) {
        for (int t = 0; t < ms; t += 30) {
            headless::AdvanceClock(30);
            headless::PumpMessages();
        }
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
};

} // namespace

TEST_F(DuiTickTest, AnIdleDialogHasNoTickUntilAControlAnimates) {
    CDlgBase* dialog = Open(L"dlg_idle");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 0);
    auto* still = dynamic_cast<CDuiAnimateImage*>(dialog->GetControl(L"still"));
    ASSERT_NE(still, nullptr);
    Pass(300);
    EXPECT_EQ(still->index, 0);

    // Running the image starts the tick, and the frames advance on it.
    still->SetAttribute(L"run", L"1", FALSE);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 1);
    Pass(300);
    EXPECT_NE(still->tickCount + still->index, 0);
    // Stopped again, the tick ends at its next beat.
    still->SetAttribute(L"run", L"0", FALSE);
    Pass(60);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 0);

    // A fading button needs the tick only while it fades.
    auto* fade = dynamic_cast<CDuiButton*>(dialog->GetControl(L"fade"));
    ASSERT_NE(fade, nullptr);
    fade->OnControlMouseMove(0, fade->rect.CenterPoint());
    EXPECT_EQ(dialog->GetDuiTimerCount(), 1);
    Pass(600);
    EXPECT_EQ(fade->fadeRunning, 0);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 0);
}

TEST_F(DuiTickTest, ADialogWithARunningImageTicksFromTheStart) {
    CDlgBase* dialog = Open(L"dlg_busy");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 1);
    auto* spin = dynamic_cast<CDuiAnimateImage*>(dialog->GetControl(L"still"));
    ASSERT_NE(spin, nullptr);
    Pass(600);
    EXPECT_EQ(spin->index, 1) << "four ticks of frame 0, then frame 1";
    // Hidden, the image needs no tick; shown again, it starts the tick again.
    spin->SetVisible(FALSE);
    Pass(60);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 0);
    spin->SetVisible(TRUE);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 1);
}

TEST_F(DuiTickTest, ARunningImageLoadedIntoAnOpenDialogStartsTheTick) {
    CDlgBase* dialog = Open(L"dlg_idle");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->GetDuiTimerCount(), 0);
    CControlBase* holder = dialog->GetControl(L"holder");
    ASSERT_NE(holder, nullptr);
    // The image asks for the tick while it loads, before its panel holds it.
    holder->SetAttribute(L"xml", L"div_spin", FALSE);
    auto* late = dynamic_cast<CDuiAnimateImage*>(dialog->GetControl(L"late"));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(dialog->GetDuiTimerCount(), 1);
    Pass(600);
    EXPECT_EQ(late->index, 1) << "four ticks of frame 0, then frame 1";
}

} // namespace dui_tick_test
