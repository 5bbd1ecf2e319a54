/*
 * Runs the modal dialog in which the user describes a crash, and posts that description.
 * RunCrashFeedbackDialog creates the window, attaches a handler and stays in DoModal while the
 * dialog is open. The handler looks up its controls in OnInit; OnDuiMessage then turns a button
 * press into a send or a cancel and a key-up into a fresh character count. Both buttons leave
 * through EndDialog.
 */
#include "screens/CrashFeedback.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/win/WinUser.h"
#include "screens/CrashReport.h"

namespace {

constexpr UINT kPress = 1;
constexpr UINT kKeyUp = 20;

} // namespace

CDuiHandlerCrashFeedback::CDuiHandlerCrashFeedback(std::string md5, std::string exceptionBody,
                                                   const SYSTEMTIME& crashTime)
    : m_editionCode(kCrashEditionCode), m_md5(std::move(md5)), m_exceptionBody(std::move(exceptionBody)),
      m_crashTime(crashTime) {}

void CDuiHandlerCrashFeedback::OnInit() {
    m_send = GetControl(L"crash.feedback.button.send");
    m_cancel = GetControl(L"crash.feedback.button.cancel");
    // The time of the crash itself: the dialog comes at the start after it.
    const SYSTEMTIME& t = m_crashTime;
    CString when;
    // Fixed widths padded with zeros: 7:08:09 on 5 March 2024 shows as 2024/03/05 07:08:09.
    when.Format(L"%04d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    SetTitleOf(GetControl(L"crash.feedback.edit.tex1"),
               L"親愛的用戶您好，Velmora執行時發生錯誤，對此造成您的不便深感抱歉\n。我們已經產生此問題的錯誤報告，"
               L"希望您傳送錯誤回報，協助我們解決\n此問題並改善。");
    SetTitleOf(GetControl(L"crash.feedback.edit.tex2"), L"問題發生時間：" + when + L"\n問題發生描述：");
    m_feedback = GetControl(L"crash.feedback.edit.feedback");
    m_wordCount = GetControl(L"crash.feedback.edit.wordcount");
    m_name = GetControl(L"crash.feedback.edit.name");
    m_phone = GetControl(L"crash.feedback.edit.phone");
    m_mail = GetControl(L"crash.feedback.edit.mail");
    if (m_feedback)
        m_feedback->SetAttribute(L"tabstop", L"0", FALSE);
}

LRESULT CDuiHandlerCrashFeedback::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The base class sees the message first, and a non-zero result from it ends the handling
    // before the buttons and the counter.
    if (const LRESULT result = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return result;
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d",
                            L"CDuiHandlerCrashFeedback", static_cast<int>(id), name.GetString(), static_cast<int>(msg),
                            static_cast<int>(wParam), static_cast<int>(lParam));
    if (name == L"crash.feedback.button.send" && msg == kPress)
        return SendFeedback();
    if (name == L"crash.feedback.button.cancel" && msg == kPress) {
        EndDialog(IDCANCEL);
        return 1;
    }
    if (name == L"crash.feedback.edit.feedback" && msg == kKeyUp) {
        // Counts the text as the control holds it now, so five characters show as (5/300).
        CString count;
        count.Format(L"(%d/300)", TitleOf(m_feedback).GetLength());
        SetTitleOf(m_wordCount, count);
        return 1;
    }
    return 0;
}

LRESULT CDuiHandlerCrashFeedback::SendFeedback() {
    // An empty description sends nothing, yet the dialog still closes with IDOK. Name, phone and
    // mail do not decide this and may go out blank.
    const CString feedback = TitleOf(m_feedback);
    if (!feedback.IsEmpty())
        PostCrashFeedback(BuildCrashFeedbackBody(m_md5, feedback, TitleOf(m_name), TitleOf(m_phone), TitleOf(m_mail),
                                                 m_exceptionBody));
    EndDialog(IDOK);
    return 1;
}

// Posts the result rather than sending it, so the call returns at once and the window deals with
// it after the current message. Without a window nothing happens.
void CDuiHandlerCrashFeedback::EndDialog(WPARAM result) {
    if (dialog && dialog->GetSafeHwnd())
        ::PostMessageW(dialog->GetSafeHwnd(), WM_DUI_MODAL_RESULT, result, 0);
}

void RunCrashFeedbackDialog(const std::string& md5, const std::string& exceptionBody, const SYSTEMTIME& crashTime) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* box = system ? system->CreateDuiDialog(L"win_crash_feedback", nullptr, L"", TRUE) : nullptr;
    if (!box)
        return;
    auto* handler = new CDuiHandlerCrashFeedback(md5, exceptionBody, crashTime);
    // Set before DoModal, since EndDialog does nothing while this pointer is null.
    handler->dialog = box;
    system->RegisterHandler(box, handler, L"");
    box->DoModal();
    system->RemoveDuiDialog(box);
    system->RemoveDuiHandler(handler);
}
