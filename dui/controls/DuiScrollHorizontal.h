/*
 * Declares a bar whose axis is set at construction, built either from XML or from code that
 * supplies an id and a rectangle.
 */
#pragma once
// The horizontal scroll bar ("scrollh").

#include "dui/controls/DuiScroll.h"

class CDuiScrollHorizontal : public CDuiScroll {
public:
    CDuiScrollHorizontal(HWND hWnd, CDuiObject* parentObject);
    CDuiScrollHorizontal(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, BOOL isVisible = TRUE);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"scrollh"; }
};
