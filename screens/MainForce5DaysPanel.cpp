/*
 * Keeps the list's columns and its linked header at one sideways position. A wheel turn handled
 * here, or a position message from a child's scroll bar, ends in FollowSideways, which redraws the
 * rows and passes the bar's position on to the header. Vertical wheel turns are left to the base
 * pane.
 */
#include "screens/MainForce5DaysPanel.h"

#include "dui/controls/DuiScroll.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cwchar>

CMainForce5DaysPanel::CMainForce5DaysPanel(HWND hWnd, CDuiObject* parentObject) : CSliderPane(hWnd, parentObject) {}

BOOL CMainForce5DaysPanel::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CSliderPane::IsClass(className);
}

LPCWSTR CMainForce5DaysPanel::GetClassName() const {
    return GetClassNameStatic();
}

LRESULT CMainForce5DaysPanel::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    const bool fromChild = GetControl(controlId) != nullptr && static_cast<std::int32_t>(controlId) != id;
    if (msg == CDuiScroll::MSG_SCROLL_POSITION && fromChild)
        FollowSideways();
    return CSliderPane::HandleMessage(controlId, msg, wParam, lParam);
}

namespace {

// A control first drawn outside the shown columns cached what lay there: its image is drawn again.
void DropCachedImages(CControlBase* control) {
    control->SetUpdate(FALSE);
    for (CControlBase* child : control->GetControls())
        DropCachedImages(child);
}

} // namespace

void CMainForce5DaysPanel::FollowSideways() {
    for (const auto& record : itemRecords)
        if (record && record->control)
            DropCachedImages(record->control);
    UpdateControl(TRUE);
    if (!title)
        return;
    // Either cast gives null when the bar is missing or of another type, and the header then stays
    // where it was.
    auto* own = dynamic_cast<CDuiScroll*>(horizontalBar);
    auto* linked = dynamic_cast<CDuiScroll*>(title->horizontalBar);
    if (own && linked) {
        linked->SetScrollCurrentPos(own->currentPos);
        title->UpdateControl(TRUE);
    }
}

BOOL CMainForce5DaysPanel::OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    const bool sideways = ::GetKeyState(VK_SHIFT) < 0 || virtualHeight <= rect.Height();
    BOOL handled = FALSE;
    if (sideways) {
        auto* bar = dynamic_cast<CDuiScroll*>(horizontalBar);
        if (scrollEnabled && bar && virtualWidth > rect.Width()) {
            // A notch moves the columns by about two characters' width, whatever the bar's range.
            constexpr int kPixelsPerNotch = 60;
            const int hidden = std::max(virtualWidth - rect.Width(), 1);
            // Converts pixels to bar units: with maxRange 100 and 300 hidden pixels a notch is 60
            // * 100 / 300 = 20. With 12000 hidden pixels the division gives 0, so the minimum of 1
            // keeps the wheel working. The product is taken in 64 bits so that a large range
            // cannot overflow it.
            const int step = std::max(1, static_cast<int>(static_cast<long long>(kPixelsPerNotch) * bar->maxRange / hidden));
            // A notch count below one counts as one. From 90 with a step of 20, the target 110 is
            // cut to a maxRange of 100.
            const int target = std::clamp(bar->currentPos + (down == 1 ? 1 : -1) * std::max(notches, 1) * step, 0,
                                          bar->maxRange);
            if (target != bar->currentPos) {
                bar->SetScrollCurrentPos(target);
                CControlBase::InvalidateRect(&rect, TRUE);
                bar->UpdateControl(TRUE);
                FollowSideways();
            }
            // Also reported as handled at either end of the range, where nothing moves.
            handled = TRUE;
        }
    } else {
        handled = CSliderPane::OnControlScroll(vertical, down, point, notches);
    }
    UpdateHover(point);
    return handled;
}
