// The trade module: the least the program needs of it, with a trace of every call in Log/Ombrix.log.

#include "modules/common/ModuleSupport.h"
#include "modules/common/ModuleVersion.h"
#include "modules/common/OwnPanelFeeds.h"
#include "dui/views/DuiWkeView.h"
#include "platform/sys/Profile.h"
#include "screens/ModuleApi.h"
#include "screens/TradeLoginDlg.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using qxmodule::Narrow;

// Every exported entry point below writes its trace through this one log object.
qxmodule::TraceLog g_trace("Ombrix");

void Trace(const std::string& line) {
    g_trace.Write(line);
}

// Empty means nobody is signed in. PostLoginResult and Ombrix_SetVXPInfo both write it and the
// later call wins; the trade view and Ombrix_GetAccount read it.
CString g_account;
// Holds the caller's address, not a copy, so that object has to outlive every feed built from it.
// Null until Ombrix_SetVXPInfo has run.
const VXP::_VXP* g_info{nullptr};

// The signed-in account: this module's sign-in is a stand-in that accepts the account of the environment
// (QX_TRADE_ACCOUNT, "demo" by default); QX_TRADE_AUTOLOGIN=1 signs in as soon as the window runs.
CString LoginAccount() {
    const char* account = std::getenv("QX_TRADE_ACCOUNT");
    // A variable that is set but empty counts as unset, so both cases give "demo".
    return account && *account ? CString(platform::FromUtf8(account)) : CString(L"demo");
}

// Sets g_account before posting, so a window that asks for accounts while it handles the result
// already finds the new one.
void PostLoginResult(HWND loginWnd) {
    g_account = LoginAccount();
    auto* result = new TradeLoginResult{g_account, L"登入成功"};
    Trace("login result posted");
    // A successful post hands the heap result to the receiver, and this function must not touch it
    // again. When the post fails nobody receives it, so it is deleted here.
    if (!PostMessageW(loginWnd, WM_TRADE_LOGIN_RESULT, 0, reinterpret_cast<LPARAM>(result)))
        delete result;
}

CWnd* LoginView(CWnd* parent) {
    auto* view = new qxmodule::ModuleView(L"帳號登入", {L"帳號\t" + LoginAccount(), L"密碼\t********", L"",
                                                        L"[ 按此登入 ]"},
                                          RGB(36, 42, 50));
    // The click callback keeps the window handle by value and so does not depend on the CWnd
    // object later. Without a parent the handle is null.
    const HWND loginWnd = parent ? parent->GetSafeHwnd() : nullptr;
    view->onClick = [loginWnd] { PostLoginResult(loginWnd); };
    if (!view->CreateIn(parent)) {
        delete view;
        return nullptr;
    }
    const char* automatic = std::getenv("QX_TRADE_AUTOLOGIN");
    // Only the exact text "1" signs in by itself. The result is posted, not sent, so it waits in
    // the queue while this function returns the view.
    if (automatic && std::string(automatic) == "1")
        PostLoginResult(loginWnd);
    return view;
}

// The trade page under the trade view, which the application server serves; its load result goes into the
// trace.
class TradePageFeed : public CDuiHandler {
public:
    // The pane shows the page from the start; the button loads it again.
    void OnInit() override { Open(); }

    // Answers 1 for the two messages it acts on, the button release and the finished load, and 0
    // for everything else.
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (name == L"trade.page.open" && msg == CControlBase::MSG_BUTTON_UP) {
            Open();
            return 1;
        }
        if (name == L"trade.page" && msg == CDuiWkeView::MSG_WKE_EVENT && wParam == CDuiWkeView::WKE_LOADING_FINISHED) {
            // lParam carries a malloc-style block that this handler must release with free, not
            // delete. The trace reads the url first, because the block is gone afterwards.
            auto* result = reinterpret_cast<WkeLoadResult*>(lParam);
            if (result) {
                Trace("trade page loaded result=" + std::to_string(result->result) + " " + Narrow(result->url));
                std::free(result);
            }
            return 1;
        }
        return 0;
    }
    LPCWSTR GetHandlerClassName() const override { return L"TradePageFeed"; }

private:
    // The application server's address is the program's own setting ("VXP" of SYS/SET/VXP.ini).
    static CString ServerBase() {
        // The error_code overload makes a failing current_path return an empty path instead of
        // throwing, which leaves the relative "SYS/SET/VXP.ini".
        std::error_code error;
        const std::filesystem::path file = std::filesystem::current_path(error) / "SYS/SET/VXP.ini";
        wchar_t base[512]{};
        ::GetPrivateProfileStringW(L"SYS", L"VXP", L"", base, 512, CString(platform::FromUtf8(file.string())));
        CString text(base);
        // Trailing slashes go because Open appends a path that starts with one. A value holding
        // just the scheme trims to "https:", fails the eight-character test below and comes back
        // empty, like a missing setting.
        text.TrimRight(L'/');
        return text.Left(8) == L"https://" ? text : CString();
    }

    // Asks for the server address on each call, so a changed setting takes effect at the next
    // button press. An empty address leaves the page untouched.
    void Open() {
        CControlBase* page = GetControl(L"trade.page");
        const CString base = ServerBase();
        if (!page || base.IsEmpty()) {
            Trace("trade page: no web view or no server address");
            return;
        }
        Trace("trade page opened");
        // The address is in place before delayed creation is switched off.
        page->SetAttribute(L"url", base + L"/pages/trade.html", FALSE);
        page->SetAttribute(L"delaycreate", L"false", FALSE);
    }
};

} // namespace

extern "C" {

// Has to run before Ombrix_GetPanelHandler builds the announcement feed, because the feed is given
// g_info as it stands at that moment.
__attribute__((visibility("default"))) int Ombrix_SetVXPInfo(VXP::_VXP& info) {
    g_account = info.account;
    g_info = &info;
    Trace("Ombrix_SetVXPInfo pid=" + Narrow(info.productId));
    return 1;
}

__attribute__((visibility("default"))) void Ombrix_SetDuiSystem(DuiSystem* system, unsigned int templateId) {
    Trace(std::string("Ombrix_SetDuiSystem ") + (system ? "set" : "null") + " " + std::to_string(templateId));
}

__attribute__((visibility("default"))) void Ombrix_Init(CWnd*) {
    Trace("Ombrix_Init");
}

__attribute__((visibility("default"))) void Ombrix_SetDlgWnd(CWnd*) {
    Trace("Ombrix_SetDlgWnd");
}

__attribute__((visibility("default"))) void Ombrix_Finish(CWnd*) {
    Trace("Ombrix_Finish");
}

__attribute__((visibility("default"))) void Ombrix_SetDlgBuilder(IDuiDialogBuilder* builder) {
    Trace(std::string("Ombrix_SetDlgBuilder ") + (builder ? "set" : "null"));
}

// The type text chooses the view: "login" or "trade". Null or other text returns null. param goes
// into the trace and has no other effect.
__attribute__((visibility("default"))) CWnd* Ombrix_GetView(CWnd* parent, const wchar_t* type, const wchar_t* param) {
    Trace("Ombrix_GetView " + Narrow(type) + " " + Narrow(param));
    if (type && std::wstring_view(type) == L"login")
        return LoginView(parent);
    if (!type || std::wstring_view(type) != L"trade")
        return nullptr;
    // Each row is a label, a tab and a value. The account row is built from g_account now, with
    // "-" when it is empty, so the view should be requested after sign-in.
    auto* view = new qxmodule::ModuleView(L"帳務", {L"帳號\t" + (g_account.IsEmpty() ? CString(L"-") : g_account),
                                                    L"委託\t0 筆", L"成交\t0 筆", L"可用餘額\t1,000,000"},
                                          RGB(40, 34, 30));
    // The caller receives just null on failure and could not free the view, so it is deleted here.
    if (!view->CreateIn(parent)) {
        delete view;
        return nullptr;
    }
    return view;
}

// Each recognised name allocates a new handler, and this module keeps no pointer to it. Null or
// unknown names return null.
__attribute__((visibility("default"))) CDuiHandler* Ombrix_GetPanelHandler(CControlBase*, const wchar_t* name) {
    Trace("Ombrix_GetPanelHandler " + Narrow(name));
    if (name && std::wstring_view(name) == L"LoginAnnouncementFeed")
        return new qxmodule::LoginAnnouncementFeed(g_info);
    if (name && std::wstring_view(name) == L"TradePageFeed")
        return new TradePageFeed;
    return nullptr;
}

__attribute__((visibility("default"))) int Ombrix_DefWindowProc(unsigned int message, WPARAM, LPARAM) {
    // Leaves out system messages, which lie below WM_USER, and the every-second message, which
    // would otherwise fill the log.
    if (message >= WM_USER && message != qxmodule::kEverySecondMessage)
        Trace("Ombrix_DefWindowProc " + std::to_string(message));
    return 0;
}

__attribute__((visibility("default"))) void Ombrix_SetAllStockProfile(void*) {
    Trace("Ombrix_SetAllStockProfile");
}

__attribute__((visibility("default"))) int Ombrix_GetCAExpired() {
    Trace("Ombrix_GetCAExpired");
    return 0;
}

__attribute__((visibility("default"))) CString Ombrix_GetDecrypt(const wchar_t* text) {
    Trace("Ombrix_GetDecrypt");
    return CString(text ? text : L"");
}

__attribute__((visibility("default"))) CString Ombrix_GetEncrypt(const wchar_t* text) {
    Trace("Ombrix_GetEncrypt");
    return CString(text ? text : L"");
}

__attribute__((visibility("default"))) void Ombrix_GetAccount(std::vector<CUserDetailInfo>& accounts) {
    Trace("Ombrix_GetAccount");
    // Appends at most one entry and does not clear what the caller already has in the vector. With
    // no account the vector stays as it was.
    if (!g_account.IsEmpty())
        accounts.push_back({L"S", L"9A95", g_account, L""});
}

__attribute__((visibility("default"))) void Ombrix_SendInventoryStock(std::string first, std::string, std::string,
                                                                      HWND) {
    Trace("Ombrix_SendInventoryStock " + first);
}

__attribute__((visibility("default"))) void Dlg_SendCloudDown(std::vector<CUserDetailInfo>& accounts, CString, HWND) {
    Trace("Dlg_SendCloudDown " + std::to_string(accounts.size()));
}

__attribute__((visibility("default"))) void Ombrix_SetSingletonManagerInstance(CSingletonManager* manager) {
    Trace(std::string("Ombrix_SetSingletonManagerInstance ") + (manager ? "set" : "null"));
}

} // extern "C"
