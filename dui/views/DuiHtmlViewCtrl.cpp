/*
 * Creates a web view as a child window of the dialog and hands it to the native-window base, which
 * then owns it. The font is made here too and stays this control's to delete.
 */
#include "dui/views/DuiHtmlViewCtrl.h"

#include "dui/core/DlgBase.h"
#include "dui/views/HtmlWebView.h"
#include "platform/gdi/Gdi.h"

#include <cwchar>

CDuiHtmlViewCtrl::CDuiHtmlViewCtrl(HWND hWnd, CDuiObject* parentObject)
    : CDuiNativeWnd(hWnd, parentObject), ownerObject(parentObject) {}

CDuiHtmlViewCtrl::~CDuiHtmlViewCtrl() {
    // The view window and its object go with the native-window control; the font after them.
    ReleaseNativeWnd();
    if (font)
        DeleteObject(font);
}

BOOL CDuiHtmlViewCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiNativeWnd::IsClass(className);
}

LPCWSTR CDuiHtmlViewCtrl::GetClassName() const {
    return GetClassNameStatic();
}

BOOL CDuiHtmlViewCtrl::OnAttributeLoaded() {
    // The view is created only at this point because its window takes the control's ID, which
    // comes from the attributes.
    CDlgBase* dialog = GetOwnerDialog();
    auto* view = new CHtmlWebView;
    view->SetOwnerObject(ownerObject);
    const RECT empty{0, 0, 0, 0};
    if (!view->Create(L"STATIC", L"", WS_CHILD | WS_VISIBLE, empty, dialog, static_cast<UINT>(GetID()),
                      static_cast<CCreateContext*>(nullptr))) {
        // Creation failed, so nothing was handed over and the object is freed here; GetHtmlView
        // then finds no view.
        delete view;
        return 1;
    }
    font = CreateFontW(18, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS,
                       DEFAULT_QUALITY, FF_DONTCARE, L"微軟正黑體");
    view->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (!SetNativeWnd(view)) {
        // The base refused the view, so ownership never passed on.
        view->DestroyWindow();
        delete view;
    }
    return 1;
}

CHtmlWebView* CDuiHtmlViewCtrl::GetHtmlView() const {
    return dynamic_cast<CHtmlWebView*>(nativeObject);
}
