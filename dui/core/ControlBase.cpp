/*
 * Implements the common node of a windowless control tree: ownership, geometry, drawing, focus,
 * attributes and the route from messages to actions and handlers. Whatever needs a window, such as
 * repainting, tooltips or focus, climbs the parent pointers until it meets a dialog or popup. A
 * control raises its events to its parent through SendMessage, while HandleMessage queues a task,
 * runs the control's action or falls back to the nearest handler. Handlers may delete controls, so
 * SetControlFocus and OnControlKeyDown hold a life handle across their callbacks.
 */
#include "dui/core/ControlBase.h"

#include "dui/core/DuiAction.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/Crt.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/Process.h"
#include "platform/win/Cursor.h"

#include <algorithm>
#include <atomic>

namespace {

// The next id to hand out. It is atomic, so controls built on different threads do not draw the
// same value.
std::atomic<std::int32_t> g_controlCounter{1000};

constexpr UINT IDOK_ = 1;
constexpr UINT IDCANCEL_ = 2;
constexpr UINT IDYES_ = 6;
constexpr UINT IDNO_ = 7;

// The dialog buttons and the result each ends the dialog with.
UINT DialogButtonResult(const CControlBase& control) {
    // A button matches by id or by name, so a layout can use either. Zero means the control is no
    // dialog button, which works because none of the results is zero.
    static const struct {
        int id;
        const wchar_t* name;
        UINT result;
    } buttons[] = {{910, L"button.ok", IDOK_},
                   {911, L"button.cancel", IDCANCEL_},
                   {912, L"button.yes", IDYES_},
                   {913, L"button.no", IDNO_}};
    for (const auto& button : buttons)
        if (control.id == button.id || control.name == button.name)
            return button.result;
    return 0;
}

// The parent of a control in a tree walk; null for any object that is not a control.
CDuiObject* ParentOfControl(CDuiObject* object) {
    return object->IsClass(L"control") ? static_cast<CControlBase*>(object)->parent : nullptr;
}

// A cross-cast, since the host interface is a separate base of the object. The result is null when
// the object does not implement it, so callers test it even after a class-name match.
IDuiHostWnd* HostOf(CDuiObject* object) {
    return dynamic_cast<IDuiHostWnd*>(object);
}

// The bitmap is made from the source DC, because one made from a fresh memory DC would be
// monochrome. If either creation fails nothing is selected, and ReleaseMemoryDC can still clean up
// the half that exists.
void CreateMemoryDC(HDC compatible, int width, int height, HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced) {
    dc = CreateCompatibleDC(compatible);
    bitmap = CreateCompatibleBitmap(compatible, width, height);
    replaced = dc && bitmap ? SelectObject(dc, bitmap) : nullptr;
}

// The order matters: GDI does not delete a bitmap while it is selected, so the former bitmap goes
// back in first, then ours is deleted, then the DC. The nulled references make a second call
// harmless.
void ReleaseMemoryDC(HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced) {
    if (dc && replaced)
        SelectObject(dc, replaced);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    dc = nullptr;
    bitmap = nullptr;
    replaced = nullptr;
}

} // namespace

// Splits a wheel delta into a direction flag, 1 for negative, and a count of whole notches. A
// delta of -240 gives {1, 2}; a delta of 60 gives {0, 0}, as partial notches are dropped.
DuiWheelStep DuiWheelStepFromDelta(int delta) {
    constexpr int Notch = 120;
    return DuiWheelStep{delta < 0 ? 1u : 0u, (delta < 0 ? -delta : delta) / Notch};
}

HCURSOR DuiSystemCursor(int cursorId) {
    return cursorId > 0 ? platform::SystemCursor(static_cast<ULONG_PTR>(cursorId)) : nullptr;
}

// Returns the current counter value and advances it without a lock. After 20000 the counter goes
// back to 10000, not to 1000, so ids can repeat in a long-running process. When the exchange
// fails, current has been reloaded with the latest value and the loop tries again.
std::int32_t CControlBase::TakeControlId() {
    std::int32_t current = g_controlCounter.load();
    for (;;) {
        std::int32_t next = current + 1 > 20000 ? 10000 : current + 1;
        if (g_controlCounter.compare_exchange_weak(current, next))
            return current;
    }
}

std::int32_t CControlBase::PeekControlCounter() {
    return g_controlCounter.load();
}

// Draws a generated id; the other constructor takes the caller's id and leaves the counter alone.
// Neither one adds the control to the parent's list, which is the job of AddControl.
CControlBase::CControlBase(HWND hWnd, CDuiObject* parentObject) : parent(parentObject), ownerWnd(hWnd) {
    id = TakeControlId();
}

CControlBase::CControlBase(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, BOOL isVisible,
                           BOOL isDisabled, BOOL isResponse)
    : parent(parentObject), ownerWnd(hWnd), visible(isVisible), disabled(isDisabled), response(isResponse) {
    id = static_cast<std::int32_t>(controlId);
    rect = controlRect;
}

// Frees the children and areas, both owned by this control. Focus is cleared first so that the
// host keeps no pointer to a dying control. The children go while this object still exists,
// because their own destructors climb through it to find the host.
CControlBase::~CControlBase() {
    if (IDuiHostWnd* host = GetDialogHost(FALSE))
        host->ClearFocusControl(this);
    // Ends because RemoveControl erases the entry before it deletes the control. Taking the last
    // child each time avoids shifting the rest.
    while (!controls.empty())
        RemoveControl(controls.back());
    for (CControlBase* area : areas)
        delete area;
    areas.clear();
    ReleaseMemDC();
}

// Zeroing the recorded size along with the handles makes the next PrepareMemDC build a new buffer.
void CControlBase::ReleaseMemDC() {
    ReleaseMemoryDC(memDC, memBitmap, memDCOldBitmap);
    ReleaseMemoryDC(memDC2, memBitmap2, memDC2OldBitmap);
    memWidth = 0;
    memHeight = 0;
}

BOOL CControlBase::IsClass(LPCWSTR className) const {
    return className && std::wcscmp(className, L"control") == 0;
}

LPCWSTR CControlBase::GetClassName() const {
    return nullptr;
}

LPCWSTR CControlBase::GetBaseClassName() const {
    return nullptr;
}

// ---- Attributes -------------------------------------------------------------------------------------------

HRESULT CControlBase::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiObject::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;

    const CString& n = attributeName;
    if (n == L"show") {
        visible = DuiParseFlag(value);
        return 0;
    }
    if (n == L"disable") {
        if (value.IsEmpty())
            return E_FAIL;
        const bool disable = DuiParseInt(value) > 0;
        // Unlike SetDisable, this requests no repaint. The keyboard is handed on only outside
        // loading, and as the last step, because the focus change may run a handler that deletes
        // this control; the return then reads just a parameter.
        SetControlDisable(disable);
        if (disable && !loading)
            HandOnKeyboard();
        return loading;
    }
    if (n == L"response") {
        response = DuiParseFlag(value);
        return 0;
    }
    if (n == L"tabstop") {
        tabStop = DuiParseFlag(value);
        return 0;
    }
    if (n == L"drag") {
        drag = DuiParseFlag(value);
        return 0;
    }
    if (n == L"dropfile") {
        dropFile = DuiParseFlag(value);
        return 0;
    }
    if (n == L"pos")
        return SetPos(value, loading);
    if (n == L"width" || n == L"height") {
        if (value.IsEmpty())
            return E_FAIL;
        // The scaled length is also remembered as the fixed size, which SetPos adds to a two-item
        // position. Zero there means that no size was set.
        int length = DuiParseInt(value);
        DpiScale(length);
        CRect next = rect;
        if (n == L"width") {
            fixedWidth = length;
            next.right = next.left + length;
        } else {
            fixedHeight = length;
            next.bottom = next.top + length;
        }
        SetRect(next.left, next.top, next.right, next.bottom);
        return loading;
    }
    if (n == L"menupos") {
        if (value.IsEmpty())
            return E_FAIL;
        // The count decides how OpenActionMenu places the menu: from 2 items on they give the
        // anchor, and with 4 the last two can shift it.
        menuPosCount = ParsePosItems(value, menuPos, 4);
        return loading;
    }
    if (n == L"action") {
        action = value;
        ParseDuiString(action);
        return 1;
    }
    if (n == L"taskmsg") {
        taskMsg = DuiParseInt(value);
        return 0;
    }
    if (n == L"img-ecm") {
        imgEcm = DuiParseInt(value);
        return 0;
    }
    if (n == L"tip") {
        tip = value;
        ParseDuiString(tip);
        return 1;
    }
    if (n == L"tip-width") {
        tipWidth = DuiParseInt(value);
        return 0;
    }
    if (n == L"shortcut") {
        if (value.IsEmpty())
            return E_FAIL;
        int key = 0;
        int modifier = 0;
        ParseAccelerator(value, key, modifier);
        shortcutKey = key;
        shortcutModifier = modifier;
        return loading;
    }
    if (n == L"cursor") {
        if (value.IsEmpty())
            return E_FAIL;
        // An unknown cursor name keeps the previous cursor and still counts as success.
        if (int cursorId = DuiCursorIdFromName(value))
            cursor = DuiSystemCursor(cursorId);
        return loading;
    }
    if (n == L"duimsg") {
        if (value.IsEmpty())
            return E_FAIL;
        // Splits the value at each bar and switches on the named events. For "keydown||keyup" the
        // parts are keydown, an empty one that is skipped, and keyup. Unknown names are ignored,
        // and events that are already on stay on.
        int start = 0;
        for (;;) {
            int bar = value.Find(L'|', start);
            CString part = bar < 0 ? value.Mid(start) : value.Mid(start, bar - start);
            if (!part.IsEmpty())
                EnableDuiEvent(part);
            if (bar < 0)
                break;
            start = bar + 1;
        }
        return loading;
    }
    if (n == L"img-change") {
        imgChange = DuiParseInt(value);
        return 1;
    }
    if (n == L"skin2" || n == L"skin1") {
        CString text = value;
        ParseDuiString(text);
        (n == L"skin2" ? skin2 : skin1) = text;
        return 1;
    }
    return E_FAIL;
}

// Maps an event name to its flag through pointers to members, so a new event needs only a row in
// the table. Names are compared exactly; the result is FALSE when no row matches.
BOOL CControlBase::EnableDuiEvent(const CString& eventName) {
    static const struct {
        const wchar_t* name;
        BOOL CControlBase::*flag;
    } events[] = {{L"mousemove", &CControlBase::evtMouseMove},
                  {L"mouseldown", &CControlBase::evtLButtonDown},
                  {L"mouselup", &CControlBase::evtLButtonUp},
                  {L"mouseldblclk", &CControlBase::evtLButtonDblClk},
                  {L"mouserdown", &CControlBase::evtRButtonDown},
                  {L"mouserup", &CControlBase::evtRButtonUp},
                  {L"mouserdblclk", &CControlBase::evtRButtonDblClk},
                  {L"keydown", &CControlBase::evtKeyDown},
                  {L"keyup", &CControlBase::evtKeyUp},
                  {L"focuschange", &CControlBase::evtFocusChange},
                  {L"controldrag", &CControlBase::evtControlDrag}};
    for (const auto& event : events) {
        if (eventName == event.name) {
            this->*event.flag = TRUE;
            return TRUE;
        }
    }
    return FALSE;
}

// ---- Position ---------------------------------------------------------------------------------------------

HRESULT CControlBase::SetPos(const CString& pos, BOOL loading) {
    if (pos.IsEmpty())
        return E_FAIL;
    posText = pos;
    DuiPosItem items[4];
    int count = ParsePosItems(pos, items, 4);
    // Two items give only the top-left corner, measured against the parent's full rectangle. The
    // size comes from the width and height attributes: left 10 with a fixed width of 80 gives
    // right 90, and without a fixed width the control is zero wide.
    if (count == 2) {
        CRect reference = parent ? parent->GetRect() : CRect();
        int left = CalcPosItem(items[0], reference.left, reference.right);
        int top = CalcPosItem(items[1], reference.top, reference.bottom);
        int right = fixedWidth != 0 ? left + fixedWidth : left;
        int bottom = fixedHeight != 0 ? top + fixedHeight : top;
        SetRect(left, top, right, bottom);
    } else if (count == 4) {
        CRect reference;
        if (parent) {
            // Four items are measured against the parent's layout area, or its whole rectangle
            // while that area is empty.
            reference = parent->GetLayoutRect();
            if (reference.IsRectEmpty())
                reference = parent->GetRect();
        }
        int left = CalcPosItem(items[0], reference.left, reference.right);
        int top = CalcPosItem(items[1], reference.top, reference.bottom);
        int right = CalcPosItem(items[2], reference.left, reference.right);
        int bottom = CalcPosItem(items[3], reference.top, reference.bottom);
        // An empty or inverted result, as when the parent is still too small, is dropped and the
        // old rectangle stays.
        if (right - left > 0 && bottom - top > 0)
            SetRect(left, top, right, bottom);
    }
    return loading;
}

// Evaluates the stored position against a rectangle given by the caller instead of the parent's,
// and uses it for both forms. FALSE means there was no usable position and nothing moved.
BOOL CControlBase::SetPositionWithParent(int left, int top, int right, int bottom) {
    if (posText.IsEmpty())
        return FALSE;
    DuiPosItem items[4];
    int count = ParsePosItems(posText, items, 4);
    if (count == 2) {
        int x = CalcPosItem(items[0], left, right);
        int y = CalcPosItem(items[1], top, bottom);
        SetRect(x, y, fixedWidth != 0 ? x + fixedWidth : x, fixedHeight != 0 ? y + fixedHeight : y);
        return TRUE;
    }
    if (count == 4) {
        SetRect(CalcPosItem(items[0], left, right), CalcPosItem(items[1], top, bottom),
                CalcPosItem(items[2], left, right), CalcPosItem(items[3], top, bottom));
        return TRUE;
    }
    return FALSE;
}

void CControlBase::SetRect(int left, int top, int right, int bottom) {
    // The old rectangle is saved before the move so that the union covers both places: from 0..50
    // to 30..80 horizontally repaints 0..80. With the new place alone, the old image would stay on
    // screen.
    CRect old = rect;
    SetControlRect(left, top, right, bottom);
    if (visible && parent) {
        CRect both;
        both.UnionRect(&old, &rect);
        parent->InvalidateRect(both.left, both.top, both.right, both.bottom, TRUE, this);
    }
}

void CControlBase::SetControlRect(int left, int top, int right, int bottom) {
    rect.SetRect(left, top, right, bottom);
}

// The control is placed before its children, since they measure against its rectangle. The size
// message is sent last, so a handler finds the subtree already laid out.
void CControlBase::UpdatePosition() {
    if (!posText.IsEmpty())
        SetPos(posText, FALSE);
    for (CControlBase* child : controls)
        child->UpdatePosition();
    CallDuiHandler(MSG_CONTROL_SIZE, static_cast<WPARAM>(rect.Width()), static_cast<LPARAM>(rect.Height()));
}

// ---- Tree -------------------------------------------------------------------------------------------------

CDuiObject* CControlBase::GetParent() const {
    return parent;
}

// Reaches the child controls at every depth; the areas list is not visited.
void CControlBase::SetHWnd(HWND hWnd) {
    ownerWnd = hWnd;
    for (CControlBase* child : controls)
        child->SetHWnd(hWnd);
}

// From here on this control owns the child and will delete it, so the same child must not be added
// twice. Null is ignored, and the child's parent pointer is not changed.
void CControlBase::AddControl(CControlBase* control) {
    if (control)
        controls.push_back(control);
}

// Removes and deletes a direct child; a pointer not found in the list is left untouched and gives
// FALSE. The host's focus, the list entry and both hot pointers are cleared before the delete, so
// none of them refers to freed memory. The caller's pointer is invalid after TRUE.
BOOL CControlBase::RemoveControl(CControlBase* control) {
    auto found = std::find(controls.begin(), controls.end(), control);
    if (found == controls.end())
        return FALSE;
    if (IDuiHostWnd* host = GetDialogHost(FALSE))
        host->ClearFocusControl(control);
    controls.erase(found);
    if (hotControl == control)
        hotControl = nullptr;
    if (nativeHotControl == control)
        nativeHotControl = nullptr;
    delete control;
    return TRUE;
}

// Searches depth first, the controls before the areas, and tests a child before its descendants.
// With duplicate names the first one met wins. The control itself is not tested.
CControlBase* CControlBase::GetControl(const CString& controlName) {
    for (auto* list : {&controls, &areas}) {
        for (CControlBase* child : *list) {
            if (child->name == controlName)
                return child;
            if (CControlBase* found = child->GetControl(controlName))
                return found;
        }
    }
    return nullptr;
}

// Same order as the search by name. Ids can repeat, so this too returns the first match in tree
// order.
CControlBase* CControlBase::GetControl(UINT controlId) {
    for (auto* list : {&controls, &areas}) {
        for (CControlBase* child : *list) {
            if (child->id == static_cast<std::int32_t>(controlId))
                return child;
            if (CControlBase* found = child->GetControl(controlId))
                return found;
        }
    }
    return nullptr;
}

// Climbs from the parent, never testing the control itself, to the enclosing dialog. A popup ends
// the climb with null unless throughPopups is set; then the climb goes on from the popup's owner
// object, so a control in a menu can reach the dialog that opened it.
IDuiHostWnd* CControlBase::GetDialogHost(BOOL throughPopups) const {
    CDuiObject* object = parent;
    while (object) {
        if (object->IsClass(L"dlg"))
            return HostOf(object);
        if (object->IsClass(L"popup")) {
            IDuiHostWnd* popup = HostOf(object);
            if (!throughPopups || !popup)
                return nullptr;
            object = popup->GetHostOwnerObject();
            continue;
        }
        object = ParentOfControl(object);
    }
    return nullptr;
}

// Unlike GetDialogHost, stops at the first dialog or popup, whichever comes first. Use it for what
// belongs to the window the control is shown in, such as cursor and repaint.
IDuiHostWnd* CControlBase::GetNearestHost() const {
    for (CDuiObject* object = parent; object; object = ParentOfControl(object))
        if (object->IsClass(L"dlg") || object->IsClass(L"popup"))
            return HostOf(object);
    return nullptr;
}

CDlgBase* CControlBase::GetParentDialog(BOOL throughPopups) const {
    IDuiHostWnd* host = GetDialogHost(throughPopups);
    return host ? host->GetHostDialog() : nullptr;
}

CDuiObject* CControlBase::GetDialogObject() const {
    IDuiHostWnd* host = GetDialogHost(TRUE);
    return host ? host->GetHostObject() : nullptr;
}

// The base has no panel host, so the fallbacks in GetPaintWnd, ClientToScreen and GetTooltipHost
// come to nothing here.
IDuiHostWnd* CControlBase::GetParentPanelHost() const {
    return nullptr;
}

// Uses the control's own window or, failing that, the nearest host's; without either it returns
// null. The new control gets this one as its parent but is not added to the child list here.
CControlBase* CControlBase::CreateControlByName(LPCWSTR className) {
    HWND window = ownerWnd;
    if (!window)
        if (IDuiHostWnd* host = GetNearestHost())
            window = host->GetPaintHWnd();
    if (!window)
        return nullptr;
    return DuiSystem::Instance()->CreateControlByName(className, window, this);
}

HWND CControlBase::GetPaintWnd() const {
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        return host->GetPaintHWnd();
    IDuiHostWnd* panelHost = GetParentPanelHost();
    return panelHost ? panelHost->GetPaintHWnd() : nullptr;
}

void CControlBase::ClientToScreen(POINT& point) const {
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        host->HostClientToScreen(point);
    else if (IDuiHostWnd* panelHost = GetParentPanelHost())
        panelHost->HostClientToScreen(point);
}

// Looks only as far as a dialog reached without crossing a popup, so for a control inside a popup
// the answer is FALSE.
BOOL CControlBase::IsFocusControl() const {
    IDuiHostWnd* host = GetDialogHost(FALSE);
    return host && host->GetFocusControl() == this;
}

// ---- Visibility and repaint -------------------------------------------------------------------------------

void CControlBase::SetControlVisible(BOOL isVisible) {
    visible = isVisible;
}

// A control counts as visible only if its ancestors up to the dialog or popup are visible too. The
// recursion ends at that host, whose own visibility is not asked.
BOOL CControlBase::IsVisible() const {
    if (!visible)
        return FALSE;
    if (!parent || parent->IsClass(L"dlg") || parent->IsClass(L"popup"))
        return TRUE;
    return !parent->IsClass(L"control") || static_cast<CControlBase*>(parent)->IsVisible();
}

void CControlBase::SetControlWndVisible(BOOL) {}

void CControlBase::SetControlDisable(BOOL isDisabled) {
    disabled = isDisabled;
}

// The repaint goes through the parent in both cases, because on hiding the area behind the control
// has to be redrawn. A control that wants a timer asks for one again each time it is shown.
void CControlBase::SetVisible(BOOL isVisible) {
    SetControlVisible(isVisible);
    if (parent)
        parent->InvalidateRect(rect.left, rect.top, rect.right, rect.bottom, TRUE, this);
    if (isVisible && WantsTimer())
        RequestTimer();
}

void CControlBase::SetDisable(BOOL isDisabled) {
    // Negating both sides compares truth and not value, so 1 and 2 count as the same state and
    // cause no repaint.
    if (!disabled == !isDisabled)
        return;
    SetControlDisable(isDisabled);
    if (visible && parent)
        parent->InvalidateRect(rect.left, rect.top, rect.right, rect.bottom, TRUE, this);
    // Last: the focus reports may reach handlers that remove this control.
    if (isDisabled)
        HandOnKeyboard();
}

// Moves the focus on if it rests on this control or on one of its descendants, found by climbing
// from the focused control. It returns right after the move, because the focus handlers may have
// deleted this control.
void CControlBase::HandOnKeyboard() {
    IDuiHostWnd* host = GetNearestHost();
    if (!host)
        return;
    for (CDuiObject* object = host->GetFocusControl(); object; object = ParentOfControl(object)) {
        if (object == this) {
            host->FocusNextTabStop();
            return;
        }
    }
}

// Asks the parent to repaint this control's rectangle. With force set a hidden control is
// repainted as well; without a parent nothing happens and the result is 0.
LRESULT CControlBase::UpdateControl(BOOL erase, BOOL force) {
    if ((visible || force) && parent)
        return parent->InvalidateRect(rect.left, rect.top, rect.right, rect.bottom, erase, this);
    return 0;
}

// The control's own window handle takes precedence; the nearest host is asked only when there is
// none. The leading :: picks the system function over this method.
void CControlBase::InvalidateRect(LPCRECT invalid, BOOL erase) {
    if (ownerWnd) {
        ::InvalidateRect(ownerWnd, invalid, erase);
        return;
    }
    if (IDuiHostWnd* host = GetNearestHost())
        host->InvalidateHostRect(invalid, erase);
}

// Tests this control's own flag, not its ancestors'. PtInRect leaves out the right and bottom
// edges, so neighbours that share an edge do not both match.
BOOL CControlBase::PtInControl(CPoint point) const {
    return visible && rect.PtInRect(point);
}

void CControlBase::SetUpdate(BOOL isUpdated, BOOL extra) {
    updated = isUpdated;
    for (CControlBase* child : controls)
        child->SetUpdate(isUpdated, extra);
}

// Keeps the off-screen buffer while the size is unchanged and rebuilds it otherwise. A rebuilt
// buffer holds none of the former drawing. The updated flag is set in both cases.
void CControlBase::PrepareMemDC(HDC dc, int width, int height) {
    updated = TRUE;
    if (width == memWidth && height == memHeight && memDC)
        return;
    ReleaseMemoryDC(memDC, memBitmap, memDCOldBitmap);
    CreateMemoryDC(dc, width, height, memDC, memBitmap, memDCOldBitmap);
    memWidth = width;
    memHeight = height;
}

// ---- Drawing ----------------------------------------------------------------------------------------------

void CControlBase::Draw(HDC dc, CRect updateRect) {
    if (!visible)
        return;
    CRect overlap;
    if (!overlap.IntersectRect(&rect, &updateRect))
        return;
    DrawControl(dc, updateRect);
    for (CControlBase* area : areas)
        area->Draw(dc, updateRect);
    DrawSubControls(dc, updateRect);
}

void CControlBase::DrawControl(HDC, CRect) {}

BOOL CControlBase::DrawSubControls(HDC dc, CRect updateRect) {
    // Scroll bars are recognised by reserved ids: 2 for any class, 1 only for the class "scroll".
    // Generated ids start at 1000 and do not collide. The second pass draws the bars last, so they
    // stay on top of the content.
    auto isScrollBar = [](CControlBase* child) {
        return child->id == 2 || (child->id == 1 && child->IsClass(L"scroll"));
    };
    for (CControlBase* child : controls)
        if (!isScrollBar(child) && child->IsVisible())
            child->Draw(dc, updateRect);
    for (CControlBase* child : controls)
        if (isScrollBar(child) && child->IsVisible())
            child->Draw(dc, updateRect);
    return TRUE;
}

BOOL CControlBase::HitTestInnerButton(CPoint) {
    return FALSE;
}

// ---- Focus ------------------------------------------------------------------------------------------------

BOOL CControlBase::SetWindowFocus() {
    IDuiHostWnd* host = GetDialogHost(TRUE);
    return host ? host->FocusHostWindow() : FALSE;
}

// Reports the change if the event is enabled. Losing focus spreads down to the children, while
// gaining it concerns this control alone.
int CControlBase::SetControlFocus(BOOL focused) {
    // Taken before any callback, since a handler may delete this control. The loop tests it before
    // it reads the list, and it uses an index because a handler may also add or remove children,
    // which would invalidate iterators.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (evtFocusChange)
        SendMessage(MSG_FOCUS_CHANGE, focused ? 1 : 0, 0);
    if (!focused)
        for (std::size_t i = 0; !alive.expired() && i < controls.size(); ++i)
            controls[i]->SetControlFocus(FALSE);
    return 0;
}

// Acts only when the flag is 0; with another value the children keep their state.
int CControlBase::ClearChildFocus(int flag) {
    if (flag == 0)
        for (CControlBase* child : controls)
            child->SetControlFocus(FALSE);
    return 0;
}

// ---- The control's own reactions: none in the base ---------------------------------------------------------

BOOL CControlBase::TranslatePoint(CPoint&) {
    return FALSE;
}

BOOL CControlBase::AcceptsMouse(UINT, CPoint) {
    return TRUE;
}

BOOL CControlBase::OnControlMouseMove(UINT, CPoint) {
    return FALSE;
}

// TRUE tells the caller that the cursor is dealt with, even when no host was found to set it.
BOOL CControlBase::OnControlSetCursor(UINT, CPoint point) {
    if (!cursor || !rect.PtInRect(point))
        return FALSE;
    if (IDuiHostWnd* host = GetNearestHost())
        host->SetHostCursor(cursor);
    return TRUE;
}

BOOL CControlBase::OnControlLButtonDown(UINT, CPoint) {
    return FALSE;
}

BOOL CControlBase::OnControlLButtonUp(UINT, CPoint) {
    return FALSE;
}

BOOL CControlBase::OnControlLButtonDblClk(UINT, CPoint) {
    return FALSE;
}

BOOL CControlBase::OnControlScroll(BOOL, UINT, CPoint, int) {
    return FALSE;
}

BOOL CControlBase::OnControlScrollEx(BOOL, UINT, CPoint) {
    return FALSE;
}

BOOL CControlBase::OnControlKeyDown(UINT key, UINT, UINT modifier) {
    // A disabled control's shortcut presses nothing, as a click on it does not (an accept button kept off until
    // the text is read).
    if (shortcutKey == 0 || static_cast<UINT>(shortcutKey) != key || static_cast<UINT>(shortcutModifier) != modifier ||
        disabled)
        return FALSE;
    // The press's handler may remove this control: then there is nothing to release.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // A shortcut imitates a full click, the press and then the release. Both are needed, because
    // most actions in RunAction react only to the release.
    SendMessage(MSG_BUTTON_DOWN, 0, 0);
    if (!alive.expired())
        SendMessage(MSG_BUTTON_UP, 0, 0);
    return TRUE;
}

BOOL CControlBase::OnControlKeyUp(UINT, UINT, UINT) {
    return FALSE;
}

BOOL CControlBase::OnControlRButtonDown(UINT, CPoint) {
    return FALSE;
}

BOOL CControlBase::OnControlRButtonUp(UINT, CPoint) {
    return FALSE;
}

BOOL CControlBase::OnControlRButtonDblClk(UINT, CPoint) {
    return FALSE;
}

BOOL CControlBase::OnControlTimer() {
    return FALSE;
}

void CControlBase::PropagateScrollOffset(int) {}

BOOL CControlBase::AcceptsDrop() {
    return FALSE;
}

BOOL CControlBase::LoadXmlFile(const CString&, const CString&) {
    return FALSE;
}

void CControlBase::HideNativeWnd() {
    for (CControlBase* child : controls)
        child->HideNativeWnd();
}

void CControlBase::ShowNativeWnd() {
    for (CControlBase* child : controls)
        child->ShowNativeWnd();
}

void CControlBase::SaveState(rapidjson::Value&, rapidjson::Document::AllocatorType&) {}

void CControlBase::LoadState(const rapidjson::Value&) {}

// ---- The DUI message path ---------------------------------------------------------------------------------

LRESULT CControlBase::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return parent ? parent->OnMessage(static_cast<UINT>(id), msg, wParam, lParam) : 0;
}

// Delivers to the first handler found: the control's own, then those of its ancestors, crossing
// from a dialog or popup to its owner object. The name and id passed on are those of this control,
// not of the object that had the handler. If the climb finds none, the message is broadcast and
// the result is 0.
LRESULT CControlBase::CallDuiHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (handler)
        return handler->OnDuiMessage(static_cast<UINT>(id), name, msg, wParam, lParam);
    CDuiObject* object = parent;
    while (object) {
        if (CDuiHandler* found = object->GetDuiHandler())
            return found->OnDuiMessage(static_cast<UINT>(id), name, msg, wParam, lParam);
        if (object->IsClass(L"popup") || object->IsClass(L"dlg")) {
            IDuiHostWnd* host = HostOf(object);
            object = host ? host->GetHostOwnerObject() : nullptr;
        } else {
            object = ParentOfControl(object);
        }
    }
    DuiSystem::Instance()->BroadcastDuiMessage(static_cast<UINT>(id), name, msg, wParam, lParam);
    return 0;
}

// A non-zero taskMsg turns every message into a queued task, and neither the action nor a handler
// runs here. Otherwise the handler is called only if RunAction did not claim the message.
LRESULT CControlBase::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (taskMsg != 0) {
        AddDuiActionTask(controlId, msg, wParam, lParam, name, action, GetDialogObject());
        return 0;
    }
    bool ran = false;
    LRESULT result = RunAction(controlId, msg, wParam, lParam, ran);
    return ran ? result : CallDuiHandler(msg, wParam, lParam);
}

// Sets ran when the control has a known action or is a dialog button, even if this particular
// message triggers nothing. A press on a link control therefore returns 0 with ran set, and no
// handler sees it. The action is parsed anew on each call, so a changed attribute takes effect at
// once.
LRESULT CControlBase::RunAction(UINT, UINT msg, WPARAM, LPARAM, bool& ran) {
    ran = true;
    DuiAction parsed = ParseDuiAction(action);
    switch (parsed.kind) {
    case DuiAction::Dialog:
        if (msg == MSG_BUTTON_UP)
            DuiSystem::Instance()->ShowDuiDialog(parsed.argument, GetDialogObject(), L"", TRUE, 999);
        return 0;
    case DuiAction::Window:
        if (msg == MSG_BUTTON_UP)
            DuiSystem::Instance()->ShowDuiDialog(parsed.argument, parsed.noParent ? nullptr : GetDialogObject(), L"",
                                                 FALSE, 999);
        return 0;
    case DuiAction::Menu:
        // Not limited to one message, so the menu can open on the press already; OpenActionMenu
        // ignores the release that follows.
        OpenActionMenu(parsed.argument);
        return 0;
    case DuiAction::Link:
        if (msg == MSG_BUTTON_UP || msg == MSG_MOUSE_LUP)
            OpenDuiLink(parsed.argument);
        return 0;
    case DuiAction::Run:
        if (msg == MSG_BUTTON_UP)
            RunDuiCommand(parsed.argument);
        return 0;
    case DuiAction::CloseWindow:
        if (msg == MSG_BUTTON_UP && !parsed.argument.IsEmpty())
            DuiSystem::Instance()->CloseDuiDialogByName(parsed.argument);
        return 0;
    default:
        break;
    }
    // Tested after the switch, so an explicit action takes precedence over a button's id or name.
    // The result is posted, not sent, so the dialog handles it only after this call has returned.
    if (UINT result = DialogButtonResult(*this)) {
        if (msg == MSG_BUTTON_UP)
            if (IDuiHostWnd* host = GetDialogHost(TRUE))
                ::PostMessageW(host->GetPaintHWnd(), WM_DUI_MODAL_RESULT, result, 0);
        return 0;
    }
    ran = false;
    return 0;
}

void CControlBase::OpenActionMenu(const CString& menuXml) {
    // A press and its release both reach the sink: the menu the press opened stays the only one.
    if (GetOpenPopup())
        return;
    auto* menu = new CDuiMenu(DuiSystem::Instance()->ResolveFontFace(L""), 14, 0);
    menu->SetParentObject(this);
    // The default anchor is the middle of the bottom edge: a control spanning 100 to 200 with its
    // bottom at 40 gives (150, 40). Two or more menu position items replace it, measured inside
    // the control's rectangle.
    POINT anchor{(rect.right - rect.left) / 2 + rect.left, rect.bottom};
    if (menuPosCount >= 2)
        anchor = POINT{CalcPosItem(menuPos[0], rect.left, rect.right), CalcPosItem(menuPos[1], rect.top, rect.bottom)};
    // The anchor must be in screen coordinates, because the menu is a window of its own.
    ClientToScreen(anchor);
    IDuiHostWnd* host = GetDialogHost(TRUE);
    CWnd* ownerWindow = host ? CWnd::FromHandlePermanent(host->GetPaintHWnd()) : nullptr;
    // On failure the menu is deleted here and popup is left unchanged, so the next click can try
    // again.
    if (!menu->LoadXmlFile(menuXml, ownerWindow, anchor.x, anchor.y, WM_DUI_MENU_CLOSED)) {
        delete menu;
        return;
    }
    // Done after loading, because the menu has its size only then. An item counted from the far
    // side moves the menu back by its full extent: left 300 and width 120 give 180, so its right
    // edge meets the anchor.
    if (menuPosCount >= 4 && (menuPos[2].fromFar || menuPos[3].fromFar)) {
        CRect placed;
        menu->GetWindowRect(&placed);
        int x = placed.left - (menuPos[2].fromFar ? placed.Width() : 0);
        int y = placed.top - (menuPos[3].fromFar ? placed.Height() : 0);
        menu->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The pointer is kept without ownership. GetOpenPopup uses the life handle stored with it to
    // tell whether the menu still exists.
    popup = menu;
    popupAlive = menu->GetLifeHandle();
    menu->ShowWindow(SW_SHOW);
    menu->reservedFlag = 1;
}

// ---- Tooltips and helpers ---------------------------------------------------------------------------------

IDuiHostWnd* CControlBase::GetTooltipHost() const {
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        return host;
    return GetParentPanelHost();
}

void CControlBase::ClearTooltip() {
    if (IDuiHostWnd* host = GetTooltipHost())
        host->ClearTooltip();
}

int CControlBase::GetTooltipControlId() const {
    IDuiHostWnd* host = GetTooltipHost();
    return host ? host->GetTooltipControlId() : 0;
}

void CControlBase::SetTooltipControlId(int controlId) {
    if (IDuiHostWnd* host = GetTooltipHost())
        host->SetTooltipControlId(controlId);
}

void CControlBase::ShowTooltip(CControlBase* control, const CString& text, const CRect& tipRect, BOOL fit, int width) {
    if (IDuiHostWnd* host = GetTooltipHost())
        host->SetTooltip(control, text, tipRect, fit, width);
}

// The raw pointer may outlive the popup, so read it through this method, which returns null once
// the life handle has expired.
CDlgPopup* CControlBase::GetOpenPopup() const {
    return popup && !popupAlive.expired() ? popup : nullptr;
}

void CControlBase::SetScrollOffset(int xOffset, int yOffset) {
    scrollOffsetX = xOffset;
    scrollOffsetY = yOffset;
    for (CControlBase* child : controls)
        child->SetScrollOffset(xOffset, yOffset);
}

void CControlBase::TestMainThread() const {
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        host->TestMainThread();
}

// The first child that contains the point decides alone: it takes the load if it accepts drops,
// otherwise the search goes on inside it. Siblings further on in the list are not tried, even if
// that search returns FALSE.
BOOL CControlBase::LoadXmlAtPoint(CPoint point, const CString& xml, const CString& mode) {
    for (CControlBase* child : controls) {
        if (!child->rect.PtInRect(point))
            continue;
        if (child->AcceptsDrop())
            return child->LoadXmlFile(xml, mode);
        return child->LoadXmlAtPoint(point, xml, mode);
    }
    return FALSE;
}

void CControlBase::RemoveHandlers() {
    if (handler) {
        // The member is cleared before the handler is given up, so messages sent during the
        // removal no longer reach it through this control.
        CDuiHandler* attached = handler;
        handler = nullptr;
        DuiSystem::Instance()->RemoveDuiHandler(attached);
    }
    for (CControlBase* child : controls)
        child->RemoveHandlers();
}

// Compares the whole value, not single bits: 0x4000 gives 1, while a combination such as 0x5000
// gives 0 here and in GetVertAlignFlag.
int CControlBase::GetHorzAlignFlag(int align) {
    return align == 0x4000 ? 1 : align == 0x8000 ? 2 : 0;
}

int CControlBase::GetVertAlignFlag(int align) {
    return align == 0x1000 ? 4 : align == 0x2000 ? 8 : 0;
}

namespace {

bool IsTabStop(const CControlBase* control) {
    return control->IsVisible() && !control->disabled && control->tabStop;
}

// One tab-stop search over the children in the given order (forward or backward).
template <class It>
CControlBase* FindTabStop(CControlBase& self, It begin, It end, CControlBase* current, bool forward) {
    // First pass: the nearest tab stop after the current control among the direct children. With
    // A, B and C all stops and A current, this returns B.
    bool passed = false;
    for (It child = begin; child != end; ++child) {
        if (passed && IsTabStop(*child))
            return *child;
        if (*child == current)
            passed = true;
    }
    // Second pass: if current was a direct child with no stop after it, the search wraps to the
    // first stop, so C leads back to A and a lone stop finds itself. If no child was hot, the
    // first stop is taken as well. Otherwise current lies deeper, and only the hot child is
    // searched for it.
    bool hadHot = self.hotControl != nullptr;
    for (It child = begin; child != end; ++child) {
        // With no hot child, the first one in search order becomes hot and remains so after the
        // search; going backward that is the last child.
        if (!self.hotControl)
            self.hotControl = *child;
        if ((passed || !hadHot) && IsTabStop(*child))
            return *child;
        if (*child == self.hotControl) {
            CControlBase* inner = forward ? (*child)->GetNextTabStop(current) : (*child)->GetPrevTabStop(current);
            if (inner)
                return inner;
        }
    }
    return nullptr;
}

} // namespace

CControlBase* CControlBase::GetNextTabStop(CControlBase* current) {
    return FindTabStop(*this, controls.begin(), controls.end(), current, true);
}

// The same search over reversed iterators, so "after" the current control means before it in list
// order, and wrapping leads to the last stop.
CControlBase* CControlBase::GetPrevTabStop(CControlBase* current) {
    return FindTabStop(*this, controls.rbegin(), controls.rend(), current, false);
}
