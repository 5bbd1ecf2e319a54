// The skin picker: page switching on clicks only, the marker's moves, and a picked colour reaching the
// opening dialog and from there the application's first handler, which stores it.

#include "dui/core/DlgBase.h"
#include "dui/core/DlgSkin.h"
#include "dui/core/DuiHandler.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace headless = platform::headless;

namespace dlg_skin_test {

namespace {

// Plays the application's handler at the end of the picker's path. It answers 1 for the one
// message it stores and 0 for everything else.
class StoringHandler : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (id == 905 && name == L"skin.wnd" && msg == 3) {
            storedKind = static_cast<int>(wParam);
            storedValue = lParam;
            return 1;
        }
        return 0;
    }
    // Starts at -1, a kind the test does not send, so a message that never arrived cannot pass for
    // a stored one.
    int storedKind{-1};
    LPARAM storedValue{0};
};

// The picker receives only the address of this struct in an LPARAM, so the order and the widths of
// the fields must match what it reads there.
struct Choice {
    std::int32_t kind;
    std::uint32_t colour;
    std::int32_t picture;
};

class DlgSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_host\" file=\"host.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"dlg_skin\" file=\"skin.xml\"/>\n"));
        folder.WriteFile("xml/host.xml", "<?xml version=\"1.0\"?>\n<dlg name=\"host\" width=\"300\" height=\"200\">"
                                         "<body/></dlg>\n");
        // The picture button spans x 10 to 50 and the colour button 50 to 90. The marker starts
        // under the first, and the colour box starts hidden, so the picker opens on the picture
        // page.
        folder.WriteFile("xml/skin.xml", "<?xml version=\"1.0\"?>\n"
                                         "<popup width=\"200\" height=\"120\">\n"
                                         "  <button name=\"skin.button.image\" pos=\"10,5\" width=\"40\" height=\"20\"/>\n"
                                         "  <button name=\"skin.button.color\" pos=\"50,5\" width=\"40\" height=\"20\"/>\n"
                                         "  <rect name=\"skin.pic.select\" pos=\"10,25,50,27\"/>\n"
                                         "  <rect name=\"skin.box.image\" pos=\"0,30,-0,-0\"/>\n"
                                         "  <rect name=\"skin.box.color\" pos=\"0,30,-0,-0\" show=\"0\"/>\n"
                                         "</popup>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_host", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        (*system)->RegisterHandler(dialog, handler, L"");
        // Not deleted by the fixture: the popup goes with its window, and alive tells whether it
        // still exists.
        picker = new CDlgSkin;
        picker->LoadXmlFile(L"dlg_skin");
        ASSERT_TRUE(picker->Create(dialog, CRect(20, 20, 30, 30), 1025));
        alive = picker->GetLifeHandle();
        picker->ShowWindow(SW_SHOW);
        headless::PumpMessages();
    }
    void TearDown() override {
        // A picker that has already closed has deleted itself, so its pointer may be used only
        // while the handle lives. It is closed before the dialog that is its parent is destroyed.
        if (!alive.expired())
            picker->CloseWindow();
        headless::PumpMessages();
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    // Calls the picker's OnMessage directly with the control's id, as if the control had reported,
    // so no pointer input or pumping is needed. A missing name fails the test but returns only
    // from Send.
    void Send(const wchar_t* name, UINT msg, LPARAM lParam = 0) {
        CControlBase* control = picker->GetControl(name);
        ASSERT_NE(control, nullptr) << platform::ToUtf8(name).GetString();
        picker->OnMessage(static_cast<UINT>(control->id), msg, 0, lParam);
    }
    CControlBase* Get(const wchar_t* name) { return picker->GetControl(name); }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    // Passed to RegisterHandler in SetUp and not deleted by the fixture. The tests keep using this
    // pointer to read what was stored.
    StoringHandler* handler{new StoringHandler};
    CDlgSkin* picker{nullptr};
    std::weak_ptr<const void> alive;
};

TEST_F(DlgSkinTest, PagesChangeOnClicksAndTheMarkerMovesFortyPixels) {
    const int start = Get(L"skin.pic.select")->rect.left;
    // Message 2 is the click and 1 the press. Page 1 shows pictures and page 0 colours, so this
    // first click asks for the page already shown and must not move the marker.
    Send(L"skin.button.image", 2);
    EXPECT_EQ(picker->page, 1) << "already on the picture page";
    EXPECT_EQ(Get(L"skin.pic.select")->rect.left, start);
    Send(L"skin.button.color", 1);
    EXPECT_EQ(picker->page, 1) << "a press changes nothing";
    Send(L"skin.button.color", 2);
    EXPECT_EQ(picker->page, 0);
    // The move equals the distance between the two buttons' left edges, 50 - 10 = 40.
    EXPECT_EQ(Get(L"skin.pic.select")->rect.left, start + 40);
    EXPECT_TRUE(Get(L"skin.box.color")->GetVisible());
    EXPECT_FALSE(Get(L"skin.box.image")->GetVisible());
    Send(L"skin.button.image", 2);
    EXPECT_EQ(picker->page, 1);
    EXPECT_EQ(Get(L"skin.pic.select")->rect.left, start);
}

TEST_F(DlgSkinTest, APickedColourReachesTheFirstHandlerWhichStoresIt) {
    Choice choice{1, 0x00123456u, 0};
    // The choice lives on this stack and nothing is pumped before the checks, so the colour has to
    // travel from picker to dialog to handler within this call.
    Send(L"skin.box.color", 1, reinterpret_cast<LPARAM>(&choice));
    EXPECT_EQ(handler->storedKind, 1);
    // The picker takes 0xRRGGBB, while a COLORREF keeps red in the low byte: 0x12, 0x34, 0x56
    // becomes 0x563412.
    EXPECT_EQ(static_cast<COLORREF>(handler->storedValue), static_cast<COLORREF>(0x563412)) << "as a COLORREF";
    EXPECT_FALSE(alive.expired()) << "the picker stays open after a choice";
}

} // namespace

} // namespace dlg_skin_test
