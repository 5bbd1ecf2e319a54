/*
 * Hosts the WebBrowser ActiveX control on top of the general ActiveX host. SetDefaultClass fixes
 * the class id, CreateSite supplies the browser site, and OnActivated connects that site to the
 * browser's events once object and site both exist. Navigate asks the live object for IWebBrowser2
 * and sends it the address.
 */
#include "dui/views/DuiWebBrowserCtrl.h"

#include "dui/core/DuiSystem.h"
#include "dui/views/ActiveXCtrl.h"

#include <cwchar>

CDuiWebBrowserCtrl::CDuiWebBrowserCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiActiveX(hWnd, parentObject) {}

BOOL CDuiWebBrowserCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiActiveX::IsClass(className);
}

LPCWSTR CDuiWebBrowserCtrl::GetClassName() const {
    return GetClassNameStatic();
}

BOOL CDuiWebBrowserCtrl::EnableDuiEvent(const CString& eventName) {
    if (eventName == L"invoke") {
        invokeEvents = true;
        return TRUE;
    }
    return CDuiActiveX::EnableDuiEvent(eventName);
}

void CDuiWebBrowserCtrl::SetDefaultClass() {
    CLSIDFromString(L"{8856F961-340A-11D0-A96B-00C04FD705A2}", &clsid);
}

CActiveXCtrl* CDuiWebBrowserCtrl::CreateSite() {
    return new CWebBrowserCtrl;
}

void CDuiWebBrowserCtrl::OnActivated() {
    if (!object || !site)
        return;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.Put()))))
        return;
    if (FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &connectionPoint)) || !connectionPoint)
        return;
    // The downcast holds because CreateSite makes a CWebBrowserCtrl. The cookie identifies this
    // connection for a later Unadvise.
    connectionPoint->Advise(static_cast<IDispatch*>(static_cast<CWebBrowserCtrl*>(site)), &cookie);
}

int CDuiWebBrowserCtrl::Navigate(const CString& target) {
    ComPtr<IWebBrowser2> browser;
    if (!object || FAILED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Put()))))
        return -1;
    CString where = target;
    if (where.Left(7) == L"file://") {
        where = where.Mid(7);
        if (where.Find(L':') < 0)
            where = DuiSystem::GetPlatformPath() + where;
        where = L"file://" + where;
    }
    std::wstring text(where.View());
    return browser->Navigate(text.data(), nullptr, nullptr, nullptr, nullptr);
}
