#include "dui/core/DuiPanel.h"

#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"

#include <cwchar>

CDuiPanel::CDuiPanel(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    dblClick = TRUE;
}

CDuiPanel::~CDuiPanel() {
    if (handler) {
        CDuiHandler* bound = handler;
        handler = nullptr;
        DuiSystem::Instance()->RemoveDuiHandler(bound);
    }
}

BOOL CDuiPanel::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"div") == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiPanel::GetClassName() const {
    return GetClassNameStatic();
}

LRESULT CDuiPanel::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return HandleMessage(id, msg, wParam, lParam);
}

LRESULT CDuiPanel::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    for (CControlBase* child : controls)
        if (child->id == static_cast<std::int32_t>(controlId))
            return child->HandleMessage(controlId, msg, wParam, lParam);
    return CControlBaseFont::HandleMessage(controlId, msg, wParam, lParam);
}

BOOL CDuiPanel::Load(DuiXmlNode node) {
    if (!CControlBaseFont::Load(node))
        return FALSE;
    LoadChildControls(rect, node);
    return TRUE;
}

BOOL CDuiPanel::LoadChildControls(CRect, DuiXmlNode element) {
    if (!element)
        return FALSE;
    DuiSystem::LoadVersionCtrlNode(element, [this](DuiXmlNode child) { CreateChildControl(child); });
    initialised = true;
    return TRUE;
}

void CDuiPanel::CreateChildControl(DuiXmlNode element) {
    if (!element)
        return;
    CString tag = element.name();
    CControlBase* control = DuiSystem::Instance()->CreateControlByName(tag, ownerWnd, this);
    if (!control)
        return;
    control->Load(element);
    if (control->IsClass(L"area"))
        areas.push_back(control);
    else
        controls.push_back(control);
}

LRESULT CDuiPanel::InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) {
    return CControlBaseFont::InvalidateRect(left, top, right, bottom, erase, control);
}

HRESULT CDuiPanel::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    return CControlBaseFont::SetAttribute(attributeName, value, loading);
}

void CDuiPanel::DrawControl(HDC dc, CRect updateRect) {
    CControlBaseFont::DrawControl(dc, updateRect);
}

BOOL CDuiPanel::DrawSubControls(HDC dc, CRect updateRect) {
    return CControlBaseFont::DrawSubControls(dc, updateRect);
}

void CDuiPanel::SetControlRect(int left, int top, int right, int bottom) {
    CControlBaseFont::SetControlRect(left, top, right, bottom);
}

void CDuiPanel::UpdatePosition() {
    CControlBaseFont::UpdatePosition();
}

void CDuiPanel::SetControlVisible(BOOL isVisible) {
    CControlBaseFont::SetControlVisible(isVisible);
}

void CDuiPanel::SetControlWndVisible(BOOL isVisible) {
    CControlBaseFont::SetControlWndVisible(isVisible);
}

void CDuiPanel::SetControlDisable(BOOL isDisabled) {
    CControlBaseFont::SetControlDisable(isDisabled);
}

BOOL CDuiPanel::OnMouseMove(UINT flags, CPoint point) {
    return CControlBaseFont::OnMouseMove(flags, point);
}

BOOL CDuiPanel::OnLButtonDown(UINT flags, CPoint point) {
    return CControlBaseFont::OnLButtonDown(flags, point);
}

BOOL CDuiPanel::OnLButtonUp(UINT flags, CPoint point) {
    return CControlBaseFont::OnLButtonUp(flags, point);
}

BOOL CDuiPanel::OnLButtonDblClk(UINT flags, CPoint point) {
    return CControlBaseFont::OnLButtonDblClk(flags, point);
}

BOOL CDuiPanel::OnScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    return CControlBaseFont::OnScroll(vertical, down, point, notches);
}

BOOL CDuiPanel::OnScrollEx(BOOL vertical, UINT down, CPoint point) {
    return CControlBaseFont::OnScrollEx(vertical, down, point);
}

BOOL CDuiPanel::OnKeyDown(UINT key, UINT repeat, UINT modifier) {
    return CControlBaseFont::OnKeyDown(key, repeat, modifier);
}

BOOL CDuiPanel::OnKeyUp(UINT key, UINT repeat, UINT modifier) {
    return CControlBaseFont::OnKeyUp(key, repeat, modifier);
}

BOOL CDuiPanel::OnRButtonDown(UINT flags, CPoint point) {
    return CControlBaseFont::OnRButtonDown(flags, point);
}

BOOL CDuiPanel::OnRButtonUp(UINT flags, CPoint point) {
    return CControlBaseFont::OnRButtonUp(flags, point);
}

BOOL CDuiPanel::OnRButtonDblClk(UINT flags, CPoint point) {
    return CControlBaseFont::OnRButtonDblClk(flags, point);
}

BOOL CDuiPanel::TranslatePoint(CPoint& point) {
    return CControlBaseFont::TranslatePoint(point);
}

BOOL CDuiPanel::OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    return CControlBaseFont::OnControlScroll(vertical, down, point, notches);
}

BOOL CDuiPanel::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    return CControlBaseFont::OnControlKeyDown(key, repeat, modifier);
}

BOOL CDuiPanel::OnNativeWndMouse(UINT flags, CPoint point) {
    return CControlBaseFont::OnNativeWndMouse(flags, point);
}

void CDuiPanel::PropagateScrollOffset(int offset) {
    CControlBaseFont::PropagateScrollOffset(offset);
}

BOOL CDuiPanel::AcceptsDrop() {
    return CControlBaseFont::AcceptsDrop();
}

BOOL CDuiPanel::LoadXmlFile(const CString& xml, const CString& mode) {
    return CControlBaseFont::LoadXmlFile(xml, mode);
}

void CDuiPanel::SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) {
    CControlBaseFont::SaveState(state, allocator);
}

void CDuiPanel::LoadState(const rapidjson::Value& state) {
    CControlBaseFont::LoadState(state);
}

HRESULT CDuiPanel::LoadXmlContent(const CString&, BOOL) {
    return {};
}

int CDuiPanel::GetVirtualTop() {
    return {};
}

int CDuiPanel::GetVirtualLeft() {
    return {};
}
