/*
 * Hosts a native date-time picker inside the skin's layout. The attributes are only stored;
 * OnAttributeLoaded then creates the window, gives it a font and hands it to the base class. This
 * class owns the font, and the base class holds the window.
 */
#include "dui/controls/DuiDateTimeCtrl.h"

#include "dui/controls/DateTimeCtrlDui.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <cwchar>
#include <memory>

CDuiDateTimeCtrl::CDuiDateTimeCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiNativeWnd(hWnd, parentObject) {}

CDuiDateTimeCtrl::~CDuiDateTimeCtrl() {
    // The picker goes first: it may not outlive its font.
    ReleaseNativeWnd();
    if (pickerFont)
        DeleteObject(pickerFont);
}

BOOL CDuiDateTimeCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiNativeWnd::IsClass(className);
}

LPCWSTR CDuiDateTimeCtrl::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiDateTimeCtrl::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiNativeWnd::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    // Any number above zero or the exact word "true" switches a flag on; "0" and "-1" switch it
    // off.
    const bool on = DuiParseInt(value) > 0 || value == L"true";
    if (attributeName == L"notify_duimsg") {
        notifyDuiMsg = on;
        return 1;
    }
    if (attributeName == L"default_empty") {
        defaultEmpty = on;
        return 1;
    }
    return E_FAIL;
}

BOOL CDuiDateTimeCtrl::OnAttributeLoaded() {
    CDuiNativeWnd::OnAttributeLoaded();
    CDlgBase* dialog = GetOwnerDialog();
    if (!dialog || !dialog->GetSafeHwnd())
        return 1;
    // Held by the unique_ptr until SetNativeWnd accepts it, so each early return below destroys
    // the picker.
    auto picker = std::make_unique<CDateTimeCtrlDui>(this, notifyDuiMsg);
    // Created without a size; the real place comes later from the layout.
    if (!picker->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), dialog, static_cast<UINT>(id)))
        return 1;
    // Made once and reused if this method runs again. WM_SETFONT does not pass ownership, so the
    // destructor deletes it.
    if (!pickerFont)
        pickerFont = CreateFontW(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                                 CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, 0, L"微軟正黑體");
    picker->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pickerFont), TRUE);
    if (defaultEmpty)
        picker->ApplyBlankFormat();
    if (!SetNativeWnd(picker.get()))
        return 1;
    picker.release();
    // Attaching leaves the window hidden; a visible control shows its picker.
    if (IsVisible())
        SetControlWndVisible(TRUE);
    return 1;
}

CDateTimeCtrlDui* CDuiDateTimeCtrl::GetPicker() const {
    // Null when there is no native window or it is of another class.
    return dynamic_cast<CDateTimeCtrlDui*>(GetNativeWnd());
}
