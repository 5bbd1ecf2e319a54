/*
 * Carries out the toolbar's split-page commands. OnDuiMessage lets the base class answer first,
 * then acts on message 2 and chooses by button name: load a page, reset its areas, save a custom
 * view or open one. LoadSplitPage replaces the content of "layout_full", saving the old page's
 * settings before and restoring the new page's after. RunSplitCommand sends the same message
 * through a temporary handler, so the code finds its dialog from whatever object the handler sits
 * on. The quote module's functions are optional pointers, tested before each call.
 */
#include "screens/ToolbarSplit.h"

#include "dui/controls/DuiButton.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiLayout.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "screens/CompanionModules.h"
#include "screens/UserScreenFiles.h"

#include "platform/base/Crt.h"

#include <rapidjson/document.h>

#include <cwctype>

#include <memory>
#include <vector>

namespace {

CControlBase* HandlerControl(const CDuiHandler& handler) {
    return dynamic_cast<CControlBase*>(handler.GetDuiObject());
}

// The handler may sit on the dialog itself or on a control inside it; both lead to the same
// dialog. Null when it sits on neither, which callers have to allow for.
CDlgBase* HandlerDialog(const CDuiHandler& handler) {
    CDuiObject* object = handler.GetDuiObject();
    if (auto* dialog = dynamic_cast<CDlgBase*>(object))
        return dialog;
    if (auto* control = dynamic_cast<CControlBase*>(object))
        return control->GetParentDialog();
    return nullptr;
}

bool HasSplitXml(const CString& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    rapidjson::Document document;
    document.Parse(bytes.c_str(), bytes.size());
    // IsObject has to come before HasMember, which rapidjson allows only on an object. A missing,
    // malformed or non-object file counts as having no custom page.
    return !document.HasParseError() && document.IsObject() && document.HasMember("splitXml");
}

} // namespace

CString SplitPageXml(const CString& buttonName) {
    const CString prefix = L"toolbar.split.";
    if (buttonName.Left(prefix.GetLength()) != prefix)
        return CString();
    const CString digits = buttonName.Mid(prefix.GetLength());
    // Exactly two digits are required, so "toolbar.split.1" and "toolbar.split.custom" are turned
    // away here, and "00" and "11" by the range test below. The digits are reused as text to keep
    // the leading zero: "03" gives "layout_split_03".
    if (digits.GetLength() != 2 || !iswdigit(digits[0]) || !iswdigit(digits[1]))
        return CString();
    const int number = _wtoi(digits);
    if (number < 1 || number > 10)
        return CString();
    return L"layout_split_" + digits;
}

void CToolbarSplit::OnInit() {
    // One usable page among the five is enough to enable the custom button, so the search stops at
    // the first.
    for (int number = 1; number <= 5; ++number) {
        if (!HasSplitXml(CustomPageFile(number)))
            continue;
        if (CControlBase* custom = GetControl(L"toolbar.split.custom")) {
            custom->SetDisable(FALSE);
            custom->SetAttribute(L"tip", L"自訂模式", FALSE);
        }
        break;
    }
}

LRESULT CToolbarSplit::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A non-zero answer from the base class ends the handling, and no split command runs for that
    // message.
    if (const LRESULT answer = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return answer;
    // Message 7 is kept out of the event log; everything else is logged, even if it is then
    // ignored.
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d", L"CToolbarSplit",
                            static_cast<int>(id), name.GetString(), static_cast<int>(msg), static_cast<int>(wParam),
                            static_cast<int>(lParam));
    if (msg != 2)
        return 0;
    // Answers 1 even when the load fails, since LoadSplitPage has already told the user.
    if (const CString xml = SplitPageXml(name); !xml.IsEmpty()) {
        LoadSplitPage(name, xml);
        return 1;
    }
    CDlgBase* dialog = HandlerDialog(*this);
    DuiSystem* system = DuiSystem::Instance();
    if (name == L"toolbar.split.reset") {
        // Only the page's divided areas change, never the window: the question says so, and a page without
        // divided areas has nothing to ask about. The areas are looked up again after the question, whose loop
        // may have changed the page or closed the dialog.
        const auto pageLayouts = [](CDlgBase* owner) {
            std::vector<CDuiLayout*> layouts;
            if (auto* full = owner ? dynamic_cast<CControlBase*>(owner->GetControl(L"layout_full")) : nullptr)
                for (CControlBase* child : full->GetControls())
                    if (auto* layout = dynamic_cast<CDuiLayout*>(child); layout && child->IsClass(L"layout"))
                        layouts.push_back(layout);
            return layouts;
        };
        // A null dialog also yields an empty list, so the code after this test can rely on having
        // a dialog.
        if (pageLayouts(dialog).empty()) {
            DuiMessageBox(dialog, L"目前的版面沒有可調整大小的區塊", L"訊息通知", 0);
            return 1;
        }
        // Only a weak handle is held across the question. If the dialog was closed meanwhile the
        // handle has expired, and the stale pointer is not used.
        const std::weak_ptr<const void> dialogAlive = dialog->GetLifeHandle();
        if (DuiMessageBox(dialog, L"將目前版面各區塊還原為預設大小？", L"訊息通知", 1) == IDOK && !dialogAlive.expired())
            for (CDuiLayout* layout : pageLayouts(dialog))
                layout->ResetLayout();
        return 1;
    }
    if (name == L"toolbar.split.save") {
        CDlgBase* saver = system->CreateDuiDialog(L"dlg_saveCustomView", dialog, L"", TRUE);
        if (!saver)
            return 1;
        CompanionModules& modules = GetCompanionModules();
        // The save dialog's logic lives in the quote module. Without it the dialog still opens,
        // just with no handler registered, and the clean-up below skips the handler as well.
        CDuiHandler* handler =
            modules.quote.GetPanelHandler ? modules.quote.GetPanelHandler(nullptr, L"DuiHandlerSaveCustomView") : nullptr;
        if (handler)
            system->RegisterHandler(saver, handler, L"", TRUE);
        // The handler is registered before the modal loop so that it is there while the dialog is
        // open, and it is removed only after the dialog, which may still refer to it.
        saver->DoModal();
        system->RemoveDuiDialog(saver);
        if (handler)
            system->RemoveDuiHandler(handler);
        return 1;
    }
    if (name == L"toolbar.split.custom") {
        system->ShowDuiDialog(L"dlg_loadCustomView", dialog, L"", TRUE);
        return 1;
    }
    return 0;
}

bool CToolbarSplit::LoadSplitPage(const CString& buttonName, const CString& xml) {
    CDlgBase* dialog = HandlerDialog(*this);
    auto* full = dialog ? dynamic_cast<CDuiPanel*>(dialog->GetControl(L"layout_full")) : nullptr;
    CompanionModules& modules = GetCompanionModules();
    // Has to run before LoadXmlFile, while the panel still holds the controls of the page being
    // left.
    if (full && modules.quote.SaveLayoutSetting)
        modules.quote.SaveLayoutSetting(full);
    // A missing panel takes the same error path as a failed load. Past this point the panel
    // exists, and so does the dialog it came from, which is why the dialog is used below without a
    // test.
    if (!full || !full->LoadXmlFile(xml, L"")) {
        DuiMessageBox(dialog, L"ERROR: load split page failed.");
        return false;
    }
    if (modules.quote.LoadLayoutSetting)
        modules.quote.LoadLayoutSetting(full);
    // The dialog's toolbar, not the handler's control: a page chosen from the menu runs through a handler on
    // "layout_full", and the toolbar's mark must still follow the page shown.
    CControlBase* toolbar = dialog->GetControl(L"toolbar.split");
    if (!toolbar)
        toolbar = HandlerControl(*this);
    // Marks the button of the page shown and clears the mark on every other button child.
    // SaveSelectedSplitButton later reads these same marks, so they decide which name is saved.
    if (toolbar)
        for (CControlBase* child : toolbar->GetControls())
            if (auto* button = dynamic_cast<CDuiButton*>(child)) {
                button->selected = child->GetName() == buttonName ? 1 : 0;
                child->UpdateControl(TRUE);
            }
    if (CControlBase* custom = dialog->GetControl(L"toolbar.split.custom"))
        custom->SetAttribute(L"skin", L"IDB_SPLIT_CUSTOM", FALSE);
    return true;
}

// Takes the first marked child of class "button" and stops. With no toolbar or no mark an empty
// name is still saved, replacing the earlier choice.
bool SaveSelectedSplitButton(CControlBase* toolbar) {
    CString name;
    if (toolbar)
        for (CControlBase* child : toolbar->GetControls())
            if (auto* button = dynamic_cast<CDuiButton*>(child); button && child->IsClass(L"button") && button->selected) {
                name = child->GetName();
                break;
            }
    return SaveToolbarSplitButton(name);
}

LRESULT RunSplitCommand(CControlBase* panel, UINT id, const CString& buttonName) {
    if (!panel)
        return 0;
    // The panel points to this handler only during the call. Its former handler is put back before
    // the unique_ptr frees this one on return, so the panel is not left with a dangling pointer.
    auto handler = std::make_unique<CToolbarSplit>();
    CDuiHandler* previous = panel->GetDuiHandler();
    panel->SetDuiHandler(handler.get());
    // Message 2 is the one OnDuiMessage acts on, so a menu choice follows the same path as a
    // button press.
    const LRESULT answer = handler->OnDuiMessage(id, buttonName, 2, 0, 0);
    // The panel keeps the handler it had before (a module's panel handler is not lost to the command).
    panel->handler = previous;
    return answer;
}
