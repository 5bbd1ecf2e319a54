// The skinned dialog: creation from its XML, its controls, attribute records, the end of a modal run and
// the framework messages it serves.

#include "dui/core/DlgBase.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/controls/DuiComboBox.h"
#include "dui/controls/DuiPicture.h"
#include "dui/controls/DuiRichEdit.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgPopup.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiBroadcast.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/controls/Edit.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/Path.h"
#include "platform/sys/Process.h"
#include "platform/sys/SharedMemory.h"
#include "platform/win/Cursor.h"
#include "platform/win/ModalWatch.h"
#include "platform/win/WinApp.h"

#include <cstring>
#include <cwchar>

namespace {

// Searches by name or by id, as byName says, and ignores the other argument. A control is tested
// before its own children, and those before its next sibling, so with duplicates the first in that
// order wins. Without descend only the list itself is searched.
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
    // The configured value is a resource number or a file name, told apart by a dot: "128" is
    // loaded as a resource, "app.ico" as a file. With no value the dialog keeps no icon.
    CString iconName = system->GetSkin(L"IDB_TRAY_ICON");
    if (!iconName.IsEmpty()) {
        if (iconName.Find(L'.') < 0)
            LoadIconResource(static_cast<UINT>(DuiParseInt(iconName)), icon);
        else
            system->LoadIconFile(iconName, icon);
    }
    userSettingsPath = CString(platform::GetProgramFolder().c_str()) + L"/USER/SET/USER_SET.Ini";
    // GetMonitorInfoW fails unless the size is filled in. There is no window yet, so the primary
    // monitor stands in for the dialog's own.
    monitorInfo.cbSize = sizeof(MONITORINFO);
    GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &monitorInfo);
}

CDlgBase::~CDlgBase() {
    // The timers stop first, so that none is left for a dialog whose controls are being deleted.
    KillAllDuiTimers();
    if (icon)
        DestroyIcon(icon);
    ReleaseBackground();
    // The dialog owns the controls in all four lists, so a control must stand in one list only, or
    // it would be deleted twice.
    for (auto* list : {&controls, &baseControls, &areas, &baseAreas}) {
        for (CControlBase* control : *list)
            delete control;
        list->clear();
    }
    delete shadowImage;
    shadowImage = nullptr;
    // Uses the pointer that may be null, since a dialog can outlive the system object. Both calls
    // take the dialog out of the system's records before its address becomes invalid.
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

// The base object gets the attribute first, and the dialog's own names are tried when that fails.
// A negative result means an unknown name or a value that could not be used, while both 0 and 1
// are success. The short branches assign the field and return the number after the comma.
HRESULT CDlgBase::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiObject::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    auto integer = [&value] { return DuiParseInt(value); };
    // ParseDuiString changes its argument, so it works on a copy of the value.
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
        // An empty value is refused instead of being read as 0, which would take the sizing frame
        // away.
        if (value.IsEmpty())
            return E_FAIL;
        resize = integer();
        // Before the window exists only the field is kept. Afterwards the thick-frame bit is set
        // or cleared in the live style and the other bits stay as they are.
        if (m_hWnd) {
            DWORD style = GetStyle();
            style = resize ? style | WS_THICKFRAME : style & ~static_cast<DWORD>(WS_THICKFRAME);
            ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(style));
        }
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
        // Loading uses imgEcm as it stands now, so img-ecm must be set before this attribute. The
        // old image is deleted after the new one has loaded, so a failed load leaves the present
        // shadow in place.
        Gdiplus::Image* loaded = duictl::LoadImageReference(value, imgEcm);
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
        // Built once per process.
        static const struct {
            const wchar_t* name;
            UINT flag;
        } flags[] = {{L"auto_offset", FUNC_AUTO_OFFSET},
                     {L"only_one", FUNC_ONLY_ONE},
                     {L"custom_save", FUNC_CUSTOM_SAVE},
                     {L"amount_limit", FUNC_AMOUNT_LIMIT},
                     {L"function_dlg", FUNC_FUNCTION_DLG}};
        // Splits the value at the bars. For "only_one|amount_limit" the first bar is at 8, which
        // gives "only_one" and a new start of 9, and the next search finds no bar and takes the
        // rest. Names must match exactly, unknown ones are ignored, and flags are added to those
        // already set.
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

// Messages of the frame's own controls are tried before those of the body, so a base control wins
// when an id occurs in both. The known window buttons are served here, and other base controls
// handle their messages themselves.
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
                // The handler's check may end the dialog, so its life is tested before AskClose
                // uses it.
                const std::weak_ptr<const void> alive = GetLifeHandle();
                if (handler)
                    handler->OnCloseCheck();
                if (msg == CControlBase::MSG_BUTTON_UP && !alive.expired())
                    AskClose();
            } else if (msg == CControlBase::MSG_BUTTON_UP) {
                // The result is posted and not acted on at once: the button that sent this message
                // is still in its own handler, and the dialog must not end underneath it.
                PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
            }
        } else if (base->IsThisObject(904, L"button.skin")) {
            if (msg == CControlBase::MSG_BUTTON_UP)
                OnSkinButton();
        } else {
            const std::weak_ptr<const void> alive = GetLifeHandle();
            // By index and with a life check before each step, because a handler may change the
            // list or remove the dialog. Each base control with this id gets the message.
            for (std::size_t i = 0; !alive.expired() && i < baseControls.size(); ++i)
                if (baseControls[i]->id == static_cast<std::int32_t>(id))
                    baseControls[i]->HandleMessage(id, msg, wParam, lParam);
        }
        return 0;
    }
    // The lookup covers nested controls and areas as well, while OnControlMessage delivers to the
    // top level of the controls list.
    if (GetControlById(id))
        OnControlMessage(id, msg, wParam, lParam);
    return 0;
}

// Returns straight after the first match. The loop must not go on after that call, because the
// handler may have changed the list. The control's own answer is dropped.
LRESULT CDlgBase::OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    for (CControlBase* control : controls)
        if (control->id == static_cast<std::int32_t>(controlId))
            return control->HandleMessage(controlId, msg, wParam, lParam), 0;
    return 0;
}

// ---- Creation ---------------------------------------------------------------------------------------------

void CDlgBase::PreSubclassWindow() {
    // A missing setting counts as enabled: only the value "0" turns file dropping off.
    if (DuiSystem::Instance()->GetConfig(L"enableDragFile") != L"0")
        ::DragAcceptFiles(m_hWnd, TRUE);
    CDialog::PreSubclassWindow();
}

// Builds the dialog in a fixed order: the XML, the recorded dialog attributes, the window size,
// the controls, the recorded control attributes, the placement, and then showing. The handler's
// OnInit comes after all that, so it finds the controls in place and the initialised flag set.
BOOL CDlgBase::OnInitDialog() {
    CDialog::OnInitDialog();
    if (icon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    DuiSystem* system = DuiSystem::Instance();
    DuiXmlDocument document;
    // The XML text held in memory is a fallback, parsed only when the named file does not load.
    if (!system->LoadXmlFile(document, xmlName) && !xmlText.IsEmpty())
        document.LoadText(xmlText);
    DuiXmlNode dialog = document.Child(L"dlg");
    if (dialog) {
        Load(dialog);
        CDuiObject::SetRect(0, 0, width, height);
    }
    // Recorded values come after the XML so that they override it, and before the scaling below so
    // that a recorded width is scaled like one from the XML.
    ApplyDialogAttributes();
    SetWindowText(title);
    CreateDialogFont();
    DpiScaleXY(width, height);
    ::SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    CRect client;
    // The client area is read after the resize because InitUI lays the frame picture over it.
    GetClientRect(&client);
    if (dialog) {
        DuiSystem::LoadVersionCtrlNode(dialog.child(L"base"),
                                       [this](DuiXmlNode element) { CreateBaseControl(element); });
        InitUI(client, dialog.child(L"body"));
        // The records name controls, so these must exist by now.
        ApplyControlAttributes();
    }
    // Without appwin the dialog becomes a tool window and has no taskbar button. The test for a
    // minimise button comes second because it must be able to undo this.
    if (!appwin)
        ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    // A dialog minimised on its own needs its own taskbar button to come back from.
    if (GetBaseControl(L"button.min"))
        ModifyStyleEx(WS_EX_TOOLWINDOW, WS_EX_APPWINDOW);
    InitWindowBackground();
    PlaceWindow();
    ClampToWorkArea();
    // Shown only after placing and clamping, so the window does not appear in one spot and jump to
    // another.
    if (showOnCreate)
        ShowWindow(activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    CreateShadow();
    tooltipCtrl.Create(this, 0);
    initialised = TRUE;
    // The framework tick runs only while a control animates.
    if (ControlsWantTimer())
        WakeTimer();
    if (handler)
        handler->OnInit();
    if (functionFlags & FUNC_ONLY_ONE)
        system->AddSingleInstanceDialog(this);
    // TRUE lets the window system give the focus to its default control. A dialog that must not
    // activate answers FALSE, so the focus is left alone.
    return activate != 0;
}

void CDlgBase::CreateDialogFont() {
    LOGFONTW font{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    CString face = DuiSystem::Instance()->ResolveFontFace(L"");
    // The face name field holds 32 characters, so 31 are copied at most. wcsncpy does not end a
    // string that fills its limit, hence the explicit terminator below.
    std::wcsncpy(font.lfFaceName, face.Left(31), 31);
    font.lfFaceName[31] = L'\0';
    HDC dc = ::GetDC(m_hWnd);
    // Turns 10 points into a pixel height: at 96 dots per inch -(10 * 96) / 72 gives -13, at 144
    // it gives -20. The minus sign asks for character height instead of cell height.
    font.lfHeight = -(10 * ::GetDeviceCaps(dc, LOGPIXELSY)) / 72;
    ::ReleaseDC(m_hWnd, dc);
    font.lfWeight = FW_SEMIBOLD;
    // The old font is released first, so the method can run again on the same dialog.
    dialogFont.DeleteObject();
    dialogFont.CreateFontIndirect(&font);
}

// An image takes precedence over a size. With neither, the dialog has no shadow and the shadow
// window is not created.
void CDlgBase::CreateShadow() {
    if (!shadowImage && shadowSize <= 0)
        return;
    // Initialize answers false after its first run; every later dialog still gets its shadow.
    CWndShadow::Initialize(AfxGetInstanceHandle());
    if (!CWndShadow::IsReady())
        return;
    shadow.Create(m_hWnd);
    if (shadowImage)
        shadow.SetImage(shadowImage, shadowWLT, shadowHLT, shadowWRB, shadowHRB);
    else
        shadow.SetSize(shadowSize);
    shadow.SetPosition(0, 0);
}

// An unknown tag, or one whose control cannot be made, is skipped and the rest of the dialog still
// loads. The control joins its list after loading, so a lookup by name made while it loads does
// not find it yet.
void CDlgBase::CreateBaseControl(DuiXmlNode element) {
    if (!element)
        return;
    CControlBase* control = DuiSystem::Instance()->CreateControlByName(element.name(), m_hWnd, this);
    if (!control)
        return;
    control->Load(element);
    (control->IsClass(L"area") ? baseAreas : baseControls).push_back(control);
}

// Works as CreateBaseControl does, but fills the body lists. Lookups there also reach nested
// controls, which they do not in the base lists.
void CDlgBase::CreateBodyControl(DuiXmlNode element) {
    if (!element)
        return;
    CControlBase* control = DuiSystem::Instance()->CreateControlByName(element.name(), m_hWnd, this);
    if (!control)
        return;
    control->Load(element);
    (control->IsClass(L"area") ? areas : controls).push_back(control);
}

// The frame picture goes into the base areas and is owned by the dialog like the rest.
void CDlgBase::InitUI(CRect clientRect, DuiXmlNode body) {
    if (!frameImage.IsEmpty()) {
        auto* frame = new CDuiPicture(m_hWnd, this, 903, clientRect);
        frame->SetAttribute(L"image", frameImage, TRUE);
        // A nonzero left width selects the mode with separate corner sizes; otherwise the one
        // frame size is used. A frame with heights but a left width of 0 therefore takes the
        // second way.
        if (widthLT != 0)
            frame->SetShowModeMid(widthLT, heightLT, widthRB, heightRB);
        else
            frame->SetShowMode(CDuiPicture::Frame, frameSize);
        frame->SetPos(L"0,0,-0,-0", TRUE);
        baseAreas.push_back(frame);
    }
    if (body)
        DuiSystem::LoadVersionCtrlNode(body, [this](DuiXmlNode element) { CreateBodyControl(element); });
}

// Stores the value without applying it. OnInitDialog reads the records, so this has to be called
// before the window is created. An empty control name means the dialog itself.
void CDlgBase::SetControlAttribute(const CString& controlName, const CString& attributeName, const CString& value) {
    attributeRecords.push_back({controlName, attributeName, value});
}

// Records run in the order they were added, so the last one for an attribute wins. Width and
// height have their own branches because SetAttribute stores the number without updating the
// object's rectangle.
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
        // Body controls come first, so a base control with the same name is not reached. A record
        // whose name matches nothing is dropped without an error.
        if (!control)
            control = GetBaseControl(record.control);
        if (!control)
            continue;
        if (record.attribute == L"show") {
            // The class tests here and below are what makes each static_cast valid, so a cast must
            // not be moved ahead of its test.
            control->SetControlVisible(DuiParseInt(record.value));
        } else if (record.attribute == L"title" && control->IsClass(L"controlfont")) {
            static_cast<CControlBaseFont*>(control)->SetTitle(record.value);
        } else if (record.attribute == L"value" && control->IsClass(L"combobox")) {
            // The title follows the chosen value, which the attribute alone would not redo.
            static_cast<CDuiComboBox*>(control)->SetComboValue(record.value);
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

// Searches the top level of the base lists only, so a child inside a base control is not found
// here.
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

// The name goes before the number, so a skin can have a close button with another id.
CControlBase* CDlgBase::GetCloseButton() {
    if (CControlBase* named = GetBaseControl(L"button.close"))
        return named;
    return GetBaseControlById(902);
}

void CDlgBase::SetFocusControl(CControlBase* control) {
    MoveFocusControl(focusControl, control);
}

// The dialog remembers controls in three places: the focus, the hot control and the capture. All
// three are handed over together, because none may keep pointing to a control that goes away.
void CDlgBase::ClearFocusControl(CControlBase* control) {
    ForgetHostControl(control, focusControl, hotControl, captureSink);
}

// ---- The host of its controls ----------------------------------------------------------------------------

void CDlgBase::HostClientToScreen(POINT& point) {
    if (m_hWnd)
        ::ClientToScreen(m_hWnd, &point);
}

void CDlgBase::InvalidateHostRect(const RECT* invalid, BOOL erase) {
    // Controls may ask for a repaint when there is no window. InvalidateRect with a null window
    // would repaint all windows on the desktop, so the test is needed.
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, invalid, erase);
}

BOOL CDlgBase::FocusHostWindow() {
    return m_hWnd && ::SetFocus(m_hWnd) != nullptr;
}

void CDlgBase::SetHostCursor(HCURSOR cursor) {
    ::SetCursor(cursor);
}

void CDlgBase::TestMainThread() {
    // Compares with the thread that constructed the dialog. A mismatch is logged and the call goes
    // on.
    if (GetCurrentThreadId() != threadId)
        DuiSystem::LogEvent(LOG_LEVEL_ERROR, L"TestMainThread failed");
}

// Repeats a mouse move at the cursor's present place with no buttons down, so hover state follows
// a control that moved, appeared or was disabled under a resting pointer.
CControlBase* CDlgBase::AfterControlChange(CControlBase* control) {
    // What is under the mouse may have changed with the control.
    if (m_hWnd)
        OnMouseMove(0, CursorInClient());
    return control;
}

// A null control is allowed and gives null back. The overload by id relies on this for an id that
// does not exist.
CControlBase* CDlgBase::SetControlRect(CControlBase* control, int left, int top, int right, int bottom) {
    if (!control)
        return nullptr;
    control->SetRect(left, top, right, bottom);
    return AfterControlChange(control);
}

CControlBase* CDlgBase::SetControlRect(UINT controlId, int left, int top, int right, int bottom) {
    return SetControlRect(GetControlById(controlId), left, top, right, bottom);
}

// The change is made before the mouse pass, which would otherwise still see the control in its old
// state.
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

void CDlgBase::GetPanelHandler(CControlBase*, const CString&) {}

void CDlgBase::OnSize(int, int, int, int) {}

void CDlgBase::AskClose() {
    // One question at a time: a second close (the window manager's, Alt+F4) while it is open is the same ask.
    if (askingClose)
        return;
    askingClose = true;
    // The question's loop runs this dialog's messages: its buttons, a "close-window:", a task's result may end it.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    const int answer = DuiSystem::Instance()->ShowDuiDialog(L"dlg_CloseWindow", nullptr, L"", TRUE, 999);
    // askingClose is a member, so the dialog's life must be checked before the flag is cleared.
    if (alive.expired())
        return;
    askingClose = false;
    // The answer 1 posts the result 7. That is neither IDOK nor IDCANCEL, so OnModalResult ends
    // the dialog with it directly, without OnOkCheck.
    if (answer == 1)
        PostMessage(WM_DUI_MODAL_RESULT, 7, 0);
}

// Repeats the choice that OnMessage makes for the close button, so both places must change
// together. With no close button, a release is sent to the other named base control instead, if
// there is one.
int CDlgBase::OnCloseButton() {
    // The window manager's close and Alt+F4 come here: they ask as the close button does.
    if (CControlBase* close = GetCloseButton()) {
        if (close->action == L"hide-window") {
            ShowWindow(SW_HIDE);
        } else if (close->action == L"close-check-window") {
            const std::weak_ptr<const void> alive = GetLifeHandle();
            if (handler)
                handler->OnCloseCheck();
            if (!alive.expired())
                AskClose();
        } else
            PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
    } else if (CControlBase* other = GetBaseControl(L"vidozizuvoririd.close")) {
        other->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
    }
    return 0;
}

// ---- Window messages --------------------------------------------------------------------------------------

namespace {
bool IsEditWindow(HWND hwnd) {
    // A class name longer than 15 characters is cut off, which does no harm: the cut name still
    // differs from the short one it is compared with.
    wchar_t name[16]{};
    return ::GetClassNameW(hwnd, name, 16) > 0 && std::wcscmp(name, WC_EDITW) == 0;
}
} // namespace

BOOL CDlgBase::PreTranslateMessage(MSG* msg) {
    // A control's own window (an edit) has the keyboard: the keys that walk or answer the dialog would stop
    // there. Tab, Escape and an Enter the window does not keep (its dialog code says which) go to OnKeyDown.
    // Only an edit, or the window of a Tab stop that holds the focus (Tab must lead out of a Tab stop): other
    // windows (a module's own grid or form) keep these keys for themselves, and so does a Tab stop whose dialog
    // code wants them (a web page walks its own fields).
    const auto dialogKeysWindow = [this](HWND hwnd) {
        return IsEditWindow(hwnd) ||
               (focusControl && focusControl->GetTabStop() && focusControl->GetNativeHWnd() == hwnd);
    };
    if (msg->message == WM_KEYDOWN && m_hWnd && msg->hwnd != m_hWnd && ::IsChild(m_hWnd, msg->hwnd) &&
        (msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN) &&
        dialogKeysWindow(msg->hwnd)) {
        // The key message goes along with the question, so the window can answer for this very
        // key. A multi-line edit can keep Enter this way while giving up Escape.
        const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) && !(msg->wParam == VK_TAB && (code & DLGC_WANTTAB))) {
            // The low word of lParam is the repeat count and the high word holds the scan code and
            // key flags. Returning TRUE afterwards keeps the key from being dispatched a second
            // time.
            OnKeyDown(static_cast<UINT>(msg->wParam), LOWORD(static_cast<std::uintptr_t>(msg->lParam)),
                      HIWORD(static_cast<std::uintptr_t>(msg->lParam)));
            return TRUE;
        }
    }
    // The tooltip control sees the mouse only through relayed messages, and relaying before its
    // window exists is avoided by the handle test.
    if ((msg->message == WM_MOUSEMOVE || msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONUP) &&
        tooltipCtrl.GetSafeHwnd())
        tooltipCtrl.RelayEvent(msg);
    if (msg->message == WM_LBUTTONDOWN)
        DuiSystem::Instance()->BroadcastDuiMessage(static_cast<UINT>(id), name, 22, 0, 0);
    else if (msg->message == WM_RBUTTONUP)
        DuiSystem::Instance()->BroadcastDuiMessage(static_cast<UINT>(id), name, 25, 0, 0);
    return CWnd::PreTranslateMessage(msg);
}

// TRUE means the message is finished and its answer is in *result. A case that breaks instead goes
// on to CDialog at the end.
BOOL CDlgBase::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The point is unpacked for all messages alike, but its meaning differs: client coordinates
    // for moves and buttons, screen coordinates for the wheel and the non-client messages.
    const CPoint point(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    auto done = [result](LRESULT value) {
        *result = value;
        return TRUE;
    };
    switch (msg) {
    case WM_CREATE:
        return done(OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam)));
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return done(0);
    case WM_PAINT:
        OnPaint();
        return done(0);
    case WM_ERASEBKGND:
        return done(OnEraseBkgnd(reinterpret_cast<HDC>(wParam)));
    case WM_NCPAINT:
        OnNcPaint();
        return done(0);
    case WM_NCCALCSIZE:
        OnNcCalcSize(static_cast<BOOL>(wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));
        return done(0);
    case WM_NCHITTEST:
        return done(OnNcHitTest(point));
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return done(0);
    case WM_WINDOWPOSCHANGING:
        OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
        return done(0);
    case WM_DISPLAYCHANGE:
        OnDisplayChange();
        return done(0);
    case WM_NCLBUTTONDBLCLK:
        OnNcLButtonDblClk(static_cast<UINT>(wParam), point);
        return done(0);
    case WM_MOUSEMOVE:
        OnMouseMove(flags, point);
        return done(0);
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return done(0);
    case WM_MOUSEHOVER:
        return done(0);
    case WM_MOUSEACTIVATE:
        return done(OnMouseActivate());
    case WM_LBUTTONDOWN:
        OnLButtonDown(flags, point);
        return done(0);
    case WM_LBUTTONUP:
        OnLButtonUp(flags, point);
        return done(0);
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(flags, point);
        return done(0);
    case WM_RBUTTONDOWN:
        OnRButtonDown(flags, point);
        return done(0);
    case WM_RBUTTONUP:
        OnRButtonUp(flags, point);
        return done(0);
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(flags, point);
        return done(0);
    case WM_MOUSEWHEEL:
        return done(OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), point));
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // The key's handler may end this dialog; the window system's own handling then has nothing to act on.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                  HIWORD(static_cast<std::uintptr_t>(lParam)));
        // System keys go on to the window system too: Alt+F4 asks the dialog to close.
        if (msg == WM_SYSKEYDOWN && !alive.expired())
            break;
        return done(0);
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        // OnKeyUp may end the dialog just as a key press may, so the life check decides whether
        // the default handling may still run.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                HIWORD(static_cast<std::uintptr_t>(lParam)));
        if (msg == WM_SYSKEYUP && !alive.expired())
            break;
        return done(0);
    }
    case WM_CAPTURECHANGED:
        OnCaptureChanged();
        return done(0);
    case WM_CHAR:
        // Characters no key spells (a layout's own letters) arrive only as characters; the rich edit makes the
        // rest from its keys.
        if (wParam < 0x80)
            break;
        [[fallthrough]];
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
        // A focused rich edit takes the input method's text itself; other controls get it as typed characters.
        // A disabled or hidden one takes no text, as it takes no keys.
        if (auto* rich = dynamic_cast<CDuiRichEdit*>(focusControl); rich && !rich->GetDisable() && rich->IsVisible()) {
            LRESULT ignored = 0;
            rich->TxSendMessage(msg, wParam, lParam, &ignored);
            return done(0);
        }
        break;
    case WM_NCACTIVATE:
        return done(OnNcActivate(static_cast<BOOL>(wParam)));
    case WM_ACTIVATE:
        // The window takes the focus by default; the control that had the keyboard takes it from there.
        *result = DefWindowProc(msg, wParam, lParam);
        // The low word says whether the window becomes active, the high word whether it is
        // minimised.
        OnActivateChange(LOWORD(wParam) != WA_INACTIVE, HIWORD(wParam) != 0);
        return TRUE;
    case WM_CLOSE:
        return done(OnCloseButton());
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return done(0);
    case WM_QUERYDRAGICON:
        return done(reinterpret_cast<LRESULT>(OnQueryDragIcon()));
    case WM_SETFOCUS:
        return done(0);
    case WM_DESTROY:
        // The window handle is still valid during this message, and CancelPendingTasks needs it to
        // find what was posted to this window. The default handling follows.
        KillAllDuiTimers();
        CancelPendingTasks();
        break;
    case WM_DUI_SKIN_CHOICE:
        return done(OnSkinPicture(wParam, lParam));
    case WM_DUI_RUN_TASK:
        return done(OnRunTask(wParam, lParam));
    case WM_DUI_TRAY_NOTIFY:
        return done(OnTrayNotify(wParam, lParam));
    case WM_DUI_MODAL_RESULT:
        return done(OnModalResult(wParam));
    case WM_DUI_REFRESH:
        return done(OnRefresh());
    default:
        // The broadcast number is known only at run time, so it cannot be a case label. The test
        // against 0 keeps an unregistered number from matching.
        if (msg != 0 && msg == DuiSystem::GetBroadcastMessage())
            return done(OnInterprocessMessage(wParam, lParam));
        break;
    }
    return CDialog::OnWndMsg(msg, wParam, lParam, result);
}

// Ends the dialog with a posted result: IDOK asks the handler first, IDCANCEL goes to OnCancel,
// and other numbers go to EndDialog as they are.
LRESULT CDlgBase::OnModalResult(WPARAM result) {
    KillAllDuiTimers();
    // The handler's check, or a dialog's own OnOK or OnCancel, may end this dialog itself.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (result == IDOK) {
        const bool ok = !handler || handler->OnOkCheck();
        if (alive.expired())
            return 0;
        if (ok)
            OnOK();
    } else if (result == IDCANCEL) {
        OnCancel();
    } else {
        EndDialog(static_cast<int>(result));
    }
    if (alive.expired())
        return 0;
    // A modeless dialog has no caller waiting in DoModal to remove it, so it does so itself. This
    // must stay the last use of the dialog, since removal may delete it.
    if (shownModeless)
        DuiSystem::Instance()->RemoveDuiDialog(this);
    return 0;
}

// The posted message carries one reference to the task, which is given back here after the run or
// in CancelPendingTasks when the window goes first. Without a queue the task is released and not
// run.
LRESULT CDlgBase::OnRunTask(WPARAM taskParam, LPARAM queueParam) {
    auto* task = reinterpret_cast<DuiSkin::IBaseTask*>(taskParam);
    auto* queue = reinterpret_cast<CDuiTaskQueue*>(queueParam);
    if (!task)
        return 0;
    int ran = 0;
    if (queue) {
        ran = task->Run(queue);
        // Any nonzero return of Run counts as done. OnFinish must come before ReleaseRef, which
        // may delete the task.
        task->OnFinish(queue, ran ? DuiSkin::IBaseTask::Done : DuiSkin::IBaseTask::Failed);
    }
    task->ReleaseRef();
    return ran;
}

void CDlgBase::CancelPendingTasks() {
    // Tasks posted to this window and not yet run would never be delivered once it is gone.
    MSG pending{};
    // Takes out only the task messages of this window, so other messages stay in the queue for
    // their usual handling.
    while (::PeekMessageW(&pending, m_hWnd, WM_DUI_RUN_TASK, WM_DUI_RUN_TASK, PM_REMOVE)) {
        if (pending.message == WM_QUIT) {
            // A quit comes whatever the filter says: it is the loops' below, which it ends.
            ::PostQuitMessage(static_cast<int>(pending.wParam));
            break;
        }
        auto* task = reinterpret_cast<DuiSkin::IBaseTask*>(pending.wParam);
        if (!task)
            continue;
        // The queue is told that the task was cancelled, so it is not left waiting for one that
        // will not run. The reference is released with or without a queue.
        if (auto* queue = reinterpret_cast<CDuiTaskQueue*>(pending.lParam))
            task->OnFinish(queue, DuiSkin::IBaseTask::Cancelled);
        task->ReleaseRef();
    }
}

LRESULT CDlgBase::OnRefresh() {
    ResetControls();
    // Paints at once instead of waiting for the next paint message. Child windows paint
    // themselves, so the loop below goes through the direct children one by one.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::InvalidateRect(child, nullptr, TRUE);
        ::UpdateWindow(child);
    }
    return 0;
}

LRESULT CDlgBase::OnInterprocessMessage(WPARAM wParam, LPARAM) {
    DuiSystem* system = DuiSystem::Instance();
    // A broadcast reaches each dialog of the process, so only the first one answers and the
    // message is handled once. The application's message id must match as well.
    if (system->GetDuiDialog(0) != this || static_cast<int>(wParam) != system->GetAppMessageId())
        return 0;
    std::unique_ptr<DuiShareMemoryData> record = DuiBroadcast::ReadRecord();
    if (!record)
        return 0;
    auto text = &DuiBroadcast::FieldText;
    // The shared record names the application it is meant for, and other applications that receive
    // the same broadcast drop it here.
    if (text(record->targetName, 128) != system->GetConfig(L"appMutex"))
        return 0;
    // The last parameter points into the record, which is freed when this method returns, so a
    // receiver must copy what it wants to keep.
    system->BroadcastDuiMessage(static_cast<UINT>(record->controlId), text(record->controlName, 64),
                                static_cast<UINT>(record->msg), static_cast<WPARAM>(record->wParam),
                                reinterpret_cast<LPARAM>(record.get()));
    return 1;
}

// Runs a message box to its end and returns the modal result, or 0 when the box could not be
// created. The texts are recorded before DoModal because the box applies them while its window is
// being set up.
int CDlgBase::DuiMessageBox(CDuiObject* parent, const CString& text, const CString& caption, UINT type, int boxWidth,
                            int boxHeight) {
    CDlgBase* box = DuiSystem::Instance()->CreateDuiDialog(L"dlg_msgbox", parent, L"", TRUE, 0, TRUE, 1);
    if (!box)
        return 0;
    box->SetControlAttribute(L"msgbox.text", L"title", text);
    // An empty caption leaves the title that the box's own XML gives.
    if (!caption.IsEmpty())
        box->SetControlAttribute(L"msgbox.title", L"title", caption);
    RecordMessageBoxLayout(box, type, boxWidth, boxHeight);
    platform::win::ModalWatch::NameTheNext(L"\"" + std::wstring(caption.GetString()) + L"\" \"" +
                                           std::wstring(text.GetString()) + L"\"");
    int result = static_cast<int>(box->DoModal());
    // The result is already in a local, since the box is not to be used after its removal.
    DuiSystem::Instance()->RemoveDuiDialog(box);
    return result;
}
