/*
 * Paints the header's children shifted by its sideways scroll offset, so that they stay above the
 * list's columns. The panel's ordinary drawing serves while the offset is zero and no drop frame
 * shows.
 */
#include "screens/MainForce5DaysTitle.h"

#include "screens/PanelPainting.h"

#include <cwchar>

CMainForce5DaysTitle::CMainForce5DaysTitle(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {}

BOOL CMainForce5DaysTitle::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CMainForce5DaysTitle::GetClassName() const {
    return GetClassNameStatic();
}

BOOL CMainForce5DaysTitle::DrawSubControls(HDC dc, CRect updateRect) {
    const bool dropFrame = ShowsDropFrame();
    if (!dropFrame && GetVirtualLeft() == 0)
        return CDuiPanel::DrawSubControls(dc, updateRect);
    ShiftedPaint paint;
    // Both scroll bars are kept out of the list, so they are not painted as shifted children.
    for (CControlBase* child : controls)
        if (child != verticalBar && child != horizontalBar)
            paint.children.push_back(child);
    // The list below carries the bar; the header only follows it.
    paint.drawBars = false;
    paint.dropFrame = dropFrame;
    DrawShiftedChildren(*this, dc, updateRect, paint);
    return TRUE;
}
