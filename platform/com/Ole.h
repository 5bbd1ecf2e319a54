/*
 * Sets out the contract of pure virtual interfaces through which a container and the object
 * embedded in it talk. The container hands the object a client site and asks for a verb; the
 * object queries that site for its in-place site, learns its parent window and rectangle there,
 * and announces its activation and later its deactivation. Events travel the other way, through
 * sinks advised on connection points. Several method sets are shorter than the platform's, so the
 * vtables differ and both sides must be compiled against these declarations.
 */
#pragma once
// The OLE interfaces between an embedded object and its container: the object's side (IOleObject,
// IOleInPlaceObject, IViewObject, IObjectWithSite, connection points, the browser's IWebBrowser2) and the
// container's side (client site, in-place site, document host). The method sets are those the hosts use.

#include "platform/com/Com.h"
#include "platform/win/WinUser.h"

struct IOleClientSite;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
// Only a pointer to it is passed, in GetDropTarget, so the name is enough here; code that calls
// through it needs the full definition.
struct IDropTarget;

// Verbs for IOleObject::DoVerb. The negative ones are OLE's predefined verbs; the parentheses keep
// the sign with the number wherever the macro expands.
#define OLEIVERB_PRIMARY 0
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLEIVERB_UIACTIVATE (-4)
// Bits of GetMiscStatus, to be tested one by one: an invisible object that wants its site first
// reports 0x400 | 0x20000 = 0x20400.
#define OLEMISC_INVISIBLEATRUNTIME 0x400
// The object must get SetClientSite before it is initialised, for instance before InitNew, because
// it reads its surroundings from the site while loading.
#define OLEMISC_SETCLIENTSITEFIRST 0x20000
#define OLEMISC_NOUIACTIVATE 0x4000
#define OLECLOSE_NOSAVE 1
#define DVASPECT_CONTENT 1
// Passed in the flags of OnInPlaceActivateEx, to tell the site that the object became active
// without a window of its own.
#define ACTIVATE_WINDOWLESS 1
#define OLEDC_PAINTBKGND 0x2
// Bits for DOCHOSTUIINFO::dwFlags; no scroll bars and no border together are 0x8 | 0x4 = 0xC.
#define DOCHOSTUIFLAG_SCROLL_NO 0x8
#define DOCHOSTUIFLAG_NO3DBORDER 0x4
#define DOCHOSTUIDBLCLK_DEFAULT 0
// IOleControlSite::TransformCoords: what is converted (a point or an extent) and which way.
#define XFORMCOORDS_POSITION 0x1
// One kind is combined with one direction: 0x2 | 0x4 = 0x6 turns a HIMETRIC extent into container
// units. HIMETRIC counts hundredths of a millimetre, 2540 to the inch, so at 96 pixels an inch
// 5080 becomes 192 pixels.
#define XFORMCOORDS_SIZE 0x2
#define XFORMCOORDS_HIMETRICTOCONTAINER 0x4
#define XFORMCOORDS_CONTAINERTOHIMETRIC 0x8

// The object sets cb to the size of the struct before it passes it to GetWindowContext, since the
// default is 0; the site fills in the rest.
struct OLEINPLACEFRAMEINFO {
    UINT cb{0};
    BOOL fMDIApp{FALSE};
    HWND hwndFrame{nullptr};
    void* haccel{nullptr};
    UINT cAccelEntries{0};
};

struct DOCHOSTUIINFO {
    ULONG cbSize{0};
    DWORD dwFlags{0};
    DWORD dwDoubleClick{0};
};

// Common base of both sides: asked of a site, GetWindow gives the parent for the object's window;
// asked of an object, it gives the object's own window.
struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
};

struct IOleInPlaceUIWindow : IOleWindow {
    virtual HRESULT GetBorder(RECT* border) = 0;
    // The RECT holds a width for each side, not coordinates: {0, 30, 0, 0} asks for 30 pixels
    // along the top. Space is requested first and taken with SetBorderSpace only if granted.
    virtual HRESULT RequestBorderSpace(const RECT* widths) = 0;
    virtual HRESULT SetBorderSpace(const RECT* widths) = 0;
    virtual HRESULT SetActiveObject(IUnknown* object, LPCWSTR name) = 0;
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    // Shared menus go in order: InsertMenus, then SetMenu to show the result, and RemoveMenus
    // before the menu is destroyed. The void pointers leave the menu types unchecked by the
    // compiler.
    virtual HRESULT InsertMenus(void* menu, void* widths) = 0;
    virtual HRESULT SetMenu(void* menu, void* holemenu, HWND active) = 0;
    virtual HRESULT RemoveMenus(void* menu) = 0;
    virtual HRESULT SetStatusText(LPCWSTR text) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg, WORD id) = 0;
};

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IUnknown** moniker) = 0;
    // Gives a plain IUnknown, so the caller queries it for IID_IOleContainer before enumerating,
    // and releases what it was given.
    virtual HRESULT GetContainer(IUnknown** container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};

// Calls come in pairs and nest: OnInPlaceActivate, OnUIActivate, OnUIDeactivate,
// OnInPlaceDeactivate. CanInPlaceActivate refuses with S_FALSE, which SUCCEEDED accepts, so the
// answer is compared with S_OK.
struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    // The caller releases the frame and the document, which is null when the frame is also the
    // document window. The position is in the parent's client coordinates: {10, 20, 330, 260} is
    // an object of 320 by 240.
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                     RECT* clip, OLEINPLACEFRAMEINFO* info) = 0;
    virtual HRESULT Scroll(SIZE extent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    // A request, not a report: the object moves only when the site answers with
    // IOleInPlaceObject::SetObjectRects.
    virtual HRESULT OnPosRectChange(const RECT* position) = 0;
};

struct IOleInPlaceSiteEx : IOleInPlaceSite {
    virtual HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) = 0;
    virtual HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) = 0;
    virtual HRESULT RequestUIActivate() = 0;
};

// With no window of its own, the object borrows capture, focus, drawing and invalidation from the
// site. These members hide the global functions of the same names inside an implementing class,
// which must write ::InvalidateRect to reach the window call.
struct IOleInPlaceSiteWindowless : IOleInPlaceSiteEx {
    virtual HRESULT CanWindowlessActivate() = 0;
    // GetCapture and GetFocus answer S_OK for yes and S_FALSE for no, so testing with SUCCEEDED
    // would take both for yes.
    virtual HRESULT GetCapture() = 0;
    virtual HRESULT SetCapture(BOOL capture) = 0;
    virtual HRESULT GetFocus() = 0;
    virtual HRESULT SetFocus(BOOL focus) = 0;
    // Each DC obtained here goes back through ReleaseDC of the same site, not through the global
    // function.
    virtual HRESULT GetDC(const RECT* rect, DWORD flags, HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT InvalidateRect(const RECT* rect, BOOL erase) = 0;
    virtual HRESULT InvalidateRgn(HRGN region, BOOL erase) = 0;
    virtual HRESULT ScrollRect(INT dx, INT dy, const RECT* scroll, const RECT* clip) = 0;
    virtual HRESULT AdjustRect(RECT* rect) = 0;
    virtual HRESULT OnDefWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
};

struct IOleObject : IUnknown {
    // A null site detaches the object; a container does this when it lets go, since the two may
    // hold references to each other.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT SetHostNames(LPCWSTR container, LPCWSTR object) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, const RECT* rect) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    // The size is in HIMETRIC units, not pixels.
    virtual HRESULT SetExtent(DWORD aspect, SIZE* size) = 0;
};

struct IOleInPlaceObject : IOleWindow {
    // Ends UI activation as well, so a container need not call UIDeactivate first.
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
};

// A windowless object: it has no window, so the container hands it the messages of the window it lives in.
struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
    // S_FALSE: the object left the message to the container's default handling.
    virtual HRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    virtual HRESULT GetDropTarget(IDropTarget** target) = 0;
};

// Two HDCs stand side by side: targetDevice describes the device drawn for, draw receives the
// output. Swapping them still compiles.
struct IViewObject : IUnknown {
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, void* target, HDC targetDevice, HDC draw,
                         const RECT* bounds, const RECT* windowBounds, void* cont, ULONG_PTR contData) = 0;
};

// The object's extent, as the site asks it before drawing.
struct IViewObject2 : IViewObject {
    virtual HRESULT GetExtent(DWORD aspect, LONG index, void* target, SIZE* size) = 0;
};

// Whether the object is opaque, so the container can skip drawing beneath it.
struct IViewObjectEx : IViewObject2 {
    virtual HRESULT GetViewStatus(DWORD* status) = 0;
};

struct POINTL {
    LONG x{0};
    LONG y{0};
};
struct POINTF {
    float x{0};
    float y{0};
};

// What a control asks of its container beyond the in-place site.
struct IOleControlSite : IUnknown {
    virtual HRESULT OnControlInfoChanged() = 0;
    virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
    virtual HRESULT GetExtendedControl(IDispatch** control) = 0;
    // Both pointers serve as input or output: the direction flag decides which one is read and
    // which is written.
    virtual HRESULT TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg, DWORD modifiers) = 0;
    virtual HRESULT OnFocus(BOOL gotFocus) = 0;
    virtual HRESULT ShowPropertyFrame() = 0;
};

struct IObjectWithSite : IUnknown {
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(REFIID iid, void** site) = 0;
};

struct IPersistStreamInit : IUnknown {
    virtual HRESULT InitNew() = 0;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    // The cookie is the only handle for Unadvise. The point holds a reference to the sink until
    // then, so a sink that also holds the object keeps both alive.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

struct IEnumUnknown : IUnknown {
    // Returns S_FALSE when fewer than count are left: with two remaining, Next(5) sets fetched to
    // 2. The caller releases each item it receives.
    virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumUnknown** copy) = 0;
};

struct IOleContainer : IUnknown {
    virtual HRESULT ParseDisplayName(void* context, LPWSTR name, ULONG* eaten, IUnknown** moniker) = 0;
    virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** items) = 0;
    virtual HRESULT LockContainer(BOOL lock) = 0;
};

struct IDocHostUIHandler : IUnknown {
    // S_OK means the host dealt with the menu; S_FALSE lets the browser show its own.
    virtual HRESULT ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object) = 0;
    virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info) = 0;
    virtual HRESULT GetExternal(IDispatch** external) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg, const GUID* group, DWORD command) = 0;
};

// The browser: navigation and where it stands.
struct IWebBrowser2 : IDispatch {
    // Returns before the page has loaded; the outcome arrives through the browser's events.
    virtual HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* frame, VARIANT* postData, VARIANT* headers) = 0;
    virtual HRESULT GoBack() = 0;
    virtual HRESULT GoForward() = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT get_LocationURL(BSTR* url) = 0;
    virtual HRESULT get_Busy(VARIANT_BOOL* busy) = 0;
};

// QueryInterface compares all 16 bytes, so a wrong digit shows up only as a missing interface at
// run time.
inline constexpr IID IID_IOleWindow{0x00000114, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceUIWindow{0x00000115, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceFrame{0x00000116, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleClientSite{0x00000118, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceSite{0x00000119, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleContainer{0x0000011B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleObject{0x00000112, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceObject{0x00000113, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceObjectWindowless{0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};
inline constexpr IID IID_IViewObject{0x0000010D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IViewObject2{0x00000127, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IViewObjectEx{0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};
inline constexpr IID IID_IOleControlSite{0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumUnknown{0x00000100, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistStreamInit{0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr IID IID_IOleInPlaceSiteEx{0x9C2CAD80, 0x3424, 0x11CF, {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
inline constexpr IID IID_IOleInPlaceSiteWindowless{0x922EADA0, 0x3424, 0x11CF, {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
inline constexpr IID IID_IObjectWithSite{0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
inline constexpr IID IID_IConnectionPointContainer{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IDocHostUIHandler{0xBD3F23C0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
inline constexpr IID IID_IWebBrowser2{0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
inline constexpr IID DIID_DWebBrowserEvents2{0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
inline constexpr IID IID_IOleControl{0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The browser's events (dispatch ids of DWebBrowserEvents2).
#define DISPID_STATUSTEXTCHANGE 102
#define DISPID_DOWNLOADCOMPLETE 104
#define DISPID_COMMANDSTATECHANGE 105
#define DISPID_DOWNLOADBEGIN 106
#define DISPID_PROGRESSCHANGE 108
#define DISPID_PROPERTYCHANGE 112
#define DISPID_TITLECHANGE 113
#define DISPID_BEFORENAVIGATE2 250
#define DISPID_NEWWINDOW2 251
#define DISPID_NAVIGATECOMPLETE2 252
#define DISPID_ONQUIT 253
// Fires for each frame as well as for the page, so a listener compares the event's browser object
// with the top-level one to know that the whole page is done.
#define DISPID_DOCUMENTCOMPLETE 259
#define DISPID_WINDOWCLOSING 263
#define DISPID_FILEDOWNLOAD 270
#define DISPID_NEWWINDOW3 273

// Each lock needs its matching unlock; lastUnlockCloses matters only when lock is FALSE.
HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses);

// The WebBrowser class ("Shell.Explorer.2"), backed by the web engine; registered by RegisterWebBrowserClass.
inline constexpr CLSID CLSID_WebBrowser{0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
void RegisterWebBrowserClass();
