/*
 * Fills and runs the member centre window, starts its actions and carries a successful one up to
 * the opener as IDOK. Signing in opens a second modal dialog, whose IDOK is posted on as the
 * centre's own modal result. Removing the verification goes to a one-shot timer thread instead,
 * which gets nothing but a window handle in a heap record and answers with posts: IDOK once the
 * device login is saved, or an error text that the window procedure shows and frees. A cancelled
 * or failed action leaves the centre open.
 */
#include "screens/MemberCenter.h"

#include "dui/controls/DuiText.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/RequestIdentity.h"
#include "net/VXP.h"
#include "platform/sys/MMTimer.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"
#include "screens/MemberCenterLoginDlg.h"
#include "screens/QXDlg.h"
#include "screens/SavedMemberLogin.h"

#include <algorithm>
#include <memory>

namespace {

constexpr UINT kCenterPress = 1;
constexpr int kMinIdColumn = 120;

// Only turns controls on, so those OnInit does not name keep the visibility they had; a name the
// skin lacks is passed over.
void Show(CDuiHandler& handler, const wchar_t* name) {
    if (CControlBase* control = handler.GetControl(name))
        control->SetVisible(TRUE);
}

// `format` must hold exactly one %d, which takes the width: 160 turns the uid format into
// "-160,-36,-0,-18".
void PlaceIdText(CControlBase* control, const wchar_t* format, int width) {
    if (!control)
        return;
    CString pos;
    pos.Format(format, width);
    control->SetPos(pos, FALSE);
    control->UpdatePosition();
}

// The member centre's window: shows the removal task's error texts.
class CMemberCenterDlg : public CQXDlg {
public:
    using CQXDlg::CQXDlg;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // WM_MEMBER_ERROR of the login dialog has the same number, 1360; only the window it is
        // posted to tells the two apart.
        if (msg != WM_MEMBER_CENTER_ERROR)
            return CQXDlg::DefWindowProc(msg, wParam, lParam);
        // Takes ownership before anything else, so the text is freed once the box closes.
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
        if (text)
            DuiMessageBox(nullptr, *text, L"訊息通知", MB_ICONERROR);
        return 1;
    }
};

// Saves the removal's login: way -1, both values the device id.
void SaveDeviceLogin(HWND window, const CString& deviceId) {
    // -1 is neither of the two verified ways (0 password, 1 SMS code).
    SaveMemberLogin(-1, deviceId, deviceId);
    // Posted, since this runs on the timer thread, and only after the save, so the login is stored
    // before the opener learns of the success.
    PostMessageW(window, WM_DUI_MODAL_RESULT, IDOK, 0);
}

} // namespace

void DuiHandlerMemberCenter::OnInit() {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    loginWay = vxp.loginWay;
    // The member's own number as saved at sign-in; the trade account is not the member's.
    const std::optional<SavedMemberLogin> saved = ReadMemberLogin();
    // The saved number counts only if it was saved under the current way and is not empty;
    // otherwise the account from VXP stands in.
    const CString member = saved && saved->way == loginWay && !saved->account.IsEmpty() ? saved->account : vxp.account;
    CString wayText;
    // Only 0 and 1 are verified ways. Any other value, -1 included, ends in the last branch, which
    // offers the two sign-ins and shows no number.
    if (loginWay == 0) {
        Show(*this, L"member.btn.modifyPwd");
        Show(*this, L"member.btn.deleteVerify");
        SetTitleOf(GetControl(L"member.phoneNums"), member);
        wayText = L"一般登入";
    } else if (loginWay == 1) {
        Show(*this, L"member.btn.changeNums");
        Show(*this, L"member.btn.deleteVerify");
        SetTitleOf(GetControl(L"member.phoneNums"), member);
        wayText = L"簡訊登入";
    } else {
        Show(*this, L"member.btn.pwdLogin");
        Show(*this, L"member.btn.otpLogin");
        SetTitleOf(GetControl(L"member.phoneNums"), L"未認證");
        wayText = L"免費試用";
    }
    SetTitleOf(GetControl(L"member.login.way"), wayText);
    SetTitleOf(GetControl(L"member.memid"), vxp.memberId);

    int width = kMinIdColumn;
    if (CControlBase* uid = GetControl(L"member.uid")) {
        SetTitleOf(uid, L"uid: " + vxp.memberUid);
        // The column grows with the uid text but never falls below 120: a text of 150 gives 160,
        // one of 100 gives 120.
        if (auto* text = dynamic_cast<CDuiText*>(uid))
            width = std::max(kMinIdColumn, text->GetTextWidth() + 10);
        PlaceIdText(uid, L"-%d,-36,-0,-18", width);
    }
    if (CControlBase* hid = GetControl(L"member.hid")) {
        SetTitleOf(hid, L"hid: " + GetRequestIdentity().hardwareId);
        // Reuses the width found for the uid, so both rows get the same column; without a uid
        // control it is still 120.
        PlaceIdText(hid, L"-%d,-18,-0,-0", width);
    }
}

LRESULT DuiHandlerMemberCenter::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (const LRESULT result = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return result;
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d",
                            L"DuiHandlerMemberCenter", static_cast<int>(id), name.GetString(), static_cast<int>(msg),
                            static_cast<int>(wParam), static_cast<int>(lParam));
    if (msg != kCenterPress)
        return 0;
    if (name == L"member.btn.deleteVerify") {
        // Removing the verification restarts the program: the question says both before anything is done.
        if (DuiMessageBox(dialog, L"解除此裝置的手機認證後，程式將重新啟動。\r\n確定要解除認證嗎？", L"訊息通知", 0x11) !=
            IDOK)
            return 1;
        auto record = std::make_unique<DeleteVerifyRecord>();
        record->window = dialog ? dialog->GetSafeHwnd() : nullptr;
        // From a successful start on, the task owns the record and may already be running, so it
        // is only released here, not read again. If no timer starts, the unique_ptr frees it.
        if (timeSetEvent(1, 1, &DeleteVerifyTask, reinterpret_cast<DWORD_PTR>(record.get()), TIME_ONESHOT))
            record.release();
        return 1;
    }
    if (name == L"member.btn.pwdLogin") {
        RunLoginDialog(0);
        return 1;
    }
    // Changing the number is simply a new sign-in by SMS code, so both buttons open kind 1.
    if (name == L"member.btn.otpLogin" || name == L"member.btn.changeNums") {
        RunLoginDialog(1);
        return 1;
    }
    return 0;
}

void DuiHandlerMemberCenter::RunLoginDialog(int kind) {
    // Passes the success on by ending the centre with IDOK too; any other result leaves it open.
    if (RunMemberLoginDialog(kind) == IDOK && dialog)
        PostMessageW(dialog->GetSafeHwnd(), WM_DUI_MODAL_RESULT, IDOK, 0);
}

int RunMemberLoginDialog(int kind) {
    DuiSystem* system = DuiSystem::Instance();
    CMemberCenterLoginDlg* login = CreateMemberLoginDialog(kind == 0 ? L"dlg_memberNormal" : L"dlg_memberOtp");
    // Checking `system` this late loses nothing: CreateMemberLoginDialog creates no dialog without
    // it. The 0 differs from IDOK, so the centre stays open.
    if (!system || !login)
        return 0;
    auto* handler = new CDuiHandlerMemberLogin(kind);
    handler->dialog = login;
    system->RegisterHandler(login, handler, L"");
    const int result = static_cast<int>(login->DoModal());
    // Must come before the dialog is removed, because it kills the countdown through the dialog
    // pointer. The handler's destructor then finds nothing left to do.
    handler->Detach();
    system->RemoveDuiDialog(login);
    system->RemoveDuiHandler(handler);
    return result;
}

void DeleteVerifyTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::unique_ptr<DeleteVerifyRecord> record(reinterpret_cast<DeleteVerifyRecord*>(user));
    if (!record)
        return;
    MemberRequests& requests = GetMemberRequests();
    CString error;
    CString kid;
    CString ktime;
    CString deviceId;
    // A true answer settles the removal in one request; otherwise the values it filled in feed the
    // second one.
    if (requests.confirmLogin(error, kid, ktime, deviceId)) {
        if (!deviceId.IsEmpty())
            SaveDeviceLogin(record->window, deviceId);
        return;
    }
    // tryLogin needs kid and ktime, and the save needs the device id, so the task stops when one
    // is missing.
    if (kid.IsEmpty() || ktime.IsEmpty() || deviceId.IsEmpty())
        return;
    if (requests.tryLogin(error, kid, ktime)) {
        SaveDeviceLogin(record->window, deviceId);
        return;
    }
    platform::win::PostPayloadInWParam(record->window, WM_MEMBER_CENTER_ERROR, std::make_unique<CString>(error));
}

int RunMemberCenter() {
    DuiSystem* system = DuiSystem::Instance();
    if (!system)
        return 0;
    // Looked up before anything is allocated, so a skin without this window just gives 0, which
    // asks for no restart.
    const CString xml = system->GetXmlFile(L"win_memberCenter");
    if (xml.IsEmpty())
        return 0;
    auto* center = new CMemberCenterDlg(DuiSystem::GetDlgTemplateId(), nullptr, 1);
    center->SetXmlName(xml);
    system->AddDuiDialog(center);
    auto* handler = new DuiHandlerMemberCenter;
    // Set before the modal loop, because the button actions take the window for their questions
    // and posts from it.
    handler->dialog = center;
    system->RegisterHandler(center, handler, L"");
    const int result = static_cast<int>(center->DoModal());
    system->RemoveDuiDialog(center);
    system->RemoveDuiHandler(handler);
    return result;
}
