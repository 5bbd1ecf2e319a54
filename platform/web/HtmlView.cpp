/*
 * Hosts a web page in a child window: the engine draws into a memory bitmap, and the bitmap is
 * copied to the window. The window must exist before the engine view, because the view is bound to
 * its handle. Window messages come in through OnWndMsg, which keeps sizing and painting to itself
 * and offers the rest to HandleInput for translation into engine events. In the other direction,
 * static callbacks recover the object from their parameter and call its notification handlers, or
 * invalidate the window so that a later WM_PAINT reaches Render. The bitmap is built lazily, and a
 * null `pixels` marks it as due for replacement.
 */
#include "platform/web/HtmlView.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/WindowSurface.h"

#include <algorithm>

#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif

namespace {

// The static initializer makes this one attempt per process. Its result is true whatever the
// registration answers, since a class that already exists serves as well.
void EnsureStaticClass() {
    // A plain child window class, as the system's "STATIC" is to the view.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"STATIC";
        RegisterClassExW(&wc); // already there: fine
        return true;
    }();
    (void)registered;
}

// The casts to short keep the sign, which matters while the mouse is captured outside the window:
// 0xFFFF0005 gives x 5, y -1, not 65535.
CPoint PointOf(LPARAM lParam) {
    return CPoint(static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF));
}

} // namespace

// The engine view holds `this` as its callback parameter, so it goes first. The bitmap must leave
// the memory DC before that DC is deleted.
CHtmlView::~CHtmlView() {
    if (view)
        wkeDestroyWebView(view);
    view = nullptr;
    ReleaseBitmap();
    if (memoryDC)
        DeleteDC(memoryDC);
}

BOOL CHtmlView::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       LPVOID) {
    // The typed null selects the overload below; a bare nullptr would fit both equally well.
    return Create(className, windowName, style, rect, parent, id, static_cast<CCreateContext*>(nullptr));
}

BOOL CHtmlView::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       CCreateContext*) {
    EnsureStaticClass();
    if (!CWnd::Create(className ? className : L"STATIC", windowName, style | WS_CLIPCHILDREN, rect, parent, id))
        return FALSE;
    CreateBrowser();
    return TRUE;
}

void CHtmlView::CreateBrowser() {
    view = wkeCreateWebView();
    wkeSetHostWindow(view, GetSafeHwnd());
    wkeOnNavigation(view, &OnNavigation, this);
    wkeOnURLChanged(view, &OnUrl, this);
    wkeOnTitleChanged(view, &OnTitle, this);
    wkeOnPaintUpdated(view, &OnPaint, this);
    wkeOnLoadingFinish(view, &OnFinish, this);
    wkeOnWindowClosing(view, &OnClosing, this);
    memoryDC = CreateCompatibleDC(nullptr);
    // A size message sent during window creation comes before `view` is set, so the first size is
    // read from the window here.
    RECT client{};
    GetClientRect(&client);
    width = client.right - client.left;
    height = client.bottom - client.top;
    // No render timer: each change the engine draws arrives as an invalidation (OnPaint).
    wkeResize(view, width, height);
}

void CHtmlView::Navigate(LPCWSTR url) {
    Navigate2(url);
}

// Without a view or an address the call does nothing; a view exists only after a successful
// Create.
void CHtmlView::Navigate2(LPCWSTR url) {
    if (view && url)
        wkeLoadURLW(view, url);
}

void CHtmlView::LoadHTML(LPCWSTR html) {
    if (view && html)
        wkeLoadHTMLW(view, html);
}

void CHtmlView::GoBack() {
    if (view)
        wkeGoBack(view);
}

void CHtmlView::GoForward() {
    if (view)
        wkeGoForward(view);
}

void CHtmlView::Refresh() {
    if (view)
        wkeReload(view);
}

void CHtmlView::Stop() {
    if (view)
        wkeStopLoading(view);
}

CString CHtmlView::GetLocationURL() const {
    return view ? CString(wkeGetURLW(view)) : CString();
}

CString CHtmlView::GetLocationName() const {
    return view ? CString(wkeGetTitleW(view)) : CString();
}

BOOL CHtmlView::GetBusy() const {
    return view && wkeIsLoading(view);
}

void CHtmlView::OnBeforeNavigate2(LPCWSTR, DWORD, LPCWSTR, const void*, LPCWSTR, BOOL*) {}
void CHtmlView::OnNavigateComplete2(LPCWSTR) {}
void CHtmlView::OnDocumentComplete(LPCWSTR) {}
void CHtmlView::OnNavigateError(LPCWSTR, LPCWSTR, BOOL*) {}
void CHtmlView::OnTitleChange(LPCWSTR) {}

// S_FALSE lets the key go on to the engine. An answer of S_OK makes HandleInput count the key as
// handled, and the page never gets it.
HRESULT CHtmlView::OnTranslateAccelerator(LPMSG, const void*, DWORD) {
    return S_FALSE;
}

void CHtmlView::OnWindowClosing(BOOL, BOOL*) {}

// GDI does not delete a bitmap that is still selected into a DC, so the DC gets its former bitmap
// back first.
void CHtmlView::ReleaseBitmap() {
    if (bitmap && memoryDC && oldBitmap)
        SelectObject(memoryDC, oldBitmap);
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    oldBitmap = nullptr;
    pixels = nullptr;
}

void CHtmlView::Render(bool force) {
    if (!view || !memoryDC || width <= 0 || height <= 0)
        return;
    // Asking the engine whether it is dirty can run handlers that destroy this object. The weak
    // pointer is a local, so it can be tested afterwards without touching members; that test must
    // stay ahead of the one on `view`.
    const std::weak_ptr<const int> alive = life;
    if (!wkeIsDirty(view) && !force)
        return;
    if (alive.expired() || !view)
        return; // a report's handler let the view go
    if (!pixels) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = width;
        // A negative height makes the rows run from the top down, so `pixels` points at the top
        // left corner.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP made = CreateDIBSection(memoryDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!made)
            return;
        // The old bitmap is released only once the new one exists. This also clears `pixels`, so
        // the new address is stored after it.
        ReleaseBitmap();
        bitmap = made;
        oldBitmap = SelectObject(memoryDC, bitmap);
        pixels = bits;
    }
    wkePaint2(view, pixels, 0);
    if (HDC dc = ::GetDC(GetSafeHwnd())) {
        BitBlt(dc, 0, 0, width, height, memoryDC, 0, 0, SRCCOPY);
        ::ReleaseDC(GetSafeHwnd(), dc);
        // Drawn outside a paint: shown at once.
        const RECT drawn{0, 0, width, height};
        platform::PresentWindowSurface(GetSafeHwnd(), &drawn);
    }
}

bool CHtmlView::HandleInput(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Keeps the left, right, Shift, Control and middle button bits, and drops the wheel distance
    // in the upper half of wParam.
    const unsigned mouseFlags = static_cast<unsigned>(wParam) & 0x1F;
    // Moves bits 24 (extended key) and 30 (key was already down) of lParam to 0x0100 and 0x4000:
    // 0x41000001 gives 0x4100.
    const unsigned keyFlags = static_cast<unsigned>((static_cast<std::uintptr_t>(lParam) >> 16) & 0x4100);
    switch (msg) {
    // Capture keeps moves and the release coming when a drag leaves the window.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        ::SetFocus(GetSafeHwnd());
        ::SetCapture(GetSafeHwnd());
        return wkeFireMouseEvent(view, msg, PointOf(lParam).x, PointOf(lParam).y, mouseFlags);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        ::ReleaseCapture();
        return wkeFireMouseEvent(view, msg, PointOf(lParam).x, PointOf(lParam).y, mouseFlags);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        return wkeFireMouseEvent(view, msg, PointOf(lParam).x, PointOf(lParam).y, mouseFlags);
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so the point
        // is converted first. The distance is signed: 0xFF88 means -120.
        CPoint pt = PointOf(lParam);
        ::ScreenToClient(GetSafeHwnd(), &pt);
        return wkeFireMouseWheelEvent(view, pt.x, pt.y, static_cast<short>((wParam >> 16) & 0xFFFF), mouseFlags);
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        MSG m{GetSafeHwnd(), msg, wParam, lParam, 0, {}};
        if (OnTranslateAccelerator(&m, nullptr, 0) == S_OK)
            return true;
        return wkeFireKeyDownEvent(view, static_cast<unsigned>(wParam), keyFlags, msg == WM_SYSKEYDOWN);
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return wkeFireKeyUpEvent(view, static_cast<unsigned>(wParam), keyFlags, msg == WM_SYSKEYUP);
    case WM_CHAR: {
        // Characters typed with Ctrl held are the accelerators' business.
        if (GetKeyState(VK_CONTROL) < 0)
            return true;
        return wkeFireKeyPressEvent(view, static_cast<unsigned>(wParam), keyFlags, false);
    }
    case WM_SETFOCUS:
        wkeSetFocus(view);
        return true;
    case WM_KILLFOCUS:
        wkeKillFocus(view);
        return true;
    default:
        return false;
    }
}

BOOL CHtmlView::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (!view)
        return CWnd::OnWndMsg(msg, wParam, lParam, result);
    switch (msg) {
    case WM_SIZE: {
        width = static_cast<int>(lParam & 0xFFFF);
        height = static_cast<int>((lParam >> 16) & 0xFFFF);
        // Only marks the bitmap as outdated; the next Render replaces it at the new size. An
        // lParam of 0x02580320 gives 800 by 600, and a zero size makes Render return early.
        pixels = nullptr;
        wkeResize(view, width, height);
        *result = 0;
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        ::BeginPaint(GetSafeHwnd(), &ps);
        ::EndPaint(GetSafeHwnd(), &ps);
        // The empty BeginPaint and EndPaint pair has validated the window, without which WM_PAINT
        // would keep coming. Drawing is forced because an uncovered window needs its pixels even
        // when the page has not changed.
        Render(true);
        *result = 0;
        return TRUE;
    }
    // Claims the background is erased, so no blank fill flickers before the page is drawn.
    case WM_ERASEBKGND:
        *result = 1;
        return TRUE;
    // Inside a dialog, this keeps Tab, Enter and the arrows for the page instead of dialog
    // navigation.
    case WM_GETDLGCODE:
        *result = DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
        return TRUE;
    default:
        if (HandleInput(msg, wParam, lParam)) {
            // A handler run by the input may have let the view go, so it is checked again.
            if (view)
                Render(false);
            *result = 0;
            return TRUE;
        }
        break;
    }
    return CWnd::OnWndMsg(msg, wParam, lParam, result);
}

bool CHtmlView::OnNavigation(wkeWebView, void* param, wkeNavigationType, wkeString url) {
    auto* self = static_cast<CHtmlView*>(param);
    BOOL cancel = FALSE;
    self->OnBeforeNavigate2(wkeGetStringW(url), 0, L"", nullptr, L"", &cancel);
    // True lets the navigation proceed, the reverse of the handler's `cancel`.
    return !cancel;
}

void CHtmlView::OnUrl(wkeWebView, void* param, wkeString url) {
    static_cast<CHtmlView*>(param)->OnNavigateComplete2(wkeGetStringW(url));
}

void CHtmlView::OnTitle(wkeWebView, void* param, wkeString title) {
    static_cast<CHtmlView*>(param)->OnTitleChange(wkeGetStringW(title));
}

void CHtmlView::OnPaint(wkeWebView, void* param, int x, int y, int w, int h) {
    auto* self = static_cast<CHtmlView*>(param);
    // The engine reports a position and a size, while RECT wants edges: 10, 20, 30, 40 becomes 10,
    // 20, 40, 60.
    RECT r{x, y, x + w, y + h};
    ::InvalidateRect(self->GetSafeHwnd(), &r, FALSE);
}

void CHtmlView::OnFinish(wkeWebView, void* param, wkeString url, wkeLoadingResult result, wkeString reason) {
    auto* self = static_cast<CHtmlView*>(param);
    // A result other than success or failure reaches neither handler.
    if (result == WKE_LOADING_SUCCEEDED) {
        self->OnDocumentComplete(wkeGetStringW(url));
    } else if (result == WKE_LOADING_FAILED) {
        BOOL cancel = FALSE;
        self->OnNavigateError(wkeGetStringW(url), wkeGetStringW(reason), &cancel);
    }
}

bool CHtmlView::OnClosing(wkeWebView, void* param) {
    BOOL cancel = FALSE;
    static_cast<CHtmlView*>(param)->OnWindowClosing(FALSE, &cancel);
    return !cancel;
}
