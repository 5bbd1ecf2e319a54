#pragma once
// The member sign-in dialog in its two kinds: "dlg_memberNormal" (mobile number and password) and
// "dlg_memberOtp" (mobile number and SMS code, with the get-code image in the number field and a countdown
// until a new code may be asked for). The requests run as one-shot multimedia-timer tasks on the Fenwa
// connection and answer the dialog window with posted messages whose heap payloads the window frees; a
// successful sign-in saves the login and ends the dialog with 1. UI thread, except the tasks.

#include "dui/core/DuiHandler.h"
#include "screens/QXDlg.h"

#include <functional>

inline constexpr UINT WM_MEMBER_ERROR = 1360;     // wParam: heap CString with the error text
inline constexpr UINT WM_MEMBER_OTP_SENT = 1361;  //
inline constexpr UINT WM_MEMBER_SIGNED_IN = 1362; // wParam: heap MemberSignIn

struct MemberSignIn {
    CString account;
    CString secret;
};

// The requests the tasks make (tests replace them); by default VXPHelper's.
struct MemberRequests {
    std::function<bool(const CString& mobile, CString& error)> sendOtp;
    std::function<bool(const CString& account, const CString& code, CString& error)> otpLogin;
    std::function<bool(const CString& account, const CString& password, CString& error)> passwordLogin;
    std::function<bool(CString& error, CString& kid, CString& ktime, CString& deviceId)> confirmLogin;
    std::function<bool(CString& error, const CString& kid, const CString& ktime)> tryLogin;
};
MemberRequests& GetMemberRequests();
void ResetMemberRequests();

class CMemberCenterLoginDlg : public CQXDlg {
public:
    using CQXDlg::CQXDlg;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class CDuiHandlerMemberLogin : public CDuiHandler {
public:
    // kind 0: password, 1: SMS code.
    explicit CDuiHandlerMemberLogin(int kind) : m_kind(kind) {}
    ~CDuiHandlerMemberLogin() override;

    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT timerId, CString timerName) override;
    LPCWSTR GetHandlerClassName() const override { return L"CDuiHandlerMemberLogin"; }

    // Kills the countdown and forgets the dialog, before the dialog goes.
    void Detach();

    // The answers of the tasks, from the dialog's window procedure.
    void OnOtpSent();
    void OnSignedIn(const MemberSignIn& result);
    void ShowError(const CString& text);

    CDlgBase* dialog{nullptr};
    int Kind() const { return m_kind; }
    bool CodeRequestAllowed() const { return m_codeRequestAllowed; }
    int SecondsLeft() const { return m_secondsLeft; }
    UINT_PTR CountdownTimer() const { return m_countdownTimer; }

private:
    void ApplyPasswordMask();
    LRESULT LoginClick();
    // The "get code" picture, greyed (no Tab stop, no keys) while a new code may not be asked for.
    void SetOtpImage(const wchar_t* image, bool greyed);
    HWND Window() const;

    int m_kind{0};
    bool m_passwordHidden{true};
    bool m_codeRequestAllowed{true};
    CString m_account;
    CString m_secret;
    UINT_PTR m_countdownTimer{0};
    int m_secondsLeft{0};
    int m_codeWait{0};
};

// Creates the dialog of that skin name without running it; null when the skin has no such dialog.
CMemberCenterLoginDlg* CreateMemberLoginDialog(const CString& skinName);

// The tasks (multimedia-timer thread); user data is a heap record they delete.
struct MemberTaskRecord {
    HWND window{nullptr};
    CString secret;
    CString account;
};
void SendOtpTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void OtpLoginTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void PasswordLoginTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
