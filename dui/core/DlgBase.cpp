// The skinned dialog: creation from its XML, its controls, attribute records, the end of a modal run and
// the framework messages it serves.

#include "dui/core/DlgBase.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgPopup.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiBroadcast.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/Path.h"
#include "platform/sys/Process.h"
#include "platform/sys/SharedMemory.h"

#include <cstring>
#include <cwchar>

namespace {

CControlBase* FindInList(const std::vector<CControlBase*>& list, const CString& name, UINT id, bool byName,
                         bool descend) {
    for (CControlBase* control : list) {
        if (byName ? control->name == name : control->id == static_cast<std::int32_t>(id))
            return control;
        if (!descend)
            continue;
        if (CControlBase* found = byName ? control->GetControl(name) : control->GetControl(id))
            return found;
    }
    return nullptr;
}

} // namespace

CDlgBase::CDlgBase(UINT id, CWnd* parentWnd, int activateFlag)
    : CDialog(id, parentWnd), templateId(id), threadId(GetCurrentThreadId()), activate(activateFlag) {
    DuiSystem* system = DuiSystem::Instance();
    CString iconName = system->GetSkin(L"IDB_TRAY_ICON");
    if (!iconName.IsEmpty()) {
        if (iconName.Find(L'.') < 0)
            LoadIconResource(static_cast<UINT>(DuiParseInt(iconName)), icon);
        else
            system->LoadIconFile(iconName, icon);
    }
    userSettingsPath = CString(platform::GetProgramFolder().c_str()) + L"/USER/SET/USER_SET.Ini";
    monitorInfo.cbSize = sizeof(MONITORINFO);
    GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &monitorInfo);
}

CDlgBase::~CDlgBase() {
    KillAllDuiTimers();
    if (icon)
        DestroyIcon(icon);
    for (auto* list : {&controls, &baseControls, &areas, &baseAreas}) {
        for (CControlBase* control : *list)
            delete control;
        list->clear();
    }
    delete shadowImage;
    shadowImage = nullptr;
    if (DuiSystem* system = DuiSystem::GetInstancePtr()) {
        system->OnDialogHidden(this);
        system->RemoveSingleInstanceDialog(this);
    }
}

// ---- The object part --------------------------------------------------------------------------------------

BOOL CDlgBase::IsClass(LPCWSTR className) const {
    return className && std::wcscmp(className, L"dlg") == 0;
}

LPCWSTR CDlgBase::GetClassName() const {
    return nullptr;
}

LPCWSTR CDlgBase::GetBaseClassName() const {
    return nullptr;
}

HRESULT CDlgBase::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiObject::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    auto integer = [&value] { return DuiParseInt(value); };
    auto parsed = [&value] {
        CString text = value;
        ParseDuiString(text);
        return text;
    };
    if (n == L"appwin")
        return appwin = integer(), 1;
    if (n == L"title")
        return title = parsed(), 1;
    if (n == L"width")
        return width = integer(), 1;
    if (n == L"height")
        return height = integer(), 1;
    if (n == L"Max_width")
        return maxWidth = integer(), 1;
    if (n == L"Max_height")
        return maxHeight = integer(), 1;
    if (n == L"resize") {
        if (value.IsEmpty())
            return E_FAIL;
        resize = integer();
        return loading ? 1 : 0;
    }
    if (n == L"frame")
        return frameImage = parsed(), 1;
    if (n == L"framesize")
        return frameSize = integer(), 1;
    if (n == L"width-lt")
        return widthLT = integer(), 1;
    if (n == L"height-lt")
        return heightLT = integer(), 1;
    if (n == L"width-rb")
        return widthRB = integer(), 1;
    if (n == L"height-rb")
        return heightRB = integer(), 1;
    if (n == L"bkimg")
        return backgroundImage = parsed(), 1;
    if (n == L"crbk")
        return crbk = ParseColorRef(value), 1;
    if (n == L"crtransparent")
        return crtransparent = ParseColorRef(value), 1;
    if (n == L"img-ecm")
        return imgEcm = integer(), 0;
    if (n == L"translucent")
        return translucent = integer(), 1;
    if (n == L"img-shadow") {
        CString text = value;
        if (text.IsEmpty())
            return E_FAIL;
        if (text.Find(L"skin:") == 0 && (text = DuiSystem::Instance()->GetSkin(text)).IsEmpty())
            return E_FAIL;
        Gdiplus::Image* loaded = nullptr;
        if (text.Find(L'.') < 0) {
            UINT resourceId = static_cast<UINT>(DuiParseInt(text));
            if (!LoadImageFromResource(resourceId, L"PNG", imgEcm, loaded))
                LoadImageFromResource(resourceId, L"BMP", imgEcm, loaded);
        } else {
            DuiSystem::Instance()->LoadImageFile(text, imgEcm, loaded);
        }
        if (!loaded)
            return E_FAIL;
        delete shadowImage;
        shadowImage = loaded;
        shadowImageSize.SetSize(static_cast<int>(loaded->GetWidth()), static_cast<int>(loaded->GetHeight()));
        return loading ? 1 : 0;
    }
    if (n == L"shadow-wlt")
        return shadowWLT = integer(), 1;
    if (n == L"shadow-hlt")
        return shadowHLT = integer(), 1;
    if (n == L"shadow-wrb")
        return shadowWRB = integer(), 1;
    if (n == L"shadow-hrb")
        return shadowHRB = integer(), 1;
    if (n == L"shadow-size")
        return shadowSize = integer(), 1;
    if (n == L"topmost")
        return topmost = integer(), 1;
    if (n == L"wnd-drag")
        return wndDrag = integer(), 1;
    if (n == L"gravity")
        return gravity = integer(), 1;
    if (n == L"autoclose")
        return autoClose = integer(), 1;
    if (n == L"func") {
        static const struct {
            const wchar_t* name;
            UINT flag;
        } flags[] = {{L"auto_offset", FUNC_AUTO_OFFSET},
                     {L"only_one", FUNC_ONLY_ONE},
                     {L"amount_limit", FUNC_AMOUNT_LIMIT},
                     {L"custom_save", FUNC_CUSTOM_SAVE}};
        int start = 0;
        for (;;) {
            int bar = value.Find(L'|', start);
            CString part = bar < 0 ? value.Mid(start) : value.Mid(start, bar - start);
            for (const auto& flag : flags)
                if (part == flag.name)
                    functionFlags |= flag.flag;
            if (bar < 0)
                break;
            start = bar + 1;
        }
        return loading ? 1 : 0;
    }
    if (n == L"single-message")
        return singleMessage = parsed(), 0;
    return E_FAIL;
}

LRESULT CDlgBase::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    CControlBase* base = GetBaseControlById(id);
    if (base) {
        if (base->IsThisObject(900, L"button.min")) {
            if (msg == CControlBase::MSG_BUTTON_UP)
                OnMinimize();
        } else if (base->IsThisObject(901, L"button.max")) {
            if (msg == CControlBase::MSG_BUTTON_UP)
                OnMaximize();
        } else if (base->IsThisObject(0, L"button.max.lite")) {
            if (msg == CControlBase::MSG_BUTTON_UP)
                OnMaximizeLite();
        } else if (base->IsThisObject(902, L"button.close")) {
            if (base->action == L"hide-window") {
                ShowWindow(SW_HIDE);
            } else if (base->action == L"close-check-window") {
                if (handler)
                    handler->OnCloseCheck();
                if (msg == CControlBase::MSG_BUTTON_UP &&
                    DuiSystem::Instance()->ShowDuiDialog(L"dlg_CloseWindow", nullptr, L"", TRUE, 999) == 1)
                    PostMessage(WM_DUI_MODAL_RESULT, 7, 0);
            } else if (msg == CControlBase::MSG_BUTTON_UP) {
                PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
            }
        } else if (base->IsThisObject(904, L"button.skin")) {
            if (msg == CControlBase::MSG_BUTTON_UP)
                OnSkinButton();
        } else {
            for (std::size_t i = 0; i < baseControls.size(); ++i)
                if (baseControls[i]->id == static_cast<std::int32_t>(id))
                    baseControls[i]->HandleMessage(id, msg, wParam, lParam);
        }
        return 0;
    }
    if (GetControlById(id))
        OnControlMessage(id, msg, wParam, lParam);
    return 0;
}

LRESULT CDlgBase::OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    for (CControlBase* control : controls)
        if (control->id == static_cast<std::int32_t>(controlId))
            return control->HandleMessage(controlId, msg, wParam, lParam), 0;
    return 0;
}

LRESULT CDlgBase::InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) {
    if (control && erase)
        control->SetUpdate(FALSE);
    if (m_hWnd) {
        RECT invalid{left, top, right, bottom};
        ::InvalidateRect(m_hWnd, &invalid, erase);
    }
    return 0;
}

// ---- Creation ---------------------------------------------------------------------------------------------

void CDlgBase::PreSubclassWindow() {
    CDialog::PreSubclassWindow();
}

BOOL CDlgBase::OnInitDialog() {
    CDialog::OnInitDialog();
    if (icon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    DuiSystem* system = DuiSystem::Instance();
    DuiXmlDocument document;
    if (!system->LoadXmlFile(document, xmlName) && !xmlText.IsEmpty())
        document.LoadText(xmlText);
    DuiXmlNode dialog = document.Child(L"dlg");
    if (dialog) {
        Load(dialog);
        CDuiObject::SetRect(0, 0, width, height);
    }
    ApplyDialogAttributes();
    SetWindowText(title);
    DpiScaleXY(width, height);
    ::SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    CRect client;
    GetClientRect(&client);
    if (dialog) {
        DuiSystem::LoadVersionCtrlNode(dialog.child(L"base"),
                                       [this](DuiXmlNode element) { CreateBaseControl(element); });
        InitUI(client, dialog.child(L"body"));
        ApplyControlAttributes();
    }
    if (!appwin)
        ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    CenterWindow();
    ShowWindow(activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    tickTimerId = AddDuiTimer(30, L"", FALSE);
    initialised = TRUE;
    if (handler)
        handler->OnInit();
    if (functionFlags & FUNC_ONLY_ONE)
        system->AddSingleInstanceDialog(this);
    return activate != 0;
}

void CDlgBase::CreateBaseControl(DuiXmlNode element) {
    if (!element)
        return;
    CControlBase* control = DuiSystem::Instance()->CreateControlByName(element.name(), m_hWnd, this);
    if (!control)
        return;
    control->Load(element);
    (control->IsClass(L"area") ? baseAreas : baseControls).push_back(control);
}

void CDlgBase::CreateBodyControl(DuiXmlNode element) {
    if (!element)
        return;
    CControlBase* control = DuiSystem::Instance()->CreateControlByName(element.name(), m_hWnd, this);
    if (!control)
        return;
    control->Load(element);
    (control->IsClass(L"area") ? areas : controls).push_back(control);
}

void CDlgBase::InitUI(CRect, DuiXmlNode body) {
    if (body)
        DuiSystem::LoadVersionCtrlNode(body, [this](DuiXmlNode element) { CreateBodyControl(element); });
}

void CDlgBase::SetControlAttribute(const CString& controlName, const CString& attributeName, const CString& value) {
    attributeRecords.push_back({controlName, attributeName, value});
}

void CDlgBase::ApplyDialogAttributes() {
    for (const AttributeRecord& record : attributeRecords) {
        if (!record.control.IsEmpty())
            continue;
        if (record.attribute == L"width") {
            width = DuiParseInt(record.value);
            CDuiObject::SetRect(0, 0, width, height);
        } else if (record.attribute == L"height") {
            height = DuiParseInt(record.value);
            CDuiObject::SetRect(0, 0, width, height);
        } else {
            SetAttribute(record.attribute, record.value, TRUE);
        }
    }
}

void CDlgBase::ApplyControlAttributes() {
    for (const AttributeRecord& record : attributeRecords) {
        if (record.control.IsEmpty())
            continue;
        CControlBase* control = GetControl(record.control);
        if (!control)
            control = GetBaseControl(record.control);
        if (!control)
            continue;
        if (record.attribute == L"show") {
            control->SetControlVisible(DuiParseInt(record.value));
        } else if (record.attribute == L"title" && control->IsClass(L"controlfont")) {
            static_cast<CControlBaseFont*>(control)->SetTitle(record.value);
        } else {
            control->SetAttribute(record.attribute, record.value, TRUE);
        }
    }
}

// ---- Controls ---------------------------------------------------------------------------------------------

CControlBase* CDlgBase::GetControl(const CString& controlName) {
    if (CControlBase* found = FindInList(controls, controlName, 0, true, true))
        return found;
    return FindInList(areas, controlName, 0, true, true);
}

CControlBase* CDlgBase::GetControlById(UINT controlId) {
    if (CControlBase* found = FindInList(controls, L"", controlId, false, true))
        return found;
    return FindInList(areas, L"", controlId, false, true);
}

CControlBase* CDlgBase::GetBaseControl(const CString& controlName) {
    if (CControlBase* found = FindInList(baseControls, controlName, 0, true, false))
        return found;
    return FindInList(baseAreas, controlName, 0, true, false);
}

CControlBase* CDlgBase::GetBaseControlById(UINT controlId) {
    if (CControlBase* found = FindInList(baseControls, L"", controlId, false, false))
        return found;
    return FindInList(baseAreas, L"", controlId, false, false);
}

void CDlgBase::SetFocusControl(CControlBase* control) {
    if (control == focusControl)
        return;
    if (focusControl)
        focusControl->SetControlFocus(FALSE);
    if (control)
        control->SetControlFocus(TRUE);
    focusControl = control;
}

void CDlgBase::ClearFocusControl(CControlBase* control) {
    if (focusControl == control)
        focusControl = nullptr;
    if (hotControl == control)
        hotControl = nullptr;
    if (captureSink == control)
        captureSink = nullptr;
}

// ---- The host of its controls ----------------------------------------------------------------------------

void CDlgBase::HostClientToScreen(POINT& point) {
    if (m_hWnd)
        ::ClientToScreen(m_hWnd, &point);
}

void CDlgBase::InvalidateHostRect(const RECT* invalid, BOOL erase) {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, invalid, erase);
}

BOOL CDlgBase::FocusHostWindow() {
    return m_hWnd && ::SetFocus(m_hWnd) != nullptr;
}

void CDlgBase::SetHostCursor(HCURSOR cursor) {
    ::SetCursor(cursor);
}

void CDlgBase::SetTooltip(CControlBase*, const CString&, const CRect&, BOOL, int) {}

void CDlgBase::ClearTooltip() {}

void CDlgBase::OpenDlgPopup(CDlgPopup* popup, CRect clientRect, UINT creationValue, BOOL show) {
    CloseDlgPopup();
    if (!popup || !m_hWnd)
        return;
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&clientRect.left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&clientRect.right));
    popup->Create(this, clientRect, creationValue);
    openPopup = popup;
    openPopupAlive = popup->GetLifeHandle();
    if (show)
        popup->ShowWindow(SW_SHOW);
}

void CDlgBase::CloseDlgPopup() {
    // A popup that closed has deleted itself; only a live one is asked to close.
    if (openPopup && !openPopupAlive.expired() && ::IsWindow(openPopup->GetSafeHwnd()))
        openPopup->PostMessage(WM_CLOSE, 0, 0);
    openPopup = nullptr;
    openPopupAlive.reset();
}

void CDlgBase::TestMainThread() {
    if (GetCurrentThreadId() != threadId)
        DuiSystem::LogEvent(LOG_LEVEL_ERROR, L"TestMainThread failed");
}

CControlBase* CDlgBase::AfterControlChange(CControlBase* control) {
    return control;
}

CControlBase* CDlgBase::SetControlRect(CControlBase* control, int left, int top, int right, int bottom) {
    if (!control)
        return nullptr;
    control->SetRect(left, top, right, bottom);
    return AfterControlChange(control);
}

CControlBase* CDlgBase::SetControlRect(UINT controlId, int left, int top, int right, int bottom) {
    return SetControlRect(GetControlById(controlId), left, top, right, bottom);
}

CControlBase* CDlgBase::SetControlVisible(CControlBase* control, BOOL isVisible) {
    if (!control)
        return nullptr;
    control->SetVisible(isVisible);
    return AfterControlChange(control);
}

CControlBase* CDlgBase::SetControlVisible(UINT controlId, BOOL isVisible) {
    return SetControlVisible(GetControlById(controlId), isVisible);
}

CControlBase* CDlgBase::SetControlDisable(CControlBase* control, BOOL isDisabled) {
    if (!control)
        return nullptr;
    control->SetDisable(isDisabled);
    return AfterControlChange(control);
}

CControlBase* CDlgBase::SetControlDisable(UINT controlId, BOOL isDisabled) {
    return SetControlDisable(GetControlById(controlId), isDisabled);
}

// ---- Operations whose window behaviour comes with the dialog's painting and placement ---------------------

CDuiObject* CDlgBase::GetParentObject() {
    return parentObject;
}

void CDlgBase::OnEndDrag() {}

void CDlgBase::GetPanelHandler(CControlBase*, const CString&) {}

void CDlgBase::DrawControl(HDC dc, CRect updateRect) {
    for (auto* list : {&baseAreas, &baseControls, &areas, &controls})
        for (CControlBase* control : *list)
            control->Draw(dc, updateRect);
}

void CDlgBase::ResetControls() {
    for (auto* list : {&baseAreas, &baseControls, &areas, &controls})
        for (CControlBase* control : *list)
            control->SetUpdate(FALSE);
    if (m_hWnd)
        Invalidate();
}

void CDlgBase::OnSize(int, int, int, int) {}

void CDlgBase::SaveState(rapidjson::Value&, rapidjson::Document::AllocatorType&) {}

void CDlgBase::LoadState(const rapidjson::Value&) {}

int CDlgBase::OnCloseButton() {
    if (CControlBase* close = GetBaseControl(L"button.close")) {
        if (close->action == L"hide-window")
            ShowWindow(SW_HIDE);
        else
            PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
    }
    return 0;
}

void CDlgBase::OnMinimize() {
    ShowWindow(SW_MINIMIZE);
}

int CDlgBase::OnMaximize() {
    ShowWindow(IsZoomed() ? SW_RESTORE : SW_MAXIMIZE);
    return 0;
}

int CDlgBase::OnMaximizeLite() {
    return 0;
}

int CDlgBase::OnSkinButton() {
    return 0;
}

void CDlgBase::UpdateMaxButton() {}

// ---- Timers -----------------------------------------------------------------------------------------------

void CDlgBase::OnTimer(UINT_PTR timerId) {
    if (timerId != tickTimerId)
        return;
    for (auto* list : {&baseControls, &controls})
        for (std::size_t i = 0; i < list->size(); ++i)
            (*list)[i]->OnTimer();
}

void CDlgBase::OnTimer(UINT_PTR timerId, const CString& timerName) {
    DuiSystem::Instance()->BroadcastTimer(static_cast<UINT>(timerId), timerName);
}

// ---- Window messages --------------------------------------------------------------------------------------

BOOL CDlgBase::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_LBUTTONDOWN)
        DuiSystem::Instance()->BroadcastDuiMessage(static_cast<UINT>(id), name, 22, 0, 0);
    else if (msg->message == WM_RBUTTONUP)
        DuiSystem::Instance()->BroadcastDuiMessage(static_cast<UINT>(id), name, 25, 0, 0);
    return CWnd::PreTranslateMessage(msg);
}

BOOL CDlgBase::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg == WM_DUI_MODAL_RESULT) {
        *result = OnModalResult(wParam);
        return TRUE;
    }
    if (msg == WM_DUI_RUN_TASK) {
        *result = OnRunTask(wParam, lParam);
        return TRUE;
    }
    if (msg == WM_DUI_REFRESH) {
        *result = OnRefresh();
        return TRUE;
    }
    if (msg == WM_CLOSE) {
        *result = OnCloseButton();
        return TRUE;
    }
    if (msg == WM_DESTROY)
        KillAllDuiTimers();
    if (msg != 0 && msg == DuiSystem::GetBroadcastMessage()) {
        *result = OnInterprocessMessage(wParam, lParam);
        return TRUE;
    }
    return CDialog::OnWndMsg(msg, wParam, lParam, result);
}

LRESULT CDlgBase::OnModalResult(WPARAM result) {
    KillAllDuiTimers();
    if (result == IDOK) {
        if (!handler || handler->OnOkCheck())
            OnOK();
    } else if (result == IDCANCEL) {
        OnCancel();
    } else {
        EndDialog(static_cast<int>(result));
    }
    if (shownModeless)
        DuiSystem::Instance()->RemoveDuiDialog(this);
    return 0;
}

LRESULT CDlgBase::OnRunTask(WPARAM taskParam, LPARAM queueParam) {
    auto* task = reinterpret_cast<DuiSkin::IBaseTask*>(taskParam);
    auto* queue = reinterpret_cast<CDuiTaskQueue*>(queueParam);
    if (!task)
        return 0;
    int ran = 0;
    if (queue) {
        ran = task->Run(queue);
        task->OnFinish(queue, ran ? DuiSkin::IBaseTask::Done : DuiSkin::IBaseTask::Failed);
    }
    task->ReleaseRef();
    return ran;
}

LRESULT CDlgBase::OnRefresh() {
    ResetControls();
    return 0;
}

LRESULT CDlgBase::OnInterprocessMessage(WPARAM wParam, LPARAM) {
    DuiSystem* system = DuiSystem::Instance();
    if (system->GetDuiDialog(0) != this || static_cast<int>(wParam) != system->GetAppMessageId())
        return 0;
    std::unique_ptr<DuiShareMemoryData> record = DuiBroadcast::ReadRecord();
    if (!record)
        return 0;
    auto text = &DuiBroadcast::FieldText;
    if (text(record->targetName, 128) != system->GetConfig(L"appMutex"))
        return 0;
    system->BroadcastDuiMessage(static_cast<UINT>(record->controlId), text(record->controlName, 64),
                                static_cast<UINT>(record->msg), static_cast<WPARAM>(record->wParam),
                                reinterpret_cast<LPARAM>(record.get()));
    return 1;
}

int CDlgBase::DuiMessageBox(CDuiObject* parent, const CString& text, const CString& caption, UINT type, int boxWidth,
                            int boxHeight) {
    CDlgBase* box = DuiSystem::Instance()->CreateDuiDialog(L"dlg_msgbox", parent, L"", TRUE, 0, TRUE, 1);
    if (!box)
        return 0;
    box->SetControlAttribute(L"msgbox.text", L"title", text);
    if (!caption.IsEmpty())
        box->SetControlAttribute(L"msgbox.title", L"title", caption);
    RecordMessageBoxLayout(box, type, boxWidth, boxHeight);
    int result = static_cast<int>(box->DoModal());
    DuiSystem::Instance()->RemoveDuiDialog(box);
    return result;
}
