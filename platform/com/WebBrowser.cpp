// The WebBrowser class: an embedded object whose window is an HTML view of the web engine, placed in the host
// window its site gives it, with the browser's events sent to the advised DWebBrowserEvents2 sinks.

#include "platform/com/OleControl.h"
#include "platform/web/HtmlView.h"

#include <memory>
#include <string>

namespace {

class WebBrowser;

// Turns the view's overridable notifications into calls on the owning WebBrowser, which sends them
// on to the advised sinks.
class BrowserWindow : public CHtmlView {
public:
    explicit BrowserWindow(WebBrowser* owner) : owner(owner) {}
    void OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, const void*, LPCWSTR, BOOL* cancel) override;
    void OnNavigateComplete2(LPCWSTR url) override;
    void OnDocumentComplete(LPCWSTR url) override;
    void OnTitleChange(LPCWSTR title) override;
    void OnWindowClosing(BOOL isChild, BOOL* cancel) override;
    // Left empty so that the end of the window does not end the object: WebBrowser::window owns it
    // and frees it in Deactivate.
    void PostNcDestroy() override {}

private:
    // A plain pointer without a reference. The owner holds this window in a unique_ptr and so
    // outlives it.
    WebBrowser* owner;
};

class WebBrowser final : public OleControl<IWebBrowser2> {
public:
    WebBrowser() : OleControl(IID_IWebBrowser2, DIID_DWebBrowserEvents2) {}

    // ---- IWebBrowser2 ----
    HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        if (!url)
            return E_INVALIDARG;
        // Before activation there is no window to navigate, so the address waits here for
        // Activate; a second call before then replaces the first.
        pendingUrl = url;
        if (window) {
            window->Navigate2(url);
            pendingUrl.clear();
        }
        return S_OK;
    }
    HRESULT GoBack() override {
        if (window)
            window->GoBack();
        return S_OK;
    }
    HRESULT GoForward() override {
        if (window)
            window->GoForward();
        return S_OK;
    }
    HRESULT Refresh() override {
        if (window)
            window->Refresh();
        return S_OK;
    }
    HRESULT Stop() override {
        if (window)
            window->Stop();
        return S_OK;
    }
    // Without a window the address is empty and the call still succeeds. The string handed out is
    // the buffer of `location`, so the next call replaces it.
    HRESULT get_LocationURL(BSTR* url) override {
        if (!url)
            return E_POINTER;
        location = window ? std::wstring(window->GetLocationURL().View()) : std::wstring();
        *url = location.data();
        return S_OK;
    }
    HRESULT get_Busy(VARIANT_BOOL* busy) override {
        if (!busy)
            return E_POINTER;
        *busy = window && window->GetBusy() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // ---- events from the window ----
    static VARIANT Text(LPCWSTR text) {
        VARIANT v;
        v.vt = VT_BSTR;
        // Borrows the text without copying it. That is enough for Fire, which calls the sinks
        // before it returns; a null text becomes an empty one.
        v.bstrVal = const_cast<BSTR>(text ? text : L"");
        return v;
    }
    VARIANT Self() {
        VARIANT v;
        v.vt = VT_DISPATCH;
        // No reference is added for the variant; Fire holds one on the control while the sinks
        // run.
        v.pdispVal = static_cast<IWebBrowser2*>(this);
        return v;
    }

    // Answers whether the navigation may go on. The sinks write through one shared `cancel`, so
    // the last value written decides. Fire reverses the seven arguments: `cancelArg` arrives as
    // rgvarg[0] and Self() as rgvarg[6].
    bool BeforeNavigate(LPCWSTR url) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT cancelArg;
        cancelArg.vt = VT_BOOL | VT_BYREF;
        cancelArg.pboolVal = &cancel;
        VARIANT empty;
        Fire(DISPID_BEFORENAVIGATE2, {Self(), Text(url), empty, Text(L""), empty, Text(L""), cancelArg});
        return cancel == VARIANT_FALSE;
    }
    void NavigateComplete(LPCWSTR url) { Fire(DISPID_NAVIGATECOMPLETE2, {Self(), Text(url)}); }
    void DocumentComplete(LPCWSTR url) { Fire(DISPID_DOCUMENTCOMPLETE, {Self(), Text(url)}); }
    void TitleChange(LPCWSTR title) { Fire(DISPID_TITLECHANGE, {Text(title)}); }

private:
    // The window must come down here, because the base destructor can no longer reach this class's
    // Deactivate.
    ~WebBrowser() override { Deactivate(); }

    HRESULT Activate(IOleClientSite* site) override {
        ComPtr<IOleInPlaceSite> inPlace;
        HWND host = nullptr;
        RECT position{};
        if (const HRESULT hr = BeginInPlace(site, inPlace, host, position); FAILED(hr))
            return hr;
        window = std::make_unique<BrowserWindow>(this);
        RECT inHost{0, 0, position.right - position.left, position.bottom - position.top};
        if (!window->Create(L"STATIC", L"", WS_CHILD | WS_VISIBLE, inHost, CWnd::FromHandle(host), 0,
                            static_cast<CCreateContext*>(nullptr))) {
            // Active() tests this pointer and not the window handle, so a failed creation has to
            // clear it or later verbs would do nothing.
            window.reset();
            return E_FAIL;
        }
        ApplyHostInfo();
        // Moves the site reference into the base class, leaving `inPlace` empty;
        // TellSiteDeactivated uses and releases it later.
        InPlaceActive(inPlace);
        if (!pendingUrl.empty()) {
            window->Navigate2(pendingUrl.c_str());
            pendingUrl.clear();
        }
        return S_OK;
    }

    // The container's wishes: no scroll bars when it says so.
    void ApplyHostInfo() {
        // DoVerb may activate in a site passed as its argument while no client site was set.
        if (!clientSite)
            return;
        ComPtr<IDocHostUIHandler> ui;
        if (FAILED(clientSite->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(ui.Put()))))
            return;
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof(info);
        if (SUCCEEDED(ui->GetHostInfo(&info)) && (info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO))
            wkeSetScrollbarsHidden(window->GetWebView(), true);
    }

    void Deactivate() override {
        // Makes repeated calls harmless: Close, InPlaceDeactivate and the destructor may follow
        // one another.
        if (!window)
            return;
        // The handle can already be gone, for instance when the host window was destroyed first;
        // the object is then still here to be freed.
        if (window->GetSafeHwnd())
            window->DestroyWindow();
        window.reset();
        // Told last, so a site that calls back already finds the control inactive.
        TellSiteDeactivated();
    }
    bool Active() const override { return window != nullptr; }
    HWND ControlWindow() const override { return window ? window->GetSafeHwnd() : nullptr; }

    std::unique_ptr<BrowserWindow> window;
    std::wstring pendingUrl;
    std::wstring location;
};

void BrowserWindow::OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, const void*, LPCWSTR, BOOL* cancel) {
    // `cancel` is written only to refuse; otherwise the caller's value stands.
    if (!owner->BeforeNavigate(url))
        *cancel = TRUE;
}

void BrowserWindow::OnNavigateComplete2(LPCWSTR url) {
    owner->NavigateComplete(url);
}

void BrowserWindow::OnDocumentComplete(LPCWSTR url) {
    owner->DocumentComplete(url);
}

void BrowserWindow::OnTitleChange(LPCWSTR title) {
    owner->TitleChange(title);
}

void BrowserWindow::OnWindowClosing(BOOL isChild, BOOL* cancel) {
    // The browser stays in its container whatever the page's script asks.
    if (!isChild)
        *cancel = TRUE;
}

} // namespace

void RegisterWebBrowserClass() {
    // An object made by this factory has no window until a verb activates it.
    CoRegisterProgramClass(CLSID_WebBrowser, L"Shell.Explorer.2", &CreateProgramObject<WebBrowser>);
}
