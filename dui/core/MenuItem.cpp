#include "dui/core/MenuItem.h"

#include <cwchar>

CMenuItem::CMenuItem(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    vAlign = 0x1000;
}

CMenuItem::CMenuItem(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, const CString& text,
                     int margin, BOOL isCheckable)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, text), checkable(isCheckable ? 1 : 0),
      leftMargin(margin) {
    vAlign = 0x1000;
}

CMenuItem::~CMenuItem() = default;

BOOL CMenuItem::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"menuitem") == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CMenuItem::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CMenuItem::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    return CControlBaseFont::SetAttribute(attributeName, value, loading);
}

BOOL CMenuItem::Load(DuiXmlNode node) {
    return CControlBaseFont::Load(node);
}

void CMenuItem::DrawControl(HDC dc, CRect updateRect) {
    CControlBaseFont::DrawControl(dc, updateRect);
}

void CMenuItem::SetControlDisable(BOOL isDisabled) {
    CControlBaseFont::SetControlDisable(isDisabled);
}

BOOL CMenuItem::OnControlMouseMove(UINT flags, CPoint point) {
    return CControlBaseFont::OnControlMouseMove(flags, point);
}

BOOL CMenuItem::OnControlLButtonDown(UINT flags, CPoint point) {
    return CControlBaseFont::OnControlLButtonDown(flags, point);
}

BOOL CMenuItem::OnControlLButtonUp(UINT flags, CPoint point) {
    return CControlBaseFont::OnControlLButtonUp(flags, point);
}
