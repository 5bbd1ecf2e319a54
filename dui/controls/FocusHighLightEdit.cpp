/*
 * Ties an edit's highlight to the keyboard focus: gaining it shows the inner edit window and the
 * Hover states, losing it hides the window and returns to Normal. The pointer highlights the edit
 * too, but its leaving resets the states only while the edit lacks the focus. Presses and releases
 * go out as MSG_EDIT_CLICK with the part hit and 1 or 2, and a handler may remove the edit, so
 * members are used after such a report only behind a life handle check.
 */
#include "dui/controls/FocusHighLightEdit.h"

#include <cwchar>
#include <memory>

CControlBase* CFocusHighLightEdit::Create(LPCWSTR tag, HWND hWnd, CDuiObject* parentObject) {
    if (!tag || std::wcscmp(tag, GetClassNameStatic()) != 0)
        return nullptr;
    return new CFocusHighLightEdit(hWnd, parentObject);
}

BOOL CFocusHighLightEdit::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiEdit::IsClass(className);
}

LPCWSTR CFocusHighLightEdit::GetClassName() const {
    return GetClassNameStatic();
}

int CFocusHighLightEdit::SetControlFocus(BOOL focused) {
    // The focus report may reach a handler that removes this edit.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    CControlBase::SetControlFocus(focused);
    if (alive.expired())
        return 0;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    if (focused) {
        toggled = 1;
        imageState = frameState = Hover;
        ShowEdit();
    } else {
        toggled = 0;
        imageState = frameState = Normal;
        HideEditWnd();
    }
    if (oldImage == imageState && oldFrame == frameState)
        return 0;
    InvalidateRect(&rect);
    return 1;
}

void CFocusHighLightEdit::SetControlDisable(BOOL isDisabled) {
    // Both sides are negated so that two different nonzero BOOL values count as the same state.
    if (!disabled == !isDisabled)
        return;
    disabled = isDisabled;
    if (isDisabled) {
        imageState = frameState = Disabled;
        DestroyEditWnd();
    }
    InvalidateRect(&rect);
}

BOOL CFocusHighLightEdit::OnControlMouseMove(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    // With the focus here and the pointer outside, neither branch runs, so the Hover states set by
    // SetControlFocus stay.
    if (rect.PtInRect(point))
        imageState = frameState = Hover;
    else if (!IsFocusControl())
        imageState = frameState = Normal;
    return StatesChanged(oldImage, oldFrame);
}

BOOL CFocusHighLightEdit::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !rect.PtInRect(point))
        return 0;
    if (!InSmallImage(point)) {
        toggled = 0;
        ShowEdit();
        SendMessage(MSG_EDIT_CLICK, PART_TEXT, 1);
    } else if (smallClickable) {
        smallPressed = 1;
        toggled = toggled ? 0 : 1;
        // Taken before the message, since hiding the window afterwards touches an edit that the
        // handler may have deleted.
        std::weak_ptr<const void> alive = GetLifeHandle();
        SendMessage(MSG_EDIT_CLICK, PART_SMALL_IMAGE, 1);
        if (!alive.expired())
            HideEditWnd();
    }
    return 0;
}

BOOL CFocusHighLightEdit::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled || !rect.PtInRect(point))
        return 0;
    smallPressed = 0;
    // Last: the handler may delete this edit.
    if (!InSmallImage(point))
        SendMessage(MSG_EDIT_CLICK, PART_TEXT, 2);
    else if (smallClickable)
        SendMessage(MSG_EDIT_CLICK, PART_SMALL_IMAGE, 2);
    return 0;
}

BOOL CFocusHighLightEdit::HitTestInnerButton(CPoint) {
    return FALSE;
}

BOOL CFocusHighLightEdit::IsToggled() {
    return toggled;
}
