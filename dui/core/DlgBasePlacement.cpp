// Where a skinned dialog places itself (gravity, cascade), how many of a kind may be shown, and its own
// minimize, maximize and lite operations with the window-size messages that go with them.

#include "dui/core/DlgBase.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"

#include <algorithm>

namespace {

// Function-local static, so the slot is built on first use and shared by the setter and
// MoveUpForAutoHideTaskbar. It starts empty, which tests as false and leaves the window where it
// is.
std::function<bool()>& TaskbarAutoHideQuery() {
    static std::function<bool()> query;
    return query;
}

// In virtual-screen coordinates. If the query fails, the zeroed struct makes the result an empty
// rectangle.
CRect WorkAreaNear(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ::GetMonitorInfoW(monitor, &info);
    return CRect(info.rcWork);
}

} // namespace

void CDlgBase::SetTaskbarAutoHideQuery(std::function<bool()> query) {
    TaskbarAutoHideQuery() = std::move(query);
}

// ---- Placement ---------------------------------------------------------------------------------------------

void CDlgBase::PlaceWindow() {
    // Picks x and y from `gravity` and moves the window without resizing it. Gravities 3 to 6 need
    // a parent object and leave the window alone without one.
    CRect win;
    GetWindowRect(&win);
    const int w = win.Width();
    const int h = win.Height();
    CRect work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The rectangle to align with: the owner's window if there is one, otherwise the primary
    // monitor's work area.
    CRect ref = work;
    if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER))
        ::GetWindowRect(owner, &ref);
    CDuiObject* object = GetParentObject();
    CRect obj = object ? object->GetRect() : CRect();
    const bool refAtOrigin = ref.left == 0 && ref.top == 0;

    int x = 0;
    int y = 0;
    switch (gravity) {
    case 0:
        CenterWindow();
        return;
    // Centred across `ref`; 1 aligns the bottom edges, 2 sits directly above. With `ref` at top 50
    // and a height of 200, gravity 2 gives y = -150, which is pulled down to the top of the work
    // area.
    case 1:
    case 2:
        x = (ref.left + ref.right) / 2 - w / 2;
        y = gravity == 1 ? ref.bottom - h : ref.top - h;
        if (x < work.left)
            x = work.left;
        else if (x + w > work.right)
            x = work.right - w;
        if (y < work.top)
            y = work.top;
        break;
    case 3:
        if (!object)
            return;
        // The window's present left edge is used as the offset to the object, so the result
        // depends on where the window stood before the call.
        x = obj.left + win.left;
        y = refAtOrigin ? (obj.top + obj.bottom) / 2 - h / 2 : ref.top + obj.bottom - h / 2;
        if (y + h / 2 > work.bottom)
            y = ref.bottom - h;
        break;
    case 4:
        if (!object)
            return;
        // Inside a panel, the panel's virtual offset is taken off first: an object at top 300 with
        // a virtual top of 120 counts as 180. `obj` is a copy, so the control's own rectangle is
        // untouched.
        if (auto* control = dynamic_cast<CControlBase*>(object)) {
            if (auto* panel = dynamic_cast<CDuiPanel*>(control->GetParent())) {
                if (int top = panel->GetVirtualTop(); top > 0)
                    obj.OffsetRect(0, -top);
                if (int left = panel->GetVirtualLeft(); left > 0)
                    obj.OffsetRect(-left, 0);
            }
        }
        x = obj.left + win.left;
        y = ref.top + obj.top - h;
        break;
    case 5:
        if (!object)
            return;
        x = win.left + obj.right - w;
        y = ref.top + obj.top - h;
        break;
    case 6:
        if (!object)
            return;
        x = obj.left + win.left;
        y = obj.bottom;
        break;
    // Works without an object too, using the span of `ref` and the window's own top and bottom.
    case 7: {
        CRect r = object ? obj : CRect(ref.left, win.top, ref.right, win.bottom);
        x = r.left + win.left + gravityOffset;
        y = refAtOrigin ? (r.top + r.bottom) / 2 - h / 2 : ref.top + r.top + (r.bottom - r.top) / 2 - h / 2;
        if (y + h / 2 > work.bottom)
            y = ref.bottom - h;
        // Added after the bottom check, so cascaded dialogs pushed up by it still stand apart.
        y += gravityOffset;
        break;
    }
    default:
        return;
    }
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Borrows gravity 7 for a single placement and restores the dialog's own setting. `gravityOffset`
// must be set beforehand.
void CDlgBase::PlaceWithOffset() {
    const int saved = gravity;
    gravity = 7;
    PlaceWindow();
    gravity = saved;
}

// Shrinks the `width` and `height` fields themselves, before resizing: OnWindowPosChanging raises
// any smaller size back to them. A 1200x900 dialog on a 1024x768 work area becomes 1024x768 for
// good. The window is left hidden.
void CDlgBase::ClampToWorkArea() {
    CRect work = WorkAreaNear(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY));
    if (width <= work.Width() && height <= work.Height())
        return;
    width = std::min(width, work.Width());
    height = std::min(height, work.Height());
    ::SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    PlaceWindow();
}

// ---- Showing -----------------------------------------------------------------------------------------------

void CDlgBase::OnShowWindow(BOOL show, UINT) {
    DuiSystem* system = DuiSystem::Instance();
    // A dialog over the limit returns before OnDialogShown, so it is not reported as shown. The
    // cancel result is posted, not sent, so this message finishes first.
    if (show && (functionFlags & FUNC_AMOUNT_LIMIT) && system->GetAmountLimitCount() >= AmountLimit) {
        DuiMessageBox(nullptr, L"外開視窗數量已到達上限，請減少外開視窗數量。", L"訊息通知", 0x30, 450, 0);
        PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        return;
    }
    if (show && (functionFlags & FUNC_AUTO_OFFSET)) {
        // Evaluated left to right, giving steps of 25 from 0 to 125: a count of 7 gives 1 * 25 =
        // 25, and a count of 6 starts again at 0.
        gravityOffset = system->GetAutoOffsetCount() % 6 * 25;
        PlaceWithOffset();
    }
    if (show)
        system->OnDialogShown(this);
    else
        system->OnDialogHidden(this);
    Default();
}

void CDlgBase::ReShow() {
    if (!singleMessage.IsEmpty())
        DuiMessageBox(parentObject, singleMessage, L"訊息通知", 0x30, 450, 0);
    ShowWindow(SW_SHOWNORMAL);
    SetFocus();
}

// ---- Minimize, maximize, lite ------------------------------------------------------------------------------

void CDlgBase::OnMinimize() {
    ShowWindow(SW_MINIMIZE);
    ::ShowOwnedPopups(m_hWnd, TRUE);
}

void CDlgBase::MoveUpForAutoHideTaskbar() {
    // An auto-hiding taskbar appears only when the pointer reaches the screen edge, which a window that
    // covers the work area exactly would hide.
    if (!TaskbarAutoHideQuery() || !TaskbarAutoHideQuery()())
        return;
    CRect win;
    GetWindowRect(&win);
    // The size stays, so the bottom edge rises too: 1080 becomes 1078, leaving two rows of the
    // screen free. Each call lifts the window again, so call it once per maximize.
    SetWindowPos(nullptr, win.left, win.top - 2, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

// Toggles the state and returns 1 when the window ends up maximized, 0 when restored.
int CDlgBase::OnMaximize() {
    if (IsZoomed()) {
        // A restore place that covers the work area would change nothing visible: the dialog's own size then,
        // centred in the work area.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        ::GetWindowPlacement(m_hWnd, &placement);
        const CRect work = WorkAreaNear(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
        const CRect normal(placement.rcNormalPosition);
        if (normal.Width() >= work.Width() && normal.Height() >= work.Height()) {
            // With a work area of 1920x1040 at the origin and an 800x600 dialog, the corner is
            // (560, 220).
            const CPoint corner(work.left + (work.Width() - width) / 2, work.top + (work.Height() - height) / 2);
            placement.rcNormalPosition = CRect(corner, CSize(width, height));
            placement.showCmd = SW_RESTORE;
            ::SetWindowPlacement(m_hWnd, &placement);
            return 0;
        }
        ShowWindow(SW_RESTORE);
        return 0;
    }
    ShowWindow(SW_SHOWMAXIMIZED);
    // Must follow the maximize, since it starts from the window's current rectangle.
    MoveUpForAutoHideTaskbar();
    return 1;
}

void CDlgBase::OnNcLButtonDblClk(UINT hitTest, CPoint) {
    // The default handling does the maximize or restore, so it has to run before IsZoomed is
    // asked.
    Default();
    if (hitTest == HTCAPTION && IsZoomed())
        MoveUpForAutoHideTaskbar();
}

void CDlgBase::RefreshMonitorInfo() {
    monitorInfo.cbSize = sizeof(MONITORINFO);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitorInfo);
}

// Stands in for IsZoomed on lite dialogs, whose maximize only resizes the window and never sets
// the maximized style. It also refreshes `monitorInfo`.
bool CDlgBase::IsFullHeight() {
    RefreshMonitorInfo();
    CRect win;
    GetWindowRect(&win);
    return win.Height() >= monitorInfo.rcWork.bottom - monitorInfo.rcWork.top;
}

// Toggles between the full work-area height and the dialog's own height. A `maxWidth` of 0 still
// yields a usable width, because OnWindowPosChanging raises it to `width`.
int CDlgBase::OnMaximizeLite() {
    RefreshMonitorInfo();
    if (IsFullHeight()) {
        SetWindowPos(&wndNoTopMost, 0, 0, maxWidth, height, SWP_NOMOVE);
        return 0;
    }
    CRect win;
    GetWindowRect(&win);
    SetWindowPos(&wndNoTopMost, win.left, 0, maxWidth, monitorInfo.rcWork.bottom - monitorInfo.rcWork.top,
                 SWP_SHOWWINDOW);
    return 1;
}

// `imgChange` records the look on display: 1 for maximize, 0 for restore. Buttons of another type,
// or lacking the skin needed, stay as they are.
void CDlgBase::UpdateMaxButtonLook(CControlBase* button, bool changed) {
    auto* font = dynamic_cast<CControlBaseFont*>(button);
    if (!font)
        return;
    auto apply = [font](const wchar_t* tip, const CString& skin, int imgChange) {
        font->tip = tip;
        font->SetImageCount(4);
        font->LoadSkin(skin);
        font->UpdateControl(TRUE);
        font->imgChange = imgChange;
    };
    if (changed) {
        // A second size change while maximized keeps the restore look rather than flipping back.
        if (font->imgChange == 1 && !font->skin2.IsEmpty())
            apply(L"還原", font->skin2, 0);
    } else if (!font->skin1.IsEmpty()) {
        apply(L"最大化", font->skin1, 1);
    }
}

void CDlgBase::UpdateMaxButton() {
    if (CControlBase* button = GetBaseControl(L"button.max"))
        UpdateMaxButtonLook(button, IsZoomed());
    else if (CControlBase* lite = GetBaseControl(L"button.max.lite"))
        UpdateMaxButtonLook(lite, IsFullHeight());
}

// Relies on `monitorInfo` being filled already. With a work area ending at 1920 and a width of
// 300, the strip starts at 1616, 4 pixels short of the edge.
void CDlgBase::EnterLiteStrip() {
    CRect win;
    GetWindowRect(&win);
    if (win.Width() >= width)
        SetWindowPos(&wndTopMost, monitorInfo.rcWork.right - width - 4, 0, width, win.Height(), SWP_SHOWWINDOW);
    // Names the dialog lacks are skipped.
    for (const wchar_t* name : {L"button.close", L"button.max.lite", L"button.min", L"button.skin", L"title"})
        if (CControlBase* control = GetBaseControl(name))
            control->SetVisible(FALSE);
    for (const wchar_t* name : {L"dlg.mode.btn", L"layout_lite"})
        if (CControlBase* control = GetControl(name))
            control->SetVisible(FALSE);
    if (CControlBase* expand = GetControl(L"expand.lite.popup")) {
        expand->SetVisible(TRUE);
        expand->posText = L"0,%45,15,%55";
    }
}

// ---- Window size messages ----------------------------------------------------------------------------------

void CDlgBase::OnGetMinMaxInfo(MINMAXINFO* info) {
    Default();
    info->ptMinTrackSize = CPoint(width, height);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const CRect work(monitor.rcWork);
    // The maximized position is relative to the monitor's corner, not the virtual screen: a
    // 60-pixel taskbar on the left gives x = 60 on whichever monitor.
    info->ptMaxPosition = CPoint(work.left - monitor.rcMonitor.left, work.top - monitor.rcMonitor.top);
    info->ptMaxSize = CPoint(work.Width(), work.Height());
    if (maxWidth != 0)
        info->ptMaxTrackSize.x = maxWidth;
    // Also lowers the field, so that OnWindowPosChanging does not force the window wider than the
    // work area; the height below likewise.
    if (work.Width() < width)
        info->ptMinTrackSize.x = width = work.Width();
    if (work.Height() < height)
        info->ptMinTrackSize.y = height = work.Height();
}

void CDlgBase::OnWindowPosChanging(WINDOWPOS* position) {
    Default();
    if (GetStyle() & WS_MAXIMIZE) {
        // Chosen by the position being moved to, so a maximized window takes the height of the
        // monitor it is heading for. Lite dialogs keep their width.
        CRect work = WorkAreaNear(::MonitorFromPoint(CPoint(position->x, position->y), MONITOR_DEFAULTTONEAREST));
        position->cy = work.Height();
        if (!GetBaseControl(L"button.max.lite"))
            position->cx = work.Width();
    }
    position->cx = std::max(position->cx, width);
    position->cy = std::max(position->cy, height);
}

void CDlgBase::OnDisplayChange() {
    if (!IsZoomed()) {
        Default();
        return;
    }
    // A maximized window is refitted to the new work area; its size then passes through
    // OnWindowPosChanging.
    CRect work = WorkAreaNear(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
    SetWindowPos(nullptr, 0, 0, work.Width(), work.Height(), SWP_NOMOVE | SWP_SHOWWINDOW);
}
