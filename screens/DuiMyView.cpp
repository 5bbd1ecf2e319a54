/*
 * Hosts a window obtained from a companion module. The attributes are stored first, because the
 * load step passes the type and parameter on when it asks for the view. That step also enters
 * control and window in two shared lists, and the destructor takes both entries out.
 */
#include "screens/DuiMyView.h"

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "screens/CompanionModules.h"

#include <algorithm>
#include <cstring>
#include <memory>

CDuiMyView::CDuiMyView(HWND hWnd, CDuiObject* parentObject) : CDuiNativeWnd(hWnd, parentObject) {}

CDuiMyView::~CDuiMyView() {
    auto& controls = HostingControls();
    auto& windows = HostedWindows();
    const auto at = std::find(controls.begin(), controls.end(), this);
    if (at != controls.end()) {
        // The index is computed before the erase invalidates the iterator. With three views,
        // removing index 1 from both lists moves each old index 2 to 1, so the pairs still match.
        // A control destroyed before its load step is not listed, and nothing is erased.
        const auto index = at - controls.begin();
        controls.erase(at);
        if (index < static_cast<std::ptrdiff_t>(windows.size()))
            windows.erase(windows.begin() + index);
    }
}

BOOL CDuiMyView::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiNativeWnd::IsClass(className);
}

HRESULT CDuiMyView::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    const HRESULT base = CDuiNativeWnd::SetAttribute(attributeName, value, loading);
    if (base != E_FAIL)
        return base;
    CString* field = attributeName == L"type" ? &type
                     : attributeName == L"param" ? &param
                     : attributeName == L"user_delete" ? &userDelete
                                                       : nullptr;
    if (!field)
        return E_FAIL;
    *field = value;
    ParseDuiString(*field);
    return 1;
}

BOOL CDuiMyView::OnAttributeLoaded() {
    CDuiNativeWnd::OnAttributeLoaded();
    if (userDelete == L"1")
        closeByMessage = true;
    CompanionModules& modules = GetCompanionModules();
    CWnd* owner = GetOwnerDialog();
    CWnd* view = modules.quote.GetView ? modules.quote.GetView(owner, type, param) : nullptr;
    // The trade module is asked only if the quote module offers no GetView or returned null.
    if (!view && modules.TradeBound() && modules.trade.GetView)
        view = modules.trade.GetView(owner, type, param);
    SetNativeWnd(view);
    HostingControls().push_back(this);
    HostedWindows().push_back(GetNativeWnd());
    SetControlWndVisible(TRUE);
    return 1;
}

int CDuiMyView::SetControlFocus(BOOL focused) {
    // The focus report may reach a handler that removes this control.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    const int result = CDuiNativeWnd::SetControlFocus(focused);
    // The expiry test must stay first: once the control is gone, reading tabStop or nativeWnd
    // would touch freed memory.
    if (alive.expired() || !tabStop || !nativeWnd || !::IsWindow(nativeWnd))
        return result;
    if (focused && ::IsWindowVisible(nativeWnd))
        ::SetFocus(nativeWnd);
    else if (!focused && ::GetFocus() == nativeWnd)
        SetWindowFocus();
    return result;
}

std::vector<CWnd*>& CDuiMyView::HostedWindows() {
    static std::vector<CWnd*> windows;
    return windows;
}

std::vector<CDuiMyView*>& CDuiMyView::HostingControls() {
    static std::vector<CDuiMyView*> controls;
    return controls;
}
