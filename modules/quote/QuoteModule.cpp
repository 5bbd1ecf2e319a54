// The quote module: the least the program needs of it, with a trace of every call in Log/QXQuote.log.

#include "modules/common/ModuleSupport.h"
#include "dui/core/DuiSystem.h"
#include "modules/common/OwnPanelFeeds.h"
#include "screens/ModuleApi.h"

#include <ctime>
#include <string>

namespace {

using qxmodule::Narrow;

qxmodule::TraceLog g_trace("QXQuote");

void Trace(const std::string& line) {
    g_trace.Write(line);
}

CWnd* g_mainWnd{nullptr};
DuiSystem* g_system{nullptr};
int g_endMarkTries{0};
UINT_PTR g_endMarkTimer{0};

void StopPatchEndMark() {
    if (g_endMarkTimer)
        ::KillTimer(nullptr, g_endMarkTimer);
    g_endMarkTimer = 0;
}

// The quote host is "connected" as soon as the program runs its patch-notes board: the board hears the end
// mark and lets the main window go on. Tried on the UI thread until the board is there, for ten seconds.
void SendPatchEndMark(HWND, UINT, UINT_PTR, DWORD) {
    if (g_system && g_system->GetDuiDialogByName(L"dlg_billborad")) {
        StopPatchEndMark();
        Trace("EndPatchNode");
        g_system->BroadcastDuiMessage(0, L"EndPatchNode", 0, 0, 0);
        return;
    }
    if (++g_endMarkTries >= 100)
        StopPatchEndMark();
}

// The timer's procedure lives in this library: a timer left running when the program frees the library
// would call into unmapped code, so unloading stops it (the program frees modules on the UI thread).
struct EndMarkTimerGuard {
    ~EndMarkTimerGuard() { StopPatchEndMark(); }
} g_endMarkTimerGuard;

// The main window's system bar: its member-centre button opens the member centre, which the program runs on
// its message 1285.
class SystemBarFeed : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) override {
        if (name != L"systembar_member" || msg != CControlBase::MSG_BUTTON_UP)
            return 0;
        Trace("member centre asked");
        if (g_mainWnd && g_mainWnd->GetSafeHwnd())
            ::PostMessageW(g_mainWnd->GetSafeHwnd(), 1285, 0, 0);
        return 1;
    }
    LPCWSTR GetHandlerClassName() const override { return L"SystemBarFeed"; }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) int QXDlg_SetVXPInfo(VXP::_VXP& info, checkconnect::_checkConnect&) {
    // The account itself stays out of the log: only whether the program has handed one over.
    Trace("QXDlg_SetVXPInfo pid=" + Narrow(info.productId) + " account=" + (info.account.IsEmpty() ? "" : "set"));
    return 1;
}

__attribute__((visibility("default"))) void QXDlg_SetAlertCondition(VXP::AlertCondition&) {
    Trace("QXDlg_SetAlertCondition");
}

__attribute__((visibility("default"))) void QXDlg_SetDuiSystem(DuiSystem* system, unsigned int templateId) {
    Trace(std::string("QXDlg_SetDuiSystem ") + (system ? "set" : "null") + " " + std::to_string(templateId));
    g_system = system;
}

__attribute__((visibility("default"))) void QXDlg_Init(CWnd* mainWnd) {
    g_mainWnd = mainWnd;
    Trace("QXDlg_Init");
    g_endMarkTries = 0;
    StopPatchEndMark();
    g_endMarkTimer = ::SetTimer(nullptr, 0, 100, &SendPatchEndMark);
    // The server's clock as the quote feed reports it; the text stays here, so it is sent, not posted.
    if (mainWnd && mainWnd->GetSafeHwnd()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        CString clock;
        clock.Format(L"%04d%02d%02d%02d%02d%02d000", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
        SendMessageW(mainWnd->GetSafeHwnd(), 1299, reinterpret_cast<WPARAM>(&clock), 0);
    }
}

__attribute__((visibility("default"))) void QXDlg_Finish(CWnd*) {
    g_mainWnd = nullptr;
    StopPatchEndMark();
    Trace("QXDlg_Finish");
}

__attribute__((visibility("default"))) CWnd* QXDlg_GetView(CWnd* parent, const wchar_t* type, const wchar_t* param) {
    Trace("QXDlg_GetView " + Narrow(type) + " " + Narrow(param));
    if (!type || std::wstring_view(type) != L"quote")
        return nullptr;
    auto* view = new qxmodule::ModuleView(L"行情", {L"加權指數   17,532.18   ▲ 85.42", L"櫃買指數      231.07   ▼ 0.56",
                                                    L"台指期近     17,540   ▲ 92"},
                                          RGB(32, 38, 46));
    if (!view->CreateIn(parent)) {
        delete view;
        return nullptr;
    }
    return view;
}

__attribute__((visibility("default"))) CDuiHandler* QXDlg_GetPanelHandler(CControlBase*, const wchar_t* name) {
    Trace("QXDlg_GetPanelHandler " + Narrow(name));
    if (name && std::wstring_view(name) == L"MainForceFeed")
        return new qxmodule::MainForceFeed;
    if (name && std::wstring_view(name) == L"SystemBarFeed")
        return new SystemBarFeed;
    return nullptr;
}

__attribute__((visibility("default"))) int QXDlg_DefWindowProc(unsigned int message, WPARAM, LPARAM) {
    // Only what the program relays on purpose is traced; the rest is every message of the main window.
    // The clock's tick (1300) comes every second and is left out.
    if (message >= WM_USER && message != 1300)
        Trace("QXDlg_DefWindowProc " + std::to_string(message));
    return 0;
}

__attribute__((visibility("default"))) void QXDlg_OnTimer(unsigned int id) {
    Trace("QXDlg_OnTimer " + std::to_string(id));
}

__attribute__((visibility("default"))) void QXDlg_SetDlgBuilder(IDuiDialogBuilder* builder) {
    Trace(std::string("QXDlg_SetDlgBuilder ") + (builder ? "set" : "null"));
}

__attribute__((visibility("default"))) bool QXDlg_SaveLayoutSetting(CDuiPanel*) {
    Trace("QXDlg_SaveLayoutSetting");
    return true;
}

__attribute__((visibility("default"))) bool QXDlg_LoadLayoutSetting(CDuiPanel*) {
    Trace("QXDlg_LoadLayoutSetting");
    return true;
}

__attribute__((visibility("default"))) void QXDlg_ControlFUZZYVIew(CDuiEdit*, int, int mode) {
    Trace("QXDlg_ControlFUZZYVIew " + std::to_string(mode));
}

__attribute__((visibility("default"))) void* QXDlg_GetAllStockProfile() {
    Trace("QXDlg_GetAllStockProfile");
    return nullptr;
}

__attribute__((visibility("default"))) CString QXDlg_GetStockMarketType(CString code) {
    Trace("QXDlg_GetStockMarketType " + Narrow(code));
    // Four digits are listed stocks ("0101"), anything else futures and options ("0201").
    const bool stock = code.GetLength() == 4 && code.SpanIncluding(L"0123456789").GetLength() == 4;
    return stock ? CString(L"0101") : CString(L"0201");
}

__attribute__((visibility("default"))) int QXDlg_CreateDialog(unsigned int message, WPARAM, LPARAM) {
    if (message >= WM_USER)
        Trace("QXDlg_CreateDialog " + std::to_string(message));
    return 0;
}

__attribute__((visibility("default"))) void QXDlg_SetSystemInfo(qxsystem::_systemInfo info) {
    Trace("QXDlg_SetSystemInfo " + Narrow(info.programVersion) + " " + Narrow(info.quoteVersion) + " " +
          Narrow(info.tradeVersion));
}

__attribute__((visibility("default"))) void QXDlg_SetAppMainWnd(CWnd* mainWnd) {
    g_mainWnd = mainWnd;
    Trace("QXDlg_SetAppMainWnd");
}

__attribute__((visibility("default"))) void QXDlg_WriteLog(CString text, wchar_t level, bool) {
    Trace(std::string("QXDlg_WriteLog ") + static_cast<char>(level) + " " + Narrow(text));
}

__attribute__((visibility("default"))) int QXDlg_PreTranslateMessage(MSG*) {
    return 0;
}

__attribute__((visibility("default"))) CWnd* QXDlg_FromHandlePermanent(HWND) {
    return nullptr;
}

__attribute__((visibility("default"))) void QXDlg_SetSingletonManagerInstance(CSingletonManager* manager) {
    Trace(std::string("QXDlg_SetSingletonManagerInstance ") + (manager ? "set" : "null"));
}

} // extern "C"
