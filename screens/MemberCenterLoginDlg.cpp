/*
 * Signs a member in without blocking the dialog: the handler reads the fields on the UI thread and
 * hands copies to a one-shot timer task, which makes the request and posts the outcome back. The
 * dialog's window procedure takes over each heap payload and calls its handler, which shows the
 * error, starts the countdown, or saves the login and posts IDOK. The flag and seconds counter
 * that hold back new code requests are used on the UI thread only and need no lock. The handler
 * reaches the window through its dialog pointer, which Detach has to clear before the dialog is
 * removed.
 */
#include "screens/MemberCenterLoginDlg.h"

#include "dui/controls/DuiEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiSystem.h"
#include "net/VXPHelper.h"
#include "platform/sys/MMTimer.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"
#include "screens/CrashHandler.h"
#include "screens/SavedMemberLogin.h"

#include <algorithm>
#include <memory>

namespace {

// The buttons here act on message 2, while those of the member centre act on 1.
constexpr UINT kClick = 2;
constexpr UINT kLoginPress = 1;
constexpr UINT kSmallImage = 6;
constexpr UINT kTextArea = 26;
// Handed to AddDuiTimer and compared again in OnTimer, so both must use this one constant.
constexpr wchar_t kCountTimer[] = L"LoginCountSecond";
constexpr wchar_t kLoginCaption[] = L"訊息通知";
constexpr wchar_t kResendHint[] = L"驗證碼已發送，若未收到\r\n請點選[取得驗證碼]重新接收";

// The payloads the tasks post are freed without the receiver when the window is gone.
using platform::win::PostPayloadInWParam;

// Gives the record to the task only when the timer was really set; otherwise the unique_ptr frees
// it on return and no answer will come. After a successful start the task may already have deleted
// the record, so it must not be read here.
void StartTask(LPTIMECALLBACK task, std::unique_ptr<MemberTaskRecord> record) {
    if (timeSetEvent(1, 1, task, reinterpret_cast<DWORD_PTR>(record.get()), TIME_ONESHOT))
        record.release();
}

// Null when the dialog has no handler or one of another type, so each caller checks before use.
CDuiHandlerMemberLogin* HandlerOf(CDlgBase* dialog) {
    return dialog ? dynamic_cast<CDuiHandlerMemberLogin*>(dialog->GetDuiHandler()) : nullptr;
}

} // namespace

MemberRequests& GetMemberRequests() {
    // Never destroyed: the member tasks call them on timer threads that may outlive main.
    static auto* requests = new MemberRequests([] {
        // ResetMemberRequests repeats this list; a new request has to be entered in both.
        MemberRequests r;
        r.sendOtp = &VXPHelper::TCPSendOtp;
        r.otpLogin = &VXPHelper::TCPOtpLogin;
        r.passwordLogin = &VXPHelper::TCPLogin;
        r.confirmLogin = &VXPHelper::TCPConfirmLogin;
        r.tryLogin = &VXPHelper::TCPTryLogin;
        return r;
    }());
    return *requests;
}

// Changes the shared object in place and without a lock, so call it only while no member task is
// running.
void ResetMemberRequests() {
    MemberRequests& requests = GetMemberRequests();
    requests.sendOtp = &VXPHelper::TCPSendOtp;
    requests.otpLogin = &VXPHelper::TCPOtpLogin;
    requests.passwordLogin = &VXPHelper::TCPLogin;
    requests.confirmLogin = &VXPHelper::TCPConfirmLogin;
    requests.tryLogin = &VXPHelper::TCPTryLogin;
}

// ---- Dialog ----

LRESULT CMemberCenterLoginDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MEMBER_ERROR: {
        // Owns the payload before the handler is looked up, so the text is freed even when there
        // is no handler to show it.
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
        if (CDuiHandlerMemberLogin* handler = HandlerOf(this); handler && text)
            handler->ShowError(*text);
        return 1;
    }
    case WM_MEMBER_OTP_SENT:
        if (CDuiHandlerMemberLogin* handler = HandlerOf(this))
            handler->OnOtpSent();
        return 1;
    case WM_MEMBER_SIGNED_IN: {
        // Freed at the end of this case; OnSignedIn must not keep the reference.
        std::unique_ptr<MemberSignIn> result(reinterpret_cast<MemberSignIn*>(wParam));
        if (CDuiHandlerMemberLogin* handler = HandlerOf(this); handler && result)
            handler->OnSignedIn(*result);
        return 1;
    }
    default:
        return CQXDlg::DefWindowProc(msg, wParam, lParam);
    }
}

// Both checks come before the allocation, so a null result leaves nothing to undo. A dialog that
// is returned is already known to the DuiSystem, and the caller takes it out with RemoveDuiDialog
// after the modal run.
CMemberCenterLoginDlg* CreateMemberLoginDialog(const CString& skinName) {
    DuiSystem* system = DuiSystem::Instance();
    if (!system)
        return nullptr;
    const CString xml = system->GetXmlFile(skinName);
    if (xml.IsEmpty())
        return nullptr;
    auto* dialog = new CMemberCenterLoginDlg(DuiSystem::GetDlgTemplateId(), nullptr, 1);
    dialog->SetXmlName(xml);
    system->AddDuiDialog(dialog);
    return dialog;
}

// ---- Handler ----

CDuiHandlerMemberLogin::~CDuiHandlerMemberLogin() {
    // Does nothing after an earlier Detach, which left the timer 0 and the dialog null; it matters
    // when the handler goes without one.
    Detach();
}

void CDuiHandlerMemberLogin::Detach() {
    // The timer can only be killed through the dialog, so this comes before the pointer is
    // cleared.
    if (m_countdownTimer && dialog)
        dialog->KillDuiTimer(m_countdownTimer);
    m_countdownTimer = 0;
    dialog = nullptr;
}

HWND CDuiHandlerMemberLogin::Window() const {
    return dialog ? dialog->GetSafeHwnd() : nullptr;
}

// The timer beats once a second for the whole life of the dialog, not just during a countdown;
// OnTimer ignores the beats it has no use for.
void CDuiHandlerMemberLogin::OnInit() {
    // Named, so that each beat reaches the handlers (OnTimer) with the name.
    if (dialog)
        m_countdownTimer = dialog->AddDuiTimer(1000, kCountTimer, TRUE);
    ApplyPasswordMask();
    wchar_t wait[2048]{};
    const std::wstring ini = platform::GetProgramFolder() + L"/SYS/SET/SystemSetting.ini";
    // VERIFY_TIMER is in milliseconds, as OnOtpSent divides it by 1000. A missing entry gives an
    // empty text, which wcstol turns into 0.
    GetPrivateProfileStringW(L"SYS", L"VERIFY_TIMER", L"", wait, 2048, ini.c_str());
    m_codeWait = static_cast<int>(std::wcstol(wait, nullptr, 10));
}

void CDuiHandlerMemberLogin::ApplyPasswordMask() {
    auto* edit = dynamic_cast<CDuiEdit*>(GetControl(L"Login.edit.normalPwd"));
    if (!edit)
        return;
    // The flag is set even while the native edit window does not exist yet; the eye picture and
    // the mask character wait until it does.
    edit->password = m_passwordHidden ? 1 : 0;
    if (CTavrinEdit4Dui* native = edit->GetEditWnd(); native && native->GetSafeHwnd()) {
        edit->SetSmallImage(m_passwordHidden ? L"skin:IDB_LOGIN_EYE_CLOSE" : L"skin:IDB_LOGIN_EYE_OPEN", FALSE);
        // Character 0 switches the masking off, so the native edit shows the plain text.
        native->SetPasswordChar(m_passwordHidden ? L'*' : 0);
    }
    edit->UpdateControl(TRUE, TRUE);
}

void CDuiHandlerMemberLogin::SetOtpImage(const wchar_t* image, bool greyed) {
    if (auto* edit = dynamic_cast<CDuiEdit*>(GetControl(L"Login.edit.otpAcc"))) {
        edit->SetSmallImage(image, FALSE);
        edit->UpdateControl(TRUE, TRUE);
        // Last: the keyboard may move on to the code field, whose focus report reaches the handlers.
        edit->SetSmallImageDisabled(greyed);
    }
}

LRESULT CDuiHandlerMemberLogin::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (const LRESULT result = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return result;
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d",
                            L"CDuiHandlerMemberLogin", static_cast<int>(id), name.GetString(), static_cast<int>(msg),
                            static_cast<int>(wParam), static_cast<int>(lParam));
    // Ends the dialog by a post, so this handler returns before the window acts on it.
    if (name == L"member.btn.cancel" && msg == kClick) {
        PostMessageW(Window(), WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        return 1;
    }
    // lParam 1 with wParam 1 shows the password; lParam 2 hides it again whatever wParam is. Both
    // messages are taken, so a release reported for the text area hides it as well.
    if (name == L"Login.edit.normalPwd" && (msg == kSmallImage || msg == kTextArea)) {
        // Shown only while the eye is held down.
        if (lParam == 2)
            m_passwordHidden = true;
        else if (lParam == 1 && wParam == 1)
            m_passwordHidden = false;
        ApplyPasswordMask();
        return 1;
    }
    // The picture sits in the number field itself, so the field's own text is the number to send
    // to. During the countdown the press is still consumed but starts no task.
    if (name == L"Login.edit.otpAcc" && msg == kSmallImage && wParam == 1 && lParam == 1 && dialog) {
        const CString number = TitleOf(GetControl(L"Login.edit.otpAcc"));
        if (number.IsEmpty()) {
            DuiMessageBox(dialog, L"手機號碼不能為空", kLoginCaption, MB_ICONERROR);
        } else if (m_codeRequestAllowed) {
            auto record = std::make_unique<MemberTaskRecord>();
            record->window = Window();
            record->account = number;
            StartTask(&SendOtpTask, std::move(record));
        }
        return 1;
    }
    if (name == L"member.btn.login" && msg == kClick)
        return LoginClick();
    return 0;
}

LRESULT CDuiHandlerMemberLogin::LoginClick() {
    if (!dialog)
        return 0;
    // The kind picks fields and task together: 0 takes normalAcc, normalPwd and PasswordLoginTask,
    // 1 takes otpAcc, OtpPwd and OtpLoginTask.
    const wchar_t* accountName = m_kind == 0 ? L"Login.edit.normalAcc" : L"Login.edit.otpAcc";
    const wchar_t* secretName = m_kind == 0 ? L"Login.edit.normalPwd" : L"Login.edit.OtpPwd";
    if (CControlBase* control = GetControl(accountName)) {
        m_account = TitleOf(control);
        if (m_account.IsEmpty()) {
            DuiMessageBox(dialog, L"手機號碼不能為空", kLoginCaption, 0);
            return 1;
        }
    }
    if (CControlBase* control = GetControl(secretName)) {
        m_secret = TitleOf(control);
        if (m_secret.IsEmpty()) {
            DuiMessageBox(dialog, L"密碼不能為空", kLoginCaption, 0);
            return 1;
        }
    }
    // The task gets values of its own and a bare window handle, never the handler, which may be
    // gone before the request returns.
    auto record = std::make_unique<MemberTaskRecord>();
    record->window = Window();
    record->secret = m_secret;
    record->account = m_account;
    StartTask(m_kind == 0 ? &PasswordLoginTask : &OtpLoginTask, std::move(record));
    return 1;
}

// Shows the seconds left, then counts down. From 3, the direct call in OnOtpSent shows 3 and
// leaves 2, the next beat shows 2 and leaves 1, and the one after reaches 0, where the resend hint
// at once replaces the text and a new code may be asked for.
void CDuiHandlerMemberLogin::OnTimer(UINT timerId, CString timerName) {
    if (timerId != m_countdownTimer || timerName != kCountTimer || m_codeRequestAllowed || m_secondsLeft <= 0)
        return;
    CString text;
    text.Format(L"驗證碼已發送，%d秒後可重新取得", m_secondsLeft);
    SetTitleOf(GetControl(L"Login.text.count"), text);
    if (--m_secondsLeft > 0)
        return;
    m_codeRequestAllowed = true;
    SetOtpImage(L"skin:IDB_LOGIN_GETSMSPWD", false);
    SetTitleOf(GetControl(L"Login.text.count"), kResendHint);
}

// Whole seconds only: a wait of 60000 gives 60, while 999 and -5000 both give 0.
void CDuiHandlerMemberLogin::OnOtpSent() {
    // Without a wait (VERIFY_TIMER missing, 0 or negative) a new code may be asked for at once.
    m_secondsLeft = std::max(0, m_codeWait / 1000);
    if (m_secondsLeft == 0) {
        m_codeRequestAllowed = true;
        SetTitleOf(GetControl(L"Login.text.count"), kResendHint);
        return;
    }
    // Has to be false before the call below, since OnTimer returns at once while a request is
    // allowed.
    m_codeRequestAllowed = false;
    // Plays one beat by hand, so the countdown text appears now and not up to a second later.
    OnTimer(static_cast<UINT>(m_countdownTimer), kCountTimer);
    SetOtpImage(L"skin:IDB_LOGIN_GETSMSPWD_UNCLICK", true);
}

void CDuiHandlerMemberLogin::OnSignedIn(const MemberSignIn& result) {
    // The kind is stored as the login way, with the same meaning of 0 and 1 that the member centre
    // reads. Saving comes before the post, so the login is in place when the modal run ends.
    SaveMemberLogin(m_kind, result.account, result.secret);
    SetCrashLoginId(result.account);
    PostMessageW(Window(), WM_DUI_MODAL_RESULT, IDOK, 0);
}

// Leaves the dialog open, so the member can correct the fields and try again.
void CDuiHandlerMemberLogin::ShowError(const CString& text) {
    DuiMessageBox(dialog, text, kLoginCaption, MB_ICONERROR);
}

// ---- Tasks ----

void SendOtpTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::unique_ptr<MemberTaskRecord> record(reinterpret_cast<MemberTaskRecord*>(user));
    if (!record)
        return;
    CString error;
    // Success carries no data, so a plain post will do; only the error text needs the owning one.
    if (GetMemberRequests().sendOtp(record->account, error))
        PostMessageW(record->window, WM_MEMBER_OTP_SENT, 0, 0);
    else
        PostPayloadInWParam(record->window, WM_MEMBER_ERROR, std::make_unique<CString>(error));
}

void OtpLoginTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::unique_ptr<MemberTaskRecord> record(reinterpret_cast<MemberTaskRecord*>(user));
    if (!record)
        return;
    // Stands as the message when the request fails without setting a text of its own.
    CString error = L"簡訊驗證碼有誤，請重新輸入";
    // Sends back the values the request was made with, so what gets saved is what was accepted,
    // even if the fields were edited meanwhile.
    if (GetMemberRequests().otpLogin(record->account, record->secret, error))
        PostPayloadInWParam(record->window, WM_MEMBER_SIGNED_IN,
                  std::make_unique<MemberSignIn>(MemberSignIn{record->account, record->secret}));
    else
        PostPayloadInWParam(record->window, WM_MEMBER_ERROR, std::make_unique<CString>(error));
}

void PasswordLoginTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::unique_ptr<MemberTaskRecord> record(reinterpret_cast<MemberTaskRecord*>(user));
    if (!record)
        return;
    // Starts empty, unlike in OtpLoginTask, so the text shown is whatever passwordLogin puts here.
    CString error;
    if (GetMemberRequests().passwordLogin(record->account, record->secret, error))
        PostPayloadInWParam(record->window, WM_MEMBER_SIGNED_IN,
                  std::make_unique<MemberSignIn>(MemberSignIn{record->account, record->secret}));
    else
        PostPayloadInWParam(record->window, WM_MEMBER_ERROR, std::make_unique<CString>(error));
}
