/*
 * Ties a real window to a skin control. SetNativeWnd releases the previous window, takes the new
 * one hidden and reapplies the stored position; after that, SetControlRect moves it and
 * SetControlWndVisible shows or hides it. The handle and its CWnd object are kept separately, and
 * closeByMessage decides whether release destroys both at once or only posts a close request.
 */
#include "dui/core/DuiNativeWnd.h"

#include "dui/core/DuiSystem.h"
#include "platform/win/WinUser.h"
#include "platform/win/Wnd.h"

#include <cwchar>

namespace {

constexpr UINT kNativeReturnKey = 13;
constexpr UINT kNativeEscapeKey = 27;

} // namespace

CDuiNativeWnd::CDuiNativeWnd(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

CDuiNativeWnd::~CDuiNativeWnd() {
    // With closeByMessage set, the window can outlive this control for a while, because the posted
    // WM_CLOSE is handled later.
    ReleaseNativeWnd();
}

BOOL CDuiNativeWnd::IsClass(LPCWSTR className) const {
    // The null test comes first because wcscmp must not receive a null pointer.
    return (className && std::wcscmp(className, L"nativewnd") == 0) || CControlBase::IsClass(className);
}

LPCWSTR CDuiNativeWnd::GetClassName() const {
    return GetClassNameStatic();
}

LPCWSTR CDuiNativeWnd::GetBaseClassName() const {
    return L"control";
}

HRESULT CDuiNativeWnd::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // The base class gets the first try; the names below are reached only when it returns a
    // negative result.
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    if (attributeName == L"title") {
        title = value;
        ParseDuiString(title);
        return 1;
    }
    if (attributeName == L"delaycreate") {
        if (value.IsEmpty())
            return E_FAIL;
        // Only the exact text "true" turns this on; "1" turns it off.
        delayCreate = value == L"true";
        // Gives 1 during loading and 0 for a later change; neither is negative, so both count as
        // handled.
        return loading;
    }
    return E_FAIL;
}

void CDuiNativeWnd::DrawControl(HDC, CRect) {}

void CDuiNativeWnd::SetControlRect(int left, int top, int right, int bottom) {
    // Without a window the control has no rectangle of its own.
    if (!nativeWnd)
        return;
    CRect next(left, top, right, bottom);
    if (next == rect)
        return;
    rect = next;
    // MoveWindow wants a size, not a far corner: (10, 20, 110, 50) becomes position 10, 20 with
    // width 100 and height 30.
    if (::IsWindow(nativeWnd))
        ::MoveWindow(nativeWnd, left, top, next.Width(), next.Height(), TRUE);
}

void CDuiNativeWnd::SetControlWndVisible(BOOL isVisible) {
    if (nativeWnd && ::IsWindow(nativeWnd))
        ::ShowWindow(nativeWnd, isVisible ? SW_SHOW : SW_HIDE);
}

BOOL CDuiNativeWnd::OnControlKeyDown(UINT key, UINT, UINT modifier) {
    // Only Enter and Escape are passed on; other keys return FALSE.
    if ((key != kNativeReturnKey && key != kNativeEscapeKey) || !nativeWnd || !::IsWindow(nativeWnd))
        return FALSE;
    // The send is synchronous, so the window's own answer decides whether the key counts as
    // handled.
    return ::SendMessageW(nativeWnd, WM_CHAR, key, static_cast<LPARAM>(modifier)) != 0;
}

void CDuiNativeWnd::ReleaseNativeWnd() {
    if (closeByMessage) {
        // The window object disposes of itself once its window is closed.
        if (nativeWnd && ::IsWindow(nativeWnd))
            ::PostMessageW(nativeWnd, WM_CLOSE, 0, 0);
        return;
    }
    // The window goes before its object, so messages sent during destruction can still reach that
    // object. Clearing both pointers makes a second release do nothing.
    if (nativeWnd && ::IsWindow(nativeWnd))
        ::DestroyWindow(nativeWnd);
    nativeWnd = nullptr;
    delete nativeObject;
    nativeObject = nullptr;
}

BOOL CDuiNativeWnd::SetNativeWnd(CWnd* window) {
    // Checked before the release, so a null or windowless argument leaves the current window in
    // place.
    if (!window || !window->GetSafeHwnd())
        return FALSE;
    ReleaseNativeWnd();
    // A window that closes itself disposes of its object too; it is not this control's any more.
    nativeObject = nullptr;
    nativeWnd = window->GetSafeHwnd();
    // The previous window has already been released here, so this failure leaves the control
    // without one.
    if (!::IsWindow(nativeWnd)) {
        nativeWnd = nullptr;
        return FALSE;
    }
    // Stays hidden until SetControlWndVisible turns it on. The position is applied now because
    // SetControlRect ignores layout that arrives while there is no window.
    SetControlWndVisible(FALSE);
    if (!posText.IsEmpty())
        SetPos(posText, FALSE);
    // The object is taken over only at this point; after any FALSE return it still belongs to the
    // caller.
    nativeObject = window;
    return TRUE;
}
