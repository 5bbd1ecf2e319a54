/*
 * Hosts an ActiveX object inside a dialog. CActiveXCtrl is the site the object calls, and it
 * answers from its owner, the CDuiActiveX control. Activation takes the object's in-place
 * interface, makes a CActiveXWnd child of the dialog and passes the object its rectangle; that
 * window turns clicks and focus into verbs and offers input to a windowless object. Deactivation
 * drops the interface and deletes the window. The site and its COM helpers live by reference
 * count, while the host window is deleted by the site or, when the dialog takes it down, by
 * itself.
 */
#include "dui/views/ActiveXCtrl.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DlgBase.h"
#include "dui/views/DuiActiveX.h"
#include "platform/gdi/Gdi.h"

#include <cmath>
#include <cwchar>
#include <limits>
#include <memory>

#ifndef WM_MOUSEACTIVATE
#define WM_MOUSEACTIVATE 0x0021
#endif

// ---- CWindowWnd -------------------------------------------------------------------------------------------------

CWindowWnd::~CWindowWnd() {
    if (hwnd && ::IsWindow(hwnd)) {
        // Cut first, so the messages sent by DestroyWindow get default processing instead of
        // reaching a half-destroyed object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
}

HWND CWindowWnd::Create(HWND parent, LPCWSTR name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                        HMENU menu) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = WindowClassStyle();
    wc.lpfnWndProc = &WindowProcedure;
    wc.lpszClassName = WindowClassName();
    RegisterClassExW(&wc); // a class that is there already is fine
    // `this` travels as the creation parameter and is picked up in WM_NCCREATE.
    return ::CreateWindowExW(exStyle, WindowClassName(), name, style, x, y, cx, cy, parent, menu, nullptr, this);
}

// Finds the object through the window's user data. Messages before WM_NCCREATE, or after the link
// is cut, have no object and get default processing.
LRESULT CWindowWnd::WindowProcedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<CWindowWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Set here, since handlers run before CreateWindowExW has returned the handle.
        self->hwnd = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (msg == WM_NCDESTROY && self) {
        // The default handling comes first while the object is intact. OnWindowGone comes last
        // because it may delete the object, so the result waits in a local.
        LRESULT result = ::CallWindowProcW(self->previous, window, msg, wParam, lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->hwnd = nullptr;
        self->OnWindowGone();
        return result;
    }
    if (!self)
        return DefWindowProcW(window, msg, wParam, lParam);
    return self->RouteMessage(msg, wParam, lParam);
}

LRESULT CWindowWnd::RouteMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A handler may run the object's code (an activation), whose reports may reach a DUI handler that removes the
    // host: this wrapper goes with it.
    const std::weak_ptr<const void> alive = life.Watch();
    // A message with a handler counts as handled unless the handler sets this to FALSE, which lets
    // the default handling follow.
    BOOL handled = TRUE;
    LRESULT result = 0;
    switch (msg) {
    case WM_SETFOCUS: result = OnSetFocus(wParam, lParam, handled); break;
    case WM_KILLFOCUS: result = OnKillFocus(wParam, lParam, handled); break;
    case WM_PAINT: result = OnPaint(wParam, lParam, handled); break;
    case WM_ERASEBKGND: result = OnEraseBkgnd(wParam, lParam, handled); break;
    case WM_MOUSEACTIVATE: result = OnMouseActivate(wParam, lParam, handled); break;
    default: handled = FALSE; break;
    }
    if (handled || alive.expired())
        return result;
    return DefaultHandling(msg, wParam, lParam);
}

LRESULT CWindowWnd::DefaultHandling(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(previous, hwnd, msg, wParam, lParam);
}

// ---- CActiveXWnd ------------------------------------------------------------------------------------------------

void CActiveXWnd::OnWindowGone() {
    // A window destroyed with its parent, rather than by the site deleting this object, frees it here.
    const bool ownedBySite = site && site->GetHostWindow() == this;
    // Ownership is settled before the site hears of the loss, as its record of the window may
    // change there.
    if (site)
        site->HostWindowGone();
    // A wrapper the site no longer holds is left to whoever deletes it; freeing it here as well
    // would be a double delete.
    if (ownedBySite)
        delete this;
}

// Runs a verb with this site as the client site and the control's rectangle as the place. Without
// an owner or an object it does nothing.
void CActiveXWnd::DoVerb(LONG verb) {
    CDuiActiveX* owner = site ? site->GetOwner() : nullptr;
    if (!owner || !owner->object)
        return;
    ComPtr<IOleClientSite> client;
    site->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(client.Put()));
    const RECT r = owner->GetControlRect();
    owner->object->DoVerb(verb, nullptr, client.Get(), 0, hwnd, &r);
}

LRESULT CActiveXWnd::OnMouseActivate(WPARAM wParam, LPARAM lParam, BOOL& handled) {
    CDuiActiveX* owner = site ? site->GetOwner() : nullptr;
    DWORD status = 0;
    if (owner && owner->object)
        owner->object->GetMiscStatus(DVASPECT_CONTENT, &status);
    // This message comes ahead of the click itself, so the object is active in place by the time
    // the button message arrives. Objects that declare OLEMISC_NOUIACTIVATE are left alone.
    if (!(status & OLEMISC_NOUIACTIVATE) && !site->IsInPlaceActive())
        DoVerb(OLEIVERB_INPLACEACTIVATE);
    // The default handling gives the real activation answer; the 0 returned here is not used.
    handled = FALSE;
    (void)wParam;
    (void)lParam;
    return 0;
}

LRESULT CActiveXWnd::OnSetFocus(WPARAM, LPARAM, BOOL& handled) {
    // The site is told first, because the verb below can make the object call back and ask about
    // the focus.
    site->SetFocused(true);
    if (!site->IsUIActive())
        DoVerb(OLEIVERB_UIACTIVATE);
    handled = FALSE;
    return 0;
}

LRESULT CActiveXWnd::OnKillFocus(WPARAM, LPARAM, BOOL& handled) {
    site->SetFocused(false);
    handled = FALSE;
    return 0;
}

LRESULT CActiveXWnd::OnEraseBkgnd(WPARAM, LPARAM, BOOL& handled) {
    // With a view object the erase is reported as done, which keeps the background from being
    // painted under the object.
    if (site->GetViewObject())
        return 1;
    handled = FALSE;
    return 0;
}

// Draws nothing, but the BeginPaint and EndPaint pair marks the window as painted; without it
// WM_PAINT would keep coming.
LRESULT CActiveXWnd::OnPaint(WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps;
    ::BeginPaint(hwnd, &ps);
    ::EndPaint(hwnd, &ps);
    return 1;
}

namespace {

// The messages a windowless object acts on; the window's own life and painting stay with the host window.
bool IsInputMessage(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
           msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_SETCURSOR || msg == WM_CAPTURECHANGED ||
           msg == WM_CANCELMODE || msg == WM_MOUSELEAVE || msg == WM_IME_CHAR;
}

} // namespace

// A windowless object has no window of its own: the input of the window it lives in is offered to it first.
LRESULT CActiveXWnd::DefaultHandling(UINT msg, WPARAM wParam, LPARAM lParam) {
    IOleInPlaceObjectWindowless* object = site ? site->GetWindowlessObject() : nullptr;
    if (!object || !IsInputMessage(msg))
        return CWindowWnd::DefaultHandling(msg, wParam, lParam);
    // The object may deactivate while it handles the message, which deletes this window wrapper.
    const HWND window = hwnd;
    const WNDPROC before = previous;
    // Holds the object through its own call, even if the site drops its reference meanwhile.
    ComPtr<IOleInPlaceObjectWindowless> hold;
    object->AddRef();
    hold.Reset(object);
    LRESULT result = 0;
    // S_OK means the object consumed the message. Any other answer passes it to the window's
    // earlier procedure, provided the window still exists.
    if (object->OnWindowMessage(msg, wParam, lParam, &result) == S_OK)
        return result;
    return ::IsWindow(window) ? ::CallWindowProcW(before, window, msg, wParam, lParam) : 0;
}

// ---- CActiveXCtrl -----------------------------------------------------------------------------------------------

CActiveXCtrl::CActiveXCtrl() = default;

CActiveXCtrl::~CActiveXCtrl() {
    // Only a borrowed copy of inPlaceObject, so it is cleared and not released.
    windowlessObject = nullptr; // the host window's last messages no longer reach the object
    delete hostWindow;
    hostWindow = nullptr;
    if (site)
        site->Release();
    if (viewObject)
        viewObject->Release();
    if (inPlaceObject)
        inPlaceObject->Release();
}

HRESULT CActiveXCtrl::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown is reachable through several bases, so one fixed path is named: COM compares
    // objects by that pointer, which has to be the same for every query.
    if (iid == IID_IUnknown || iid == IID_IOleWindow)
        *object = static_cast<IOleWindow*>(static_cast<IOleInPlaceSiteWindowless*>(this));
    else if (iid == IID_IOleClientSite)
        *object = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleInPlaceSiteWindowless || iid == IID_IOleInPlaceSiteEx || iid == IID_IOleInPlaceSite)
        *object = static_cast<IOleInPlaceSiteWindowless*>(this);
    else if (iid == IID_IOleControlSite)
        *object = static_cast<IOleControlSite*>(this);
    else if (iid == IID_IOleContainer)
        *object = static_cast<IOleContainer*>(this);
    else if (iid == IID_IObjectWithSite)
        *object = static_cast<IObjectWithSite*>(this);
    else if (iid == IID_IDocHostUIHandler)
        *object = static_cast<IDocHostUIHandler*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CActiveXCtrl::AddRef() {
    return ++refCount;
}

ULONG CActiveXCtrl::Release() {
    // Kept in a local because the member is gone after the delete.
    const ULONG left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

bool CActiveXCtrl::OwnerVisible() const {
    return owner && owner->GetVisible();
}

HRESULT CActiveXCtrl::GetMoniker(DWORD, DWORD, IUnknown** moniker) {
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT CActiveXCtrl::GetContainer(IUnknown** container) {
    if (!container)
        return E_POINTER;
    *container = nullptr;
    if (!owner)
        return E_UNEXPECTED;
    // A container from the outer site takes precedence; without one this object acts as the
    // container.
    if (site && SUCCEEDED(site->QueryInterface(IID_IOleContainer, reinterpret_cast<void**>(container))))
        return S_OK;
    return QueryInterface(IID_IOleContainer, reinterpret_cast<void**>(container));
}

// Draws the object straight into the dialog's device context, at the control's rectangle. Without
// a view object it still succeeds.
HRESULT CActiveXCtrl::ShowObject() {
    if (!owner)
        return E_UNEXPECTED;
    HDC dc = ::GetDC(owner->GetDialogWindow());
    if (!dc)
        return E_FAIL;
    if (viewObject) {
        const RECT r = owner->GetControlRect();
        viewObject->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &r, &r, nullptr, 0);
    }
    ::ReleaseDC(owner->GetDialogWindow(), dc);
    return S_OK;
}

HRESULT CActiveXCtrl::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = nullptr;
    if (!owner)
        return E_UNEXPECTED;
    // A hidden control gives S_FALSE and a null window, and no host window is made for it.
    if (!OwnerVisible())
        return S_FALSE;
    // Makes the window on first demand, so an object may ask before it is activated.
    if (!owner->GetNativeHWnd() && FAILED(CreateHostWindow()))
        return E_FAIL;
    *window = owner->GetNativeHWnd();
    return *window ? S_OK : E_FAIL;
}

// The plain activation is the extended one without flags, so the object gets a window.
HRESULT CActiveXCtrl::OnInPlaceActivate() {
    BOOL noRedraw = FALSE;
    return OnInPlaceActivateEx(&noRedraw, 0);
}

HRESULT CActiveXCtrl::OnUIActivate() {
    uiActive = true;
    return S_OK;
}

HRESULT CActiveXCtrl::OnUIDeactivate(BOOL) {
    uiActive = false;
    return S_OK;
}

// Position and clip are the same rectangle, so nothing is cut off. A null document window tells
// the object that the frame is the document window too.
HRESULT CActiveXCtrl::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                       RECT* clip, OLEINPLACEFRAMEINFO* info) {
    if (!frame || !document || !position || !clip || !info)
        return E_POINTER;
    if (!owner)
        return E_UNEXPECTED;
    *position = owner->GetControlRect();
    *clip = *position;
    *frame = new CActiveXFrameWnd(owner);
    *document = nullptr;
    info->cb = 20;
    info->fMDIApp = FALSE;
    info->hwndFrame = owner->GetDialogWindow();
    info->haccel = nullptr; // one empty entry: no accelerators of the container
    info->cAccelEntries = 1;
    return S_OK;
}

// Order matters here: the object is locked running, its in-place interface and window are
// obtained, and only then does it get its rectangle. Only success at the end marks the site
// active.
HRESULT CActiveXCtrl::OnInPlaceActivateEx(BOOL*, DWORD flags) {
    if (!owner || !owner->object)
        return E_UNEXPECTED;
    OleLockRunning(owner->object, TRUE, FALSE);
    HRESULT hr = S_OK;
    if (flags & ACTIVATE_WINDOWLESS) {
        windowless = true;
        hr = TakeInPlaceObject(true);
        // The dialog stands in as the native window; a host window newly made by the next call
        // replaces it. A failure of that call does not stop a windowless activation.
        owner->SetNativeHwnd(owner->GetDialogWindow());
        CreateHostWindow();
    } else {
        windowless = false;
        // A windowed object cannot do without its window, so a failure ends the activation.
        hr = CreateHostWindow();
        if (FAILED(hr))
            return hr;
        hr = TakeInPlaceObject(false);
    }
    if (inPlaceObject) {
        const CRect r = owner->ObjectRect(windowless);
        hr = inPlaceObject->SetObjectRects(&r, &r);
    }
    inPlaceActive = SUCCEEDED(hr);
    return hr;
}

// Drops any interface held from an earlier activation before it asks for a new one.
HRESULT CActiveXCtrl::TakeInPlaceObject(bool windowlessInterface) {
    ReleaseInPlaceObject();
    if (windowlessInterface) {
        IOleInPlaceObjectWindowless* object = nullptr;
        const HRESULT hr =
            owner->object->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&object));
        if (SUCCEEDED(hr) && object) {
            // Two pointers share the one reference from QueryInterface; only inPlaceObject is ever
            // released. If this branch is not taken, windowlessObject stays null and the host
            // window keeps its input to itself.
            windowlessObject = object;
            inPlaceObject = object;
            return hr;
        }
    }
    // An object without the windowless interface still takes its rectangles through the plain one.
    return owner->object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlaceObject));
}

void CActiveXCtrl::ReleaseInPlaceObject() {
    windowlessObject = nullptr;
    if (inPlaceObject) {
        inPlaceObject->Release();
        inPlaceObject = nullptr;
    }
}

// May run while the host window is still handling a message, which is why its message code checks
// that the wrapper survived.
HRESULT CActiveXCtrl::OnInPlaceDeactivateEx(BOOL) {
    inPlaceActive = false;
    ReleaseInPlaceObject();
    if (hostWindow) {
        CActiveXWnd* gone = hostWindow;
        // Forgotten before the delete, so nothing that runs during the destruction finds the dying
        // window here.
        hostWindow = nullptr;
        // Cleared only if the control still uses this very window; another native window, such as
        // the dialog, stays set.
        if (owner && owner->GetNativeHWnd() == gone->GetHWND())
            owner->SetNativeHwnd(nullptr);
        delete gone;
    }
    return S_OK;
}

// An existing host window is kept, so activation and GetWindow may both call this in either order.
HRESULT CActiveXCtrl::CreateHostWindow() {
    if (hostWindow)
        return S_OK;
    if (!owner)
        return E_UNEXPECTED;
    hostWindow = new (std::nothrow) CActiveXWnd(this);
    if (!hostWindow)
        return E_OUTOFMEMORY;
    HWND made = hostWindow->Create(owner->GetDialogWindow(), L"DuiActiveX",
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
    // The wrapper goes with the failed window, so a later call starts afresh.
    if (!made) {
        delete hostWindow;
        hostWindow = nullptr;
        return E_FAIL;
    }
    owner->SetNativeHwnd(made);
    return S_OK;
}

// Answers from the flag kept by SetCapture and does not ask the system.
HRESULT CActiveXCtrl::GetCapture() {
    if (!owner)
        return E_UNEXPECTED;
    return captured ? S_OK : S_FALSE;
}

HRESULT CActiveXCtrl::SetCapture(BOOL capture) {
    if (!owner)
        return E_UNEXPECTED;
    captured = capture == TRUE;
    // A windowless object cannot capture the mouse itself, so the native window does it and passes
    // the input on.
    if (captured)
        ::SetCapture(owner->GetNativeHWnd());
    else
        ::ReleaseCapture();
    return S_OK;
}

HRESULT CActiveXCtrl::GetFocus() {
    if (!owner)
        return E_UNEXPECTED;
    return focused ? S_OK : S_FALSE;
}

HRESULT CActiveXCtrl::SetFocus(BOOL focus) {
    if (!owner)
        return E_UNEXPECTED;
    // Taking the focus moves the control's focus as well; giving it up only clears the flag.
    if (focus)
        owner->SetControlFocus(focus);
    focused = focus == TRUE;
    return S_OK;
}

// The rectangle is ignored and the context covers the whole native window. The object hands it
// back through ReleaseDC.
HRESULT CActiveXCtrl::GetDC(const RECT*, DWORD flags, HDC* dc) {
    if (!dc)
        return E_POINTER;
    if (!owner)
        return E_UNEXPECTED;
    *dc = ::GetDC(owner->GetNativeHWnd());
    if (*dc && (flags & OLEDC_PAINTBKGND)) {
        CRect r = owner->ObjectRect(windowless);
        HBRUSH brush = ::CreateSolidBrush(RGB(255, 255, 255)); // the system window colour
        ::FillRect(*dc, &r, brush);
        ::DeleteObject(brush);
    }
    return *dc ? S_OK : E_FAIL;
}

HRESULT CActiveXCtrl::ReleaseDC(HDC dc) {
    if (!owner)
        return E_UNEXPECTED;
    ::ReleaseDC(owner->GetNativeHWnd(), dc);
    return S_OK;
}

// Redraws the whole control, whatever rectangle the object names.
HRESULT CActiveXCtrl::InvalidateRect(const RECT*, BOOL) {
    if (!owner)
        return E_UNEXPECTED;
    if (!owner->GetNativeHWnd())
        return E_FAIL;
    owner->UpdateControl();
    return S_OK;
}

HRESULT CActiveXCtrl::InvalidateRgn(HRGN region, BOOL erase) {
    if (!owner)
        return E_UNEXPECTED;
    return ::InvalidateRgn(owner->GetNativeHWnd(), region, erase) ? S_OK : E_FAIL;
}

// Goes directly to DefWindowProcW. Sending the message to the window would offer it to the object
// again through DefaultHandling.
HRESULT CActiveXCtrl::OnDefWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (!owner)
        return E_UNEXPECTED;
    if (result)
        *result = ::DefWindowProcW(owner->GetNativeHWnd(), msg, wParam, lParam);
    return S_OK;
}

// There is no wrapper with extra properties, so the object's own IDispatch is given out.
HRESULT CActiveXCtrl::GetExtendedControl(IDispatch** control) {
    if (!control)
        return E_POINTER;
    *control = nullptr;
    if (!owner || !owner->object)
        return E_UNEXPECTED;
    return owner->object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(control));
}

// The container's coordinates are pixels of the dialog at the screen's logical dpi, with HIMETRIC's origin and
// axes, so a position and an extent scale alike.
HRESULT CActiveXCtrl::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
    if (!himetric || !container)
        return E_INVALIDARG;
    const bool toContainer = (flags & XFORMCOORDS_HIMETRICTOCONTAINER) != 0;
    const bool toHimetric = (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) != 0;
    // Exactly one direction must be set; both or neither is refused.
    if (toContainer == toHimetric)
        return E_INVALIDARG;
    const SIZE dpi = ScreenPixelsPerInch();
    constexpr double kHimetricPerInch = 2540.0;
    if (toContainer) {
        // An inch is 2540 HIMETRIC units, so 2540 becomes 96 pixels at 96 dpi. Fractions are kept
        // in the float.
        container->x = static_cast<float>(himetric->x * (dpi.cx / kHimetricPerInch));
        container->y = static_cast<float>(himetric->y * (dpi.cy / kHimetricPerInch));
        return S_OK;
    }
    // Rounded to the nearest unit: at 96 dpi one pixel is 26.458 and becomes 26.
    const double x = std::round(container->x * (kHimetricPerInch / dpi.cx));
    const double y = std::round(container->y * (kHimetricPerInch / dpi.cy));
    constexpr double low = std::numeric_limits<LONG>::min();
    constexpr double high = std::numeric_limits<LONG>::max();
    // Tested before the cast, because converting a double outside the range of LONG is undefined.
    // Nothing is written on refusal.
    if (!(x >= low && x <= high && y >= low && y <= high)) // also refuses NaN
        return E_INVALIDARG;
    himetric->x = static_cast<LONG>(x);
    himetric->y = static_cast<LONG>(y);
    return S_OK;
}

HRESULT CActiveXCtrl::OnFocus(BOOL gotFocus) {
    if (!owner)
        return E_UNEXPECTED;
    focused = gotFocus == TRUE;
    return S_OK;
}

HRESULT CActiveXCtrl::SetSite(IUnknown* newSite) {
    if (site)
        site->Release();
    site = newSite;
    if (site)
        site->AddRef();
    return S_OK;
}

HRESULT CActiveXCtrl::GetSite(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!site)
        return E_FAIL;
    return site->QueryInterface(iid, out);
}

// The container holds a single object. If it is null the enumerator is still made and yields
// nothing.
HRESULT CActiveXCtrl::EnumObjects(DWORD, IEnumUnknown** items) {
    if (!items)
        return E_POINTER;
    if (!owner)
        return E_UNEXPECTED;
    *items = new CActiveXEnum(owner->object);
    return S_OK;
}

HRESULT CActiveXCtrl::LockContainer(BOOL lock) {
    locked = lock == TRUE;
    return S_OK;
}

HRESULT CActiveXCtrl::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    if (!owner)
        return E_NOTIMPL;
    // The browser reads S_OK as "the host has dealt with it" and shows no menu; S_FALSE lets it
    // show its own.
    return owner->showContextMenu ? S_FALSE : S_OK;
}

HRESULT CActiveXCtrl::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info)
        return E_POINTER;
    if (!owner)
        return E_UNEXPECTED;
    // Flags are added to what the browser passed in, so its own settings remain.
    info->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER;
    if (!owner->showScroll)
        info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

// Each call makes a new handler, and the reference taken here goes to the caller.
HRESULT CActiveXCtrl::GetExternal(IDispatch** external) {
    if (!external)
        return E_POINTER;
    auto* handler = new CActiveXCommandHandler;
    handler->AddRef();
    *external = handler;
    return S_OK;
}

// Takes over the caller's reference without adding one; it is released on replacement or in the
// destructor.
void CActiveXCtrl::SetViewObject(IViewObject* view) {
    if (viewObject)
        viewObject->Release();
    viewObject = view;
}

// ---- CWebBrowserCtrl --------------------------------------------------------------------------------------------

HRESULT CWebBrowserCtrl::QueryInterface(REFIID iid, void** object) {
    // The browser delivers its events through plain IDispatch, so both ids get the same pointer. A
    // null `object` falls through to the base, which reports it.
    if (object && (iid == DIID_DWebBrowserEvents2 || iid == IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return CActiveXCtrl::QueryInterface(iid, object);
}

// Receives the browser's events. With invokeEvents set, the event id serves as a message number,
// arguments and result travel as the two parameters, and the owner's answer becomes the HRESULT.
HRESULT CWebBrowserCtrl::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                UINT*) {
    if (!owner)
        return E_UNEXPECTED;
    if (owner->invokeEvents)
        return static_cast<HRESULT>(owner->SendMessage(static_cast<UINT>(id), reinterpret_cast<WPARAM>(params),
                                                       reinterpret_cast<LPARAM>(result)));
    switch (id) {
    case DISPID_FILEDOWNLOAD:
        // The engine refuses every download of a page; the event only says so.
        return S_OK;
    // Acknowledged without touching the arguments, so the cancel flag of DISPID_BEFORENAVIGATE2
    // keeps its value and the navigation goes on.
    case DISPID_PROPERTYCHANGE:
    case DISPID_STATUSTEXTCHANGE:
    case DISPID_DOWNLOADCOMPLETE:
    case DISPID_COMMANDSTATECHANGE:
    case DISPID_DOWNLOADBEGIN:
    case DISPID_PROGRESSCHANGE:
    case DISPID_TITLECHANGE:
    case DISPID_BEFORENAVIGATE2:
    case DISPID_NEWWINDOW2:
    case DISPID_NAVIGATECOMPLETE2:
    case DISPID_ONQUIT:
    case DISPID_DOCUMENTCOMPLETE:
    case DISPID_NEWWINDOW3:
        return S_OK;
    default:
        return E_NOTIMPL;
    }
}

// ---- CActiveXFrameWnd -------------------------------------------------------------------------------------------

CActiveXFrameWnd::~CActiveXFrameWnd() {
    if (activeObject)
        activeObject->Release();
}

HRESULT CActiveXFrameWnd::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // These interfaces form a single line of inheritance, so one cast serves all four.
    if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
        *object = static_cast<IOleInPlaceFrame*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CActiveXFrameWnd::Release() {
    const ULONG left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CActiveXFrameWnd::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    if (!owner)
        return E_UNEXPECTED;
    *window = owner->GetDialogWindow();
    return S_OK;
}

// An empty border leaves the object no room for toolbars in the dialog.
HRESULT CActiveXFrameWnd::GetBorder(RECT* border) {
    if (!border)
        return E_POINTER;
    *border = RECT{0, 0, 0, 0};
    return S_OK;
}

HRESULT CActiveXFrameWnd::SetActiveObject(IUnknown* object, LPCWSTR) {
    // The new object is referenced before the old one is released, so setting the same object
    // again cannot free it in between.
    if (object)
        object->AddRef();
    if (activeObject)
        activeObject->Release();
    activeObject = object;
    return S_OK;
}

// ---- CActiveXEnum -----------------------------------------------------------------------------------------------

CActiveXEnum::CActiveXEnum(IUnknown* held) : object(held) {
    // The reference keeps the object alive for as long as the enumerator exists.
    if (object)
        object->AddRef();
}

CActiveXEnum::~CActiveXEnum() {
    if (object)
        object->Release();
}

HRESULT CActiveXEnum::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IEnumUnknown)
        return E_NOINTERFACE;
    *out = static_cast<IEnumUnknown*>(this);
    AddRef();
    return S_OK;
}

ULONG CActiveXEnum::Release() {
    const ULONG left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

// Hands out its one object on the first valid call and S_FALSE afterwards. A call refused for its
// arguments does not advance the position.
HRESULT CActiveXEnum::Next(ULONG count, IUnknown** items, ULONG* fetched) {
    if (fetched)
        *fetched = 0;
    if (!items || count == 0)
        return E_POINTER;
    if (position++ != 0 || !object)
        return S_FALSE;
    // The caller owns this reference, separate from the one the enumerator keeps.
    object->AddRef();
    items[0] = object;
    if (fetched)
        *fetched = 1;
    return S_OK;
}

// ---- CActiveXCommandHandler -------------------------------------------------------------------------------------

HRESULT CActiveXCommandHandler::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch)
        return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

ULONG CActiveXCommandHandler::Release() {
    const ULONG left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

// Zero tells callers that no type information exists, so they must go by name through
// GetIDsOfNames.
HRESULT CActiveXCommandHandler::GetTypeInfoCount(UINT* count) {
    if (count)
        *count = 0;
    return S_OK;
}

HRESULT CActiveXCommandHandler::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CActiveXCommandHandler::GetIDsOfNames(REFIID, LPWSTR* names, UINT count, LCID, DISPID* ids) {
    // Every name gets the same id, so the name itself is remembered as the only thing that tells
    // members apart. The first entry is the member and the others are its arguments; a later
    // lookup replaces it.
    if (names && count > 0 && names[0])
        lastName = names[0];
    if (ids)
        for (UINT i = 0; i < count; ++i)
            ids[i] = 1;
    return S_OK;
}
