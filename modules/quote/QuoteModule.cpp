// The quote module: the least the program needs of it, with a trace of every call in Log/QXQuote.log.

#include "modules/common/ModuleSupport.h"
#include "modules/common/ModuleVersion.h"
#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiComboBox.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "modules/common/OwnPanelFeeds.h"
#include "screens/ModuleApi.h"
#include "screens/UserScreenFiles.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cwchar>
#include <ctime>
#include <string>
#include <vector>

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

// ---- The user pages ("自訂版面") -------------------------------------------------------------------------
// The module keeps the user's pages in the program's user-page files: a name, the split page shown when it was
// saved ("splitXml", which the program checks for) and when it was saved (a sixth page replaces the oldest).

constexpr int kCustomPages = 5;

struct CustomPage {
    int number{0};
    CString name;
    CString splitXml;
    std::int64_t saved{0};
};

std::vector<CustomPage> ReadCustomPages() {
    std::vector<CustomPage> pages;
    for (int number = 1; number <= kCustomPages; ++number) {
        std::string bytes;
        if (!ReadWholeFile(CustomPageFile(number), bytes))
            continue;
        rapidjson::Document document;
        document.Parse(bytes.c_str(), bytes.size());
        if (document.HasParseError() || !document.IsObject() || !document.HasMember("splitXml") ||
            !document["splitXml"].IsString())
            continue;
        CustomPage page;
        page.number = number;
        page.splitXml = CString(platform::FromUtf8(document["splitXml"].GetString()));
        if (document.HasMember("name") && document["name"].IsString())
            page.name = CString(platform::FromUtf8(document["name"].GetString()));
        if (page.name.IsEmpty())
            page.name.Format(L"自訂版面 %d", number);
        if (document.HasMember("saved") && document["saved"].IsInt64())
            page.saved = document["saved"].GetInt64();
        pages.push_back(page);
    }
    return pages;
}

// The number a page of that name is saved under: its own, else a free one, else the oldest page's.
int CustomPageNumberFor(const std::vector<CustomPage>& pages, const CString& name) {
    for (const CustomPage& page : pages)
        if (page.name == name)
            return page.number;
    for (int number = 1; number <= kCustomPages; ++number)
        if (std::none_of(pages.begin(), pages.end(), [number](const CustomPage& p) { return p.number == number; }))
            return number;
    const auto oldest = std::min_element(pages.begin(), pages.end(),
                                         [](const CustomPage& a, const CustomPage& b) { return a.saved < b.saved; });
    return oldest->number;
}

bool WriteCustomPage(int number, const CString& name, const CString& splitXml) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("name");
    writer.String(platform::ToUtf8(name).GetString());
    writer.Key("splitXml");
    writer.String(platform::ToUtf8(splitXml).GetString());
    writer.Key("saved");
    writer.Int64(static_cast<std::int64_t>(std::time(nullptr)));
    writer.EndObject();
    return WriteFileReplacing(CustomPageFile(number), std::string(buffer.GetString(), buffer.GetSize()));
}

CDuiPanel* MainLayout() {
    CDlgBase* main = g_system ? g_system->GetDuiDialogByName(L"dlg_main") : nullptr;
    CControlBase* full = main ? main->GetControl(L"layout_full") : nullptr;
    return full && full->IsClass(L"div") ? static_cast<CDuiPanel*>(full) : nullptr;
}

// The main window's 自訂 button: usable once a page exists; selected while a user page is shown.
void MarkCustomButton(bool selectIt) {
    CDlgBase* main = g_system ? g_system->GetDuiDialogByName(L"dlg_main") : nullptr;
    CControlBase* toolbar = main ? main->GetControl(L"toolbar.split") : nullptr;
    if (!toolbar)
        return;
    for (CControlBase* child : toolbar->GetControls()) {
        auto* button = dynamic_cast<CDuiButton*>(child);
        if (!button)
            continue;
        if (child->GetName() == L"toolbar.split.custom") {
            child->SetDisable(FALSE);
            child->SetAttribute(L"tip", L"自訂模式", FALSE);
            if (selectIt)
                button->selected = 1;
        } else if (selectIt) {
            button->selected = 0;
        }
        child->UpdateControl(TRUE);
    }
}

// The save dialog ("dlg_saveCustomView"): its OK saves the page the main window shows under the name typed.
class SaveCustomViewFeed : public CDuiHandler {
public:
    BOOL OnOkCheck() override {
        auto* edit = dynamic_cast<CControlBaseFont*>(GetControl(L"edit.customview.name"));
        CString name = edit ? edit->title : CString();
        name.Trim();
        if (name.IsEmpty()) {
            DuiMessageBox(GetDuiObject(), L"請輸入自訂版面名稱", L"儲存自訂版面", MB_ICONWARNING);
            return FALSE;
        }
        CDuiPanel* full = MainLayout();
        if (!full || full->xmlName.IsEmpty()) {
            DuiMessageBox(GetDuiObject(), L"目前沒有可儲存的版面", L"儲存自訂版面", MB_ICONWARNING);
            return FALSE;
        }
        const int number = CustomPageNumberFor(ReadCustomPages(), name);
        if (!WriteCustomPage(number, name, full->xmlName)) {
            DuiMessageBox(GetDuiObject(), L"自訂版面儲存失敗", L"儲存自訂版面", MB_ICONERROR);
            return FALSE;
        }
        Trace("custom page " + std::to_string(number) + " saved: " + Narrow(full->xmlName));
        MarkCustomButton(false);
        return TRUE;
    }
    LPCWSTR GetHandlerClassName() const override { return L"DuiHandlerSaveCustomView"; }
};

// The load dialog's body ("dlg_loadCustomView"): lists the saved pages and shows the chosen one.
class LoadCustomViewFeed : public CDuiHandler {
public:
    void OnInit() override {
        auto* list = dynamic_cast<CDuiComboBox*>(GetControl(L"combo.customview.list"));
        if (!list)
            return;
        list->items.clear();
        for (const CustomPage& page : ReadCustomPages()) {
            CDuiComboBox::Item item;
            item.name = page.name;
            item.value.Format(L"%d", page.number);
            list->items.push_back(item);
        }
        if (!list->items.empty())
            list->SetComboValue(list->items.front().value);
    }

    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) override {
        if (name != L"loadcustom.ok" || msg != CControlBase::MSG_BUTTON_UP)
            return 0;
        auto* list = dynamic_cast<CDuiComboBox*>(GetControl(L"combo.customview.list"));
        const int number = list ? static_cast<int>(std::wcstol(list->GetComboValue().GetString(), nullptr, 10)) : 0;
        for (const CustomPage& page : ReadCustomPages()) {
            if (page.number != number)
                continue;
            CDuiPanel* full = MainLayout();
            if (!full || !full->LoadXmlFile(page.splitXml, L"")) {
                DuiMessageBox(GetDuiObject(), L"自訂版面載入失敗", L"載入自訂版面", MB_ICONERROR);
                return 1;
            }
            Trace("custom page " + std::to_string(number) + " shown: " + Narrow(page.splitXml));
            MarkCustomButton(true);
            if (auto* control = dynamic_cast<CControlBase*>(GetDuiObject()))
                if (CDlgBase* dialog = control->GetParentDialog())
                    ::PostMessageW(dialog->GetSafeHwnd(), WM_DUI_MODAL_RESULT, IDOK, 0);
            return 1;
        }
        DuiMessageBox(GetDuiObject(), L"請選擇要載入的自訂版面", L"載入自訂版面", MB_ICONWARNING);
        return 1;
    }
    LPCWSTR GetHandlerClassName() const override { return L"DuiHandlerLoadCustomView"; }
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
    auto* view = new qxmodule::ModuleView(L"行情", {L"加權指數\t17,532.18\t▲ 85.42", L"櫃買指數\t231.07\t▼ 0.56",
                                                    L"台指期近\t17,540\t▲ 92"},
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
    if (name && std::wstring_view(name) == L"DuiHandlerSaveCustomView")
        return new SaveCustomViewFeed;
    if (name && std::wstring_view(name) == L"DuiHandlerLoadCustomView")
        return new LoadCustomViewFeed;
    return nullptr;
}

__attribute__((visibility("default"))) int QXDlg_DefWindowProc(unsigned int message, WPARAM, LPARAM) {
    // Only what the program relays on purpose is traced; the rest is every message of the main window.
    if (message >= WM_USER && message != qxmodule::kEverySecondMessage)
        Trace("QXDlg_DefWindowProc " + std::to_string(message));
    return 0;
}

__attribute__((visibility("default"))) void QXDlg_OnTimer(unsigned int id) {
    if (id != qxmodule::kEverySecondTimer)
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
    if (message >= WM_USER && message != qxmodule::kEverySecondMessage)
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
