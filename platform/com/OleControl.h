#pragma once
// What the program's own embedded controls share: the reference count, the client site, in-place activation by
// the verbs, a dispatch interface without type information, and one connection point whose sinks take the
// control's events as dispatch calls. UI thread only.

#include "platform/com/Ole.h"

#include <algorithm>
#include <map>
#include <vector>

// The class registry's factory of a class of the program: a new object, answered as `iid`.
template <class Object> HRESULT CreateProgramObject(REFIID iid, void** object) {
    auto* created = new Object;
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

// A dispatch interface that offers no type information.
template <class Dispatch> class DispatchWithoutTypes : public Dispatch {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// A sink of one events interface, deleted with its last reference; the events come to Invoke.
class EventSink : public DispatchWithoutTypes<IDispatch> {
public:
    explicit EventSink(REFIID events) : events(events) {}
    virtual ~EventSink() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != events)
            return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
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

private:
    const IID events;
    ComRefCount refs;
};

// `Automation` is the control's own dispatch interface, answered for `automation` and IID_IDispatch; its events
// go out through the interface `events`. The control's window comes and goes with Activate and Deactivate.
template <class Automation>
class OleControl : public IOleObject,
                   public IOleInPlaceObject,
                   public DispatchWithoutTypes<Automation>,
                   public IConnectionPointContainer,
                   public IConnectionPoint {
public:
    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleObject || iid == IID_IOleControl)
            *object = static_cast<IOleObject*>(this); // a control; no control methods are used
        else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
            *object = static_cast<IOleInPlaceObject*>(this);
        else if (iid == automation || iid == IID_IDispatch)
            *object = static_cast<Automation*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IConnectionPoint)
            *object = static_cast<IConnectionPoint*>(this);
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
        if (Active())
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
        *out = ControlWindow();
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
        if (Active())
            ::MoveWindow(ControlWindow(), position->left, position->top, position->right - position->left,
                         position->bottom - position->top, TRUE);
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

    // ---- IDispatch ----
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    // ---- IConnectionPointContainer / IConnectionPoint (the control's events only) ----
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (iid != events)
            return CONNECT_E_NOCONNECTION;
        AddRef();
        *point = this;
        return S_OK;
    }
    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid)
            return E_POINTER;
        *iid = events;
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie)
            return E_POINTER;
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(events, reinterpret_cast<void**>(&dispatch))) &&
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

protected:
    OleControl(REFIID automation, REFIID events) : automation(automation), events(events) {}
    // The control deactivates in its own destructor, before the sinks go here.
    virtual ~OleControl() {
        for (auto& [cookie, sink] : sinks)
            sink->Release();
    }

    // Activates in place in `site`, whose window becomes the control window's parent.
    virtual HRESULT Activate(IOleClientSite* site) = 0;
    virtual void Deactivate() = 0;
    virtual bool Active() const = 0;
    virtual HWND ControlWindow() const = 0;

    // The site's consent to in-place activation: S_OK with the site, its window and the control's place in it.
    static HRESULT BeginInPlace(IOleClientSite* site, ComPtr<IOleInPlaceSite>& inPlace, HWND& host, RECT& position) {
        if (!site)
            return E_UNEXPECTED;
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
        host = nullptr;
        if (FAILED(inPlace->GetWindow(&host)) || !host)
            return E_FAIL;
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT clip{};
        position = RECT{};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof(info);
        inPlace->GetWindowContext(frame.Put(), document.Put(), &position, &clip, &info);
        return S_OK;
    }
    // The control's window is up: the site is told of the deactivation later.
    void InPlaceActive(ComPtr<IOleInPlaceSite>& inPlace) { inPlaceSite = inPlace.Detach(); }
    void TellSiteDeactivated() {
        if (IOleInPlaceSite* site = inPlaceSite) {
            inPlaceSite = nullptr;
            site->OnInPlaceDeactivate();
            site->Release();
        }
    }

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

    ComPtr<IOleClientSite> clientSite;

private:
    const IID automation;
    const IID events;
    ComRefCount refs;
    IOleInPlaceSite* inPlaceSite{nullptr};
    std::map<DWORD, IDispatch*> sinks;
    DWORD lastCookie{0};
};
