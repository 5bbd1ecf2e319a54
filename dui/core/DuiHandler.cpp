/*
 * Gives handlers their default behaviour: most operations do nothing, and a derived handler
 * overrides those it needs. The base itself keeps two texts, runs delayed calls when their timers
 * fire, and looks up controls starting from the object it is attached to. It also shows the skin
 * message box, which is created, filled in, run modally and then removed within one call.
 */
#include "dui/core/DuiHandler.h"

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/win/ModalWatch.h"

CDuiHandler::CDuiHandler() = default;

CDuiHandler::~CDuiHandler() = default;

void CDuiHandler::SetFirstText(CString text) {
    firstText = text;
}

void CDuiHandler::SetTexts(CString, CString) {}

void CDuiHandler::SetValue(std::int32_t) {}

void CDuiHandler::SetSecondText(CString text) {
    secondText = text;
}

void CDuiHandler::OnInit() {}

void CDuiHandler::OnReset() {}

BOOL CDuiHandler::OnOkCheck() {
    return TRUE;
}

LRESULT CDuiHandler::OnDuiMessage(UINT, CString, UINT, WPARAM, LPARAM) {
    return 0;
}

void CDuiHandler::OnTimer(UINT, CString) {}

void CDuiHandler::OnValues(std::int32_t, std::int32_t) {}

void CDuiHandler::AddTab(CString) {}

void CDuiHandler::OnText(CString) {}

void CDuiHandler::OnValue(std::int32_t) {}

void CDuiHandler::OnNotifyText(CString) {}

void CDuiHandler::SaveState(rapidjson::Value&, rapidjson::Document::AllocatorType&) {}

void CDuiHandler::LoadState(const rapidjson::Value&) {}

void CDuiHandler::OnTextPair(CString, CString) {}

void CDuiHandler::OnCloseCheck() {}

void CDuiHandler::OnValue2(std::int32_t) {}

void CDuiHandler::OnValue3(std::int32_t) {}

void CDuiHandler::OnAction1() {}

void CDuiHandler::OnAction2() {}

void CDuiHandler::OnAction3() {}

void CDuiHandler::OnValue4(std::int32_t) {}

void CDuiHandler::OnTextPair2(CString, CString) {}

// Sets the caller's rectangle as well as the returned copy to -1 on all sides, which makes it
// empty.
CRect CDuiHandler::GetHookRect(CRect& rect, std::int32_t) {
    rect.SetRect(-1, -1, -1, -1);
    return rect;
}

void CDuiHandler::OnTimerCallback(UINT timerId) {
    // DuiHandlerRegistry::BroadcastTimer passes in the ids of named timers too, so an id without a
    // delayed call is normal and leaves its timer running.
    auto found = delayedCalls.find(static_cast<std::int32_t>(timerId));
    if (found == delayedCalls.end())
        return;
    // The timer is killed before the call runs, not after it, so the call can start a timer with
    // the same id and enter itself again.
    KillDuiTimer(timerId);
    // The call may add or remove other entries; this one is taken out before it runs.
    std::function<void()> call = std::move(found->second);
    delayedCalls.erase(found);
    if (call)
        call();
}

CControlBase* CDuiHandler::GetControl(const CString& controlName) {
    return DuiSystem::Instance()->GetControlByName(object, controlName);
}

// Null when no control has this id.
CDlgBase* CDuiHandler::GetControlDialog(UINT controlId) {
    CControlBase* control = DuiSystem::Instance()->GetControlById(object, static_cast<int>(controlId));
    return control ? control->GetParentDialog(TRUE) : nullptr;
}

void RecordMessageBoxLayout(CDlgBase* box, UINT type, int width, int height) {
    // Exactly one of the ten groups is shown for a low digit of 0 to 9, and none for a higher one.
    // Type 0x24 shows "msgbox.type.4" and hides the other nine, and the switch below then gives it
    // the question icon.
    for (UINT n = 0; n <= 9; ++n) {
        CString group;
        group.Format(L"msgbox.type.%u", n);
        box->SetControlAttribute(group, L"show", n == (type & 0xF) ? L"1" : L"0");
    }
    const wchar_t* icon;
    switch (type & 0xF0) {
    case 0x10:
        icon = L"skin:IDB_ICON_ERROR";
        break;
    case 0x20:
        icon = L"skin:IDB_ICON_QUESTION";
        break;
    case 0x30:
        icon = L"skin:IDB_ICON_WARN";
        break;
    case 0x40:
        icon = L"skin:IDB_ICON_INFO";
        break;
    default:
        icon = L"skin:IDB_ICON_CHECK";
        break;
    }
    box->SetControlAttribute(L"msgbox.icon", L"image", icon);
    CString size;
    if (width != 0) {
        size.Format(L"%d", width);
        box->SetControlAttribute(L"", L"width", size);
    }
    if (height != 0) {
        size.Format(L"%d", height);
        box->SetControlAttribute(L"", L"height", size);
    }
}

// Returns the result of DoModal, or 0 when the dialog could not be created. The attributes are
// recorded first, because DoModal does not return until the box is closed.
int CDuiHandler::DuiMessageBox(CDuiObject* parent, const CString& text, const CString& caption, UINT type, int width,
                               int height, const CString& textPos, const CString& textVAlign) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* box = system->CreateDuiDialog(L"dlg_msgbox", parent, L"", TRUE, 0, TRUE, TRUE);
    if (!box)
        return 0;
    box->SetControlAttribute(L"msgbox.text", L"title", text);
    if (!textPos.IsEmpty())
        box->SetControlAttribute(L"msgbox.text", L"pos", textPos);
    if (!textVAlign.IsEmpty())
        box->SetControlAttribute(L"msgbox.text", L"valign", textVAlign);
    if (!caption.IsEmpty())
        box->SetControlAttribute(L"msgbox.title", L"title", caption);
    RecordMessageBoxLayout(box, type, width, height);
    platform::win::ModalWatch::NameTheNext(L"\"" + std::wstring(caption.GetString()) + L"\" \"" +
                                           std::wstring(text.GetString()) + L"\"");
    // The result is kept in a local variable because the box must not be used once RemoveDuiDialog
    // has taken it.
    int result = static_cast<int>(box->DoModal());
    system->RemoveDuiDialog(box);
    return result;
}
