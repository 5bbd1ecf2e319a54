/*
 * Turns the main window's control notifications, menu picks and named timers into posted window
 * messages, quote module calls and reads or writes of the Skin settings. OnDuiMessage is the
 * entry: it offers a message to the base class, then tries ids and names in a fixed order and
 * answers non-zero for what it took. Network work runs in the timer-thread tasks at the end, which
 * post their results to the main window. A tree reload also leaves an entry in pendingCompletions,
 * which RunPendingCompletion takes out oldest first.
 */
#include "screens/QXMainHandler.h"

#include "app/Log_File.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiBroadcast.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "net/AATreeList.h"
#include "net/UsageTimeRequests.h"
#include "platform/base/Crt.h"
#include "platform/sys/MMTimer.h"
#include "platform/sys/Profile.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"
#include "screens/CompanionModules.h"
#include "screens/MainWindowMessages.h"
#include "screens/MainWindowServices.h"
#include "screens/NewsButton.h"
#include "screens/QXMainDlg.h"
#include "screens/ToolbarSplit.h"
#include "screens/UserScreenFiles.h"

#include <memory>
#include <string>

namespace {

// The tasks run on timer threads.
HWND MainHwnd() {
    return AppMainHwnd();
}

// Heap payloads, which the receiver frees; when the post fails or the message is dropped they are freed without it.
using platform::win::PostPayloadInWParam;

void HandlerModuleLog(const CString& text, wchar_t level) {
    CompanionModules& modules = GetCompanionModules();
    if (modules.quote.WriteLog)
        modules.quote.WriteLog(text, level, true);
}

} // namespace

CQXMainHandler::CQXMainHandler(const CString& path, CQXMainDlg* ownerDialog) : owner(ownerDialog), settingsPath(path) {}

// The tray is set up even without an owner. The two sub-handlers are made only when the dialog has
// the control they serve.
void CQXMainHandler::OnInit() {
    DuiSystem* system = DuiSystem::Instance();
    system->InitTray(nullptr, L"", L"", L"");
    if (!owner)
        return;
    if (owner->GetControl(L"systembar_news"))
        system->RegisterHandler(owner, new CNewsButton(owner), L"systembar_news");
    if (owner->GetControl(L"toolbar.split"))
        system->RegisterHandler(owner, new CToolbarSplit, L"toolbar.split", TRUE);
}

// A name without the prefix is refused with command untouched; once the prefix matches, command is
// cleared, so a refused ending leaves no values from an earlier call. Numbers run from 1 to 10,
// with or without a leading zero: menuitem_split.3 and menuitem_split.03 both give
// toolbar.split.03 and IDB_PC_NAVI_ICON_STYLE03, while 0, 11 and 007 are refused.
bool ParseSplitMenuItem(const CString& item, SplitMenuCommand& command) {
    const CString prefix = L"menuitem_split.";
    if (item.Left(prefix.GetLength()) != prefix)
        return false;
    const CString rest = item.Mid(prefix.GetLength());
    command = SplitMenuCommand{};
    if (rest == L"custom" || rest == L"save") {
        command.buttonName = L"toolbar.split." + rest;
        command.useSplitButtonId = true;
        return true;
    }
    if (rest == L"reset") {
        command.buttonName = L"toolbar.split.reset";
        return true;
    }
    // The length and digit tests must precede _wtoi, which would read 3x as 3 and let it pass.
    if (rest.IsEmpty() || rest.GetLength() > 2 || rest.SpanIncluding(L"0123456789") != rest)
        return false;
    const int number = _wtoi(rest);
    if (number < 1 || number > 10)
        return false;
    CString digits;
    digits.Format(L"%02d", number);
    command.buttonName = L"toolbar.split." + digits;
    command.iconSkin = L"IDB_PC_NAVI_ICON_STYLE" + digits;
    return true;
}

void SaveMainLayout(CQXMainDlg* dialog) {
    if (!dialog)
        return;
    CompanionModules& modules = GetCompanionModules();
    // The cast gives null when layout_full is missing or is no panel; the toolbar selection below
    // is saved either way.
    if (auto* full = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"layout_full")); full && modules.quote.SaveLayoutSetting)
        modules.quote.SaveLayoutSetting(full);
    if (CControlBase* toolbar = dialog->GetControl(L"toolbar.split"))
        SaveSelectedSplitButton(toolbar);
}

LRESULT CQXMainHandler::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (const LRESULT answer = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return answer;
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d", L"COmbrixMain",
                            static_cast<int>(id), name.GetString(), static_cast<int>(msg), static_cast<int>(wParam),
                            static_cast<int>(lParam));
    // Tested before the names, so a message with id 100 never reaches them. A record with text has
    // it shown; otherwise the window named dlg_main is brought forward.
    if (id == 100) {
        // The framework's broadcast record of a second instance: its text field holds the command line, in
        // UTF-16 as every process lays the record out. Another control of id 100 carries no record.
        const bool broadcast =
            lParam && name.IsEmpty() && static_cast<int>(wParam) == DuiSystem::Instance()->GetAppMessageId();
        const auto* record = broadcast ? reinterpret_cast<const DuiShareMemoryData*>(lParam) : nullptr;
        const CString text = record ? DuiBroadcast::FieldText(record->text, std::size(record->text)) : CString();
        if (!text.IsEmpty()) {
            DuiMessageBox(owner, L"執行了Command Line參數:" + text, L"", MB_ICONINFORMATION);
        } else if (CDlgBase* main = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_main"); main && main->GetSafeHwnd()) {
            ::SetForegroundWindow(main->GetSafeHwnd());
            main->ShowWindow(SW_SHOWNORMAL);
            main->ShowWindow(SW_SHOW);
            ::BringWindowToTop(main->GetSafeHwnd());
        }
        return 1;
    }
    if (name == L"skin.wnd" && msg >= 1 && msg <= 3)
        return OnSkinWindow(msg, wParam, lParam);
    HWND ownerWnd = owner ? owner->GetSafeHwnd() : nullptr;
    if (name == L"order.main.close" && msg == 9) {
        // Both messages enter the same queue, so the layout restore is handled before the order
        // close.
        if (CQXMainDlg::orderLayoutOpen) {
            PostMessageW(ownerWnd, WM_MAIN_RESTORE_FULL_LAYOUT, 0, 0);
            PostMessageW(ownerWnd, WM_MAIN_ORDER_CLOSE, 0, 0);
        }
        return 1;
    }
    // One button both opens and closes. The flag is only read here, and when opening, the layout
    // change is queued ahead of the order message.
    if (name == L"statusbar_btn_order" && msg == 9) {
        if (CQXMainDlg::orderLayoutOpen) {
            PostMessageW(ownerWnd, WM_MAIN_RESTORE_FULL_LAYOUT, 0, 0);
            PostMessageW(ownerWnd, WM_MAIN_ORDER_CLOSE, 0, 0);
        } else {
            PostMessageW(ownerWnd, WM_MAIN_CHANGE_FULL_LAYOUT, 0, 0);
            PostPayloadInWParam(ownerWnd, WM_MAIN_ORDER_OPEN, std::make_unique<OrderRecord>(), 1);
        }
        return 1;
    }
    if (name == L"statusbar_btn_active" && msg == 2)
        return 1;
    if (name == L"button.menu" && msg == 2) {
        ShowMainMenu(GetControl(name));
        return 1;
    }
    if (msg == 2) {
        static const struct {
            const wchar_t* item;
            int mode;
        } modes[] = {{L"menuitem_mode.normal.mode", 0}, {L"menuitem_mode.single.line.mode", 1}, {L"menuitem_mode.lite.mode", 2}};
        for (const auto& entry : modes)
            if (name == entry.item) {
                if (owner) {
                    // Stored before the post, so the mode is in place when the modal result is
                    // handled; the lite item leaves 2 here.
                    owner->nextMode = entry.mode;
                    PostMessageW(ownerWnd, WM_DUI_MODAL_RESULT, 1, 0);
                }
                return 1;
            }
        SplitMenuCommand command;
        if (ParseSplitMenuItem(name, command)) {
            RunSplitMenuItem(name);
            return 1;
        }
    }
    if (name == L"Reconnect.TCPVXPGetAATree") {
        // lParam is a heap-allocated callback or null. Owning it at once means that each way out
        // of this block frees it or hands it to the queue.
        std::unique_ptr<std::function<void(bool)>> completion(reinterpret_cast<std::function<void(bool)>*>(lParam));
        if (!timeSetEvent(1, 1, &ReconnectAATreeTask, 0, TIME_ONESHOT)) {
            // No task will answer: the caller hears the failure now.
            if (completion && *completion)
                (*completion)(false);
            return 1;
        }
        // Pushed even when null, since each answer removes one entry; skipping an empty one would
        // give a later caller's callback the wrong result. Pushing after the timer has started is
        // in time, because the answer is a message to this same UI thread, handled only after this
        // function returns.
        pendingCompletions.push_back(std::move(completion));
        return 1;
    }
    return 0;
}

// Message 1 reads the background type into wParam's int, message 2 reads the value for the type in
// wParam into lParam, and message 3 stores both. Type 0 uses BkPicRes, 1 BkColor and 2 BkPicFile.
// A null output pointer is skipped and still answers 1.
LRESULT CQXMainHandler::OnSkinWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
    const wchar_t* file = settingsPath;
    if (msg == 1) {
        if (wParam)
            *reinterpret_cast<int*>(wParam) = static_cast<int>(GetPrivateProfileIntW(L"Skin", L"BkType", 0, file));
        return 1;
    }
    if (msg == 2) {
        switch (wParam) {
        case 0:
        case 1:
            if (lParam)
                *reinterpret_cast<int*>(lParam) =
                    static_cast<int>(GetPrivateProfileIntW(L"Skin", wParam == 0 ? L"BkPicRes" : L"BkColor", 0, file));
            return 1;
        case 2: {
            wchar_t value[512]{};
            GetPrivateProfileStringW(L"Skin", L"BkPicFile", L"", value, 511, file);
            if (lParam)
                *reinterpret_cast<CString*>(lParam) = value;
            return 1;
        }
        default:
            return 0;
        }
    }
    // Only message 3 gets here. The keys of the types not chosen keep their values: wParam 1 with
    // lParam 255 writes BkType=1 and BkColor=255 and leaves BkPicRes and BkPicFile alone.
    CString text;
    text.Format(L"%d", static_cast<int>(wParam));
    WritePrivateProfileStringW(L"Skin", L"BkType", text, file);
    if (wParam == 0 || wParam == 1) {
        text.Format(L"%d", static_cast<int>(lParam));
        WritePrivateProfileStringW(L"Skin", wParam == 0 ? L"BkPicRes" : L"BkColor", text, file);
    } else if (wParam == 2 && lParam) {
        WritePrivateProfileStringW(L"Skin", L"BkPicFile", *reinterpret_cast<const CString*>(lParam), file);
    }
    return 1;
}

void CQXMainHandler::ShowMainMenu(CControlBase* anchor) {
    SaveMainLayout(owner);
    if (!owner || !anchor)
        return;
    DuiSystem* system = DuiSystem::Instance();
    auto* menu = new CDuiMenu(system->ResolveFontFace(L""), 14, 0);
    menu->SetParentObject(owner);
    const CRect rect = anchor->GetRect();
    int offset = 75;
    DpiScale(offset);
    CPoint point(rect.right - offset, rect.bottom);
    owner->ClientToScreen(&point);
    if (!menu->LoadXmlFile(L"menu_main", owner, point.x, point.y, 1044)) {
        // Freed here only because loading failed; a loaded menu outlives this function.
        delete menu;
        return;
    }
    menu->ShowWindow(SW_SHOW);
}

void CQXMainHandler::RunSplitMenuItem(const CString& item) {
    SplitMenuCommand command;
    if (!owner || !ParseSplitMenuItem(item, command))
        return;
    CControlBase* splitButton = owner->GetControl(L"dlg.split.btn");
    if (!command.iconSkin.IsEmpty() && splitButton)
        splitButton->SetAttribute(L"skin", command.iconSkin, FALSE);
    // Id 0 stands for an item that does not use the split button, or for a missing button. So
    // menuitem_split.3 changes the icon and runs toolbar.split.03 with id 0, while
    // menuitem_split.save keeps the icon and passes the button's id.
    const UINT id = command.useSplitButtonId && splitButton ? static_cast<UINT>(splitButton->GetID()) : 0;
    RunSplitCommand(owner->GetControl(L"layout_full"), id, command.buttonName);
}

void CQXMainHandler::OnTimer(UINT, CString timerName) {
    CompanionModules& modules = GetCompanionModules();
    HWND ownerWnd = owner ? owner->GetSafeHwnd() : nullptr;
    if (timerName == L"WM_TIMER_SEC") {
        if (modules.quote.OnTimer)
            modules.quote.OnTimer(1148);
    } else if (timerName == L"WM_TIMER_GET_LAST_NEWS") {
        if (modules.quote.OnTimer)
            modules.quote.OnTimer(1198);
    } else if (timerName == L"RESTORE_FULL_LAYOUT" || timerName == L"CHANGE_FULL_LAYOUT" ||
               timerName == L"SHOW_ORDER_LAYOUT") {
        const UINT msg = timerName == L"RESTORE_FULL_LAYOUT"  ? WM_MAIN_RESTORE_FULL_LAYOUT
                         : timerName == L"CHANGE_FULL_LAYOUT" ? WM_MAIN_CHANGE_FULL_LAYOUT
                                                              : WM_MAIN_SHOW_ORDER_BAR;
        // The layout timers act once: after the post the timer is killed by name, or it would post
        // again at the next interval.
        PostMessageW(ownerWnd, msg, 0, 0);
        if (owner)
            owner->KillDuiTimer(timerName);
    }
}

void CQXMainHandler::OnCloseCheck() {
    SaveMainLayout(owner);
}

void CQXMainHandler::RunPendingCompletion(bool ok) {
    if (pendingCompletions.empty())
        return;
    // Taken off the queue before it runs, so a callback that asks for another reload, or re-enters
    // this function, does not meet its own entry again.
    std::unique_ptr<std::function<void(bool)>> completion = std::move(pendingCompletions.front());
    pendingCompletions.pop_front();
    if (completion && *completion)
        (*completion)(ok);
}

void GetPortfolioTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // The task owns the string from here, so each return frees it. The reply is posted whatever it
    // holds.
    std::unique_ptr<CString> request(reinterpret_cast<CString*>(user));
    if (!request)
        return;
    CStringA reply;
    TCPGetPortfolio(*request, reply);
    PostPayloadInWParam(MainHwnd(), WM_MAIN_PORTFOLIO_GOT, std::make_unique<std::string>(reply.GetString()));
}

void SetPortfolioTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::unique_ptr<CString> request(reinterpret_cast<CString*>(user));
    if (!request)
        return;
    CStringA reply;
    if (!TCPSetPortfolio(*request, reply)) {
        PostPayloadInWParam(MainHwnd(), WM_MAIN_FAILURE_TEXT,
                  std::make_unique<CString>(L"自選股上傳失敗!\n請確認您的網路是否正常，\n或稍後再進行編輯，謝謝!"));
        WriteLog(L"上傳自選股失敗 => 網路異常!", L'E');
    }
    PostPayloadInWParam(MainHwnd(), WM_MAIN_PORTFOLIO_SET, std::make_unique<std::string>(reply.GetString()));
}

void ReconnectAATreeTask(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    CString code;
    CString error;
    bool ok = TCPVXPGetAATree(code, error);
    if (ok) {
        const auto services = CurrentMainWindowServices();
        ok = services->downloadTreeFiles ? services->downloadTreeFiles() : false;
    }
    HWND main = MainHwnd();
    // SendMessage returns only when the UI thread has handled the message, so that step is
    // finished before the next posts are queued. The UI thread must therefore never block waiting
    // for this task, or neither could go on.
    if (main)
        SendMessageW(main, WM_MAIN_TREES_SENT, 0, 0);
    PostMessageW(main, WM_MAIN_TREES_1178, 0, 0);
    const bool posted = main && PostMessageW(main, WM_MAIN_TREES_1310, 0, 0);
    CString line;
    // The line reports what happened to the 1310 post itself.
    line.Format(L"更新多筆下單商品%s", posted ? L"成功" : L"失敗");
    HandlerModuleLog(line, L'M');
    // Posted last, so it is handled after the tree messages above. It goes out with 0 on failure
    // too, since each request is owed one answer.
    PostMessageW(main, WM_MAIN_TREE_DONE, ok ? 1 : 0, 0);
}
