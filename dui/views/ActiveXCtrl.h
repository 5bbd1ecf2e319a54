/*
 * Lets a CDuiActiveX control host a foreign OLE object by answering the calls that object makes
 * back into its container. The control ties itself to a site with SetOwner. Activation callbacks
 * then arrive at the site, whose pointers and flags hold the state that the control and the host
 * window read through the getters. An object may activate with its own window or without one; in
 * the second case it depends on the site for capture, focus, drawing and default message handling.
 * The site and its CActiveXWnd point at each other with bare pointers, so each link has to be cut
 * when one side goes. The frame, the enumerator and the external object are separate COM objects
 * with counts of their own.
 */
#pragma once
// The container side of an embedded COM object: the site (client site, in-place site, control site,
// object-with-site, container, document host), its browser variant that also takes the browser's events, the
// in-place frame, the enumerator of the container's objects, the page's external object and the host window the
// site gives the object. UI thread only; reference counts are atomic.

#include "dui/core/DuiObject.h"
#include "platform/com/Ole.h"
#include "platform/win/WinUser.h"

#include <atomic>
#include <string>

class CDuiActiveX;
class CActiveXCtrl;

// A small window wrapper: a window of its own class whose messages go to virtual handlers.
class CWindowWnd {
public:
    virtual ~CWindowWnd();
    virtual void Unused() {}
    // Pure virtual, so each concrete window class has to supply the name it is registered under.
    virtual LPCWSTR WindowClassName() const = 0;
    virtual LPCWSTR SuperClassName() const { return nullptr; }
    virtual UINT WindowClassStyle() const { return 0; }
    virtual LRESULT RouteMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void OnWindowGone() {}
    // The base handlers clear handled, so the 0 they return is not the message's answer. An
    // override that calls its base version after doing its own work gets handled cleared again and
    // must set it afterwards.
    virtual LRESULT OnMouseActivate(WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return 0;
    }
    virtual LRESULT OnSetFocus(WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return 0;
    }
    virtual LRESULT OnKillFocus(WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return 0;
    }
    virtual LRESULT OnEraseBkgnd(WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return 0;
    }
    virtual LRESULT OnPaint(WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return 0;
    }

    // What a message gets that no handler kept for itself: the previous window procedure's answer.
    virtual LRESULT DefaultHandling(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND Create(HWND parent, LPCWSTR name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                HMENU menu = nullptr);
    HWND GetHWND() const { return hwnd; }

protected:
    HWND hwnd{nullptr};
    // Starts at the system default procedure, so there is a valid procedure to pass messages to
    // even when no other one has been stored here.
    WNDPROC previous{&DefWindowProcW};

private:
    // Static because Windows calls a plain function pointer without a this pointer; the object has
    // to be found from the window handle.
    static LRESULT WindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    DuiLifeToken life;
};

class CActiveXWnd : public CWindowWnd {
public:
    // Stores the bare pointer and adds no reference, so this window does not keep its site alive.
    explicit CActiveXWnd(CActiveXCtrl* site) : site(site) {}
    LPCWSTR WindowClassName() const override { return L"ActiveXWnd"; }
    void OnWindowGone() override;
    LRESULT OnMouseActivate(WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT DefaultHandling(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void DoVerb(LONG verb);
    CActiveXCtrl* site;
};

// Several of these bases bring their own IUnknown, and the single QueryInterface, AddRef and
// Release below override them all. A direct cast to IUnknown is therefore ambiguous and has to go
// through one chosen base. COM identity also requires the same IUnknown pointer for every request.
class CActiveXCtrl : public IOleClientSite,
                     public IOleInPlaceSiteWindowless,
                     public IOleControlSite,
                     public IObjectWithSite,
                     public IOleContainer,
                     public IDocHostUIHandler {
public:
    CActiveXCtrl();

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- IOleClientSite ----
    HRESULT SaveObject() override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IUnknown** moniker) override;
    HRESULT GetContainer(IUnknown** container) override;
    HRESULT ShowObject() override;
    HRESULT OnShowWindow(BOOL) override { return E_NOTIMPL; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    // ---- IOleWindow, IOleInPlaceSite(Ex, Windowless) ----
    HRESULT GetWindow(HWND* window) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override;
    HRESULT OnUIActivate() override;
    // By the interface's contract the frame comes back with a reference the object must release,
    // and a null document means that the document window is the frame window.
    HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position, RECT* clip,
                             OLEINPLACEFRAMEINFO* info) override;
    HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT OnUIDeactivate(BOOL) override;
    // Forwards to the Ex form with noRedraw set to TRUE, so both ways of deactivating run through
    // a single teardown. New cleanup belongs in OnInPlaceDeactivateEx.
    HRESULT OnInPlaceDeactivate() override { return OnInPlaceDeactivateEx(TRUE); }
    HRESULT DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
    // Declines, as RequestNewObjectLayout does, so the object cannot change its own position or
    // size through the site.
    HRESULT OnPosRectChange(const RECT*) override { return E_NOTIMPL; }
    // The flags can carry ACTIVATE_WINDOWLESS. The plain OnInPlaceActivate has no parameter that
    // could say so.
    HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) override;
    HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) override;
    HRESULT RequestUIActivate() override { return S_OK; }
    // S_OK permits activation without a window; S_FALSE would make the object create one.
    // Permission alone settles nothing, since the object still chooses, so both modes have to keep
    // working.
    HRESULT CanWindowlessActivate() override { return S_OK; }
    // From here on several methods share their names with Win32 functions and hide them inside
    // this class. In a member function a plain GetFocus() calls the site's method and yields an
    // HRESULT, not a window handle; the system function needs the :: prefix.
    HRESULT GetCapture() override;
    HRESULT SetCapture(BOOL capture) override;
    HRESULT GetFocus() override;
    HRESULT SetFocus(BOOL focus) override;
    // A windowless object borrows its drawing context here and has to hand it back through
    // ReleaseDC below, not through the system function.
    HRESULT GetDC(const RECT* rect, DWORD flags, HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT InvalidateRect(const RECT* rect, BOOL erase) override;
    HRESULT InvalidateRgn(HRGN region, BOOL erase) override;
    HRESULT ScrollRect(INT, INT, const RECT*, const RECT*) override { return S_OK; }
    HRESULT AdjustRect(RECT*) override { return S_OK; }
    // Serves a windowless object, which has no window procedure to fall back on. The message's
    // answer travels in result, while the HRESULT only tells whether the message was dealt with.
    HRESULT OnDefWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // ---- IOleControlSite ----
    HRESULT OnControlInfoChanged() override { return S_OK; }
    HRESULT LockInPlaceActive(BOOL) override { return S_OK; }
    HRESULT GetExtendedControl(IDispatch** control) override;
    HRESULT TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override;
    // S_FALSE tells the control that the container did not use the keystroke, so the control goes
    // on processing it. The three-parameter overload further down belongs to the document host
    // interface and gives the browser the same answer.
    HRESULT TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
    HRESULT OnFocus(BOOL gotFocus) override;
    HRESULT ShowPropertyFrame() override { return E_NOTIMPL; }

    // ---- IObjectWithSite ----
    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(REFIID iid, void** site) override;

    // ---- IOleContainer ----
    HRESULT ParseDisplayName(void*, LPWSTR, ULONG*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumObjects(DWORD flags, IEnumUnknown** items) override;
    HRESULT LockContainer(BOOL lock) override;

    // ---- IDocHostUIHandler ----
    HRESULT ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT GetExternal(IDispatch** external) override;
    HRESULT TranslateAccelerator(MSG*, const GUID*, DWORD) override { return S_FALSE; }

    // Takes no reference. The embedded object can hold the site beyond the owner's life, so the
    // pointer has to be set to null before the owner is destroyed.
    void SetOwner(CDuiActiveX* newOwner) { owner = newOwner; }
    CDuiActiveX* GetOwner() const { return owner; }
    void SetViewObject(IViewObject* view);
    // Returns the stored pointer without adding a reference, as the other getters here do. A
    // caller that keeps it must call AddRef itself, and must not release it otherwise.
    IViewObject* GetViewObject() const { return viewObject; }
    bool IsWindowless() const { return windowless; }
    bool IsInPlaceActive() const { return inPlaceActive; }
    bool IsUIActive() const { return uiActive; }
    IOleInPlaceObject* GetInPlaceObject() const { return inPlaceObject; }
    // The in-place object when it took windowless activation through its windowless interface, else null.
    IOleInPlaceObjectWindowless* GetWindowlessObject() const { return windowlessObject; }
    CActiveXWnd* GetHostWindow() const { return hostWindow; }
    // Only forgets the pointer and destroys nothing. GetHostWindow returns null afterwards, so its
    // callers have to allow for that.
    void HostWindowGone() { hostWindow = nullptr; }
    void SetFocused(bool value) { focused = value; }

protected:
    virtual ~CActiveXCtrl();
    HRESULT CreateHostWindow();
    // IOleInPlaceObjectWindowless derives from IOleInPlaceObject, which is why one reference can
    // serve both stored pointers.
    HRESULT TakeInPlaceObject(bool windowlessInterface);
    // Both pointers rest on a single reference, so they take one Release together and have to be
    // cleared together; a second Release would drop a count the site does not own.
    void ReleaseInPlaceObject();
    bool OwnerVisible() const;

    // Starts at 1, so the creator already owns a reference and gives it up with Release. The
    // protected destructor keeps outside code from deleting a site directly.
    std::atomic<ULONG> refCount{1};
    CDuiActiveX* owner{nullptr};
    CActiveXWnd* hostWindow{nullptr};
    IUnknown* site{nullptr};
    IViewObject* viewObject{nullptr};
    IOleInPlaceObject* inPlaceObject{nullptr};
    IOleInPlaceObjectWindowless* windowlessObject{nullptr}; // the same object as inPlaceObject, not held twice
    bool locked{false};
    bool focused{false};
    bool captured{false};
    bool uiActive{false};
    bool inPlaceActive{false};
    bool windowless{false};
};

// The browser's site: also the sink of its DWebBrowserEvents2.
class CWebBrowserCtrl : public CActiveXCtrl, public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    // IDispatch brings a further IUnknown that the base class's methods do not override; without
    // these two forwards the class would stay abstract. Both paths change the same count, so a
    // reference taken through one interface may be released through another.
    ULONG AddRef() override { return CActiveXCtrl::AddRef(); }
    ULONG Release() override { return CActiveXCtrl::Release(); }
    // An event source calls Invoke directly with known ids, so the sink can refuse type
    // information and name lookup.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Automation passes positional arguments in reverse order: with seven of them, the first is at
    // index 6 of rgvarg and the last at index 0.
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;
};

// The count starts at 1 and the destructor is private, so a frame must be created on the heap and
// ended through Release; a local variable of this type would not compile.
class CActiveXFrameWnd final : public IOleInPlaceFrame {
public:
    explicit CActiveXFrameWnd(CDuiActiveX* owner) : owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refCount; }
    ULONG Release() override;
    HRESULT GetWindow(HWND* window) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetBorder(RECT* border) override;
    // Refuses toolbar space around the frame, so the object has to do without docked tools there.
    HRESULT RequestBorderSpace(const RECT*) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT SetBorderSpace(const RECT*) override { return S_OK; }
    // By contract the object passes itself when it becomes active and null when it stops, so null
    // is ordinary input here.
    HRESULT SetActiveObject(IUnknown* object, LPCWSTR) override;
    HRESULT InsertMenus(void*, void*) override { return S_OK; }
    HRESULT SetMenu(void*, void*, HWND) override { return S_OK; }
    HRESULT RemoveMenus(void*) override { return S_OK; }
    HRESULT SetStatusText(LPCWSTR) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }
    HRESULT TranslateAccelerator(MSG*, WORD) override { return S_FALSE; }

private:
    ~CActiveXFrameWnd();
    std::atomic<ULONG> refCount{1};
    CDuiActiveX* owner;
    IUnknown* activeObject{nullptr};
};

class CActiveXEnum final : public IEnumUnknown {
public:
    explicit CActiveXEnum(IUnknown* object);
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refCount; }
    ULONG Release() override;
    HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override {
        position += count;
        return S_OK;
    }
    HRESULT Reset() override {
        position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumUnknown**) override { return E_NOTIMPL; }

private:
    ~CActiveXEnum();
    std::atomic<ULONG> refCount{1};
    // Index of the next item. There is one object, so 0 means it is still to come and higher
    // values lie past the end: Skip(3) from the start gives 3, and Reset brings it back to 0.
    ULONG position{0};
    IUnknown* object;
};

// The page's external object: every name is known and every call does nothing.
class CActiveXCommandHandler final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refCount; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, LPWSTR* names, UINT count, LCID, DISPID* ids) override;
    // Reports success without touching the result, so the caller keeps whatever value it had put
    // there before the call.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
    // Returns a reference into this object, so it is valid only while the handler lives; copy the
    // string to keep it longer.
    const std::wstring& LastName() const { return lastName; }

private:
    // Starts at 0, unlike the counts of the site, the frame and the enumerator. The creator has to
    // take the first reference, bringing it to 1, before anything may call Release.
    std::atomic<ULONG> refCount{0};
    std::wstring lastName;
};
