/*
 * Shows a web page drawn by the wke engine in a child window laid over the control's rectangle.
 * The first layout, or the end of delayed creation, makes the engine view, loads the stored
 * address or markup and then creates the window. Window messages become engine input followed by a
 * Render, which paints a dirty view into a memory bitmap and copies it to the window; until a page
 * has loaded, the dialog's background stands there instead. Engine callbacks go out as
 * MSG_WKE_EVENT messages whose handlers may delete the control, so several methods hold a life
 * handle across a load or a draw.
 */
#include "dui/views/DuiWkeView.h"

#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"
#include "platform/win/Cursor.h"
#include "platform/win/Imm.h"
#include "platform/win/WindowSurface.h"

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>

// ---- CRenderGDI -----------------------------------------------------------------------------------------------

bool CRenderGDI::Init(HWND hwnd) {
    window = hwnd;
    memoryDC = CreateCompatibleDC(nullptr);
    RECT rect{};
    GetClientRect(hwnd, &rect);
    // Only records the size. The bitmap itself is made by EnsureBitmap at the first draw.
    Resize(static_cast<unsigned>(rect.right - rect.left), static_cast<unsigned>(rect.bottom - rect.top));
    return memoryDC != nullptr;
}

CRenderGDI::~CRenderGDI() {
    ReleaseBitmap();
    if (memoryDC)
        DeleteDC(memoryDC);
}

// GDI cannot delete a bitmap that is selected into a DC, so the DC's original bitmap goes back
// first. The pixel memory belongs to the DIB section and disappears with it, hence the cleared
// pointer.
void CRenderGDI::ReleaseBitmap() {
    if (bitmap && memoryDC && oldBitmap)
        SelectObject(memoryDC, oldBitmap);
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    oldBitmap = nullptr;
    pixels = nullptr;
}

// Drops only the pixel pointer: null pixels mean that the bitmap no longer fits the size. The old
// bitmap stays selected until EnsureBitmap replaces it. An unchanged size keeps the current
// picture.
void CRenderGDI::Resize(unsigned newWidth, unsigned newHeight) {
    if (newWidth == width && newHeight == height)
        return;
    width = newWidth;
    height = newHeight;
    pixels = nullptr;
}

bool CRenderGDI::EnsureBitmap() {
    if (pixels)
        return true;
    if (!memoryDC || width == 0 || height == 0)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height makes the DIB top-down, so pixels starts at the top left corner. With 32
    // bits a pixel, rows need no padding: a width of 300 takes 1200 bytes a row.
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(memoryDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made)
        return false;
    // The old bitmap goes only once the new one exists, so a failed creation leaves the DC usable
    // and the next draw tries again. This call also clears pixels and must therefore come before
    // the assignments below.
    ReleaseBitmap();
    bitmap = made;
    oldBitmap = SelectObject(memoryDC, bitmap);
    pixels = bits;
    return true;
}

void CRenderGDI::Present() {
    if (HDC dc = GetDC(window)) {
        BitBlt(dc, 0, 0, static_cast<int>(width), static_cast<int>(height), memoryDC, 0, 0, SRCCOPY);
        ReleaseDC(window, dc);
        // Drawn outside a paint: shown at once.
        const RECT drawn{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        platform::PresentWindowSurface(window, &drawn);
    }
}

void CRenderGDI::Render(wkeWebView view) {
    // The dirty test comes first, so an unchanged page costs neither a bitmap nor a copy. Callers
    // that need a full redraw call wkeSetDirty beforehand.
    if (!wkeIsDirty(view) || !EnsureBitmap())
        return;
    wkePaint2(view, pixels, 0);
    Present();
}

// The position is the control's corner in the source DC: for a control at (40, 60), source pixel
// (40, 60) lands at (0, 0) of the bitmap.
void CRenderGDI::ShowBackdrop(HDC source, int x, int y) {
    if (!source || !EnsureBitmap())
        return;
    BitBlt(memoryDC, 0, 0, static_cast<int>(width), static_cast<int>(height), source, x, y, SRCCOPY);
    Present();
}

// Copies the last picture again without asking the engine; that picture may be the backdrop. After
// a size change there is nothing to copy until EnsureBitmap has run.
void CRenderGDI::Repaint() {
    if (pixels)
        Present();
}

// ---- CDuiWkeView ----------------------------------------------------------------------------------------------

CDuiWkeView::CDuiWkeView(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {
    tabStop = TRUE;
    wkeInitialize();
    wkeConfigure(nullptr);
}

CDuiWkeView::~CDuiWkeView() {
    // The window goes before the view, because its procedure finds this object through the
    // window's user data and feeds its messages to the view.
    DetachWindow(true);
    if (view)
        wkeDestroyWebView(view);
    view = nullptr;
}

BOOL CDuiWkeView::IsClass(LPCWSTR className) const {
    return className && (std::wcscmp(className, GetClassNameStatic()) == 0 || std::wcscmp(className, L"control") == 0);
}

LPCWSTR CDuiWkeView::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiWkeView::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // The base class is asked first; the names below are reached only when it answers with a
    // negative HRESULT.
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"delaycreate") {
        if (value.IsEmpty())
            return E_FAIL;
        const bool wasDelayed = delayCreate;
        delayCreate = value == L"true";
        // Only the step from delayed to not delayed creates the view, and not if a layout has
        // created it already.
        if (wasDelayed && !delayCreate && !created)
            CreateWebView();
        return 0;
    }
    if (n == L"url") {
        if (value.IsEmpty())
            return E_FAIL;
        // Stored before navigating, because Navigate does nothing without a view; CreateWebView
        // then loads the stored address.
        url = value;
        Navigate(url);
        return 0;
    }
    if (n == L"html") {
        // Only kept here. CreateWebView loads it, and only when url is empty, so setting it later
        // leaves the page on screen unchanged.
        html = value;
        ParseDuiString(html);
        return 0;
    }
    if (n == L"transparent") {
        // Handed to the engine in CreateWebView, so it counts for a view created after this.
        transparent = DuiParseInt(value) > 0 || value == L"true";
        return 0;
    }
    return E_FAIL;
}

void CDuiWkeView::DrawControl(HDC dc, CRect updateRect) {
    CRect overlap;
    if (!overlap.IntersectRect(&updateRect, &rect) || !nativeWnd || !view)
        return;
    if (!pageShown) {
        // Until a page has loaded, the engine has nothing but an empty (black) surface: the child window shows
        // the dialog's own background under it instead.
        renderer.ShowBackdrop(dc, rect.left, rect.top);
        return;
    }
    // Drawn by the child window's own paint: drawing hands the view's queued reports to their handlers, which may
    // remove this view or its dialog while the dialog is still walking its controls.
    wkeSetDirty(view, true);
    ::InvalidateRect(nativeWnd, nullptr, FALSE);
}

void CDuiWkeView::SetControlRect(int left, int top, int right, int bottom) {
    rect = CRect(left, top, right, bottom);
    // The first layout creates the view and its window. Creation also loads the page, and if a
    // handler deletes this control meanwhile, even rect may no longer be read.
    if (!created) {
        const std::weak_ptr<const void> alive = GetLifeHandle();
        CreateWebView();
        if (alive.expired())
            return;
    }
    // The window was created as large as the owner's client area; this puts it in its place. The
    // WM_SIZE that follows a change of size passes the new size to the engine and the renderer.
    if (nativeWnd)
        MoveWindow(nativeWnd, rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
}

BOOL CDuiWkeView::OnControlKeyDown(UINT key, UINT, UINT modifier) {
    // Takes only Enter and Escape without modifiers while this control has the dialog's focus.
    // They can be sent as characters because their key codes, 13 and 27, are also their character
    // codes.
    if ((key != VK_RETURN && key != VK_ESCAPE) || modifier != 0 || !view || !IsDialogFocus())
        return FALSE;
    wkeFireKeyPressEvent(view, key, 0, false);
    Render();
    return TRUE;
}

BOOL CDuiWkeView::NeedsTimer() const {
    return FALSE;
}

// Passes the tick to the child window as WM_TIMER, which is answered there with a Render, so a
// page that has become dirty is painted. A hidden control skips it.
BOOL CDuiWkeView::OnControlTimer() {
    if (!visible || !created || !nativeWnd)
        return FALSE;
    ::SendMessageW(nativeWnd, WM_TIMER, 0, 0);
    return TRUE;
}

void CDuiWkeView::Navigate(const CString& target) {
    if (!view)
        return;
    // A load hands the view's queued reports (a failure at once among them) to their handlers, which may remove
    // this view.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (target.Left(7) != L"file://") {
        wkeLoadURLW(view, target.GetString());
    } else {
        CString path = target.Mid(7);
        path.Replace(L'\\', L'/');
        if (path.Find(L':') < 0) {
            // A relative path stays inside the program folder.
            CString base = DuiSystem::GetPlatformPath();
            CString joined = base + path;
            std::error_code ec;
            // weakly_canonical resolves dots and links and also accepts a path whose last parts do
            // not exist, so a missing file can still be compared with the folder.
            auto root = std::filesystem::weakly_canonical(std::filesystem::path(base.GetString()), ec);
            auto file = std::filesystem::weakly_canonical(std::filesystem::path(joined.GetString()), ec);
            auto rel = file.lexically_relative(root);
            if (ec || rel.empty() || *rel.begin() == L"..") {
                DuiSystem::LogEvent(4, L"wkeview: %s leaves the program folder; not loaded", target.GetString());
                // Reported in the same form as an engine failure, so a handler waiting for the
                // load to end still gets its answer.
                SendLoadResult(target.GetString(), WKE_LOADING_FAILED, L"outside the program folder");
                return;
            }
            path = joined;
        }
        wkeLoadFileW(view, path.GetString());
    }
    if (!alive.expired())
        Render();
}

void CDuiWkeView::LoadHTML(const CString& text) {
    if (!view)
        return;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    wkeLoadHTMLW(view, text.GetString());
    if (!alive.expired())
        Render();
}

void CDuiWkeView::LoadFile(const CString& path) {
    if (!view)
        return;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    wkeLoadFileW(view, path.GetString());
    if (!alive.expired())
        Render();
}

void CDuiWkeView::StopLoading() {
    if (!view)
        return;
    wkeStopLoading(view);
    Render();
}

bool CDuiWkeView::CanGoBack() {
    return view && wkeCanGoBack(view);
}

bool CDuiWkeView::GoBack() {
    return view && wkeGoBack(view);
}

bool CDuiWkeView::CanGoForward() {
    return view && wkeCanGoForward(view);
}

bool CDuiWkeView::GoForward() {
    return view && wkeGoForward(view);
}

// Returns true even when there is no view, unlike GoBack and GoForward.
bool CDuiWkeView::Reload() {
    if (view)
        wkeReload(view);
    return true;
}

void CDuiWkeView::CreateWebView() {
    // Handlers run by the load below may lay out the dialog again while created is still false.
    // This flag keeps SetControlRect from making a second view then.
    if (creating)
        return;
    creating = true;
    view = wkeCreateWebView();
    wkeSetTransparent(view, transparent);
    // The callbacks are set before the load, so that a load failing at once is still reported.
    // Each gets this object back as its param.
    wkeOnTitleChanged(view, &OnTitleChanged, this);
    wkeOnURLChanged(view, &OnURLChanged, this);
    wkeOnNavigation(view, &OnNavigation, this);
    wkeOnPaintUpdated(view, &OnPaintUpdated, this);
    wkeOnConsoleMessage(view, &OnConsoleMessage, this);
    wkeOnDocumentReady(view, &OnDocumentReady, this);
    wkeOnLoadingFinish(view, &OnLoadingFinish, this);
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // The address wins over the markup. There is no window yet, so the Render at the end of the
    // load returns without drawing.
    if (!url.IsEmpty())
        Navigate(url);
    else if (!html.IsEmpty())
        LoadHTML(html);
    if (alive.expired())
        return;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &WkeViewWndProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hInstance = DuiSystem::Instance() ? DuiSystem::Instance()->GetInstanceHandle() : nullptr;
    wc.lpszClassName = L"class::wkeWebView";
    RegisterClassExW(&wc); // a class that exists already is fine

    RECT client{};
    GetClientRect(ownerWnd, &client);
    // The last argument reaches WM_NCCREATE, which stores it in the window. Messages sent during
    // creation can therefore already arrive at HandleWindowMessage, before nativeWnd is set.
    HWND hwnd =
        CreateWindowExW(0, L"class::wkeWebView", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                        client.right - client.left, client.bottom - client.top, ownerWnd, nullptr, wc.hInstance, this);
    if (hwnd) {
        // Removes an earlier window, if there is one, before its handle is overwritten.
        DetachWindow(true);
        nativeWnd = hwnd;
        const int w = std::max(0, static_cast<int>(client.right - client.left));
        const int h = std::max(0, static_cast<int>(client.bottom - client.top));
        wkeResize(view, w, h);
    }
    wkeSetHostWindow(view, hwnd);
    if (hwnd)
        renderer.Init(hwnd);
    created = true;
    RequestTimer();
    creating = false;
}

void CDuiWkeView::DetachWindow(bool destroy) {
    HWND old = nativeWnd;
    if (!old)
        return;
    // The dialog must not keep its focus on a control whose window is going away.
    if (IsDialogFocus())
        if (IDuiHostWnd* host = GetDialogHost())
            host->ClearFocusControl(this);
    // Both links are cut before DestroyWindow sends WM_DESTROY, so the window procedure finds no
    // object and does not come back here.
    nativeWnd = nullptr;
    SetWindowLongPtrW(old, GWLP_USERDATA, 0);
    if (destroy)
        DestroyWindow(old);
}

void CDuiWkeView::Render() {
    if (!view || !renderer.GetWindow())
        return;
    // Until the first page has loaded, only the backdrop already in the bitmap is copied again;
    // the engine is not asked to paint.
    if (pageShown)
        renderer.Render(view);
    else
        renderer.Repaint();
}

bool CDuiWkeView::IsDialogFocus() const {
    IDuiHostWnd* host = GetDialogHost();
    return host && host->GetFocusControl() == this;
}

LRESULT CDuiWkeView::WkeViewWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // This message carries the creation parameter. Messages that come before it find no object and
    // go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CDuiWkeView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_DESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // An object is still found here when the window is destroyed from elsewhere, for example
        // along with its parent. The window is already going, so it is detached without a second
        // DestroyWindow. The comparison keeps a replaced window from detaching its successor.
        if (self && self->nativeWnd == hwnd)
            self->DetachWindow(false);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // A page takes every key: Tab walks its own fields and links, Enter and Escape are its own (no dialog takes
    // them from it).
    if (message == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
    if (!self)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->HandleWindowMessage(hwnd, message, wParam, lParam);
}

#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif

namespace {

// Keeps the left, right and middle buttons, Shift and Control (0x01 to 0x10). For wheel messages
// this also cuts off the delta in the upper half.
unsigned MouseFlags(WPARAM wParam) {
    return static_cast<unsigned>(wParam) & 0x1F;
}

// After the shift, 0x0100 is bit 24 of lParam (extended key) and 0x4000 is bit 30 (key was already
// down). A right arrow held down, 0x414D0001, gives 0x4100.
unsigned KeyFlags(LPARAM lParam) {
    return static_cast<unsigned>((static_cast<std::uintptr_t>(lParam) >> 16) & 0x4100);
}

// The casts to short keep the sign: 0xFFFB is -5, as happens when the mouse is captured and moves
// left of the window.
CPoint ClientPoint(LPARAM lParam) {
    return CPoint(static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF));
}

} // namespace

LRESULT CDuiWkeView::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!response || !view) {
        if (message == WM_PAINT) {
            // Still validated, and painted from what the engine last drew.
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            if (view) {
                wkeSetDirty(view, true);
                Render();
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    bool handled = true;
    switch (message) {
    case WM_SIZE: {
        const int w = static_cast<int>(lParam & 0xFFFF), h = static_cast<int>((lParam >> 16) & 0xFFFF);
        wkeResize(view, w, h);
        // The bitmap no longer fits after this, so the next Render builds one of the new size.
        renderer.Resize(static_cast<unsigned>(w), static_cast<unsigned>(h));
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The pair only validates the window; without it Windows would keep sending WM_PAINT. The
        // drawing goes through GetDC in Present, and the view is marked dirty because Render skips
        // a clean one.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        wkeSetDirty(view, true);
        Render();
        return 0;
    }
    case WM_SETFOCUS: {
        wkeSetFocus(view);
        // Drawing hands the view's queued reports to their handlers, which may remove this view.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        Render();
        if (alive.expired())
            return 0;
        // A click in the page gives the child window the focus without the dialog's doing, so the
        // dialog is told here. The comparison avoids setting it again when the dialog already has
        // this control as its focus.
        if (IDuiHostWnd* host = GetDialogHost())
            if (host->GetFocusControl() != this)
                host->SetFocusControl(this);
        return 0;
    }
    case WM_KILLFOCUS:
        wkeKillFocus(view);
        Render();
        return 0;
    case WM_TIMER:
        Render();
        return 0;
    case WM_CONTEXTMENU: {
        CPoint pt = ClientPoint(lParam);
        // The position (-1, -1) means that the menu was asked for by keyboard. It is no screen
        // point and is passed on unconverted.
        if (pt.x != -1 || pt.y != -1)
            ScreenToClient(hwnd, &pt);
        handled = wkeFireContextMenuEvent(view, pt.x, pt.y, 0);
        break;
    }
    case WM_KEYDOWN:
        OnKeyDown(hwnd, wParam, lParam);
        return 0;
    case WM_KEYUP:
        handled = wkeFireKeyUpEvent(view, static_cast<unsigned>(wParam), KeyFlags(lParam), false);
        break;
    case WM_CHAR:
    case WM_IME_CHAR:
        handled = wkeFireKeyPressEvent(view, static_cast<unsigned>(wParam), KeyFlags(lParam), false);
        break;
    case WM_IME_STARTCOMPOSITION: {
        wkeRect caret = wkeGetCaretRect(view);
        if (HIMC context = ImmGetContext(hwnd)) {
            CANDIDATEFORM form{};
            form.dwIndex = 0;
            form.dwStyle = CFS_EXCLUDE;
            // Puts the candidate list at the caret's lower left corner and excludes the caret
            // itself: a caret at (100, 40), 16 high, gives (100, 56).
            form.ptCurrentPos = POINT{caret.x, caret.y + caret.h};
            form.rcArea = RECT{caret.x, caret.y, caret.x + caret.w, caret.y + caret.h};
            ImmSetCandidateWindow(context, &form);
            ImmReleaseContext(hwnd, context);
        }
        return 0;
    }
    case WM_COMMAND:
        ::SendMessageW(ownerWnd, message, wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        // Taking the focus hands the view's queued reports to their handlers, which may remove this view.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        SetFocus(hwnd);
        if (alive.expired())
            return 0;
        // The capture keeps move and button-up messages coming while a drag leaves the window; the
        // button-up case releases it.
        SetCapture(hwnd);
        handled = wkeFireMouseEvent(view, message, ClientPoint(lParam).x, ClientPoint(lParam).y, MouseFlags(wParam));
        break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        ReleaseCapture();
        handled = wkeFireMouseEvent(view, message, ClientPoint(lParam).x, ClientPoint(lParam).y, MouseFlags(wParam));
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        handled = wkeFireMouseEvent(view, message, ClientPoint(lParam).x, ClientPoint(lParam).y, MouseFlags(wParam));
        break;
    case WM_MOUSEWHEEL: {
        CPoint pt = ClientPoint(lParam);
        // Wheel messages carry screen coordinates, unlike the button and move messages. The delta
        // below is signed: 0xFF88 is -120, one notch towards the user.
        ScreenToClient(hwnd, &pt);
        const int delta = static_cast<short>((wParam >> 16) & 0xFFFF);
        handled = wkeFireMouseWheelEvent(view, pt.x, pt.y, delta, MouseFlags(wParam));
        break;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!view)
        return 0;
    Render();
    // What the engine did not use gets the default treatment; an unused wheel turn, for example,
    // goes on to the parent window.
    return handled ? 0 : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Gives the character a key stands for on a US keyboard, or 0 if it has none. The A key is 0x41;
// without Shift and Caps Lock, 32 is added and it becomes 0x61, a small a.
UINT CDuiWkeView::CharacterOfKey(UINT code, bool shifted, bool capsLock) {
    if (code >= 'A' && code <= 'Z') {
        if (shifted)
            return code;
        return capsLock ? code : code + ('a' - 'A');
    }
    if (code >= '0' && code <= '9') {
        if (!shifted)
            return code;
        static const char kShiftedDigits[] = ")!@#$%^&*(";
        // The table is indexed by the digit itself: key 2 picks entry 2, the @ sign, and key 0
        // picks the closing parenthesis.
        return static_cast<UINT>(kShiftedDigits[code - '0']);
    }
    struct Punctuation {
        UINT code;
        char plain;
        char shifted;
    };
    static const Punctuation kPunctuation[] = {
        {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
        {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
        {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},
    };
    for (const Punctuation& p : kPunctuation)
        if (p.code == code)
            return static_cast<UINT>(shifted ? p.shifted : p.plain);
    switch (code) {
    case VK_SPACE:
    case VK_RETURN:
    case VK_BACK:
    case VK_TAB:
    case VK_ESCAPE:
        return code;
    case VK_SHIFT:
        return 0x10;
    default:
        // Navigation, editing, keypad and function keys are keys to the engine, not characters.
        return 0;
    }
}

void CDuiWkeView::OnKeyDown(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    const UINT code = static_cast<UINT>(wParam);
    // GetKeyState is negative while a key is down; its lowest bit, used below for Caps Lock, tells
    // whether the key is switched on.
    const bool shifted = GetKeyState(VK_SHIFT) < 0 || code == VK_SHIFT;
    const unsigned flags = KeyFlags(lParam);
    if (code >= VK_F1 && code <= VK_F16) {
        // Fired once, whether or not the view holds the dialog's focus.
        wkeFireKeyDownEvent(view, code, flags, false);
        Render();
        return;
    }
    wkeFireKeyDownEvent(view, code, flags, false);
    // Drawing hands the view's queued reports to their handlers, which may remove this view.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    Render();
    const UINT character = CharacterOfKey(code, shifted, (GetKeyState(VK_CAPITAL) & 1) != 0);
    if (character == 0 || alive.expired() || !view)
        return;
    // A key from the thread's loop has had its character queued already (translated, the next message): the
    // page gets it from there, once. A key sent straight to the window has none.
    MSG queued{};
    if (::PeekMessageW(&queued, hwnd, WM_CHAR, WM_CHAR, PM_NOREMOVE))
        return;
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = WM_CHAR;
    msg.wParam = character;
    msg.lParam = lParam;
    // Goes straight to the window procedure, so the character takes the same WM_CHAR path as a
    // queued one.
    DispatchMessageW(&msg);
}

void CDuiWkeView::OnTitleChanged(wkeWebView, void* param, wkeString title) {
    auto* self = static_cast<CDuiWkeView*>(param);
    // The text is passed by pointer without a copy, so a receiver that wants to keep it must copy
    // it.
    self->SendMessage(MSG_WKE_EVENT, WKE_TITLE_CHANGED, reinterpret_cast<LPARAM>(wkeGetStringW(title)));
}

void CDuiWkeView::OnURLChanged(wkeWebView, void* param, wkeString text) {
    auto* self = static_cast<CDuiWkeView*>(param);
    // The stored address follows the page, so after a link or a redirect url names the page
    // reached and not the one first asked for.
    self->url = wkeGetStringW(text);
    self->SendMessage(MSG_WKE_EVENT, WKE_URL_CHANGED, reinterpret_cast<LPARAM>(wkeGetStringW(text)));
}

bool CDuiWkeView::OnNavigation(wkeWebView, void* param, wkeNavigationType, wkeString target) {
    auto* self = static_cast<CDuiWkeView*>(param);
    self->SendMessage(MSG_WKE_EVENT, WKE_NAVIGATION, reinterpret_cast<LPARAM>(wkeGetStringW(target)));
    // Lets the engine go ahead in every case; what the message's receiver returns is not looked
    // at.
    return true;
}

void CDuiWkeView::OnPaintUpdated(wkeWebView, void* param, int x, int y, int width, int height) {
    auto* self = static_cast<CDuiWkeView*>(param);
    if (!self->nativeWnd)
        return;
    // Turns position and size into edges: (10, 20) with 100 by 50 becomes 10, 20, 110, 70. The
    // area is only invalidated, so painting waits for WM_PAINT instead of running inside the
    // engine's callback.
    RECT r{x, y, x + width, y + height};
    ::InvalidateRect(self->nativeWnd, &r, TRUE);
}

void CDuiWkeView::OnDocumentReady(wkeWebView, void* param, wkeWebFrameHandle frame) {
    auto* self = static_cast<CDuiWkeView*>(param);
    self->SendMessage(MSG_WKE_EVENT, WKE_DOCUMENT_READY, reinterpret_cast<LPARAM>(frame));
}

void CDuiWkeView::OnLoadingFinish(wkeWebView, void* param, wkeString url, wkeLoadingResult result, wkeString reason) {
    auto* self = static_cast<CDuiWkeView*>(param);
    // A page that failed to load leaves the background in place rather than an empty box.
    if (!self->pageShown && result == WKE_LOADING_SUCCEEDED) {
        // From the first success on, Render paints the engine's page instead of the backdrop; a
        // later failed load does not bring the backdrop back. The view is marked dirty so that
        // this Render is sure to paint.
        self->pageShown = true;
        if (self->view)
            wkeSetDirty(self->view, true);
        self->Render();
    }
    self->SendLoadResult(wkeGetStringW(url), result, wkeGetStringW(reason));
}

void CDuiWkeView::SendLoadResult(const wchar_t* u, int result, const wchar_t* r) {
    auto* self = this;
    // One block: the record and both texts, so that the receiver's free() releases everything.
    const size_t ul = std::wcslen(u) + 1, rl = std::wcslen(r) + 1;
    // The lengths include the closing zeros: a.htm and gone need 6 + 5 = 11 characters behind the
    // record. If there is no memory, no message is sent.
    auto* record = static_cast<WkeLoadResult*>(std::malloc(sizeof(WkeLoadResult) + (ul + rl) * sizeof(wchar_t)));
    if (!record)
        return;
    auto* texts = reinterpret_cast<wchar_t*>(record + 1);
    std::wmemcpy(texts, u, ul);
    std::wmemcpy(texts + ul, r, rl);
    // Both pointers lead into the same block, so the texts last only until the receiver frees the
    // record.
    record->url = texts;
    record->result = result;
    record->failedReason = texts + ul;
    self->SendMessage(MSG_WKE_EVENT, WKE_LOADING_FINISHED, reinterpret_cast<LPARAM>(record));
}
