#include "dui/core/DuiHandler.h"

#include "dui/core/DuiSystem.h"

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

CRect CDuiHandler::GetHookRect(CRect& rect, std::int32_t) {
    rect.SetRect(-1, -1, -1, -1);
    return rect;
}

void CDuiHandler::OnTimerCallback(UINT timerId) {
    auto found = delayedCalls.find(static_cast<std::int32_t>(timerId));
    if (found == delayedCalls.end())
        return;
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
