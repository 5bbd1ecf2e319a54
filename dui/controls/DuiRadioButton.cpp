/*
 * Keeps radio buttons exclusive within a group. Clicks, the check key and programmatic checks
 * arrive through OnClick, OnCheckKey and ApplyCheck, and each leads to UncheckGroup, which clears
 * the siblings directly rather than through ApplyCheck, so the clearing does not set off further
 * rounds.
 */
#include "dui/controls/DuiRadioButton.h"

#include "dui/core/DlgBase.h"
#include "dui/core/DlgPopup.h"
#include "dui/core/DuiSystem.h"

#include <cwchar>

CDuiRadioButton::CDuiRadioButton(HWND hWnd, CDuiObject* parentObject) : CDuiCheckBase(hWnd, parentObject) {}

BOOL CDuiRadioButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiRadioButton::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiRadioButton::SetAttribute(const CString& attributeName, const CString& text, BOOL loading) {
    if (attributeName == L"group" || attributeName == L"value") {
        CString parsed = text;
        ParseDuiString(parsed);
        (attributeName == L"group" ? group : value) = parsed;
        return 1;
    }
    return CDuiCheckBase::SetAttribute(attributeName, text, loading);
}

void CDuiRadioButton::ApplyCheck(bool check) {
    // Taken before the base call, which may overwrite `checked`.
    bool changed = (checked != 0) != check;
    CDuiCheckBase::ApplyCheck(check);
    if (changed)
        UncheckGroup();
}

void CDuiRadioButton::OnClick() {
    checked = 1;
    UncheckGroup();
}

void CDuiRadioButton::OnCheckKey() {
    if (disabled)
        return;
    bool was = checked != 0;
    checked = 1;
    state = Checked;
    // Pressing the key on a checked button leaves it checked and costs no repaint or walk through
    // the group.
    if (!was) {
        UncheckGroup();
        UpdateControl(FALSE, FALSE);
    }
}

void CDuiRadioButton::UncheckGroup() {
    CDuiObject* owner = GetParent();
    if (!owner)
        return;
    std::vector<CControlBase*>* siblings = nullptr;
    // The sibling list is a separate member in each of the three possible owner classes, so the
    // owner's real type decides which one is walked.
    if (auto* dialog = dynamic_cast<CDlgBase*>(owner))
        siblings = &dialog->controls;
    else if (auto* popupOwner = dynamic_cast<CDlgPopup*>(owner))
        siblings = &popupOwner->controls;
    else if (auto* control = dynamic_cast<CControlBase*>(owner))
        siblings = &control->controls;
    if (!siblings)
        return;
    for (CControlBase* control : *siblings) {
        // The class test must stay ahead of the static_cast below, which relies on it.
        if (control == this || !control->IsClass(L"radiobtn") || !control->IsVisible() || control->disabled)
            continue;
        auto* other = static_cast<CDuiRadioButton*>(control);
        if (other->group != group)
            continue;
        other->checked = 0;
        other->state = Unchecked;
        other->UpdateControl(FALSE, FALSE);
    }
}
