#include "dui/core/DuiLayout.h"

#include <cwchar>

CDuiLayout::CDuiLayout(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

CDuiLayout::~CDuiLayout() = default;

BOOL CDuiLayout::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"layout") == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiLayout::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiLayout::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    return CControlBaseFont::SetAttribute(attributeName, value, loading);
}

BOOL CDuiLayout::Load(DuiXmlNode node) {
    return CControlBaseFont::Load(node);
}

void CDuiLayout::DrawControl(HDC dc, CRect updateRect) {
    CControlBaseFont::DrawControl(dc, updateRect);
}

void CDuiLayout::SetControlRect(int left, int top, int right, int bottom) {
    CControlBaseFont::SetControlRect(left, top, right, bottom);
}

void CDuiLayout::UpdatePosition() {
    CControlBaseFont::UpdatePosition();
}

void CDuiLayout::SetControlVisible(BOOL isVisible) {
    CControlBaseFont::SetControlVisible(isVisible);
}

BOOL CDuiLayout::OnControlMouseMove(UINT flags, CPoint point) {
    return CControlBaseFont::OnControlMouseMove(flags, point);
}

BOOL CDuiLayout::OnControlLButtonDown(UINT flags, CPoint point) {
    return CControlBaseFont::OnControlLButtonDown(flags, point);
}

BOOL CDuiLayout::OnControlLButtonUp(UINT flags, CPoint point) {
    return CControlBaseFont::OnControlLButtonUp(flags, point);
}

void CDuiLayout::SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) {
    CControlBaseFont::SaveState(state, allocator);
}

void CDuiLayout::LoadState(const rapidjson::Value& state) {
    CControlBaseFont::LoadState(state);
}
