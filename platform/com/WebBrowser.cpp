// The WebBrowser class: an embedded object whose window is an HTML view of the web engine, placed in the host
// window its site gives it, with the browser's events sent to the advised DWebBrowserEvents2 sinks.

#include "platform/com/Ole.h"
#include "platform/web/HtmlView.h"

#include <map>
#include <memory>
#include <string>

namespace {

class WebBrowser;

class BrowserWindow : public CHtmlView {
public:
    explicit BrowserWindow(WebBrowser* owner) : owner(owner) {}
    void OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, const void*, LPCWSTR, BOOL* cancel) override;
    void OnNavigateComplete2(LPCWSTR url) override;
    void OnDocumentComplete(LPCWSTR url) override;
    void OnTitleChange(LPCWSTR title) override;
    void OnWindowClosing(BOOL isChild, BOOL* cancel) override;
    void PostNcDestroy() override {}

private:
    WebBrowser* owner;
};

class WebBrowser final : public IOleObject,
                         public IOleInPlaceObject,
                         public IWebBrowser2,
                         public IConnectionPointContainer,
                         public IConnectionPoint {
public:
    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleObject)
            *object = static_cast<IOleObject*>(this);
        else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
            *object = static_cast<IOleInPlaceObject*>(this);
        else if (iid == IID_IWebBrowser2 || iid == IID_IDispatch)
            *object = static_cast<IWebBrowser2*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IConnectionPoint)
            *object = static_cast<IConnectionPoint*>(this);
        else if (iid == IID_IOleControl)
            *object = static_cast<IOleObject*>(this); // the browser is a control; no control methods are used
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs.AddRef(); }
    ULONG Release() override {
        const ULONG left = refs.Release();
        if (left == 0)
            delete this;
        return left;
    }

    // ---- IOleObject ----
    HRESULT SetClientSite(IOleClientSite* site) override {
        if (site)
            site->AddRef();
        clientSite.Reset(site);
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override {
        if (!site)
            return E_POINTER;
        *site = clientSite.Get();
        if (*site)
            (*site)->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(LPCWSTR, LPCWSTR) override { return S_OK; }
    HRESULT Close(DWORD) override {
        Deactivate();
        return S_OK;
    }
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND, const RECT*) override {
        if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE && verb != OLEIVERB_SHOW &&
            verb != OLEIVERB_PRIMARY)
            return E_NOTIMPL;
        if (window)
            return S_OK;
        return Activate(site ? site : clientSite.Get());
    }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        if (!status)
            return E_POINTER;
        *status = OLEMISC_SETCLIENTSITEFIRST;
        return S_OK;
    }
    HRESULT SetExtent(DWORD, SIZE* size) override { return size ? S_OK : E_POINTER; }

    // ---- IOleInPlaceObject ----
    HRESULT GetWindow(HWND* out) override {
        if (!out)
            return E_POINTER;
        *out = window ? window->GetSafeHwnd() : nullptr;
        return *out ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT InPlaceDeactivate() override {
        Deactivate();
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* position, const RECT*) override {
        if (!position)
            return E_POINTER;
        if (window)
            window->MoveWindow(position, TRUE);
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

    // ---- IDispatch (no type information) ----
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // ---- IWebBrowser2 ----
    HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        if (!url)
            return E_INVALIDARG;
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

    // ---- IConnectionPointContainer / IConnectionPoint (DWebBrowserEvents2 only) ----
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (iid != DIID_DWebBrowserEvents2)
            return CONNECT_E_NOCONNECTION;
        AddRef();
        *point = this;
        return S_OK;
    }
    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid)
            return E_POINTER;
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie)
            return E_POINTER;
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&dispatch))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++lastCookie;
        sinks[*cookie] = dispatch;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override {
        auto it = sinks.find(cookie);
        if (it == sinks.end())
            return CONNECT_E_NOCONNECTION;
        IDispatch* sink = it->second;
        sinks.erase(it);
        sink->Release();
        return S_OK;
    }

    // ---- events from the window ----
    // Sends an event to every sink; arguments in the order the event declares them.
    void Fire(DISPID id, std::vector<VARIANT> args) {
        std::reverse(args.begin(), args.end());
        DISPPARAMS params;
        params.rgvarg = args.empty() ? nullptr : args.data();
        params.cArgs = static_cast<UINT>(args.size());
        // A sink may unadvise while it runs.
        std::vector<IDispatch*> now;
        for (auto& [cookie, sink] : sinks) {
            sink->AddRef();
            now.push_back(sink);
        }
        AddRef();
        for (IDispatch* sink : now) {
            sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            sink->Release();
        }
        Release();
    }
    static VARIANT Text(LPCWSTR text) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = const_cast<BSTR>(text ? text : L"");
        return v;
    }
    VARIANT Self() {
        VARIANT v;
        v.vt = VT_DISPATCH;
        v.pdispVal = static_cast<IWebBrowser2*>(this);
        return v;
    }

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
    ~WebBrowser() {
        Deactivate();
        for (auto& [cookie, sink] : sinks)
            sink->Release();
    }

    HRESULT Activate(IOleClientSite* site) {
        if (!site)
            return E_UNEXPECTED;
        ComPtr<IOleInPlaceSite> inPlace;
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(inPlace.Put()))))
            return E_NOINTERFACE;
        if (inPlace->CanInPlaceActivate() != S_OK)
            return E_FAIL;
        ComPtr<IOleInPlaceSiteEx> ex;
        HRESULT hr;
        if (SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteEx, reinterpret_cast<void**>(ex.Put()))))
            hr = ex->OnInPlaceActivateEx(nullptr, 0);
        else
            hr = inPlace->OnInPlaceActivate();
        if (FAILED(hr))
            return hr;
        HWND host = nullptr;
        if (FAILED(inPlace->GetWindow(&host)) || !host)
            return E_FAIL;
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT position{}, clip{};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof(info);
        inPlace->GetWindowContext(frame.Put(), document.Put(), &position, &clip, &info);
        window = std::make_unique<BrowserWindow>(this);
        RECT inHost{0, 0, position.right - position.left, position.bottom - position.top};
        if (!window->Create(L"STATIC", L"", WS_CHILD | WS_VISIBLE, inHost, CWnd::FromHandle(host), 0,
                            static_cast<CCreateContext*>(nullptr))) {
            window.reset();
            return E_FAIL;
        }
        ApplyHostInfo();
        site_ = inPlace.Detach();
        if (!pendingUrl.empty()) {
            window->Navigate2(pendingUrl.c_str());
            pendingUrl.clear();
        }
        return S_OK;
    }

    // The container's wishes: no scroll bars when it says so.
    void ApplyHostInfo() {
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

    void Deactivate() {
        if (!window)
            return;
        if (window->GetSafeHwnd())
            window->DestroyWindow();
        window.reset();
        if (IOleInPlaceSite* site = site_) {
            site_ = nullptr;
            site->OnInPlaceDeactivate();
            site->Release();
        }
    }

    ComRefCount refs;
    ComPtr<IOleClientSite> clientSite;
    IOleInPlaceSite* site_{nullptr};
    std::unique_ptr<BrowserWindow> window;
    std::wstring pendingUrl;
    std::wstring location;
    std::map<DWORD, IDispatch*> sinks;
    DWORD lastCookie{0};
};

void BrowserWindow::OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, const void*, LPCWSTR, BOOL* cancel) {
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

HRESULT CreateWebBrowser(REFIID iid, void** object) {
    auto* browser = new WebBrowser;
    const HRESULT hr = browser->QueryInterface(iid, object);
    browser->Release();
    return hr;
}

} // namespace

void RegisterWebBrowserClass() {
    CoRegisterProgramClass(CLSID_WebBrowser, L"Shell.Explorer.2", &CreateWebBrowser);
}
