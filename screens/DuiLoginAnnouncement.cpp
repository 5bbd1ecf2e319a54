/*
 * Adds two colour attributes to a slider pane and answers to its own class name as well as to
 * those its base accepts.
 */
#include "screens/DuiLoginAnnouncement.h"

#include "dui/core/DuiValues.h"

#include <cwchar>

CDuiLoginAnnouncement::CDuiLoginAnnouncement(HWND hWnd, CDuiObject* parentObject) : CSliderPane(hWnd, parentObject) {}

BOOL CDuiLoginAnnouncement::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CSliderPane::IsClass(className);
}

LPCWSTR CDuiLoginAnnouncement::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiLoginAnnouncement::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    HRESULT base = CSliderPane::SetAttribute(name, value, loading);
    // Any non-negative result means the base took the attribute, so the two names below are
    // compared only after it has failed.
    if (base >= 0)
        return base;
    if (name == L"i_color") {
        iColor = ParseColor(value, iColor.value);
        return 1;
    }
    if (name == L"content_color") {
        contentColor = ParseColor(value, contentColor.value);
        return 1;
    }
    return E_FAIL;
}
