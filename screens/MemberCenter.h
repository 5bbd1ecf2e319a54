#pragma once
// The member centre "win_memberCenter": who the program is signed in as for the member services (verified
// number by password or SMS code, or an unverified trial) and the actions that fit: sign in by password or
// by SMS code, change the number, remove the verification. It ends with 1 when a sign-in or a removal
// succeeded, so that its opener restarts the program as the new member. UI thread, except the removal task.

#include "dui/core/DuiHandler.h"

class CDlgBase;

inline constexpr UINT WM_MEMBER_CENTER_ERROR = 1360; // wParam: heap CString with the error text

class DuiHandlerMemberCenter : public CDuiHandler {
public:
    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LPCWSTR GetHandlerClassName() const override { return L"DuiHandlerMemberCenter"; }

    CDlgBase* dialog{nullptr};
    int loginWay{0};
    CString account;
    CString secondValue;

private:
    void RunLoginDialog(int kind);
};

// Runs one member login dialog (kind 0 "dlg_memberNormal", 1 "dlg_memberOtp") modally; its result.
int RunMemberLoginDialog(int kind);

// The removal of the verification (multimedia-timer thread); user data is a heap HWND holder of the member
// centre's window, deleted here. It reaches the window only through posts, which fail harmlessly when the
// window is gone.
struct DeleteVerifyRecord {
    HWND window{nullptr};
};
void DeleteVerifyTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

// Creates "win_memberCenter" with its handler and runs it modally; its result (1: restart as the new member).
int RunMemberCenter();
