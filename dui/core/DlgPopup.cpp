#include "dui/core/DlgPopup.h"

#include "dui/core/DuiDpi.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"

#include <cwchar>

CDlgPopup::CDlgPopup() = default;

CDlgPopup::~CDlgPopup() {
    KillAllDuiTimers();
    for (auto* list : {&controls, &areas}) {
        for (CControlBase* control : *list)
            delete control;
        list->clear();
    }
}

void CDlgPopup::PostNcDestroy() {
    delete this;
}

BOOL CDlgPopup::IsClass(LPCWSTR className) const {
    return className && std::wcscmp(className, L"popup") == 0;
}

CDuiObject* CDlgPopup::GetParentObject() {
    return ownerObject;
}

LRESULT CDlgPopup::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return OnControlMessage(id, msg, wParam, lParam);
}

LRESULT CDlgPopup::OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i]->id == static_cast<std::int32_t>(controlId))
            controls[i]->HandleMessage(controlId, msg, wParam, lParam);
    return 0;
}

BOOL CDlgPopup::Load(DuiXmlNode node) {
    return Load(node, TRUE);
}

BOOL CDlgPopup::Load(DuiXmlNode node, BOOL loadChildren) {
    if (!CDuiObject::Load(node))
        return FALSE;
    if (loadChildren) {
        CDuiObject::SetRect(0, 0, width, height);
        if (node)
            LoadChildControls(CRect(0, 0, width, height), node);
        if (handler)
            handler->OnInit();
    }
    return TRUE;
}

BOOL CDlgPopup::LoadChildControls(CRect, DuiXmlNode element) {
    DuiSystem::LoadVersionCtrlNode(element, [this](DuiXmlNode child) {
        CControlBase* control = DuiSystem::Instance()->CreateControlByName(child.name(), m_hWnd, this);
        if (!control)
            return;
        control->Load(child);
        (control->IsClass(L"area") ? areas : controls).push_back(control);
    });
    open = TRUE;
    return TRUE;
}

BOOL CDlgPopup::LoadXmlFile(const CString& xml) {
    DuiXmlDocument document;
    if (DuiSystem::Instance()->LoadXmlFile(document, xml)) {
        xmlName = xml;
        if (DuiXmlNode element = document.Child(L"popup"))
            Load(element, TRUE);
    }
    return TRUE;
}

CControlBase* CDlgPopup::GetControlById(UINT controlId) {
    for (auto* list : {&controls, &areas}) {
        for (CControlBase* control : *list) {
            if (control->id == static_cast<std::int32_t>(controlId))
                return control;
            if (CControlBase* found = control->GetControl(controlId))
                return found;
        }
    }
    return nullptr;
}

CControlBase* CDlgPopup::GetControl(const CString& controlName) {
    for (auto* list : {&controls, &areas}) {
        for (CControlBase* control : *list) {
            if (control->name == controlName)
                return control;
            if (CControlBase* found = control->GetControl(controlName))
                return found;
        }
    }
    return nullptr;
}

void CDlgPopup::HostClientToScreen(POINT& point) {
    if (m_hWnd)
        ::ClientToScreen(m_hWnd, &point);
}

void CDlgPopup::SetFocusControl(CControlBase* control) {
    if (control == focusControl)
        return;
    if (focusControl)
        focusControl->SetControlFocus(FALSE);
    if (control)
        control->SetControlFocus(TRUE);
    focusControl = control;
}

void CDlgPopup::ClearFocusControl(CControlBase* control) {
    if (focusControl == control)
        focusControl = nullptr;
    if (hotControl == control)
        hotControl = nullptr;
    if (captureControl == control)
        captureControl = nullptr;
}

void CDlgPopup::SetHostCursor(HCURSOR cursor) {
    ::SetCursor(cursor);
}

BOOL CDlgPopup::FocusHostWindow() {
    return m_hWnd && ::SetFocus(m_hWnd) != nullptr;
}

void CDlgPopup::OnTimer(UINT_PTR) {}

void CDlgPopup::InitUI(CRect) {}

void CDlgPopup::DrawWindowEx(HDC, CRect) {}

void CDlgPopup::DrawWindowEx2(HDC, CRect) {}

BOOL CDlgPopup::OnMouseMoveHook(int, int) {
    return {};
}

BOOL CDlgPopup::OnLButtonDownHook(int, int) {
    return {};
}

BOOL CDlgPopup::OnLButtonUpHook(int, int) {
    return {};
}

BOOL CDlgPopup::OnLButtonDblClkHook(int, int) {
    return {};
}

BOOL CDlgPopup::OnRButtonDownHook(int, int) {
    return {};
}

BOOL CDlgPopup::OnRButtonUpHook(int, int) {
    return {};
}

BOOL CDlgPopup::OnRButtonDblClkHook(int, int) {
    return {};
}

int CDlgPopup::OnKeyDownHook(UINT, UINT, UINT) {
    return {};
}

int CDlgPopup::OnKeyUpHook(UINT, UINT, UINT) {
    return {};
}

BOOL CDlgPopup::CloseWindow() {
    return {};
}

CControlBase* CDlgPopup::SetControlRect(CControlBase*, int, int, int, int) {
    return {};
}

CControlBase* CDlgPopup::SetControlRect(UINT, int, int, int, int) {
    return {};
}

CControlBase* CDlgPopup::SetControlVisible(CControlBase*, BOOL) {
    return {};
}

CControlBase* CDlgPopup::SetControlVisible(UINT, BOOL) {
    return {};
}

CControlBase* CDlgPopup::SetControlDisable(CControlBase*, BOOL) {
    return {};
}

CControlBase* CDlgPopup::SetControlDisable(UINT, BOOL) {
    return {};
}

void CDlgPopup::ResetControls() {}

LRESULT CDlgPopup::InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) {
    return CDuiObject::InvalidateRect(left, top, right, bottom, erase, control);
}

HRESULT CDlgPopup::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    return CDuiObject::SetAttribute(attributeName, value, loading);
}

BOOL CDlgPopup::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return CWnd::OnWndMsg(msg, wParam, lParam, result);
}

BOOL CDlgPopup::Create(CWnd* parentWnd, CRect screenRect, UINT closeMessage) {
    left = screenRect.left;
    top = screenRect.top;
    messageId = closeMessage;
    int w = width;
    int h = height;
    DpiScaleXY(w, h);
    DWORD exStyle = WS_EX_TOOLWINDOW | (topmost ? WS_EX_TOPMOST : 0);
    if (!CreateEx(exStyle, nullptr, L"", WS_POPUP, left, top, w, h, parentWnd ? parentWnd->GetSafeHwnd() : nullptr,
                  nullptr))
        return FALSE;
    open = TRUE;
    InitUI(CRect(0, 0, w, h));
    return TRUE;
}
