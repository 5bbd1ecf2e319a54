// The skinned dialog's own window look: its style, background, double-buffered painting, the non-client
// messages that leave the whole window to the dialog, and what a size change does (region, layering, frame,
// control positions).

#include "dui/core/DlgBase.h"

#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"

#include <algorithm>

namespace {

void FillColour(HDC dc, const CRect& area, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &area, brush);
    ::DeleteObject(brush);
}

// Fills `area` except `hole` (which lies inside it, or is empty).
void FillAround(HDC dc, const CRect& area, const CRect& hole, COLORREF colour) {
    if (hole.IsRectEmpty()) {
        FillColour(dc, area, colour);
        return;
    }
    HBRUSH brush = ::CreateSolidBrush(colour);
    const CRect bands[] = {{area.left, area.top, area.right, hole.top},
                           {area.left, hole.top, hole.left, hole.bottom},
                           {hole.right, hole.top, area.right, hole.bottom},
                           {area.left, hole.bottom, area.right, area.bottom}};
    for (const CRect& band : bands)
        if (!band.IsRectEmpty())
            ::FillRect(dc, &band, brush);
    ::DeleteObject(brush);
}

} // namespace

// ---- Window style ------------------------------------------------------------------------------------------

int CDlgBase::OnCreate(LPCREATESTRUCTW) {
    // No system caption: the skin draws it. Clip siblings and children, keep the system menu, min and max
    // boxes (the window manager's actions), and a sizing frame only for resizable dialogs.
    constexpr DWORD kOwnStyle =
        WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_FIXEDSYS;
    DWORD style = GetStyle();
    style = (style & ~static_cast<DWORD>(WS_CAPTION)) | kOwnStyle;
    if (!resize)
        style &= ~static_cast<DWORD>(WS_THICKFRAME);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(style));
    ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return static_cast<int>(Default());
}

// ---- Background --------------------------------------------------------------------------------------------

void CDlgBase::InitWindowBackground() {
    DuiSystem* system = DuiSystem::Instance();
    auto fromResource = [this](UINT resourceId) {
        CBitmap loaded;
        CSize size;
        if (!LoadBitmapFromResource(resourceId, L"PNG", loaded, size))
            return;
        backgroundBitmap.Attach(loaded.Detach());
        backgroundSize = size;
        BuildBackgroundBitmap(backgroundBitmap);
    };
    auto useColour = [this](COLORREF colour) {
        backgroundColor = colour;
        backgroundReady = FALSE;
        ResetControls();
    };
    auto defaultPicture = [this, system] { LoadBackgroundFile(system->GetSkin(L"SKIN_PIC_0")); };

    if (!backgroundImage.IsEmpty()) {
        CString path = backgroundImage.Find(L"skin:") == 0 ? system->GetSkin(backgroundImage) : backgroundImage;
        if (path.Find(L'.') >= 0) {
            LoadBackgroundFile(path);
        } else if (UINT resourceId = static_cast<UINT>(DuiParseInt(path)); resourceId != 0) {
            fromResource(resourceId);
        } else {
            defaultPicture();
        }
        return;
    }
    crbk.Refresh(false);
    if (COLORREF colour = crbk.GetValue() & 0xFFFFFF; colour != 0) {
        useColour(colour);
        return;
    }
    int kind = -1;
    UINT picture = 0;
    COLORREF colour = 0;
    CString file;
    if (!system->GetWindowSkin(kind, picture, colour, file)) {
        defaultPicture();
        return;
    }
    switch (kind) {
    case 0:
        if (picture)
            fromResource(picture);
        else
            defaultPicture();
        break;
    case 1:
        useColour(colour);
        break;
    case 2:
        LoadBackgroundFile(file);
        break;
    default:
        defaultPicture();
        break;
    }
}

void CDlgBase::LoadBackgroundFile(const CString& path) {
    CBitmap loaded;
    CSize size;
    if (path.IsEmpty() || !DuiSystem::Instance()->LoadBitmapFile(path, loaded, size))
        return;
    backgroundBitmap.Attach(loaded.Detach());
    backgroundSize = size;
    BuildBackgroundBitmap(backgroundBitmap);
}

void CDlgBase::ReleaseBackground() {
    if (!backgroundDC)
        return;
    ::SelectObject(backgroundDC, backgroundDCReplaced);
    ::DeleteObject(backgroundDCBitmap);
    ::DeleteDC(backgroundDC);
    backgroundDC = nullptr;
    backgroundDCBitmap = nullptr;
    backgroundDCReplaced = nullptr;
}

void CDlgBase::BuildBackgroundBitmap(HBITMAP bitmap) {
    const int iw = backgroundSize.cx;
    const int ih = backgroundSize.cy;
    // An image smaller than the dialog fades into its own average colour over at most 100 pixels.
    const int right = iw < width - 2 ? std::min(iw - 2, 100) : 0;
    const int bottom = ih < height - 2 ? std::min(ih - 2, 100) : 0;
    transitionSize.SetSize(right, bottom);
    if (!bitmap || iw <= 0 || ih <= 0)
        return;

    backgroundReady = TRUE;
    HDC screen = ::GetDC(m_hWnd);
    ReleaseBackground();
    backgroundDC = ::CreateCompatibleDC(screen);
    backgroundDCBitmap = ::CreateCompatibleBitmap(screen, iw, ih);
    backgroundDCReplaced = ::SelectObject(backgroundDC, backgroundDCBitmap);
    GetBitmapAverageColor(screen, bitmap, backgroundSize, backgroundColor);
    FillColour(backgroundDC, CRect(0, 0, iw, ih), backgroundColor);

    HDC source = ::CreateCompatibleDC(screen);
    HGDIOBJ replaced = ::SelectObject(source, bitmap);
    if (right < 0 || bottom < 0 || (right == 0 && bottom == 0)) {
        ::BitBlt(backgroundDC, 0, 0, iw, ih, source, 0, 0, SRCCOPY);
    } else if (right == 0) {
        ::BitBlt(backgroundDC, 0, 0, iw, ih - bottom, source, 0, 0, SRCCOPY);
        DrawVerticalTransition(backgroundDC, source, CRect(0, ih - bottom, iw, ih), CPoint(0, ih - bottom), 0, 100);
    } else if (bottom == 0) {
        ::BitBlt(backgroundDC, 0, 0, iw - right, ih, source, 0, 0, SRCCOPY);
        CRect edge(iw - right, 0, iw, ih);
        DrawHorizontalTransition(backgroundDC, source, edge, edge, 0, 100);
    } else {
        const int corner = std::min(right, bottom);
        ::BitBlt(backgroundDC, 0, 0, iw - corner, ih - corner, source, 0, 0, SRCCOPY);
        FadeCorner(backgroundDC, source, 0, 0, iw, ih, corner);
        CRect edge(iw - corner, 0, iw, ih - corner);
        DrawHorizontalTransition(backgroundDC, source, edge, edge, 0, 100);
        DrawVerticalTransition(backgroundDC, source, CRect(0, ih - corner, iw - corner, ih), CPoint(0, ih - corner), 0,
                               100);
    }
    ::SelectObject(source, replaced);
    ::DeleteDC(source);
    ::ReleaseDC(m_hWnd, screen);
    ResetControls();
}

// ---- Painting ----------------------------------------------------------------------------------------------

BOOL CDlgBase::OnEraseBkgnd(HDC) {
    return TRUE;
}

void CDlgBase::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    if (!dc || IsIconic()) {
        ::EndPaint(m_hWnd, &paint);
        return;
    }
    CRect update(paint.rcPaint);
    CRect client;
    GetClientRect(&client);
    if (update.IsRectEmpty() || client.IsRectEmpty()) {
        ::EndPaint(m_hWnd, &paint);
        return;
    }
    // The paint DC draws into the window's own buffer, shown only once the paint ends: drawing there directly
    // spares a second buffer and a copy of every painted pixel.
    CRect part;
    if (backgroundReady && backgroundDC) {
        // The image sits one pixel in: the first row and column keep the fill colour.
        const CRect image(1, 1, backgroundSize.cx, backgroundSize.cy);
        part.IntersectRect(&image, &update);
    }
    // The image replaces every pixel it covers, so the colour goes only around it.
    FillAround(dc, update, part, backgroundColor);
    if (!part.IsRectEmpty())
        ::BitBlt(dc, part.left, part.top, part.Width(), part.Height(), backgroundDC, part.left, part.top, SRCCOPY);
    DrawControl(dc, update);
    ::EndPaint(m_hWnd, &paint);
}

void CDlgBase::DrawControl(HDC dc, CRect updateRect) {
    // The body first, the dialog's own furniture (caption, title buttons, frame) over it.
    for (auto* list : {&areas, &baseAreas, &controls, &baseControls})
        for (CControlBase* control : *list)
            control->Draw(dc, updateRect);
}

void CDlgBase::ResetControls() {
    for (auto* list : {&areas, &baseAreas, &controls, &baseControls})
        for (CControlBase* control : *list)
            control->SetUpdate(FALSE);
    if (m_hWnd)
        Invalidate();
}

LRESULT CDlgBase::InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) {
    if (!control)
        return 0;
    if (erase)
        control->SetUpdate(FALSE);
    const CRect requested(left, top, right, bottom);
    CRect invalid = requested;
    if (initialised) {
        // Controls drawn after the requesting one paint over it: those that overlap are drawn again too.
        bool passed = false;
        for (auto* list : {&areas, &baseAreas, &controls, &baseControls}) {
            for (CControlBase* later : *list) {
                CRect overlap;
                if (passed && later->IsVisible() && overlap.IntersectRect(&later->rect, &requested)) {
                    later->SetUpdate(FALSE);
                    invalid.UnionRect(&invalid, &later->rect);
                }
                if (later == control)
                    passed = true;
            }
        }
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &invalid, TRUE);
    return 0;
}

void CDlgBase::OnNcPaint() {
    // Only the first non-client paint draws: it blacks out whatever frame the system gave before the
    // dialog's own non-client size took over.
    if (ncPaintCount >= 1)
        return;
    ncPaintCount = 1;
    CRect window;
    CRect client;
    GetWindowRect(&window);
    GetClientRect(&client);
    if (window.Width() == client.Width() && window.Height() == client.Height())
        return;
    HDC dc = ::GetWindowDC(m_hWnd);
    if (!dc)
        return;
    // The client area is painted over at once: only the frame around it is blacked out.
    CPoint clientAt(0, 0);
    ClientToScreen(&clientAt);
    const CPoint inWindow(clientAt.x - window.left, clientAt.y - window.top);
    ::ExcludeClipRect(dc, inWindow.x, inWindow.y, inWindow.x + client.Width(), inWindow.y + client.Height());
    HGDIOBJ replaced = ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
    ::PatBlt(dc, 0, 0, window.Width(), window.Height(), PATCOPY);
    ::SelectObject(dc, replaced);
    ::ReleaseDC(m_hWnd, dc);
}

// ---- Size and frame ----------------------------------------------------------------------------------------

void CDlgBase::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) {
    Default();
    if (!params)
        return;
    CRect client;
    if (calcValidRects && params->lppos) {
        const WINDOWPOS& pos = *params->lppos;
        client.SetRect(pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy);
    } else {
        // Without a WINDOWPOS the rectangle given is the window rectangle itself.
        client = params->rgrc[0];
    }
    if (resize)
        client.DeflateRect(1, 1);
    params->rgrc[0] = client;
}

LRESULT CDlgBase::OnNcHitTest(CPoint screenPoint) {
    if (!resize)
        return HTCLIENT;
    // Measured from the window's corner, not the client's (1 pixel in), and as wide on every side: a press that
    // looks like one on the border sizes from that border rather than falling to the background, which moves
    // the window.
    CRect window;
    GetWindowRect(&window);
    const int x = screenPoint.x - window.left;
    const int y = screenPoint.y - window.top;
    const bool left = x < borderX, right = x >= window.Width() - borderX;
    const bool top = y < borderY, bottom = y >= window.Height() - borderY;
    if (top)
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom)
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left)
        return HTLEFT;
    if (right)
        return HTRIGHT;
    return HTCLIENT;
}

void CDlgBase::SetupRegion() {
    CRect window;
    GetWindowRect(&window);
    // The window owns the region it is given; the dialog keeps its own copy.
    ::SetWindowRgn(m_hWnd, ::CreateRectRgn(0, 0, window.Width(), window.Height()), TRUE);
    region.DeleteObject();
    region.CreateRectRgn(0, 0, window.Width(), window.Height());
}

void CDlgBase::OnSize(UINT type, int, int) {
    Default();
    const bool minimized = type == SIZE_MINIMIZED;
    if (!minimized) {
        const bool maximized = type == SIZE_MAXIMIZED || IsZoomed();
        SetupRegion();
        borderX = borderY = maximized ? 0 : 3;
        if (translucent == 255) {
            crtransparent.Refresh(false);
            if (COLORREF key = crtransparent.GetValue() & 0xFFFFFF; key != 0xFFFFFF) {
                ModifyStyleEx(0, WS_EX_LAYERED);
                ::SetLayeredWindowAttributes(m_hWnd, key, 255, LWA_COLORKEY);
            }
        } else {
            ModifyStyleEx(0, WS_EX_LAYERED);
            ::SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(translucent & 0xFF), LWA_ALPHA);
        }
        // A plain frame is not drawn while maximized; a nine-grid frame stays.
        if (CControlBase* frame = GetBaseControlById(903); frame && widthLT == 0)
            frame->SetVisible(!maximized);
    }
    CRect client;
    GetClientRect(&client);
    CDuiObject::SetRect(client.left, client.top, client.right, client.bottom);
    OnSize(client.left, client.top, client.right, client.bottom);
    UpdateMaxButton();
    if (!minimized) {
        for (auto* list : {&baseAreas, &baseControls, &areas, &controls})
            for (CControlBase* control : *list)
                control->UpdatePosition();
        OnMouseMove(0, CursorInClient());
    }
    Invalidate();
}

CPoint CDlgBase::CursorInClient() const {
    CPoint cursor;
    ::GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    return cursor;
}
