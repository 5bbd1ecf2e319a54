#pragma once
// The HTML view of the statement and online-service pages. The pages talk to the program through pseudo-URLs
// ("$INFO", "$FORM", "$GEN" in a link's target): those are never navigated to; their fields are cut out and
// raised as named DUI messages on the owner object's handler. Reload, open, print and new-window keys and the
// page's own attempts to close the view are refused. UI thread only.

#include "platform/base/String.h"
#include "platform/web/HtmlView.h"

#include <set>
#include <string>
#include <vector>

class CDuiObject;

// What a pseudo-URL asks for: the message name and its narrow fields; an empty name for an ordinary URL.
struct HtmlPseudoUrl {
    CString message;
    std::vector<CStringA> fields;
    bool pseudo{false};
};

// Cuts a target URL into its message and fields. The URL's escapes are decoded as UTF-8 first; fields are
// narrow text of the ANSI code page.
HtmlPseudoUrl ParseHtmlPseudoUrl(const CString& url);

class CHtmlWebView : public CHtmlView {
public:
    CHtmlWebView() = default;

    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context) override;
    using CHtmlView::Create;
    void PreSubclassWindow() override;
    void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrame, const void* postData, LPCWSTR headers,
                           BOOL* cancel) override;
    HRESULT OnTranslateAccelerator(LPMSG msg, const void* group, DWORD command) override;
    void OnWindowClosing(BOOL isChildWindow, BOOL* cancel) override;

    // The program's own navigation: only pages of the hosts opened here may raise pseudo-URL messages.
    void OpenPage(LPCWSTR url);

    void SetOwnerObject(CDuiObject* owner) { ownerObject = owner; }
    CDuiObject* GetOwnerObject() const { return ownerObject; }

private:
    bool FromOpenedHost() const;
    void Raise(const HtmlPseudoUrl& call);

    CDuiObject* ownerObject{nullptr};
    CCreateContext* createContext{nullptr};
    std::set<std::wstring> openedHosts;
};
