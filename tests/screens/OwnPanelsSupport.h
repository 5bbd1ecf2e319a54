/*
 * Builds a dialog from an XML body in a temporary skin folder and gives tests ways to find, paint
 * and observe the controls in it. SetUp writes the skin files before the system starts, then
 * registers the own controls; a derived fixture adds its files through two virtual hooks. Open
 * wraps the body in a dialog and attaches a fresh journal, and Find and Screen then work on the
 * dialog opened last. Paint needs no open dialog: it draws a given control straight into a canvas.
 */
#pragma once
// A headless dialog built from an XML body with the program's own control tags registered, a handler that
// records the DUI messages reaching it (with the search text of message 29), and drawing into a canvas.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "platform/win/HeadlessBackend.h"
#include "screens/OwnControls.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ownpanels {

namespace headless = platform::headless;

class Journal : public CDuiHandler {
public:
    struct Message {
        CString name;
        UINT msg;
        WPARAM wParam;
        CString text; // message 29 only
    };
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        Message message{name, msg, wParam, {}};
        if (msg == 29 && lParam)
            message.text = reinterpret_cast<const wchar_t*>(lParam);
        messages.push_back(message);
        return 0;
    }
    // Returns copies in the order of arrival; an empty result means that no such message came.
    std::vector<Message> Named(const CString& name, UINT msg) const {
        std::vector<Message> found;
        for (const Message& message : messages)
            if (message.name == name && message.msg == msg)
                found.push_back(message);
        return found;
    }
    std::vector<Message> messages;
};

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml(ExtraIndex()));
        WriteFiles();
        system = std::make_unique<SystemScope>(L"");
        RegisterOwnControls(*system->get());
    }
    void TearDown() override {
        // The dialogs go while the system still exists, and the queue is drained before the system
        // is reset. The pointer then returns to the origin, so the next test does not start with
        // it over a control.
        if (system)
            (*system)->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        system.reset();
        headless::MouseMove(POINT{0, 0});
        headless::PumpMessages();
    }
    virtual std::string ExtraIndex() { return ""; }
    virtual void WriteFiles() {}

    CDlgBase* Open(const CString& body, int width = 400, int height = 300) {
        CString xml;
        // The body is passed as an argument and not as part of the format, so percent signs in it
        // are kept as they are.
        xml.Format(L"<?xml version=\"1.0\"?><dlg width=\"%d\" height=\"%d\" crbk=\"202020\"><body>%s</body></dlg>",
                   width, height, body.GetString());
        dialog = (*system)->CreateDuiDialog(xml, nullptr, L"", FALSE, 0, TRUE, 1);
        headless::PumpMessages();
        if (dialog) {
            // The journal is registered after the first pump, so messages sent while the dialog
            // was being created are not in it.
            journal = new Journal;
            (*system)->RegisterHandler(dialog, journal, L"");
        }
        return dialog;
    }

    // Gives null in three cases: no dialog is open, no control has the name, or the control is of
    // another type.
    template <class Control> Control* Find(const wchar_t* name) {
        return dialog ? dynamic_cast<Control*>(dialog->GetControl(name)) : nullptr;
    }

    CPoint Screen(CPoint client) const {
        dialog->ClientToScreen(&client);
        return client;
    }

    // The control drawn alone over a plain background the size of the dialog.
    static std::unique_ptr<duitest::Canvas> Paint(CControlBase* control, int width = 400, int height = 300,
                                                  std::uint32_t background = 0xFF202020u) {
        // The default background is opaque 202020, the same colour that Open gives its dialogs.
        auto canvas = std::make_unique<duitest::Canvas>(width, height, background);
        control->SetUpdate(FALSE);
        control->Draw(canvas->dc(), CRect(0, 0, width, height));
        return canvas;
    }

    static std::string Png(const char* name) { return std::string(QX_TEST_BINARY_DIR) + "/" + name; }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    Journal* journal{nullptr};
};

// The mask after the shift removes the alpha byte: for 0xFF0A141E, Red gives 10, Green 20 and Blue
// 30.
inline int Red(std::uint32_t argb) {
    return static_cast<int>((argb >> 16) & 0xFF);
}
inline int Green(std::uint32_t argb) {
    return static_cast<int>((argb >> 8) & 0xFF);
}
inline int Blue(std::uint32_t argb) {
    return static_cast<int>(argb & 0xFF);
}

} // namespace ownpanels
