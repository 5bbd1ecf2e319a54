/*
 * Builds the main window from its skin, keeps its system bar, order bar and status line up to
 * date, and acts as the switchboard between the companion modules, the hosted views and the
 * dialogs. DefWindowProc sees a message first: it answers many itself and sends the rest to
 * DefaultChain, which tries the quote module, the trade module, HandleOwnMessage and the base
 * class in that order. Many messages carry a heap object in wParam or lParam, and the handler that
 * takes it owns it from then on. The connection record is shared with probe threads, so it is
 * written under its lock and then handed to the quote module.
 */
#include "screens/QXMainDlg.h"

#include "app/Log_File.h"
#include "app/StringUtil.h"
#include "dui/controls/DuiEdit.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "net/AATreeList.h"
#include "net/CheckConnect.h"
#include "net/TelegramRegistry.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/MMTimer.h"
#include "platform/sys/Path.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"
#include "screens/AppMessageBox.h"
#include "screens/CompanionModules.h"
#include "screens/DialogPrice.h"
#include "screens/DuiMyView.h"
#include "screens/MainWindowMessages.h"
#include "screens/MainWindowServices.h"
#include "screens/QXMainHandler.h"
#include "screens/ServerClock.h"
#include "screens/TickSteps.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

namespace {

constexpr UINT kTemplateId = 102;

// Turns a message parameter back into an owner, so the object is freed on every way out of the
// handler. T must be the type the sender allocated, and a parameter may be taken once only. Zero
// gives an empty pointer, which callers test before use. The raw parameter stays readable until
// the owner goes out of scope, and handlers that broadcast it rely on that.
template <class T> std::unique_ptr<T> Take(WPARAM value) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(value));
}
template <class T> std::unique_ptr<T> TakeL(LPARAM value) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(value));
}

// Callers often still own the object behind wParam or lParam and free it right after this returns,
// so a receiver must copy whatever it wants to keep.
LRESULT Broadcast(const wchar_t* name, WPARAM wParam, LPARAM lParam) {
    return DuiSystem::Instance()->BroadcastDuiMessage(0, name, 0, wParam, lParam);
}

// Must be called with the connection record's lock released, because the copy made for the module
// takes that lock itself.
void SetVXPInfoToQuote() {
    CompanionModules& modules = GetCompanionModules();
    if (modules.quote.SetVXPInfo)
        modules.quote.SetVXPInfo(VXP::GetVXPInfo(), checkconnect::CopyForQuoteModule());
}

// The line is dropped silently when the quote module is not there or has no WriteLog entry.
void ModuleLog(const CString& text, wchar_t level) {
    CompanionModules& modules = GetCompanionModules();
    if (modules.quote.WriteLog)
        modules.quote.WriteLog(text, level, true);
}

// Works one input character at a time, so the ampersand that starts an inserted entity is not
// escaped a second time. Text that arrives already escaped does get escaped again, so pass raw
// text only.
CString XmlEscape(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        switch (const wchar_t c = text[i]) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

// Replaces characters with stars from index from up to the second dot and keeps the dots
// themselves. With from 0, "ab.cd.ef:1" becomes "**.**.ef:1"; with from 1 it becomes "a*.**.ef:1".
// Text with fewer than two dots is starred to its end, port included.
CString MaskUntilSecondDot(const CString& text, int from) {
    CString masked = text;
    int dots = 0;
    for (int i = from; i < masked.GetLength(); ++i) {
        if (masked[i] == L'.') {
            if (++dots == 2)
                break;
            continue;
        }
        masked.SetAt(i, L'*');
    }
    return masked;
}

// Drops the first two dotted parts and the port: "ab.cd.ef.gh:81" becomes "cd.ef.gh:81", then
// "ef.gh:81", and the result is "(ef.gh)". An address with fewer than two dots or no colon after
// them gives "()".
CString TradeHostShortForm(const CString& address) {
    CString part = address;
    // Once a dot is missing the part is empty, and an empty part stays empty through the next step
    // and the colon search.
    for (int step = 0; step < 2; ++step) {
        const int dot = part.Find(L'.');
        part = dot < 0 ? CString() : part.Mid(dot + 1);
    }
    const int colon = part.Find(L':');
    part = colon < 0 ? CString() : part.Left(colon);
    return L"(" + part + L")";
}

CQXMainDlg::CQXMainDlg() : CQXDlg(kTemplateId, nullptr, 1) {}

CQXMainDlg::~CQXMainDlg() {
    // The modules are finished only for this value. With other values they stay initialised, which
    // fits OnInitDialog, where a rebuilt window is announced to the quote module instead of
    // initialising it again.
    if (nextMode == 3) {
        CompanionModules& modules = GetCompanionModules();
        if (modules.quote.Finish)
            modules.quote.Finish(this);
        if (modules.TradeBound() && modules.trade.Finish)
            modules.trade.Finish(this);
    }
    m_searchEdit1.Set(nullptr);
    m_searchEdit2.Set(nullptr);
}

// Stores the control's life handle beside the raw pointer, because a control can be destroyed
// while this window still remembers it. A null control leaves an empty handle, which counts as
// expired.
void CQXMainDlg::WatchedControl::Set(CControlBase* c) {
    control = c;
    life = c ? c->GetLifeHandle() : std::weak_ptr<const void>();
}

// The order matters: the skin file and the handler have to be in place before Create, since making
// the controls is what leads to the handler's OnInit. dialogName must be set before the call. The
// result is that of Create.
BOOL CQXMainDlg::CreateFromSkin() {
    DuiSystem* system = DuiSystem::Instance();
    SetXmlName(system->GetXmlFile(dialogName));
    system->AddDuiDialog(this);
    CString settings;
    settings.Format(L"%s/%s", CString(platform::GetProgramFolder().c_str()).GetString(), L"SYS/SET/QX.ini");
    mainHandler = new CQXMainHandler(settings, this);
    // The framework runs the handler's OnInit when the dialog has made its controls.
    system->RegisterHandler(this, mainHandler, L"", FALSE);
    system->CreateHiddenDialog(L"dlg_notifymsg", L"");
    return Create(kTemplateId, nullptr);
}

// The modules learn about the window before the base class initialises it, so anything they are
// asked for during that step finds them already bound to this window.
BOOL CQXMainDlg::OnInitDialog() {
    CompanionModules& modules = GetCompanionModules();
    // A rebuilt window replaces an earlier one while the quote module keeps running, so the module
    // only gets the new window pointer. A first window runs the module's full Init.
    if (rebuilt) {
        if (modules.quote.SetAppMainWnd)
            modules.quote.SetAppMainWnd(this);
    } else if (modules.quote.Init) {
        modules.quote.Init(this);
    }
    if (modules.TradeBound() && modules.trade.SetDlgWnd)
        modules.trade.SetDlgWnd(this);
    const BOOL result = CQXDlg::OnInitDialog();
    // Done for the first window only; a rebuilt one skips it.
    if (!rebuilt)
        SetUpClearingTimeFromSettings();
    return result;
}

BOOL CQXMainDlg::PreTranslateMessage(MSG* msg) {
    // Messages for other windows are first looked up through the quote module, so that a window
    // object the module knows can translate its own keys. TRUE means the message is used up and is
    // not dispatched.
    if (msg->hwnd && msg->hwnd != m_hWnd) {
        CompanionModules& modules = GetCompanionModules();
        CWnd* window = modules.quote.FromHandlePermanent ? modules.quote.FromHandlePermanent(msg->hwnd) : nullptr;
        if (window && window->PreTranslateMessage(msg))
            return TRUE;
    }
    // Ctrl+F without Shift or Alt. The high bit of GetKeyState says the key is down, and 'F' is a
    // virtual key code, so Caps Lock makes no difference.
    if (msg->message == WM_KEYDOWN && msg->wParam == 'F' && (::GetKeyState(VK_CONTROL) & 0x8000) &&
        !(::GetKeyState(VK_SHIFT) & 0x8000) && !(::GetKeyState(VK_MENU) & 0x8000)) {
        CControlBase* search = GetControl(L"adnewscat.SearchStock.tab.input");
        // Without a search box in the current layout, the key press is left to normal dispatch.
        if (!search)
            return FALSE;
        SetFocusControl(search);
        return TRUE;
    }
    return CQXDlg::PreTranslateMessage(msg);
}

BOOL CQXMainDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    // Answered completely here, so the base class does not see tray messages. result may be null,
    // hence the test before writing.
    case WM_DUI_TRAY_NOTIFY:
        OnTrayIcon(lParam);
        if (result)
            *result = 0;
        return TRUE;
    case WM_MOUSEMOVE:
        // Runs before the base class and then falls through to it, so controls still get their
        // normal mouse handling.
        OnLiteMouseMove();
        break;
    default:
        break;
    }
    // Taken before the base call because handling a message can destroy this dialog. The expired
    // test further down comes first in its condition, so ContinueModal is not called on an object
    // that is gone.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    const BOOL handled = CQXDlg::OnWndMsg(msg, wParam, lParam, result);
    // The member centre runs its own loop inside one of this window's messages, and this window's loop ends only
    // after it: leaving with the centre open ends the centre too, rather than waiting for the user to close it.
    if (msg == WM_DUI_MODAL_RESULT && (alive.expired() || !ContinueModal()))
        if (CDlgBase* centre = DuiSystem::Instance()->GetDuiDialogByName(L"win_memberCenter"))
            centre->SendMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
    // DrawWhileHidden also sends WM_PAINT to this window, so the visibility test keeps that hidden
    // drawing from being logged as the first real one. The flag limits the entry to one.
    if (msg == WM_PAINT && !m_firstPaintLogged && !rebuilt && IsWindowVisible()) {
        m_firstPaintLogged = true;
        WriteStartupStage(L"main drawn");
    }
    // Runs after the base class has handled the new size, because the layout reads the panel's
    // rectangle. Sizes that arrive before the window is initialised are ignored.
    if (msg == WM_SIZE && initialised)
        LayoutSystemBar();
    if (msg == WM_DISPLAYCHANGE) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info);
        CString line;
        line.Format(L"螢幕解析改變(%d x %d)", static_cast<int>(info.rcMonitor.right - info.rcMonitor.left),
                    static_cast<int>(info.rcMonitor.bottom - info.rcMonitor.top));
        ModuleLog(line, L'M');
    }
    return handled;
}

// Paints the window and its children before it is shown, so that showing it does not reveal
// half-drawn parts. Does nothing if there is no window yet or it is already visible.
void CQXMainDlg::DrawWhileHidden(bool toBeMaximized) {
    if (!m_hWnd || IsWindowVisible())
        return;
    if (toBeMaximized) {
        // Laid out at the size it will be shown at, so that the maximize finds nothing to lay out or draw again.
        MONITORINFO info{};
        // GetMonitorInfoW fails unless cbSize is filled in first.
        info.cbSize = sizeof(info);
        if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) {
            const RECT& work = info.rcWork;
            SetWindowPos(nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    // All handles are collected before the first paint, since painting may create or destroy
    // windows while the list is being walked. That is also why each handle is checked again with
    // IsWindow below.
    std::vector<HWND> windows{m_hWnd};
    ::EnumChildWindows(
        m_hWnd,
        [](HWND child, LPARAM list) {
            // EnumChildWindows visits children of children too, so the list holds the whole tree.
            // The lambda captures nothing, as a Win32 callback requires, and gets the list through
            // the LPARAM.
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // Parents first: a child's picture is laid over its parent's. A child that will not show with the window
    // (itself or a parent below the window hidden) keeps its update for when it shows: painting it now would
    // only fill memory nobody looks at.
    const auto showsWithWindow = [this](HWND window) {
        // Reads each window's own style bit on the way up. IsWindowVisible would be no use here:
        // it also looks at the parents, and the main window is still hidden, so it would answer no
        // for every child.
        for (; window && window != m_hWnd; window = ::GetParent(window))
            if (!(::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE))
                return false;
        // The main window itself passes at once, since the loop does not run for it. A chain of
        // parents that ends in null without meeting the main window fails.
        return window == m_hWnd;
    };
    // WM_PAINT is sent, not posted, so the drawing is finished when this method returns. A window
    // with nothing left to update is skipped.
    for (HWND window : windows)
        if (::IsWindow(window) && showsWithWindow(window) && ::GetUpdateRect(window, nullptr, FALSE))
            ::SendMessageW(window, WM_PAINT, 0, 0);
    if (!rebuilt)
        WriteStartupStage(L"main drawn hidden");
}

// Does two jobs on a mouse move: while the window is inactive it asks to be told when the mouse
// leaves and stops the auto-close timer, and in mode 2 it widens the collapsed window under the
// cursor.
void CQXMainDlg::OnLiteMouseMove() {
    if (!active) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        // Together these flags ask for the leave message of the non-client area.
        track.dwFlags = TME_LEAVE | TME_NONCLIENT;
        track.hwndTrack = m_hWnd;
        track.dwHoverTime = 1;
        // The timer is stopped only once tracking is on, so a leave message can be expected
        // afterwards. Clearing the id keeps the next mouse move from killing the timer again.
        if (::TrackMouseEvent(&track) && autoCloseTimerId) {
            KillDuiTimer(autoCloseTimerId);
            autoCloseTimerId = 0;
        }
    }
    // Expanding applies only to mode 2, only when the skin has the lite button, and not while the
    // window already has full height.
    if (mode != 2 || !GetBaseControl(L"button.max.lite") || IsFullHeight())
        return;
    // Cursor and window rectangle are both in screen coordinates, so they can be compared without
    // conversion.
    CPoint cursor;
    ::GetCursorPos(&cursor);
    CRect window;
    GetWindowRect(&window);
    if (window.PtInRect(cursor))
        ExpandLite();
}

void CQXMainDlg::ExpandLite() {
    CRect window;
    GetWindowRect(&window);
    // A window that is already wide enough is left alone, so the stream of mouse moves does not
    // reposition it again and again.
    if (window.Width() >= maxWidth)
        return;
    // Every window here belongs to this thread, so no input needs attaching to bring it forward.
    RefreshMonitorInfo();
    ShowWindow(SW_SHOWNORMAL);
    // Keeps the height and places the window against the right edge of the work area: with
    // maxWidth 400 and a work area ending at 1920 it starts at 1520. RefreshMonitorInfo must run
    // first, because the edge comes from the stored monitorInfo. wndNoTopMost also takes the
    // window out of the topmost group.
    SetWindowPos(&wndNoTopMost, monitorInfo.rcWork.right - maxWidth, 0, maxWidth, window.Height(), 0);
    ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
    // Brings back the controls of the wide form; a name the current skin lacks is skipped.
    for (const wchar_t* name : {L"button.close", L"button.max.lite", L"button.min", L"button.skin", L"dlg.mode.btn",
                                L"layout_lite", L"title"})
        if (CControlBase* control = GetControl(name))
            control->SetVisible(TRUE);
    if (CControlBase* popup = GetControl(L"expand.lite.popup"))
        popup->SetVisible(FALSE);
}

// The tray icon reports the mouse message itself in lParam. A left press or double click brings
// the window up in the form its mode calls for, and letting go of the right button saves the
// layout.
void CQXMainDlg::OnTrayIcon(LPARAM lParam) {
    const UINT mouse = static_cast<UINT>(lParam);
    if (mouse == WM_LBUTTONDOWN || mouse == WM_LBUTTONDBLCLK) {
        if (mode == 2) {
            if (GetBaseControl(L"button.max.lite") && !IsFullHeight())
                ExpandLite();
            else
                ShowWindow(SW_SHOWNORMAL);
        } else {
            ::SetForegroundWindow(m_hWnd);
            ShowWindow(SW_SHOWMAXIMIZED);
            UpdateWindow();
            ::BringWindowToTop(m_hWnd);
        }
    } else if (mouse == WM_RBUTTONUP) {
        SaveMainLayout(this);
    }
}

// Writes one menu row per hidden button in one of three forms. An empty action gives a row with
// taskmsg set, an action starting with "menu:" gives a submenu, and any other action is passed on
// as it is.
CString CQXMainDlg::OverflowMenuXml(const std::vector<OverflowEntry>& entries) {
    CString xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    xml += L"<menu title=\"Menu\" width=\"150\" item-height=\"25\" framesize=\"30\" left=\"30\" frame-width=\"0\" "
           L"img-popuparrow=\"skin:IDB_ICON_ARROW\" >\n";
    CString line;
    for (const OverflowEntry& entry : entries) {
        // Names and titles end up inside quoted attributes, so a quote or ampersand would break
        // the menu text if left raw. They reach Format as arguments, so a percent sign in them
        // does no harm.
        const CString name = XmlEscape(entry.name);
        const CString title = XmlEscape(entry.title);
        if (entry.action.IsEmpty()) {
            line.Format(L"<menuitem name=\"%s\" title=\"%s\" taskmsg=\"1\" />\n", name.GetString(), title.GetString());
        } else if (entry.action.Left(5) == L"menu:") {
            // Mid(5) removes the five characters of the prefix: "menu:tools" refers to the menu
            // "tools".
            line.Format(L"<menuitem name=\"%s\" title=\"%s\" >\n<menuitem menu=\"%s\" />\n</menuitem>\n", name.GetString(),
                        title.GetString(), XmlEscape(entry.action.Mid(5)).GetString());
        } else {
            line.Format(L"<menuitem name=\"%s\" title=\"%s\" action=\"%s\" />\n", name.GetString(), title.GetString(),
                        XmlEscape(entry.action).GetString());
        }
        xml += line;
    }
    xml += L"</menu>\n";
    return xml;
}

// Shows the buttons that fit in the panel, hides the others and offers those in the menu of a
// "more" button. Called again after each size change once the window is initialised, so it decides
// visibility afresh from the current rectangles.
void CQXMainDlg::LayoutSystemBar() {
    CControlBase* panel = GetControl(L"systembar.pannel");
    if (!panel)
        return;
    // The button is created on the first call only and starts hidden. It becomes a child of the
    // same panel, which is why the loops below have to leave it out.
    if (!moreButton) {
        moreButton = panel->CreateControlByName(L"textbtn");
        if (!moreButton)
            return;
        moreButton->SetAttribute(L"name", L"systembar_more", TRUE);
        moreButton->SetAttribute(L"title", L"更多", TRUE);
        moreButton->SetAttribute(L"crtext", L"A3AEB2", TRUE);
        moreButton->SetAttribute(L"font", L"big-16", TRUE);
        moreButton->SetAttribute(L"show", L"0", TRUE);
        panel->AddControl(moreButton);
    }
    // Serves both as the room kept free at the right edge and as the width of the "more" button.
    const int margin = mode == 1 ? 50 : 45;
    const CRect panelRect = panel->GetRect();
    const int right = panelRect.right;
    int last = panelRect.left;
    int lastIndex = -1;
    auto& children = panel->GetControls();
    // Finds the last child other than the "more" button, whatever its class, for the exception
    // made below.
    for (int i = 0; i < static_cast<int>(children.size()); ++i)
        if (children[i] != moreButton)
            lastIndex = i;
    bool overflow = false;
    std::vector<OverflowEntry> entries;
    for (int i = 0; i < static_cast<int>(children.size()); ++i) {
        CControlBase* child = children[i];
        if (child == moreButton || !(child->IsClass(L"textbtn") || child->IsClass(L"imgbtn")))
            continue;
        const CRect rect = child->GetRect();
        // A button fits only if the "more" button would still fit after it. With a margin of 45
        // and a panel ending at 1000, a button ending at 955 stays and one ending at 956 does not.
        if (rect.right + margin <= right) {
            child->SetVisible(TRUE);
            last = std::max(last, static_cast<int>(rect.right));
        } else if (i == lastIndex && !overflow && rect.right < right) {
            // If nothing has overflowed by the last child, no "more" button is needed and the
            // reserved room can be used: in the example above, a last button ending at 990 is
            // still shown. last need not be updated, since it only serves to place the "more"
            // button.
            child->SetVisible(TRUE);
        } else {
            child->SetVisible(FALSE);
            overflow = true;
            // Only controls with a title can become menu rows; an imgbtn that is not a
            // CControlBaseFont is hidden without a row.
            if (auto* text = dynamic_cast<CControlBaseFont*>(child)) {
                CString title = text->GetTitle();
                // This button can come without a title, which would leave its menu row blank.
                if (child->GetName() == L"systembar_youtube" && title.IsEmpty())
                    title = L"YouTube";
                entries.push_back({title, child->GetName(), child->GetAction()});
            }
        }
    }
    if (!overflow) {
        moreButton->SetVisible(FALSE);
        return;
    }
    // Positions inside the panel count from its left edge, so the screen offset is taken off and a
    // gap of 5 added. With the panel at 100, the last shown button ending at 900 and a margin of
    // 45, the button runs from 805 to 850.
    const int x1 = last - panelRect.left + 5;
    CString pos;
    pos.Format(mode == 0 ? L"%d,0,%d,25" : L"%d,0,%d,-0", x1, x1 + margin);
    moreButton->SetAttribute(L"pos", pos, FALSE);
    moreButton->SetAttribute(L"font", mode == 0 ? L"big-18" : L"big-16", FALSE);
    moreButton->SetVisible(TRUE);
    // Rebuilt on each layout with an overflow, so the menu matches the buttons hidden just now.
    // With no overflow the method has already returned and the old text stays.
    lastMenuText = OverflowMenuXml(entries);
    if (CDuiHandler* handler = panel->GetDuiHandler())
        handler->SetFirstText(lastMenuText);
}

// Finds the news window or opens it. The second lookup can still return null if opening failed, so
// callers must test the result.
CDlgBase* CQXMainDlg::NewsWindow() {
    DuiSystem* system = DuiSystem::Instance();
    if (CDlgBase* news = system->GetDuiDialogByName(L"dlg_news"))
        return news;
    system->ShowDuiDialog(L"dlg_news", this, L"dlg_news", FALSE);
    return system->GetDuiDialogByName(L"dlg_news");
}

// A window that does not exist yet is simply opened. An existing one is restored if minimised and
// brought to the front.
void CQXMainDlg::ShowNewsWindow() {
    CDlgBase* news = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_news");
    if (!news) {
        NewsWindow();
        return;
    }
    // The dialog object can be registered while it has no window, and then there is nothing to
    // show.
    if (!news->GetSafeHwnd())
        return;
    news->ShowWindow(news->IsIconic() ? SW_RESTORE : SW_SHOW);
    news->BringWindowToTop();
    news->SetForegroundWindow();
}

// The first link that answers non-zero ends the chain, so a module can keep a message from
// HandleOwnMessage and from the base class. Changing the order changes who wins when two links
// know the same message.
LRESULT CQXMainDlg::DefaultChain(UINT msg, WPARAM wParam, LPARAM lParam) {
    CompanionModules& modules = GetCompanionModules();
    if (modules.quote.DefWindowProc && modules.quote.DefWindowProc(msg, wParam, lParam))
        return 1;
    if (modules.TradeBound() && modules.trade.DefWindowProc && modules.trade.DefWindowProc(msg, wParam, lParam))
        return 1;
    if (HandleOwnMessage(msg, wParam, lParam))
        return 1;
    return CQXDlg::DefWindowProc(msg, wParam, lParam);
}

// Cases that return a value directly are settled here and are not offered to the rest of the
// chain; the others finish through DefaultChain. A new message that carries a heap object needs
// exactly one place that takes it.
LRESULT CQXMainDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    CompanionModules& modules = GetCompanionModules();
    const bool trade = modules.TradeBound();
    HWND self = m_hWnd;
    switch (msg) {
    // Both modules receive these, whatever the first one answers; DefaultChain would stop at the
    // quote module if it returned non-zero.
    case WM_MAIN_MODULE_BOTH_A:
    case WM_MAIN_MODULE_BOTH_B:
        if (modules.quote.DefWindowProc)
            modules.quote.DefWindowProc(msg, wParam, lParam);
        if (trade && modules.trade.DefWindowProc)
            modules.trade.DefWindowProc(msg, wParam, lParam);
        return 1;
    case WM_MAIN_PATCH_NODE: {
        // One owner for the note: the boards that hear the broadcast only read it.
        const std::unique_ptr<CString> note(reinterpret_cast<CString*>(wParam));
        Broadcast(L"AddPatchNode", wParam, lParam);
        return 1;
    }
    case WM_MAIN_CLOCK_TICK: {
        // Copied before anything runs: the clock frees a timed-out tick's texts once this window answers again.
        CString text = wParam ? *reinterpret_cast<const CString*>(wParam) : CString();
        // A missing text or time is passed on as zero, not as the address of an empty copy, so
        // receivers can still tell that it was missing.
        std::tm time = lParam ? *reinterpret_cast<const std::tm*>(lParam) : std::tm{};
        return DefaultChain(msg, wParam ? reinterpret_cast<WPARAM>(&text) : 0,
                            lParam ? reinterpret_cast<LPARAM>(&time) : 0);
    }
    case WM_MAIN_TCP_TREE_REQUEST:
        // lParam is a completion function on the heap. With no handler to pass it to, it is freed
        // here without being called.
        if (mainHandler)
            mainHandler->OnDuiMessage(0, L"Reconnect.TCPVXPGetAATree", 0, 0, lParam);
        else
            delete reinterpret_cast<std::function<void(bool)>*>(lParam);
        return 1;
    case WM_MAIN_END_PATCH_NODE:
        Broadcast(L"EndPatchNode", wParam, lParam);
        return 1;
    case WM_MAIN_SEARCH_TEXT:
        // Works only while the registered edit still exists. The same text pointer is also posted
        // onward below, so the text must outlive this call.
        if (auto* edit = dynamic_cast<CControlBaseFont*>(m_searchEdit1.Get())) {
            edit->SetTitle(reinterpret_cast<const wchar_t*>(wParam));
            if (CDlgBase* holder = edit->GetParentDialog()) {
                holder->SetFocusControl(edit);
                if (CDuiHandler* handler = holder->GetDuiHandler())
                    handler->OnAction1();
            }
            ::PostMessageW(self, WM_MAIN_SEARCH_DONE, wParam, lParam);
            // An open quote detail dialog is told to end, as the search has chosen something else.
            if (CDlgBase* detail = DuiSystem::Instance()->FindDuiDialog(L"dlg_quotesdetail"))
                detail->PostMessage(WM_DUI_MODAL_RESULT, 2, 0);
        }
        return 1;
    case WM_MAIN_ACCOUNTS:
        // Fills the caller's vector in place, so the caller must wait for the answer. Without the
        // trade module the vector is left as it was; otherwise it is cleared first. Only accounts
        // with market code S or F are listed.
        if (auto* rows = reinterpret_cast<std::vector<AccountRow>*>(wParam); rows && trade && modules.trade.GetAccount) {
            rows->clear();
            std::vector<CUserDetailInfo> accounts;
            modules.trade.GetAccount(accounts);
            for (const CUserDetailInfo& account : accounts)
                if (account.marketCode == L"S" || account.marketCode == L"F")
                    rows->push_back({platform::ToNarrow(account.marketCode).GetString(),
                                     platform::ToNarrow(account.branch).GetString(),
                                     platform::ToNarrow(account.account).GetString(),
                                     platform::ToNarrow(account.name).GetString(), "", ""});
        }
        return 1;
    case WM_MAIN_INVENTORY: {
        auto row = Take<AccountRow>(wParam);
        // Columns 1 and 2 are branch and account, as in the rows built for WM_MAIN_ACCOUNTS.
        // Column 4 is one that those rows leave blank.
        if (row && trade && modules.trade.SendInventoryStock)
            modules.trade.SendInventoryStock((*row)[1], (*row)[2], (*row)[4], reinterpret_cast<HWND>(lParam));
        return 1;
    }
    case WM_MAIN_RESTART:
        if (const auto services = CurrentMainWindowServices(); auto& restart = services->requestRestart)
            restart();
        return 1;
    case WM_MAIN_MEMBER_CENTER:
        // The restart is posted ahead of the close because the message loop ends with the close
        // and might not deliver anything queued behind it.
        if (const auto services = CurrentMainWindowServices(); services->runMemberCenter && services->runMemberCenter()) {
            ::PostMessageW(self, WM_MAIN_RESTART, 0, 0);
            ::PostMessageW(self, WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        }
        return 1;
    case WM_MAIN_ERROR_BOX: {
        // Blocks in the error box until the user answers. Answer 1 restarts the program; any other
        // answer ends the window with result 7.
        const int answer = DuiSystem::Instance()->ShowDuiDialog(L"dlg_ErrMsgBox", this, L"", TRUE);
        if (CDlgBase* board = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_billborad"))
            board->PostMessage(WM_DUI_MODAL_RESULT, 7, 0);
        if (answer == 1) {
            ::PostMessageW(self, WM_MAIN_RESTART, 0, 0);
            ::PostMessageW(self, WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        } else {
            ::PostMessageW(self, WM_DUI_MODAL_RESULT, 7, 0);
        }
        return 1;
    }
    case WM_MAIN_GET_PORTFOLIO:
    case WM_MAIN_SET_PORTFOLIO: {
        auto request = Take<CString>(wParam);
        // The task runs as a one-shot timer callback after 1 ms, away from this handler, so the
        // window does not wait for it.
        LPTIMECALLBACK task = msg == WM_MAIN_GET_PORTFOLIO ? &GetPortfolioTask : &SetPortfolioTask;
        // Ownership passes to the task only if the timer was accepted; otherwise the request is
        // freed here. Releasing it before the check would leak it on failure.
        if (request && timeSetEvent(1, 1, task, reinterpret_cast<DWORD_PTR>(request.get()), TIME_ONESHOT))
            request.release();
        return 1;
    }
    case WM_MAIN_FIRST_SERVER:
    case WM_MAIN_SECOND_SERVER: {
        auto address = TakeL<std::string>(lParam);
        // Without an address the whole message is dropped, and the state in wParam is not recorded
        // either.
        if (!address)
            return 1;
        const CString text = L"(" + MaskUntilSecondDot(platform::ToWide(*address)) + L")";
        std::unique_lock record(checkconnect::CheckConnectLock()); // the probe threads write the record beside us
        auto& info = checkconnect::GetCheckConnectInfo();
        if (msg == WM_MAIN_FIRST_SERVER) {
            info.firstServerState = static_cast<int>(wParam);
            info.firstServerAddress = text;
        } else {
            info.secondServerState = static_cast<int>(wParam);
            info.secondServerAddress = text;
        }
        record.unlock(); // the hand-over copies the record under the same lock
        SetVXPInfoToQuote();
        return 1;
    }
    case WM_MAIN_PEXO_STATE: {
        VXP::_VXP& vxp = VXP::GetVXPInfo();
        // Kept signed so that a negative index is caught by the range check and does not turn into
        // a huge one. An index equal to the list size is rejected too.
        const auto index = static_cast<std::intptr_t>(lParam);
        if (index < 0 || index >= static_cast<std::intptr_t>(vxp.pexoServers.size()))
            return 1;
        vxp.pexoProbeIndex = static_cast<int>(index);
        CString address;
        address.Format(L"%s:%d", vxp.pexoServers[index].host.GetString(), vxp.pexoServers[index].port);
        // The record and the log line both get this masked form; the full address goes into
        // neither.
        const CString masked = MaskAddressForLog(address);
        {
            std::lock_guard record(checkconnect::CheckConnectLock()); // the PEXO probe writes the same fields
            auto& info = checkconnect::GetCheckConnectInfo();
            info.pexoAddress = L"(" + masked + L")";
            info.pexoState = static_cast<int>(wParam);
        }
        SetVXPInfoToQuote();
        CString line;
        line.Format(L"更新pexo斷連線狀態 IPPort=%s, connect=%d", masked.GetString(), static_cast<int>(wParam));
        ModuleLog(line, L'E');
        return 1;
    }
    case WM_MAIN_CLOCK_SYNC:
        // The text stays the sender's: 1299 is sent, never posted.
        SyncServerClock(reinterpret_cast<const CString*>(wParam));
        return 1;
    case WM_MAIN_RESTART_CLOSE:
        // A restart someone already chose ends the window without the leave question of its close button.
        ::PostMessageW(self, WM_MAIN_RESTART, 0, 0);
        ::PostMessageW(self, WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        return 1;
    case WM_MAIN_HTML_RESPONSE:
    case WM_MAIN_EMAIL_RESPONSE:
    case WM_MAIN_QUERY_MSG:
    case WM_MAIN_SUBSCRIPT_REFRESH: {
        // Neither owner is read by name. They exist to keep both objects alive while the
        // broadcast's receivers read them through the raw parameters, and to free them afterwards.
        auto text = Take<CString>(wParam);
        auto narrow = TakeL<std::string>(lParam);
        const wchar_t* name = msg == WM_MAIN_HTML_RESPONSE    ? L"tp.html.callback.response"
                              : msg == WM_MAIN_EMAIL_RESPONSE ? L"tp.email.callback.response"
                              : msg == WM_MAIN_QUERY_MSG      ? L"tp.query.callback.response.msg"
                                                              : L"tp.subscript.callback.refresh";
        Broadcast(name, wParam, lParam);
        return 1;
    }
    case WM_MAIN_QUERY_RESPONSE: {
        // Has its own case because wParam holds a vector here; freeing it as the CString of the
        // messages above would be undefined behaviour.
        auto rows = Take<std::vector<std::string>>(wParam);
        auto narrow = TakeL<std::string>(lParam);
        Broadcast(L"tp.query.callback.response", wParam, lParam);
        return 1;
    }
    case WM_MAIN_RUN_DIALOG: {
        auto* dialog = reinterpret_cast<CDlgBase*>(wParam);
        // The dialog is run and removed before its handler is removed, since the handler may be
        // needed until the dialog has closed. Either parameter may be zero.
        if (dialog) {
            dialog->DoModal();
            DuiSystem::Instance()->RemoveDuiDialog(dialog);
        }
        if (auto* handler = reinterpret_cast<CDuiHandler*>(lParam))
            DuiSystem::Instance()->RemoveDuiHandler(handler);
        return 1;
    }
    case WM_MAIN_CA_EXPIRED:
        if (trade && modules.trade.GetCAExpired)
            modules.trade.GetCAExpired();
        return 1;
    case WM_MAIN_ADDACC_REFRESH:
        Broadcast(L"tp.login.addacc.refresh", wParam, lParam);
        return 1;
    case WM_MAIN_SERVER_TIME:
        // Writes through the sender's pointer, so the message has to be sent and not posted.
        if (auto* out = reinterpret_cast<std::int64_t*>(wParam))
            *out = GetServerClock().ServerTime();
        return 1;
    case WM_MAIN_RELOAD_PRODUCTS: {
        // Makes WM_MAIN_PRODUCTS_RELOADED show its completion notice, which clears the flag again.
        productReloadPending = 1;
        WriteAATreeTimestamp(L"00000000000000");
        if (AppMessageBox(L"是否要重新下載報價商品檔?\n按下[確認]會短暫斷線\n花費數秒鐘進行商品重載。", L"訊息", MB_OKCANCEL) ==
            IDOK) {
            ModuleLog(L"使用者按下「重載商品資訊」", L'M');
            if (const auto services = CurrentMainWindowServices(); auto& update = services->updateOrderProducts)
                update(true);
        }
        return DefaultChain(msg, wParam, lParam);
    }
    case WM_MAIN_CLOUD_DOWN: {
        // The BSTR is this layer's wide text on the heap.
        auto text = Take<CString>(wParam);
        if (trade && modules.trade.GetAccount && modules.trade.SendCloudDown) {
            std::vector<CUserDetailInfo> accounts;
            modules.trade.GetAccount(accounts);
            // A missing text is passed on as an empty string. The accounts are not filtered by
            // market here.
            modules.trade.SendCloudDown(accounts, text ? *text : CString(), reinterpret_cast<HWND>(lParam));
        }
        return 1;
    }
    case WM_MAIN_ORDER_RECORD: {
        // The record is the order bar's to read while the chain runs, and ends here.
        auto record = Take<OrderRecord>(wParam);
        return DefaultChain(msg, wParam, lParam);
    }
    case WM_MAIN_TREE_DONE:
        // Hands the outcome to the main handler, where any non-zero wParam counts as success.
        if (mainHandler)
            mainHandler->RunPendingCompletion(wParam != 0);
        return 1;
    case WM_MAIN_APP_1370:
        if (CWnd* main = AppMainWnd())
            ::PostMessageW(main->GetSafeHwnd(), WM_MAIN_APP_1275, 0, 0);
        return 1;
    case WM_MAIN_OTHER_CALLBACK: {
        auto texts = Take<std::vector<std::string>>(wParam);
        // A null payload is how the sender reports failure, so the two cases go out under
        // different names.
        if (texts)
            Broadcast(L"tp.other.callback.ok", wParam, 0);
        else
            Broadcast(L"tp.callback.failed", 0, 0);
        return 1;
    }
    case WM_TELEGRAM_DISPATCH: {
        auto* info = reinterpret_cast<SVXPTCPMessageInfo*>(lParam);
        // The telegram belongs to the timer callback once the timer is accepted and is freed here
        // if it is not.
        if (info && !timeSetEvent(1, 1, &DispatchTelegram, reinterpret_cast<DWORD_PTR>(info), TIME_ONESHOT))
            delete info;
        // lParam goes on as 0 because the telegram may already be in use or gone on the timer's
        // side.
        return DefaultChain(msg, wParam, 0);
    }
    case WM_MAIN_LOAD_PAGE: {
        auto request = TakeL<PanelPageRequest>(lParam);
        // The request is owned here and freed after loading, while the panel is only borrowed.
        if (auto* panel = reinterpret_cast<CDuiPanel*>(wParam); panel && request)
            panel->LoadXmlFile(request->xml, request->mode);
        return 1;
    }
    case WM_MAIN_RANKING:
        if (auto* handler = reinterpret_cast<CDuiHandler*>(wParam))
            handler->OnDuiMessage(0, L"marketdynamics.open.ranking", 0, 0, lParam);
        return 1;
    case WM_MAIN_REFRESH_ALL:
        DuiSystem::Instance()->RefreshAllDialogs();
        return DefaultChain(msg, wParam, lParam);
    case WM_MAIN_CALLBACK: {
        auto object = Take<ICallbackPayload>(wParam);
        if (object)
            Broadcast(L"tp.callback.ok", wParam, 0);
        else
            Broadcast(L"tp.callback.failed", 0, 0);
        return 1;
    }
    case WM_MAIN_W1801_RESPONSE: {
        auto first = Take<CString>(wParam);
        auto second = TakeL<CString>(lParam);
        Broadcast(L"tp.maindlg.W1801.callback.response", wParam, lParam);
        return 1;
    }
    case WM_MAIN_MESSAGE_BOX: {
        // The request stays the sender's and the return value is the user's answer, so this
        // message must be sent. Null texts become empty strings.
        const auto* request = reinterpret_cast<const MessageBoxRequest*>(wParam);
        if (!request)
            return 0;
        return DuiMessageBox(static_cast<CDuiObject*>(request->owner), request->text ? request->text : L"",
                             request->caption ? request->caption : L"", request->type, request->width, request->height);
    }
    case WM_MAIN_TRADE_HOST:
        return OnTradeHost(wParam, lParam);
    case WM_MAIN_MSGBOX: {
        auto text = TakeL<CString>(lParam);
        if (text)
            DuiMessageBox(reinterpret_cast<CDuiObject*>(wParam), *text, L"訊息通知", 16);
        return 1;
    }
    case WM_MAIN_REPLY_1548:
        ::PostMessageW(reinterpret_cast<HWND>(lParam), WM_MAIN_REPLY_1282, wParam, 0);
        return 1;
    case WM_MAIN_TP_CA_CHECK:
        Broadcast(L"tp.addlogin.ca.check", wParam, lParam);
        return 1;
    case WM_MAIN_CE_CA_CHECK:
        Broadcast(L"ce.addlogin.ca.check", wParam, lParam);
        return 1;
    case WM_MAIN_CALLED_ACCOUNT:
        Broadcast(L"called.stock.account", wParam, lParam);
        return 1;
    case WM_MAIN_PORTFOLIO_GOT:
    case WM_MAIN_PORTFOLIO_SET: {
        // The portfolio reply is this window's to free: the modules read it while it is offered to them.
        auto reply = Take<std::string>(wParam);
        if (modules.quote.DefWindowProc && modules.quote.DefWindowProc(msg, wParam, lParam))
            return 1;
        if (trade && modules.trade.DefWindowProc)
            modules.trade.DefWindowProc(msg, wParam, lParam);
        return 1;
    }
    default:
        break;
    }
    return DefaultChain(msg, wParam, lParam);
}

// Records the trade host's state, shows it in the status line and passes the record to the quote
// module. A non-zero lParam means connected. The lock is held only around the two writes, so the
// broadcast and the control changes in between do not hold up the probe threads.
LRESULT CQXMainDlg::OnTradeHost(WPARAM wParam, LPARAM lParam) {
    auto text = Take<CString>(wParam);
    {
        std::lock_guard record(checkconnect::CheckConnectLock()); // the trade probe may be writing it
        checkconnect::GetCheckConnectInfo().tradeState = static_cast<int>(lParam);
    }
    // A missing text gives an empty address, which shows as "()" in the status line.
    const CString address = text ? *text : CString();
    const CString shortForm = TradeHostShortForm(address);
    CString status;
    if (lParam) {
        status = L"交帳主機連線成功";
        if (CControlBase* bk = GetControl(L"status.bk"))
            bk->SetVisible(FALSE);
        Broadcast(L"TradeQuery.Update", 0, 0);
    } else {
        status = L"交帳主機連線異常";
        if (CControlBase* bk = GetControl(L"status.bk"))
            bk->SetVisible(TRUE);
    }
    const auto services = CurrentMainWindowServices();
    const CString label = services->connectionLabel ? services->connectionLabel() : CString();
    // With a label the title uses inline colour marks: label and address in one colour, the status
    // in another. Without a label it is plain text.
    const CString title = label.IsEmpty() ? status + shortForm
                                          : L"<#EF0000>" + label + L" <#FFFFFF>" + status + L"<#EF0000>" + shortForm;
    if (auto* statusText = dynamic_cast<CControlBaseFont*>(GetControl(L"status.text")))
        statusText->SetTitle(title);
    {
        std::lock_guard record(checkconnect::CheckConnectLock());
        // Starting at 1 leaves the first character readable: "ab.cd.ef.gh:81" is stored as
        // "a*.**.ef.gh:81".
        checkconnect::GetCheckConnectInfo().tradeAddress = MaskUntilSecondDot(address, 1);
    }
    SetVXPInfoToQuote();
    return 1;
}

// Last stop before the base class, reached only when neither module claimed the message. Returns 1
// when handled and 0 to let the base class have it, so a new case must end in 1.
int CQXMainDlg::HandleOwnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND self = m_hWnd;
    switch (msg) {
    case 1135: case 1153: case 1154: case 1155: case 1235: case 1264: case 1265: case 1309: case 1315: case 1316:
    case 1317: case 1326: case 1333:
        PostToHostedViews(msg, wParam, lParam);
        return 1;
    case 1197:
        PostToHostedViews(WM_MAIN_VIEW_RELAY_1193, wParam, 1);
        return 1;
    case 1202:
        // The news window is opened if necessary, and the note is posted to the native window
        // inside it. If that control or its native window does not exist yet, nothing is posted.
        if (CDlgBase* news = NewsWindow())
            if (CControlBase* body = news->GetControl(L"view_newsbody"); body && body->GetNativeHWnd())
                ::PostMessageW(body->GetNativeHWnd(), WM_MAIN_PATCH_NODE, wParam, lParam);
        return 1;
    case 1203:
        return 1;
    // An order record takes one of three ways: to a separate order dialog in the lite layout,
    // straight to the order bar's readers while the bar is locked, or through OpenOrderBar, which
    // also shows the bar.
    case WM_MAIN_ORDER_OPEN: {
        auto record = Take<OrderRecord>(wParam);
        if (GetControl(L"layout_lite")) {
            DuiSystem::Instance()->CreateDuiDialog(L"win_stock_order", nullptr, L"Win_Stock_order", FALSE);
            // Ownership travels with the posted message, and the WM_MAIN_ORDER_RECORD case takes
            // it up again.
            if (CWnd* main = AppMainWnd())
                platform::win::PostPayloadInWParam(main->GetSafeHwnd(), WM_MAIN_ORDER_RECORD, std::move(record));
        } else if (orderBarLocked && lParam != 1) {
            platform::win::PostPayloadInWParam(self, WM_MAIN_ORDER_RECORD, std::move(record));
        } else {
            orderLayoutOpen = 1;
            OpenOrderBar(std::move(record));
        }
        return 1;
    }
    case WM_MAIN_ORDER_CLOSE:
        orderLayoutOpen = 0;
        CloseOrderBar();
        return 1;
    case WM_MAIN_ORDER_LOCK:
        // Locks are counted so that several users can hold the bar: after two locks, one unlock
        // leaves the count at 1 and the bar locked, and the second frees it. An unlock without a
        // lock does not push the count below zero.
        ++orderBarLockCount;
        orderBarLocked = 1;
        return 1;
    case WM_MAIN_ORDER_UNLOCK:
        if (orderBarLockCount > 0)
            --orderBarLockCount;
        if (orderBarLockCount == 0)
            orderBarLocked = 0;
        return 1;
    case WM_MAIN_ORDER_DEFAULTS: {
        auto record = Take<OrderRecord>(wParam);
        // An empty message leaves the earlier defaults in place.
        if (record) {
            orderDefaults[0] = platform::ToWide(record->texts[5]);
            orderDefaults[1] = platform::ToWide(record->texts[6]);
            orderDefaults[2] = platform::ToWide(record->texts[21]);
        }
        return 1;
    }
    case WM_MAIN_PRODUCTS_RELOADED:
        if (productReloadPending) {
            // Cleared before the message box opens, because the box lets further messages in and a
            // second report would otherwise open a second box.
            productReloadPending = 0;
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            CString time;
            time.Format(L"[%04d/%02d/%02d] %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec);
            CString text;
            text.Format(L"%s\n\n商品重載完成!", time.GetString());
            AppMessageBox(text, L"訊息通知", 0);
            ModuleLog(L"商品重載成功!", L'M');
        }
        // The views are told in either case, whether or not this window asked for the reload;
        // after a notice they are told once it has been closed.
        PostToHostedViews(WM_MAIN_VIEW_RELAY_1243, wParam, lParam);
        return 1;
    case WM_MAIN_SHOW_ORDER_BAR:
        if (CControlBase* bar = GetControl(L"order_bar"); bar && !bar->GetVisible())
            bar->SetVisible(TRUE);
        if (auto* button = dynamic_cast<CControlBaseFont*>(GetControl(L"statusbar_btn_order"))) {
            button->SetTitle(L"關閉下單");
            button->SetAttribute(L"skin", L"IDB_BT_CLOSEORDER", FALSE);
        }
        return 1;
    case WM_MAIN_RESTORE_FULL_LAYOUT:
    case WM_MAIN_CHANGE_FULL_LAYOUT:
        SetFullLayoutPosition(msg == WM_MAIN_CHANGE_FULL_LAYOUT);
        return 1;
    case WM_MAIN_MESSAGE_BOX_TEXT: {
        auto text = TakeL<CString>(lParam);
        if (text)
            DuiMessageBox(reinterpret_cast<CDlgBase*>(wParam), *text, L"訊息通知");
        return 1;
    }
    case WM_MAIN_JUMP_POINTS: {
        // The product text is freed here, but the handler in lParam is only borrowed for the
        // reply.
        auto product = Take<CString>(wParam);
        if (product)
            SendJumpPointList(*product, reinterpret_cast<CDuiHandler*>(lParam));
        return 1;
    }
    case WM_MAIN_SEARCH_TEXT_2:
        // The edit is filled only if it still exists, whereas the done message is posted either
        // way.
        if (auto* edit = dynamic_cast<CControlBaseFont*>(m_searchEdit2.Get()))
            edit->SetTitle(reinterpret_cast<const wchar_t*>(wParam));
        ::PostMessageW(self, WM_MAIN_SEARCH_DONE, wParam, lParam);
        return 1;
    case WM_MAIN_SEARCH_EDIT_1:
        // Edits register themselves by pointer; sending zero removes the registration.
        m_searchEdit1.Set(reinterpret_cast<CControlBase*>(wParam));
        return 1;
    case WM_MAIN_SEARCH_EDIT_2:
        m_searchEdit2.Set(reinterpret_cast<CControlBase*>(wParam));
        return 1;
    case WM_MAIN_QUOTE_DETAIL_S:
    case WM_MAIN_QUOTE_DETAIL_F:
        ShowQuoteDetail(msg == WM_MAIN_QUOTE_DETAIL_S ? L"S" : L"F", reinterpret_cast<CControlBase*>(wParam),
                        lParam ? CString(reinterpret_cast<const wchar_t*>(lParam)) : CString());
        return 1;
    case WM_MAIN_FUZZY_1:
    case WM_MAIN_FUZZY_3:
        if (auto& fuzzy = GetCompanionModules().quote.ControlFUZZYVIew)
            fuzzy(reinterpret_cast<CDuiEdit*>(wParam), static_cast<int>(lParam), msg == WM_MAIN_FUZZY_1 ? 1 : 3);
        return 1;
    case WM_MAIN_STOCK_PROFILE: {
        CompanionModules& modules = GetCompanionModules();
        if (modules.TradeBound() && modules.trade.SetAllStockProfile && modules.quote.GetAllStockProfile)
            modules.trade.SetAllStockProfile(modules.quote.GetAllStockProfile());
        return 1;
    }
    case WM_MAIN_TICK_UP:
    case WM_MAIN_TICK_DOWN:
        // A zero lParam means no product text and becomes an empty string.
        StepPrice(reinterpret_cast<CDuiEdit*>(wParam), lParam ? CString(reinterpret_cast<const wchar_t*>(lParam)) : CString(),
                  msg == WM_MAIN_TICK_UP);
        return 1;
    case WM_MAIN_TRADE_QUERY:
        OpenTradeQuery(wParam, lParam);
        return 1;
    default:
        return 0;
    }
}

// Each view gets the same two values, and later than this call because they are posted. A pointer
// in them therefore must not be freed by any single view.
void CQXMainDlg::PostToHostedViews(UINT msg, WPARAM wParam, LPARAM lParam) {
    for (CWnd* view : CDuiMyView::HostedWindows())
        if (view && view->GetSafeHwnd())
            ::PostMessageW(view->GetSafeHwnd(), msg, wParam, lParam);
}

// Posts up to three messages whose order counts: the layout makes room, the bar is shown, and only
// then does the record arrive to be read. Without an order bar in the skin, the record is freed
// when this method ends.
void CQXMainDlg::OpenOrderBar(std::unique_ptr<OrderRecord> record) {
    HWND self = m_hWnd;
    if (record && !record->texts[5].empty())
        ::PostMessageW(self, WM_MAIN_CHANGE_FULL_LAYOUT, 0, 0);
    if (GetControl(L"order_bar")) {
        ::PostMessageW(self, WM_MAIN_SHOW_ORDER_BAR, 0, 0);
        platform::win::PostPayloadInWParam(self, WM_MAIN_ORDER_RECORD, std::move(record));
    }
}

void CQXMainDlg::CloseOrderBar() {
    if (auto* button = dynamic_cast<CControlBaseFont*>(GetControl(L"statusbar_btn_order"))) {
        button->SetTitle(L"開啟下單");
        button->SetAttribute(L"skin", L"IDB_BT_OPENORDER", FALSE);
    }
    if (CControlBase* bar = GetControl(L"order_bar"))
        bar->SetVisible(FALSE);
}

// Moves the bottom edge of the main area to make room for the order bar or to take the room back:
// the last offset changes from -33 to -176, a difference of 143. The top offset depends on the
// mode, and mode 2 is left untouched.
void CQXMainDlg::SetFullLayoutPosition(bool withOrderBar) {
    CControlBase* full = GetControl(L"layout_full");
    if (!full || mode == 2)
        return;
    const wchar_t* pos = mode == 1 ? (withOrderBar ? L"3,40,-3,-176" : L"3,40,-3,-33")
                                   : (withOrderBar ? L"3,75,-3,-176" : L"3,75,-3,-33");
    full->SetAttribute(L"pos", pos, FALSE);
    full->UpdatePosition();
    Invalidate();
}

void CQXMainDlg::SaveLayoutAndSplit() {
    SaveMainLayout(this);
}

// kind picks the same position in both name lists: 0 for the first, 2 for the last, and anything
// else is ignored. An open dialog is reused, so there is at most one window per kind under its
// name.
void CQXMainDlg::OpenTradeQuery(WPARAM wParam, LPARAM kind) {
    static const wchar_t* const names[] = {L"Win_stock_trade_query", L"Win_fo_trade_query", L"Win_sub_trade_query"};
    static const wchar_t* const xmls[] = {L"win_stock_trade_query", L"win_fo_trade_query", L"win_sub_trade_query"};
    if (kind < 0 || kind > 2)
        return;
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* dialog = system->GetDuiDialogByName(names[kind]);
    if (!dialog)
        dialog = system->CreateDuiDialog(xmls[kind], nullptr, names[kind], FALSE);
    if (!dialog)
        return;
    dialog->ShowWindow(SW_SHOWNORMAL);
    dialog->SetFocus();
    // Sent last, so that a dialog created just now also hears which table to show.
    Broadcast(L"TradeQuery.ChangeTable", wParam, 0);
}

void CQXMainDlg::ShowQuoteDetail(const wchar_t* market, CControlBase* anchor, const CString& product) {
    if (!anchor)
        return;
    RunQuoteDetail(market, anchor, product, this);
}

// Replaces the price in the edit with the one a tick up or down, worked out from the product and
// its market type. Without the quote module the type is empty. The focus goes back to the edit so
// that the user can go on typing.
void CQXMainDlg::StepPrice(CDuiEdit* edit, const CString& product, bool up) {
    if (!edit)
        return;
    CompanionModules& modules = GetCompanionModules();
    const CString type = modules.quote.GetStockMarketType ? modules.quote.GetStockMarketType(product) : CString();
    edit->SetTitle(StepPriceByTick(product, edit->GetTitle(), up, type));
    if (CDlgBase* holder = edit->GetParentDialog())
        holder->SetFocusControl(edit);
}

void CQXMainDlg::SendJumpPointList(const CString& product, CDuiHandler* handler) {
    if (!handler)
        return;
    CompanionModules& modules = GetCompanionModules();
    const CString type = modules.quote.GetStockMarketType ? modules.quote.GetStockMarketType(product) : CString();
    // entry points to data looked up with these tables, so they have to live until the handler has
    // returned. The handler gets a pointer to the rules and must copy what it wants to keep.
    const JumpPointTables tables;
    const JumpPointEntry* entry = FindTickEntry(TickTableFor(type, tables), TickTableKey(product, type, tables));
    // A product with no matching tick entry gets no reply at all, so the handler must not wait for
    // one.
    if (entry)
        handler->OnDuiMessage(0, L"send.Jump.Point.List", 0, 0, reinterpret_cast<LPARAM>(&entry->rules));
}
