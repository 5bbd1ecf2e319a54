#include "dui/core/DuiMenu.h"

#include <cwchar>

CDuiMenu::CDuiMenu(const CString& face, int size, int style) : fontFace(face), fontSize(size), fontStyle(style) {}

CDuiMenu::~CDuiMenu() = default;

BOOL CDuiMenu::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"menu") == 0) || CDlgPopup::IsClass(className);
}

LPCWSTR CDuiMenu::GetClassName() const {
    return GetClassNameStatic();
}

void CDuiMenu::InitUI(CRect clientRect) {
    CDlgPopup::InitUI(clientRect);
}

void CDuiMenu::DrawWindowEx(HDC dc, CRect rect) {
    CDlgPopup::DrawWindowEx(dc, rect);
}

LRESULT CDuiMenu::OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CDlgPopup::OnControlMessage(controlId, msg, wParam, lParam);
}

BOOL CDuiMenu::CloseWindow() {
    return CDlgPopup::CloseWindow();
}

BOOL CDuiMenu::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return CDlgPopup::OnWndMsg(msg, wParam, lParam, result);
}

HRESULT CDuiMenu::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    return CDlgPopup::SetAttribute(attributeName, value, loading);
}

BOOL CDuiMenu::Load(DuiXmlNode node) {
    return CDlgPopup::Load(node);
}

BOOL CDuiMenu::LoadXmlFile(const CString&, CWnd*, int, int, UINT, const CString&) {
    return FALSE;
}
