/*
 * Runs a self-deleting popup window from XML: Load reads attributes and builds child controls,
 * Create makes the window, and OnWndMsg turns window messages into calls on those controls. Mouse
 * handling revolves around hotControl, the control under the cursor, which HandleMouseMove picks
 * and the button, wheel and key paths then try first. Painting goes through DrawWindow, which
 * composes everything off screen and hands the bitmap to a layered window. Control handlers can
 * close and delete the popup while it is still on the call stack, so dispatching code holds a life
 * handle and checks it before touching members again. Create must precede drawing, because
 * WM_CREATE is what enables drawing, passes the window handle to the controls and starts the tick
 * timer.
 */
#include "dui/core/DlgPopup.h"

#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"

#include "dui/core/DuiValues.h"
#include "platform/gdi/Icon.h"
#include "platform/gdi/WindowDC.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <mutex>
#include <utility>

CDlgPopup::CDlgPopup() = default;

// The popup owns the controls in both lists and the background image. Timers stop first, so that
// no tick can reach a control that is being deleted.
CDlgPopup::~CDlgPopup() {
    KillAllDuiTimers();
    for (auto* list : {&controls, &areas}) {
        for (CControlBase* control : *list)
            delete control;
        list->clear();
    }
    delete backgroundImage;
}

// Because of this delete, a popup that gets a window must have been allocated with new, and its
// opener must not delete it afterwards.
void CDlgPopup::PostNcDestroy() {
    delete this;
}

BOOL CDlgPopup::IsClass(LPCWSTR className) const {
    return className && std::wcscmp(className, L"popup") == 0;
}

CDuiObject* CDlgPopup::GetParentObject() {
    return ownerObject;
}

// The close button is recognised by id or by name. WM_CLOSE is posted, not sent, so the button's
// handler can unwind before the window and this object go away. Ids that GetControlById cannot
// find are dropped here and do not reach OnControlMessage.
LRESULT CDlgPopup::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    CControlBase* control = GetControlById(id);
    if (!control)
        return 0;
    if (control->id == kCloseButtonId || control->name == L"button.close") {
        PostMessage(WM_CLOSE, 0, 0);
        open = FALSE;
        return 0;
    }
    OnControlMessage(id, msg, wParam, lParam);
    return 0;
}

LRESULT CDlgPopup::OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A handler may close this popup, which deletes itself.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // The life handle is tested before controls.size() is read, since the vector dies with the
    // popup. Indexing with a fresh size on each pass tolerates handlers that change the list. The
    // loop does not stop at a match, so controls sharing an id each get the message.
    for (std::size_t i = 0; !alive.expired() && i < controls.size(); ++i)
        if (controls[i]->id == static_cast<std::int32_t>(controlId))
            controls[i]->HandleMessage(controlId, msg, wParam, lParam);
    return 0;
}

BOOL CDlgPopup::Load(DuiXmlNode node) {
    return Load(node, TRUE);
}

// With loadChildren FALSE only the base load runs: no rect is set, no children are made and OnInit
// is not called.
BOOL CDlgPopup::Load(DuiXmlNode node, BOOL loadChildren) {
    if (!CDuiObject::Load(node))
        return FALSE;
    if (loadChildren) {
        // This has to follow the base load, because width and height are attributes that
        // SetAttribute stores.
        CDuiObject::SetRect(0, 0, width, height);
        if (node)
            LoadChildControls(CRect(0, 0, width, height), node);
        // OnInit comes after the children exist, so a handler can look them up by id or name.
        if (handler)
            handler->OnInit();
    }
    return TRUE;
}

// Sorts each created child into areas or controls, a split that matters later: areas are drawn
// underneath and get no ticks, moves, keys or wheel events from this class. Children of an unknown
// type are skipped without failing the load.
BOOL CDlgPopup::LoadChildControls(CRect, DuiXmlNode element) {
    if (!element)
        return FALSE;
    DuiSystem::LoadVersionCtrlNode(element, [this](DuiXmlNode child) {
        CControlBase* control = DuiSystem::Instance()->CreateControlByName(child.name(), m_hWnd, this);
        if (!control)
            return;
        // A control that fails to load is not in either list yet, so the destructor would miss it
        // and it must be freed here.
        if (!control->Load(child)) {
            delete control;
            return;
        }
        (control->IsClass(L"area") ? areas : controls).push_back(control);
    });
    open = TRUE;
    return TRUE;
}

// The result is TRUE even when the file does not load or has no "popup" root, so it says nothing
// about success. xmlName changes only after a successful load.
BOOL CDlgPopup::LoadXmlFile(const CString& xml) {
    DuiXmlDocument document;
    if (DuiSystem::Instance()->LoadXmlFile(document, xml)) {
        xmlName = xml;
        if (DuiXmlNode element = document.Child(L"popup"))
            Load(element, TRUE);
    }
    return TRUE;
}

// Searches depth first, controls before areas, and returns the first match, so with duplicate ids
// the earlier one wins. The cast lets negative ids match: 0xFFFFFFFF finds a control whose id is
// -1.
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

// Same search order as GetControlById, comparing names instead. Returns null when nothing matches.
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
    MoveFocusControl(focusControl, control);
}

void CDlgPopup::ClearFocusControl(CControlBase* control) {
    ForgetHostControl(control, focusControl, hotControl, captureControl);
}

void CDlgPopup::SetHostCursor(HCURSOR cursor) {
    ::SetCursor(cursor);
}

BOOL CDlgPopup::FocusHostWindow() {
    return m_hWnd && ::SetFocus(m_hWnd) != nullptr;
}

namespace {

constexpr LPCWSTR kPopupClassName = L"DuiPopupWnd";
// A COLORREF is laid out as 0x00BBGGRR, so this is red 0, green 147 (0x93), blue 209 (0xD1).
constexpr COLORREF kBorderColor = 0xD19300;
constexpr UINT kTickMs = 30;

// Registers the window class on the first call only; call_once keeps this correct if several
// threads open popups at the same time.
LPCWSTR RegisterPopupClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        // Without CS_DBLCLKS Windows would send a second plain press, and the double-click cases
        // in HandleButton would not run.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kPopupClassName;
        RegisterClassW(&wc);
    });
    return kPopupClassName;
}

void FillSolid(HDC dc, const CRect& rect, COLORREF color) {
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

} // namespace

// Passes only the popup's own tick on to the controls; other timer ids are ignored. A control may
// close the popup during its tick, hence the life check before each step.
void CDlgPopup::OnTimer(UINT_PTR timerId) {
    if (timerId != tickTimerId)
        return;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    for (std::size_t i = 0; !alive.expired() && i < controls.size(); ++i)
        controls[i]->OnTimer();
}

// Controls loaded before the window existed were created with a null handle. WM_CREATE calls this
// to give them the real one.
void CDlgPopup::InitUI(CRect) {
    for (auto* list : {&areas, &controls})
        for (CControlBase* control : *list)
            control->SetHWnd(m_hWnd);
}

// The two drawing hooks run after the background and before the areas and controls, so what an
// override paints lies between them.
void CDlgPopup::DrawWindowEx(HDC, CRect) {}

void CDlgPopup::DrawWindowEx2(HDC, CRect) {}

// In the mouse hooks, TRUE asks for an immediate RedrawNow. For a left press it also makes
// HandleButton report the message as handled.
BOOL CDlgPopup::OnMouseMoveHook(int, int) {
    return FALSE;
}

BOOL CDlgPopup::OnLButtonDownHook(int, int) {
    return FALSE;
}

BOOL CDlgPopup::OnLButtonUpHook(int, int) {
    return FALSE;
}

BOOL CDlgPopup::OnLButtonDblClkHook(int, int) {
    return FALSE;
}

BOOL CDlgPopup::OnRButtonDownHook(int, int) {
    return FALSE;
}

BOOL CDlgPopup::OnRButtonUpHook(int, int) {
    return FALSE;
}

BOOL CDlgPopup::OnRButtonDblClkHook(int, int) {
    return FALSE;
}

// The key hooks run only when no control took the key. A nonzero result marks it handled, which
// for a key press also stops Escape from closing the popup.
int CDlgPopup::OnKeyDownHook(UINT, UINT, UINT) {
    return 0;
}

int CDlgPopup::OnKeyUpHook(UINT, UINT, UINT) {
    return 0;
}

// The window outlives this call because WM_CLOSE is only posted, but open turns FALSE at once. The
// constant TRUE lets the Escape path use it as its "handled" value.
BOOL CDlgPopup::CloseWindow() {
    if (m_hWnd)
        PostMessage(WM_CLOSE, 0, 0);
    open = FALSE;
    return TRUE;
}

// Moving, hiding or disabling a control can change what lies under a cursor that is standing
// still, so hotControl has to be worked out again. This runs the controls' mouse handlers within
// the caller's call.
void CDlgPopup::RecheckMouse() {
    if (!m_hWnd)
        return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    HandleMouseMove(0, CPoint(cursor.x, cursor.y));
}

// A null control is passed straight back, which lets the id overloads hand over a failed lookup
// unchecked. The visible and disable variants follow the same pattern.
CControlBase* CDlgPopup::SetControlRect(CControlBase* control, int l, int t, int r, int b) {
    if (control) {
        control->SetRect(l, t, r, b);
        RecheckMouse();
    }
    return control;
}

CControlBase* CDlgPopup::SetControlRect(UINT controlId, int l, int t, int r, int b) {
    return SetControlRect(GetControlById(controlId), l, t, r, b);
}

CControlBase* CDlgPopup::SetControlVisible(CControlBase* control, BOOL isVisible) {
    if (control) {
        control->SetVisible(isVisible);
        RecheckMouse();
    }
    return control;
}

CControlBase* CDlgPopup::SetControlVisible(UINT controlId, BOOL isVisible) {
    return SetControlVisible(GetControlById(controlId), isVisible);
}

CControlBase* CDlgPopup::SetControlDisable(CControlBase* control, BOOL isDisabled) {
    if (control) {
        control->SetDisable(isDisabled);
        RecheckMouse();
    }
    return control;
}

CControlBase* CDlgPopup::SetControlDisable(UINT controlId, BOOL isDisabled) {
    return SetControlDisable(GetControlById(controlId), isDisabled);
}

// Calls SetUpdate(FALSE, 0) on each area and control, then invalidates the whole client area so
// that the next WM_PAINT draws them again.
void CDlgPopup::ResetControls() {
    for (auto* list : {&areas, &controls})
        for (CControlBase* control : *list)
            control->SetUpdate(FALSE, 0);
    if (m_hWnd)
        Invalidate(FALSE);
}

// Invalidates a control's rectangle, widened by the visible controls drawn over it. For example, a
// request for (0,0,50,20) with a later control at (40,10,100,30) invalidates (0,0,100,30). A
// control that is not directly in the controls list, such as a nested one, gets just the requested
// rectangle.
LRESULT CDlgPopup::InvalidateRect(int l, int t, int r, int b, BOOL erase, CControlBase* control) {
    if (!control)
        return 0;
    if (erase)
        control->SetUpdate(FALSE, 0);
    const CRect requested(l, t, r, b);
    CRect area = requested;
    if (open) {
        auto at = std::find(controls.begin(), controls.end(), control);
        if (at != controls.end()) {
            // Later entries are painted on top, so only those can be damaged by a repaint of this
            // one.
            for (++at; at != controls.end(); ++at) {
                CControlBase* later = *at;
                CRect overlap;
                // The test uses the requested rectangle, not the grown area, so a control that
                // touches only the added part is not pulled in.
                if (later->IsVisible() && overlap.IntersectRect(&later->rect, &requested)) {
                    later->SetUpdate(FALSE, 0);
                    area.UnionRect(&area, &later->rect);
                }
            }
        }
    }
    if (m_hWnd)
        CWnd::InvalidateRect(&area, FALSE);
    return 0;
}

HRESULT CDlgPopup::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    HRESULT base = CDuiObject::SetAttribute(name, value, loading);
    // E_FAIL from the base means it did not take the attribute. Any other result ends the search,
    // so base attributes win over popup ones with the same name.
    if (base != E_FAIL)
        return base;
    // Both values count as success for an HRESULT: 1 (S_FALSE) while loading, 0 (S_OK) for a
    // change at run time. The integer table below returns a fixed value per row instead.
    const HRESULT named = loading ? 1 : 0;
    if (name == L"bkmode") {
        if (value == L"image")
            bkMode = 0;
        else if (value == L"frame")
            bkMode = 1;
        else if (value == L"mid")
            bkMode = 2;
        else
            return E_FAIL;
        return named;
    }
    if (name == L"bkimg")
        return SetBackgroundImage(value) ? named : E_FAIL;
    // Each row ties an attribute name to the member it fills, so a new integer attribute needs
    // only a row. Values are stored as parsed, with no range check.
    struct IntAttribute {
        LPCWSTR name;
        std::int32_t CDlgPopup::* member;
        HRESULT result;
    };
    static const IntAttribute table[] = {
        {L"bkalpha", &CDlgPopup::bkAlpha, 0},     {L"translucent", &CDlgPopup::translucent, 0},
        {L"width", &CDlgPopup::width, 1},         {L"height", &CDlgPopup::height, 1},
        {L"framesize", &CDlgPopup::frameSize, 1}, {L"width-lt", &CDlgPopup::widthLT, 1},
        {L"height-lt", &CDlgPopup::heightLT, 1},  {L"width-rb", &CDlgPopup::widthRB, 1},
        {L"height-rb", &CDlgPopup::heightRB, 1},  {L"img-ecm", &CDlgPopup::imgEcm, 0},
        {L"autoclose", &CDlgPopup::autoClose, 1}, {L"topmost", &CDlgPopup::topmost, 1},
        {L"noframe", &CDlgPopup::noFrame, 1},
    };
    for (const IntAttribute& entry : table) {
        if (name == entry.name) {
            this->*entry.member = DuiParseInt(value);
            return entry.result;
        }
    }
    return E_FAIL;
}

BOOL CDlgPopup::SetBackgroundImage(const CString& reference) {
    CString text = reference;
    if (text.IsEmpty())
        return FALSE;
    // The skin entry replaces the reference, and its text then goes through the same file or
    // resource choice as a direct one.
    if (text.Find(L"skin:") == 0 && (text = DuiSystem::Instance()->GetSkin(text)).IsEmpty())
        return FALSE;
    Gdiplus::Image* loaded = nullptr;
    // A dot marks a file name; text without one is parsed as the number of a PNG resource, so
    // "130" loads resource 130 and "back.png" a file. imgEcm is used only at this moment, so it
    // must be set before the image to have an effect.
    if (text.Find(L'.') < 0)
        LoadImageFromResource(static_cast<UINT>(DuiParseInt(text)), L"PNG", imgEcm, loaded);
    else
        DuiSystem::Instance()->LoadImageFile(text, imgEcm, loaded);
    if (!loaded)
        return TRUE;
    // The old image is freed only once a replacement exists. The cached sizes must change with it,
    // since DrawWindow and WM_CREATE read those instead of asking the image.
    delete backgroundImage;
    backgroundImage = loaded;
    imageWidth = static_cast<std::int32_t>(loaded->GetWidth());
    imageHeight = static_cast<std::int32_t>(loaded->GetHeight());
    if (drawingEnabled && m_hWnd)
        Invalidate(FALSE);
    return TRUE;
}

// Takes position from screenRect, and size too if either dimension is still 0: width 200 with
// height 0 and a 300 by 150 rectangle gives 300 by 150 before DPI scaling. closeMessage is what
// the parent receives on WM_CLOSE.
BOOL CDlgPopup::Create(CWnd* parentWnd, CRect screenRect, UINT closeMessage) {
    LPCWSTR className = RegisterPopupClass();
    // The fields are filled before CreateEx because WM_CREATE arrives inside that call and reads
    // them.
    left = screenRect.left;
    top = screenRect.top;
    messageId = closeMessage;
    if (width == 0 || height == 0) {
        width = screenRect.Width();
        height = screenRect.Height();
    }
    int w = width;
    int h = height;
    DpiScaleXY(w, h);
    width = w;
    height = h;
    DWORD exStyle = WS_EX_TOOLWINDOW | (topmost ? WS_EX_TOPMOST : 0);
    return CreateEx(exStyle, className, L"", WS_POPUP, left, top, width, height,
                    parentWnd ? parentWnd->GetSafeHwnd() : nullptr, nullptr);
}

bool CreatePopupWindow(CDlgPopup& popup, CWnd* parent, CRect screenRect, UINT closeMessage) {
    // Taken before Create, since a failed creation may already have deleted the popup and the
    // reference could then no longer be used to ask.
    std::weak_ptr<const void> alive = popup.GetLifeHandle();
    if (popup.Create(parent, screenRect, closeMessage))
        return true;
    if (!alive.expired())
        delete &popup;
    return false;
}

// Reports to the owning object under this popup's id. An owner that is neither a dialog, a popup
// nor a control gets nothing.
void CDlgPopup::SendMessageToParent(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!ownerObject)
        return;
    UINT popupId = static_cast<UINT>(id);
    if (ownerObject->IsClass(L"dlg") || ownerObject->IsClass(L"popup")) {
        if (IDuiHostWnd* host = dynamic_cast<IDuiHostWnd*>(ownerObject)) {
            if (CDlgPopup* popup = dynamic_cast<CDlgPopup*>(host)) {
                // Goes around the owner's OnMessage, which would drop an id that none of its
                // controls has and would treat kCloseButtonId as its own close button.
                popup->OnControlMessage(popupId, msg, wParam, lParam);
                return;
            }
        }
        ownerObject->OnMessage(popupId, msg, wParam, lParam);
        return;
    }
    if (auto* control = dynamic_cast<CControlBase*>(ownerObject))
        control->HandleMessage(popupId, msg, wParam, lParam);
}

// For a WS_POPUP window GetParent returns the owner window, which is the parentWnd given to
// Create. FALSE means there is no window, no owner, or the post failed.
BOOL CDlgPopup::PostMessageToParentWnd(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND parentWnd = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    return parentWnd && ::PostMessageW(parentWnd, msg, wParam, lParam);
}

// Waits until the parent has handled the message. TRUE says only that a parent existed; the
// handler's own result is discarded.
BOOL CDlgPopup::SendMessageToParentWnd(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND parentWnd = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!parentWnd)
        return FALSE;
    ::SendMessageW(parentWnd, msg, wParam, lParam);
    return TRUE;
}

// Composes a whole frame in a 32-bit memory bitmap and pushes it to the screen in one step, so no
// partly drawn state shows. Does nothing until WM_CREATE has set drawingEnabled.
void CDlgPopup::DrawWindow(HDC screenDC) {
    if (!drawingEnabled || !m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    HDC memDC = ::CreateCompatibleDC(screenDC);
    HBITMAP bitmap = CreateDIBSection32(client);
    // The previous bitmap is kept so it can be selected back at the end; GDI cannot delete a
    // bitmap that is still selected into a DC.
    HGDIOBJ oldBitmap = ::SelectObject(memDC, bitmap);
    ::SetBkMode(memDC, TRANSPARENT);
    if (backgroundImage) {
        Gdiplus::Graphics graphics(memDC);
        // Modes 1 and 2 fit the image to the client area, with frameSize or the four corner sizes
        // as margins. Otherwise it is drawn at its natural size, which matches the window because
        // WM_CREATE resized it to the image in mode 0.
        if (bkMode == 1)
            DrawImageFrame(graphics, backgroundImage, client, 0, 0, imageWidth, imageHeight, frameSize);
        else if (bkMode == 2)
            DrawImageFrameEx(graphics, backgroundImage, client, 0, 0, imageWidth, imageHeight, widthLT, heightLT,
                             widthRB, heightRB);
        else
            graphics.DrawImage(backgroundImage, Gdiplus::Rect(0, 0, imageWidth, imageHeight), 0, 0, imageWidth,
                               imageHeight, Gdiplus::UnitPixel);
    } else {
        CRect inner = client;
        // The border is what remains of a full fill after the white one: a 100 by 60 client gets
        // white in (1,1,99,59) and a one-pixel edge around it.
        if (!noFrame) {
            FillSolid(memDC, client, kBorderColor);
            inner.DeflateRect(1, 1);
        }
        FillSolid(memDC, inner, 0xFFFFFF);
    }
    DrawWindowEx(memDC, client);
    DrawWindowEx2(memDC, client);
    // Drawing order is stacking order: areas first, then controls, with later entries on top.
    // InvalidateRect and the hit search in HandleMouseMove rely on the same order.
    for (auto* list : {&areas, &controls})
        for (std::size_t i = 0; i < list->size(); ++i)
            (*list)[i]->Draw(memDC, client);
    CRect screen = client;
    CWnd::ClientToScreen(&screen);
    // UpdateLayeredWindow fails on a window without this style, and WM_CREATE sets the extended
    // style without it. Adding it again on later paints changes nothing.
    ModifyStyleEx(0, WS_EX_LAYERED);
    POINT destination{screen.left, screen.top};
    SIZE size{screen.Width(), screen.Height()};
    POINT source{0, 0};
    // Only the low byte of translucent counts: 255 keeps the bitmap's own alpha as it is, 128
    // roughly halves it, and 300 wraps to 44.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(translucent & 0xFF), AC_SRC_ALPHA};
    DWORD flags = 0;
    // GDI fills leave the alpha byte at 0, so per-pixel alpha suits only the image background. The
    // plain one uses a colour key of 0, which makes pure black pixels transparent, and there the
    // blend settings, translucent included, are not used.
    if (bkAlpha)
        flags = backgroundImage ? ULW_ALPHA : ULW_COLORKEY;
    ::UpdateLayeredWindow(m_hWnd, screenDC, &destination, &size, memDC, &source, 0, &blend, flags);
    ::SelectObject(memDC, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(memDC);
}

// Draws at once instead of waiting for WM_PAINT, for hooks that ask for an immediate redraw.
void CDlgPopup::RedrawNow() {
    if (!drawingEnabled || !m_hWnd)
        return;
    HDC dc = ::GetDC(m_hWnd);
    DrawWindow(dc);
    ::ReleaseDC(m_hWnd, dc);
}

// Keeps hotControl in step with the cursor. A control that is still hot gets the move alone;
// otherwise the whole list sees it and a new hot control is chosen.
void CDlgPopup::HandleMouseMove(UINT flags, CPoint point) {
    // Windows cancels leave tracking once it has sent WM_MOUSELEAVE, so mouseTracked is cleared
    // there and the next move arms it again.
    if (!mouseTracked && m_hWnd) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_HOVER, m_hWnd, 1};
        mouseTracked = ::TrackMouseEvent(&track);
    }
    // A control's handler may close this popup's owner, and the popup with it.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (hotControl) {
        BOOL inside = hotControl->PtInControl(point) && hotControl->AcceptsMouse(flags, point);
        // While the left button is held the hot control stays hot even outside its bounds, so a
        // drag that began on it keeps delivering moves to it.
        if (!inside)
            inside = leftButtonDown;
        if (inside) {
            if (mouseTracked) {
                hotControl->OnMouseMove(flags, point);
                if (!alive.expired())
                    ResetControls();
                return;
            }
            if (leftButtonDown)
                return;
        }
    } else if (leftButtonDown) {
        // A press that has no hot control must not light up others as the cursor passes over them;
        // picking resumes after the release.
        return;
    }
    if (mouseTracked) {
        CControlBase* hot = nullptr;
        // Each control sees the move, so the one being left can drop its hover state while the new
        // one gains it. The last responsive control containing the point wins, which is the
        // topmost: if entries 0 and 2 both contain it, 2 becomes hot.
        for (std::size_t i = 0; i < controls.size(); ++i) {
            CControlBase* control = controls[i];
            // The handler may delete its own control, so this handle is checked before the control
            // is used again.
            const std::weak_ptr<const void> controlAlive = control->GetLifeHandle();
            control->OnMouseMove(flags, point);
            if (alive.expired())
                return;
            if (!controlAlive.expired() && control->PtInControl(point) && control->GetResponse())
                hot = control;
        }
        // A later control's handler may have removed the one already picked. Comparing pointers
        // finds that out without dereferencing it.
        if (hot && std::find(controls.begin(), controls.end(), hot) == controls.end())
            hot = nullptr;
        hotControl = hot;
    } else {
        hotControl = nullptr;
    }
    if (OnMouseMoveHook(point.x, point.y))
        RedrawNow();
    ResetControls();
}

// The pointer is cleared before the control is told, so code run by SetControlFocus already sees
// no focus. That code may also close the popup, so callers check its life right after.
void CDlgPopup::ClearFocusFor(CControlBase* pressed) {
    if (focusControl && focusControl != pressed)
        std::exchange(focusControl, nullptr)->SetControlFocus(FALSE);
}

// Sends a button message to the hot control, then to the matching hook, and redraws. TRUE means
// the message is finished with *result set; FALSE reports it as not handled.
BOOL CDlgPopup::HandleButton(UINT msg, UINT flags, CPoint point, LRESULT* result) {
    // A control's handler may close this popup's owner, and the popup with it: nothing of it is touched after that.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // Writes *result on every call, whether or not the popup is gone. That is possible after
    // deletion because result belongs to the caller.
    auto gone = [&] {
        *result = 0;
        return alive.expired();
    };
    switch (msg) {
    // Capture brings moves and the release here even when the cursor leaves the window. Without it
    // a drag could end elsewhere and leave leftButtonDown set.
    case WM_LBUTTONDOWN:
        ::SetCapture(m_hWnd);
        leftDoubleClick = FALSE;
        ClearFocusFor(hotControl);
        if (gone())
            return TRUE;
        if (hotControl && !hotControl->IsVisible()) {
            hotControl = nullptr;
        } else if (hotControl && hotControl->PtInControl(point) && hotControl->AcceptsMouse(flags, point)) {
            // Both fields are set before the handler runs, because it may delete the popup and
            // because a move it triggers must already count as a drag.
            leftButtonDown = TRUE;
            focusControl = hotControl;
            hotControl->OnLButtonDown(flags, point);
            if (gone())
                return TRUE;
        }
        // The press may have closed (and deleted) the popup's parent chain, never the popup itself.
        if (!OnLButtonDownHook(point.x, point.y)) {
            ResetControls();
            return FALSE;
        }
        RedrawNow();
        *result = 0;
        return TRUE;
    case WM_LBUTTONUP:
        // Released only if this window still holds it, so a capture that has since gone to another
        // window is left alone.
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        // Cleared before OnLButtonUp, so that a RecheckMouse run by the handler picks by position
        // and does not act as if a drag were going on.
        leftButtonDown = FALSE;
        if (hotControl && hotControl->IsVisible()) {
            hotControl->OnLButtonUp(flags, point);
            if (gone())
                return TRUE;
            // hotControl is read again because the handler may have reset it. A drag that ends
            // outside the control drops it here, and the next move picks afresh.
            if (hotControl && !hotControl->PtInControl(point))
                hotControl = nullptr;
        } else {
            hotControl = nullptr;
        }
        leftDoubleClick = FALSE;
        if (OnLButtonUpHook(point.x, point.y))
            RedrawNow();
        ResetControls();
        return FALSE;
    // Windows sends this in place of the second press, so neither capture nor leftButtonDown is
    // set for it; the release that follows still goes through WM_LBUTTONUP.
    case WM_LBUTTONDBLCLK:
        leftDoubleClick = TRUE;
        if (hotControl && hotControl->IsVisible() && hotControl->GetResponse()) {
            hotControl->OnLButtonDblClk(flags, point);
            if (gone())
                return TRUE;
            if (hotControl && !hotControl->PtInControl(point))
                hotControl = nullptr;
        } else {
            hotControl = nullptr;
        }
        if (OnLButtonDblClkHook(point.x, point.y))
            RedrawNow();
        ResetControls();
        return FALSE;
    // Follows the left press without taking capture, and reports the message as handled whatever
    // the hook returns.
    case WM_RBUTTONDOWN:
        rightDoubleClick = FALSE;
        ClearFocusFor(hotControl);
        if (gone())
            return TRUE;
        if (hotControl && !hotControl->IsVisible()) {
            hotControl = nullptr;
        } else if (hotControl && hotControl->PtInControl(point) && hotControl->AcceptsMouse(flags, point)) {
            rightButtonDown = TRUE;
            focusControl = hotControl;
            hotControl->OnRButtonDown(flags, point);
            if (gone())
                return TRUE;
        }
        if (OnRButtonDownHook(point.x, point.y))
            RedrawNow();
        else
            ResetControls();
        *result = 0;
        return TRUE;
    case WM_RBUTTONUP:
        rightButtonDown = FALSE;
        if (hotControl && hotControl->IsVisible()) {
            hotControl->OnRButtonUp(flags, point);
            if (gone())
                return TRUE;
            if (hotControl && !hotControl->PtInControl(point))
                hotControl = nullptr;
        }
        rightDoubleClick = FALSE;
        if (OnRButtonUpHook(point.x, point.y))
            RedrawNow();
        ResetControls();
        return FALSE;
    case WM_RBUTTONDBLCLK:
        rightDoubleClick = TRUE;
        // The position is tested before the call here, so a double click outside the hot control
        // drops it without notifying it.
        if (hotControl && hotControl->IsVisible() && hotControl->GetResponse() && hotControl->PtInControl(point)) {
            hotControl->OnRButtonDblClk(flags, point);
            if (gone())
                return TRUE;
        } else {
            hotControl = nullptr;
        }
        if (OnRButtonDblClkHook(point.x, point.y))
            RedrawNow();
        ResetControls();
        return FALSE;
    default:
        return FALSE;
    }
}

// Losing activation either closes the popup (autoClose) or resets its mouse state. The result 1
// lets Windows go on with the change.
LRESULT CDlgPopup::OnNcActivate(BOOL isActive) {
    if (!isActive && autoClose) {
        CloseWindow();
        return 1;
    }
    active = isActive;
    if (!isActive) {
        mouseTracked = FALSE;
        reservedFlag = 0;
        leftDoubleClick = FALSE;
        // State is cleared before the hot control is notified, so its handler sees a popup with no
        // button down. The point (-1,-1) lies outside the client area; a held button ends as a
        // release there, otherwise as a move away.
        const BOOL wasDown = std::exchange(leftButtonDown, FALSE);
        if (CControlBase* hot = std::exchange(hotControl, nullptr)) {
            const std::weak_ptr<const void> alive = GetLifeHandle();
            if (wasDown)
                hot->OnLButtonUp(0, CPoint(-1, -1));
            else
                hot->OnMouseMove(0, CPoint(-1, -1));
            if (alive.expired())
                return 1;
        }
    }
    if (m_hWnd)
        Invalidate(FALSE);
    return 1;
}

// TRUE means the message is finished and *result is its answer. point and flags are decoded up
// front but carry meaning only for client mouse messages.
BOOL CDlgPopup::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    UINT flags = static_cast<UINT>(wParam);
    switch (msg) {
    case WM_CREATE:
        ModifyStyle(WS_CAPTION, 0x060C0000);
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOOLWINDOW | (topmost ? WS_EX_TOPMOST : 0)));
        // In image mode the window takes the image's pixel size, replacing the DPI-scaled size
        // from Create.
        if (bkMode == 0 && backgroundImage) {
            SetWindowPos(nullptr, left, top, imageWidth, imageHeight, SWP_SHOWWINDOW | SWP_NOZORDER);
            width = imageWidth;
            height = imageHeight;
        }
        Invalidate(FALSE);
        drawingEnabled = TRUE;
        {
            CRect client;
            GetClientRect(&client);
            InitUI(client);
        }
        // Started after InitUI, so the controls have their window handle before the first tick.
        tickTimerId = AddDuiTimer(kTickMs, L"");
        open = TRUE;
        *result = 0;
        return TRUE;
    // Answering 0 without touching the rectangle makes the client area cover the whole window, so
    // no system frame appears.
    case WM_NCCALCSIZE:
        *result = 0;
        return TRUE;
    // Treating each point as client area makes the mouse arrive as the ordinary client messages
    // handled below.
    case WM_NCHITTEST:
        *result = HTCLIENT;
        return TRUE;
    // Claims the background is erased; DrawWindow paints the full surface, and a separate erase
    // would only flicker.
    case WM_ERASEBKGND:
        *result = 1;
        return TRUE;
    case WM_NCACTIVATE:
        *result = OnNcActivate(static_cast<BOOL>(wParam));
        return TRUE;
    case WM_MOUSEHOVER:
        *result = 0;
        return TRUE;
    case WM_MOUSELEAVE:
        mouseTracked = FALSE;
        // During a drag the hot control is kept. Otherwise it gets a move to (-1,-1), outside the
        // client area, so it can drop its hover state.
        if (!leftButtonDown) {
            const std::weak_ptr<const void> alive = GetLifeHandle();
            if (CControlBase* hot = std::exchange(hotControl, nullptr))
                hot->OnMouseMove(0, CPoint(-1, -1));
            if (!alive.expired())
                ResetControls();
        }
        *result = 0;
        return TRUE;
    case WM_MOUSEMOVE:
        HandleMouseMove(flags, point);
        *result = 0;
        return TRUE;
    case WM_MOUSEWHEEL: {
        // Unlike the other mouse messages, the wheel reports screen coordinates, so they are
        // converted first.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWnd, &at);
        // A delta of 240 gives 2 notches with down 0, and -120 gives count 1 with down 1. A delta
        // smaller than one notch, such as 60, yields count 0.
        int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        UINT down = notches <= 0 ? 1 : 0;
        int count = std::abs(notches);
        CPoint client(at.x, at.y);
        const std::weak_ptr<const void> alive = GetLifeHandle();
        // The hot control is asked first, then the list in order until one accepts. If the hot
        // control declines, it may be asked again in the loop.
        BOOL handled = hotControl && hotControl->OnScroll(TRUE, down, client, count);
        for (std::size_t i = 0; !handled && !alive.expired() && i < controls.size(); ++i)
            handled = controls[i]->OnScroll(TRUE, down, client, count);
        *result = handled ? 1 : 0;
        return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return HandleButton(msg, flags, point, result);
    case WM_KEYDOWN:
    case WM_KEYUP: {
        bool down = msg == WM_KEYDOWN;
        UINT key = static_cast<UINT>(wParam);
        // The low word of lParam is the repeat count and the high word the key flags: 0x01480001
        // gives repeat 1 and flags 0x0148.
        UINT repeat = static_cast<UINT>(lParam & 0xFFFF);
        UINT keyFlags = static_cast<UINT>((lParam >> 16) & 0xFFFF);
        BOOL handled = FALSE;
        const std::weak_ptr<const void> alive = GetLifeHandle();
        // Keys go first to the control under the cursor, not to focusControl, then down the list
        // until one takes them.
        if (hotControl)
            handled = down ? hotControl->OnKeyDown(key, repeat, keyFlags) : hotControl->OnKeyUp(key, repeat, keyFlags);
        for (std::size_t i = 0; !handled && !alive.expired() && i < controls.size(); ++i)
            handled = down ? controls[i]->OnKeyDown(key, repeat, keyFlags)
                           : controls[i]->OnKeyUp(key, repeat, keyFlags);
        // The hooks below are virtual calls on this object, so they must not run once a control
        // has deleted it.
        if (alive.expired()) {
            *result = 0;
            return TRUE;
        }
        if (!handled)
            handled = down ? OnKeyDownHook(key, repeat, keyFlags) : OnKeyUpHook(key, repeat, keyFlags);
        // A popup that has the keyboard (it was clicked) closes on Escape as its dialog would close it.
        if (!handled && down && key == VK_ESCAPE)
            handled = CloseWindow();
        *result = 0;
        return handled;
    }
    case WM_CLOSE:
        open = FALSE;
        // Sent before the window is destroyed, so the parent's handler still finds the popup
        // intact. The message is the one given to Create, with wParam 1.
        if (HWND parentWnd = ::GetParent(m_hWnd))
            ::SendMessageW(parentWnd, messageId, 1, 0);
        // Destroys the window; the popup deletes itself on the way out, so nothing touches it after.
        *result = Default();
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint and EndPaint are needed even if DrawWindow returns early: they validate the
        // region, and without that Windows would keep sending WM_PAINT.
        HDC dc = ::BeginPaint(m_hWnd, &paint);
        DrawWindow(dc);
        ::EndPaint(m_hWnd, &paint);
        *result = 0;
        return TRUE;
    }
    // Ends the timers as soon as the window goes, before the object itself is deleted in
    // PostNcDestroy.
    case WM_DESTROY:
        CWnd::OnWndMsg(msg, wParam, lParam, result);
        KillAllDuiTimers();
        return FALSE;
    default:
        return CWnd::OnWndMsg(msg, wParam, lParam, result);
    }
}
