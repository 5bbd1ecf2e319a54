/*
 * Fills the two announcement dialogs from the server-information record and answers their buttons.
 * On init both handlers write title and date through FillCommon, then show the content in their
 * own way. A message goes to the base handler first, then to CommonMessage for the trace and the
 * closing buttons; the detail dialog adds its link button last. The record is read again at each
 * use, so the handlers keep no copy of it.
 */
#include "screens/AnnouncementHandlers.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/VXP.h"
#include "platform/sys/Process.h"
#include "platform/win/WinUser.h"

namespace {

void SetTitle(CDuiHandler& handler, const wchar_t* name, const CString& text) {
    SetTitleOf(handler.GetControl(name), text);
}

void FillCommon(CDuiHandler& handler) {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    SetTitle(handler, L"text.title", vxp.noticeTitle);
    CString date;
    date.Format(L"刊登日期：%s", vxp.noticeStart.GetString());
    SetTitle(handler, L"text.date", date);
}

// The trace, then the buttons that close the dialog; true when handled.
bool CommonMessage(CDuiHandler& handler, const wchar_t* className, UINT id, const CString& name, UINT msg, WPARAM wParam,
                   LPARAM lParam) {
    // Message 7 stays out of the log but still runs through the checks below.
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d", className,
                            static_cast<int>(id), name.GetString(), static_cast<int>(msg), static_cast<int>(wParam),
                            static_cast<int>(lParam));
    if ((name == L"detail.exit" || name == L"detail.close") && msg == 2) {
        // Posted, not sent: this handler returns before the dialog deals with the result. The
        // click counts as handled even when the owner is no CDlgBase.
        if (auto* dialog = dynamic_cast<CDlgBase*>(handler.GetDuiObject()))
            dialog->PostMessage(WM_DUI_MODAL_RESULT, 7, 0);
        return true;
    }
    return false;
}

} // namespace

bool IsWebUrl(const CString& url) {
    CString lower = url;
    lower.MakeLower();
    return lower.Left(7) == L"http://" || lower.Left(8) == L"https://";
}

void CDuiHandlerAnnouncementInportant::OnInit() {
    FillCommon(*this);
    SetTitle(*this, L"text.content", VXP::GetVXPInfo().noticeText);
}

LRESULT CDuiHandlerAnnouncementInportant::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    // An answer from the base class ends the matter: such a message is neither traced nor checked
    // against the buttons.
    if (const LRESULT answer = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return answer;
    return CommonMessage(*this, L"CDuiHandlerAnnouncementInportant", id, name, msg, wParam, lParam) ? 1 : 0;
}

void CDuiHandlerAnnouncementDetail::OnInit() {
    FillCommon(*this);
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    // Without a link the button keeps the visibility it had.
    if (!vxp.noticeLink.IsEmpty())
        if (CControlBase* more = GetControl(L"detail.more"))
            more->SetVisible(TRUE);
    // Both ways of showing the content hang on this panel: a skin without it shows title and date
    // only.
    if (CControlBase* panel = GetControl(L"Annencement.panel")) {
        panel->SetVisible(TRUE);
        // A module's panel handler shows the content itself; without one the content shows as text.
        if (CDuiHandler* content = panel->GetDuiHandler(); content && content != this)
            content->SetTexts(vxp.noticeText, vxp.noticeLink);
        else
            SetTitle(*this, L"text.content", vxp.noticeText);
    }
}

LRESULT CDuiHandlerAnnouncementDetail::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (const LRESULT answer = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return answer;
    if (CommonMessage(*this, L"CDuiHandlerAnnouncementDetail", id, name, msg, wParam, lParam))
        return 1;
    // The button shows for any non-empty link, but only one that passes IsWebUrl is opened.
    if (name == L"detail.more" && msg == 2) {
        const CString url = VXP::GetVXPInfo().noticeLink;
        if (IsWebUrl(url))
            ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
        return 1;
    }
    return 0;
}
