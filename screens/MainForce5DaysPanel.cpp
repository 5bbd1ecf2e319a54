#include "screens/MainForce5DaysPanel.h"

#include "dui/controls/DuiScroll.h"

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
    if (msg == CDuiScroll::MSG_SCROLL_POSITION && fromChild && title) {
        auto* own = dynamic_cast<CDuiScroll*>(horizontalBar);
        auto* linked = dynamic_cast<CDuiScroll*>(title->horizontalBar);
        if (own && linked) {
            linked->SetScrollCurrentPos(own->currentPos);
            title->UpdateControl(TRUE);
        }
    }
    return CSliderPane::HandleMessage(controlId, msg, wParam, lParam);
}
