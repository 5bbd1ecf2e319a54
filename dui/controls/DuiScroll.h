#pragma once
// The scroll bar in its vertical and horizontal forms; containers find it by the class "scroll".

#include "dui/core/ControlBaseFont.h"

class CDuiScroll : public CControlBaseFont {
public:
    CDuiScroll(HWND hWnd, CDuiObject* parentObject);
    CDuiScroll(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect);

    BOOL IsClass(LPCWSTR className) const override;

    int maxRange{400};
    int currentPos{0};
    int rowRange{40};
};
