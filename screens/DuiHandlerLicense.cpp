/*
 * Shows the disclaimer modally and lets the user accept it only after reading to the end. Run
 * creates the dialog and its handler and blocks in DoModal; OnInit fills the note and starts a
 * repeating timer, and OnTimer compares the scroll position with the text's extent to enable the
 * accept button. The buttons arrive in OnDuiMessage, which posts the modal result that Run
 * returns. Accepting writes the entry that ConsentNeeded reads at a later start.
 */
#include "screens/DuiHandlerLicense.h"

#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/DuiText.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"

#include <ctime>

namespace {
constexpr const wchar_t* kTimerName = L"CDuiHandlerLicense";
}

CString ConsentEvidenceText() {
    // The format is kept as wide text here, so the stored evidence does not depend on the ANSI code page.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t text[128]{};
    // The fields are local time and zero-padded: 5 March 2024, 9:07:02 ends in
    // 2024-03-05-09點07分02秒.
    std::wcsftime(text, 128, L"同意風險預告書的時間 %Y-%m-%d-%H點%M分%S秒", &local);
    return text;
}

CDuiHandlerLicense::~CDuiHandlerLicense() {
    Detach();
}

void CDuiHandlerLicense::Detach() {
    if (dialog && m_timerId)
        dialog->KillDuiTimer(m_timerId);
    m_timerId = 0;
    dialog = nullptr;
}

bool CDuiHandlerLicense::ConsentNeeded() {
    // Whatever non-empty text is stored counts as consent, not just the "1" written on acceptance.
    return ReadUpdateNote(L"VerInfo", L"licenseCheck").IsEmpty();
}

int CDuiHandlerLicense::Run(std::function<int(const CString& text, UINT type)> messageBox) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* dialog = system ? system->CreateDuiDialog(L"dlg_license", nullptr, L"", TRUE) : nullptr;
    if (!dialog)
        return 0;
    auto* handler = new CDuiHandlerLicense;
    handler->dialog = dialog;
    handler->messageBox = std::move(messageBox);
    system->RegisterHandler(dialog, handler, L"");
    const int result = static_cast<int>(dialog->DoModal());
    // Detach kills the timer through the dialog, so it has to come before the dialog is removed.
    handler->Detach();
    system->RemoveDuiDialog(dialog);
    system->RemoveDuiHandler(handler);
    return result;
}

void CDuiHandlerLicense::OnInit() {
    if (dialog)
        m_timerId = dialog->AddDuiTimer(timerMs, kTimerName, TRUE);
    auto* note = dialog ? dynamic_cast<CDuiText*>(dialog->GetControl(L"license.note")) : nullptr;
    if (!note)
        return;
    const CString& content = VXP::GetVXPInfo().disclaimerContent;
    // With no disclaimer from the server, the note keeps the title the dialog gave it.
    if (!content.IsEmpty())
        note->SetTitle(content);
    if (note->scrollBar)
        note->scrollBar->SetScrollCurrentPos(0);
    note->UpdateControl();
}

void CDuiHandlerLicense::OnTimer(UINT timerId, CString timerName) {
    if (!dialog || !m_timerId || timerId != m_timerId || timerName != kTimerName)
        return;
    auto* note = dynamic_cast<CDuiText*>(dialog->GetControl(L"license.note"));
    if (!note || !note->scrollBar)
        return;
    // The bar learns the text's height when the note lays it out; before the first paint it has not.
    note->MeasureContentHeight();
    const CDuiScrollVertical& bar = *note->scrollBar;
    // The bar's page is the note's height when the bar was never given one.
    const int page = bar.pageRange > 0 ? bar.pageRange : note->GetRect().Height();
    // Either the bar stands at its end, or the text is shorter than a page and there is nothing to
    // scroll. With a page of 400, a range of 300 enables the button at the first check, while a
    // range of 900 needs position 900. Nothing here disables it again, so scrolling back up keeps
    // it enabled.
    if (bar.currentPos == bar.maxRange || bar.maxRange < page) {
        if (CControlBase* ok = dialog->GetControl(L"license.ok"))
            ok->SetDisable(FALSE);
    }
}

LRESULT CDuiHandlerLicense::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT handled = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return handled;
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d", L"CDuiHandlerLicense",
                            static_cast<int>(id), name.GetString(), static_cast<int>(msg), static_cast<int>(wParam),
                            static_cast<int>(lParam));
    if (name == L"license.exit" && msg == 2) {
        const CString question = L"確認是否要離開程式";
        const UINT type = 0x11;
        const int answer = messageBox ? messageBox(question, type) : DuiMessageBox(dialog, question, L"訊息通知", type);
        // Any answer but 1 leaves the page open; the click still counts as handled.
        if (answer == 1 && dialog)
            dialog->PostMessage(WM_DUI_MODAL_RESULT, 7, 0);
        return 1;
    }
    if (name == L"license.ok" && msg == 2) {
        // Both entries are written before the result is posted, so the consent is on record by the
        // time Run returns 1.
        WriteUpdateNote(L"VerInfo", L"licenseCheck", L"1");
        WriteUpdateNote(L"VerInfo", L"Evidence", ConsentEvidenceText());
        if (dialog)
            dialog->PostMessage(WM_DUI_MODAL_RESULT, 1, 0);
        return 1;
    }
    return 0;
}
