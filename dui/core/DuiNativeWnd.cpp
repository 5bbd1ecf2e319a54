#include "dui/core/DuiNativeWnd.h"

#include <cwchar>

CDuiNativeWnd::CDuiNativeWnd(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

CDuiNativeWnd::~CDuiNativeWnd() = default;

BOOL CDuiNativeWnd::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"nativewnd") == 0) || CControlBase::IsClass(className);
}

LPCWSTR CDuiNativeWnd::GetClassName() const {
    return GetClassNameStatic();
}

LPCWSTR CDuiNativeWnd::GetBaseClassName() const {
    return L"control";
}

HRESULT CDuiNativeWnd::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    return CControlBase::SetAttribute(attributeName, value, loading);
}

void CDuiNativeWnd::DrawControl(HDC dc, CRect updateRect) {
    CControlBase::DrawControl(dc, updateRect);
}

void CDuiNativeWnd::SetControlRect(int left, int top, int right, int bottom) {
    CControlBase::SetControlRect(left, top, right, bottom);
}

void CDuiNativeWnd::SetControlWndVisible(BOOL isVisible) {
    CControlBase::SetControlWndVisible(isVisible);
}

BOOL CDuiNativeWnd::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    return CControlBase::OnControlKeyDown(key, repeat, modifier);
}
