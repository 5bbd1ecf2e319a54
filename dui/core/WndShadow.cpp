/*
 * Keeps a layered popup in step with a parent window and paints a shadow into it. Initialize has
 * to run before Create, which records the object under its parent, makes the popup and puts
 * ParentProc in front of the parent's own window procedure. From then on the parent's move, size,
 * show and paint messages drive the shadow, and each message still goes on to the earlier
 * procedure. Update renders a 32-bit picture, from the image or through MakeShadow, and hands it
 * to the system. The map holds plain pointers until WM_NCDESTROY, so the object must live as long
 * as the parent window.
 */
#include "dui/core/WndShadow.h"

#include "dui/core/DrawHelpers.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Icon.h"
#include "platform/gdi/WindowDC.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr LPCWSTR kShadowClass = L"OrvelShadowWnd";

bool layeredReady = false;
HINSTANCE shadowInstance = nullptr;

// Built at first use. It holds one shadow for each parent and owns none of them.
std::map<HWND, CWndShadow*>& ShadowMap() {
    static std::map<HWND, CWndShadow*> map;
    return map;
}

// Columns from start up to but not including end; a row with start >= end is empty.
struct Span {
    int start;
    int end;
};

// Per-pixel blending expects colour channels already multiplied by alpha: red 200 at alpha 150
// becomes 200 * 150 / 255 = 117. COLORREF keeps red in the low byte while the bitmap wants blue
// there, hence the rebuilt order.
std::uint32_t Premultiplied(COLORREF color, unsigned alpha) {
    unsigned red = GetRValue(color) * alpha / 255;
    unsigned green = GetGValue(color) * alpha / 255;
    unsigned blue = GetBValue(color) * alpha / 255;
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

} // namespace

bool CWndShadow::Initialize(HINSTANCE instance) {
    if (layeredReady)
        return false;
    // Layered windows are part of the platform layer, so the function is always there.
    layeredReady = true;
    shadowInstance = instance;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(WNDCLASSEXW);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kShadowClass;
    RegisterClassExW(&wc);
    return true;
}

bool CWndShadow::IsReady() {
    return layeredReady;
}

CWndShadow* CWndShadow::ShadowOf(HWND parent) {
    auto found = ShadowMap().find(parent);
    return found == ShadowMap().end() ? nullptr : found->second;
}

void CWndShadow::Create(HWND parent) {
    if (!layeredReady || !parent)
        return;
    // Recorded before the window procedure is replaced, because ParentProc finds its shadow here
    // and otherwise answers with default processing alone.
    ShadowMap()[parent] = this;
    // A layered window with WS_EX_TRANSPARENT lets mouse clicks through to what lies beneath.
    shadowWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClass, L"", WS_POPUPWINDOW, CW_USEDEFAULT,
                                0, 0, 0, parent, nullptr, shadowInstance, nullptr);
    LONG style = GetWindowLongW(parent, GWL_STYLE);
    if (!(style & WS_VISIBLE)) {
        status = SS_ENABLED;
    } else if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        // The parent counts as shown though it has no shadow now; the WM_SIZE of a restore brings
        // the shadow up.
        status = SS_ENABLED | SS_PARENTVISIBLE;
    } else {
        status = SS_ENABLED | SS_VISIBLE | SS_PARENTVISIBLE;
        // Shown without activation, so the parent keeps the focus.
        ShowWindow(shadowWnd, SW_SHOWNA);
        Update(parent);
    }
    // Read before the replacement, since ParentProc forwards to it from its first message on.
    previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(parent, GWLP_WNDPROC));
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndShadow::ParentProc));
}

// The image is borrowed and must outlive its use here. Nothing is redrawn until the next Update.
bool CWndShadow::SetImage(Gdiplus::Image* shadowImage, int left, int top, int right, int bottom) {
    image = shadowImage;
    leftWidth = left;
    topHeight = top;
    rightWidth = right;
    bottomHeight = bottom;
    return true;
}

// Accepts -20 to 20; a negative size makes the shadow smaller than the parent. A hidden shadow
// only stores the value.
bool CWndShadow::SetSize(int newSize) {
    if (newSize < -20 || newSize > 20)
        return false;
    size = static_cast<std::int8_t>(newSize);
    // For an owned popup GetParent answers the owner, which is the window given to Create.
    if (status & SS_VISIBLE)
        Update(GetParent(shadowWnd));
    return true;
}

bool CWndShadow::SetPosition(int x, int y) {
    if (x < -20 || x > 20 || y < -20 || y > 20)
        return false;
    xOffset = static_cast<std::int8_t>(x);
    yOffset = static_cast<std::int8_t>(y);
    if (status & SS_VISIBLE)
        Update(GetParent(shadowWnd));
    return true;
}

// With an image the margins alone decide the place. A computed shadow uses offset and size: parent
// left 100, offset 5 and size 10 give 95.
POINT CWndShadow::ShadowPosition(const RECT& parentRect) const {
    if (image)
        return POINT{parentRect.left - leftWidth, parentRect.top - topHeight};
    return POINT{parentRect.left + xOffset - size, parentRect.top + yOffset - size};
}

void CWndShadow::Update(HWND parent) {
    if (!parent || !IsWindow(shadowWnd))
        return;
    RECT parentRect{};
    GetWindowRect(parent, &parentRect);
    int w = parentRect.right - parentRect.left;
    int h = parentRect.bottom - parentRect.top;
    // A parent 400 wide with size 10 needs a picture 420 wide. With size -20 a parent 30 wide
    // would give -10, which is refused below.
    int pictureWidth = image ? w + leftWidth + rightWidth : w + 2 * size;
    int pictureHeight = image ? h + topHeight + bottomHeight : h + 2 * size;
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pictureWidth;
    // A positive height makes the rows run bottom-up; MakeShadow counts on that when it addresses
    // pixels.
    info.bmiHeader.biHeight = pictureHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (image) {
        Gdiplus::Graphics graphics(memory);
        DrawImageFrameEx(graphics, image, CRect(0, 0, pictureWidth, pictureHeight), 0, 0,
                         static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()), leftWidth,
                         topHeight, rightWidth + 1, bottomHeight + 1);
    } else if (bits) {
        // MakeShadow only raises pixels while it draws the soft edge, so it needs a fully
        // transparent start.
        std::fill_n(static_cast<std::uint32_t*>(bits), static_cast<std::size_t>(pictureWidth) * pictureHeight, 0u);
        MakeShadow(static_cast<std::uint32_t*>(bits), parent, parentRect);
    }
    POINT at = ShadowPosition(parentRect);
    MoveWindow(shadowWnd, at.x, at.y, pictureWidth, pictureHeight, FALSE);
    SIZE pictureSize{pictureWidth, pictureHeight};
    POINT source{0, 0};
    // The constant alpha of 255 leaves the pixels' own alpha as the only factor.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(shadowWnd, screen, &at, &pictureSize, memory, &source, 0, &blend, ULW_ALPHA);
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// Works in four steps: read the parent's region as one span per row, shrink the spans when the
// blur is wider than the size, stamp a round soft brush along their edges, then fill the inside
// and cut out the parent. `pixels` must hold the picture size that Update computes from the same
// rectangle.
void CWndShadow::MakeShadow(std::uint32_t* pixels, HWND parent, const RECT& parentRect) {
    const int S = size;
    const int R = sharpness;
    const int D = darkness;
    const int X = xOffset;
    const int Y = yOffset;
    const int W = parentRect.right - parentRect.left;
    const int H = parentRect.bottom - parentRect.top;
    const int pictureWidth = W + 2 * S;
    const int pictureHeight = H + 2 * S;
    if (W <= 0 || H <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
        return;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // A parent without a window region casts no computed shadow.
    if (GetWindowRgn(parent, region) == ERROR) {
        DeleteObject(region);
        return;
    }
    // Start W and end 0 make a row that stays empty when shrunk and also empties its neighbours,
    // because the largest start and the smallest end win.
    const Span empty{W, 0};
    const int N = std::max(H, pictureHeight);
    // The two extra entries stay empty and stand for the rows beyond the top and bottom, so k - 1
    // and k + 1 are valid for every k from 1 to N.
    std::vector<Span> work(static_cast<std::size_t>(N) + 2, empty);
    std::vector<Span> parentSpans(static_cast<std::size_t>(H), empty);
    // Entry 1 is picture row 0 unless size is negative. With size 4, parent row 0 lies on picture
    // row 4 and goes to entry 5.
    const int firstEntry = S > 0 ? S + 1 : 1;
    for (int i = 0; i < H; ++i) {
        int x0 = -1;
        for (int x = 0; x < W; ++x)
            if (PtInRegion(region, x, i)) {
                x0 = x;
                break;
            }
        if (x0 < 0)
            continue;
        // A row whose points all lie within `size` columns of its first point ends right there.
        int x1 = x0;
        for (int x = W - 1; x >= x0 + S; --x)
            if (PtInRegion(region, x, i)) {
                x1 = x;
                break;
            }
        // parentSpans keeps window columns for the cut-out; `work` holds the same span moved into
        // picture columns.
        parentSpans[static_cast<std::size_t>(i)] = Span{x0, x1 + 1};
        std::size_t entry = static_cast<std::size_t>(firstEntry + i);
        if (entry < work.size() - 1)
            work[entry] = Span{x0 + S, x1 + 1 + S};
    }
    DeleteObject(region);

    if (R > S) {
        std::vector<Span> next(work.size(), empty);
        // Each pass takes one pixel off every side. With sharpness 5 and size 0, a middle row of a
        // rectangle goes from 0..100 to 5..95, so a brush of radius 5 on its edge reaches just to
        // the outline.
        for (int pass = 0; pass < R - S; ++pass) {
            for (int k = 1; k <= N; ++k) {
                const Span& a = work[static_cast<std::size_t>(k - 1)];
                const Span& b = work[static_cast<std::size_t>(k)];
                const Span& c = work[static_cast<std::size_t>(k + 1)];
                next[static_cast<std::size_t>(k)] =
                    Span{std::max({a.start, b.start, c.start}) + 1, std::min({a.end, b.end, c.end}) - 1};
            }
            std::swap(work, next);
        }
    }

    // K is the brush radius and Z the radius of its solid core.
    const int K = std::max(S, R);
    const int Z = std::max(S - R, 0);
    const int side = 2 * K + 1;
    std::vector<std::uint32_t> kernel(static_cast<std::size_t>(side) * side, 0u);
    for (int dy = -K; dy <= K; ++dy)
        for (int dx = -K; dx <= K; ++dx) {
            double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            unsigned alpha = 0;
            if (d < Z)
                alpha = static_cast<unsigned>(D);
            else if (d <= K)
                alpha = static_cast<unsigned>((1.0 - (d - Z) / (R + 1)) * D);
            kernel[static_cast<std::size_t>((dy + K) * side + dx + K)] = alpha ? Premultiplied(color, alpha) : 0u;
        }

    auto pixel = [&](int x, int y) -> std::uint32_t& {
        // Row 0 is the picture's top, the last row of the bottom-up buffer.
        return pixels[static_cast<std::size_t>(pictureHeight - 1 - y) * pictureWidth + x];
    };
    auto stamp = [&](int cx, int cy) {
        for (int dy = -K; dy <= K; ++dy) {
            int y = cy + dy;
            if (y < 0 || y >= pictureHeight)
                continue;
            for (int dx = -K; dx <= K; ++dx) {
                int x = cx + dx;
                if (x < 0 || x >= pictureWidth)
                    continue;
                std::uint32_t cell = kernel[static_cast<std::size_t>((dy + K) * side + dx + K)];
                std::uint32_t& target = pixel(x, y);
                // All cells share one colour and carry alpha in the top byte, so the larger number
                // is the darker pixel; overlapping stamps therefore do not add up.
                target = std::max(target, cell);
            }
        }
    };
    // With size -3 the picture starts three rows inside the parent, so picture row 0 reads parent
    // row 3, which is entry 4.
    const int rowShift = S < 0 ? -S : 0;
    auto spanOf = [&](int k) -> Span {
        int entry = 1 + k + rowShift;
        return entry >= 0 && entry < static_cast<int>(work.size()) ? work[static_cast<std::size_t>(entry)] : empty;
    };

    for (int k = K; k <= pictureHeight - K - 1; ++k) {
        Span row = spanOf(k);
        if (row.start >= row.end)
            continue;
        Span above = spanOf(k - 1);
        Span below = spanOf(k + 1);
        // Only outline pixels are stamped. If a row starts at 10 and the one above at 14, columns
        // 10 to 14 are edge; on a straight side it is a single column. An empty neighbour makes
        // the whole row edge.
        int leftStop = std::min(std::max(above.start, below.start) + 1, row.end);
        int j = row.start;
        for (; j < leftStop; ++j)
            stamp(j, k);
        // Begins no earlier than where the left part stopped, so no column is stamped twice.
        for (int r = std::max(std::min(above.end, below.end) - 1, j); r < row.end; ++r)
            stamp(r, k);
    }

    const std::uint32_t solid = Premultiplied(color, static_cast<unsigned>(D));
    auto fill = [&](int y, int from, int to, std::uint32_t value) {
        from = std::max(from, 0);
        to = std::min(to, pictureWidth);
        for (int x = from; x < to; ++x)
            pixel(x, y) = value;
    };
    const int firstRow = std::min(K, std::max(S - Y, 0));
    const int endRow = std::max(pictureHeight - K, H + std::min(S - Y, 2 * S));
    // Runs after the stamping because it overwrites the brush halves that reached inwards.
    for (int k = firstRow; k < endRow && k < pictureHeight; ++k) {
        Span row = spanOf(k);
        // The parent row that lies over picture row k; where there is none, the span is filled
        // across.
        int p = k + Y - S;
        if (p < 0 || p >= H) {
            fill(k, row.start, row.end, solid);
            continue;
        }
        const Span& own = parentSpans[static_cast<std::size_t>(p)];
        // The parent's columns as the picture sees them. With size 0 and offset 5, columns 0..400
        // land on -5..395, leaving 395..400 of the shadow showing at the right.
        int L = own.start + S - X;
        int Q = own.end + S - X;
        fill(k, row.start, std::min(L, row.end), solid);
        // Clears what the parent covers, soft edge included, so no shadow is drawn over the
        // parent.
        fill(k, std::max(L, 0), std::min(Q, pictureWidth), 0u);
        fill(k, std::max(Q, row.start), row.end, solid);
    }
}

LRESULT CWndShadow::ParentProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWndShadow* shadow = ShadowOf(window);
    if (!shadow)
        return DefWindowProcW(window, msg, wParam, lParam);
    // Copied now, so the forwarding at the end needs nothing more from the shadow object.
    WNDPROC previous = shadow->previousProc;
    switch (msg) {
    case WM_DESTROY:
        DestroyWindow(shadow->shadowWnd);
        break;
    case WM_MOVE:
        // A move leaves the picture as it is, so the window is only shifted.
        if (shadow->status & SS_VISIBLE) {
            RECT parentRect{};
            GetWindowRect(window, &parentRect);
            POINT at = shadow->ShadowPosition(parentRect);
            SetWindowPos(shadow->shadowWnd, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        }
        break;
    case WM_SIZE:
        if (shadow->status & SS_ENABLED) {
            if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
                ShowWindow(shadow->shadowWnd, SW_HIDE);
                shadow->status &= static_cast<std::uint8_t>(~SS_VISIBLE);
            } else if (shadow->status & SS_PARENTVISIBLE) {
                auto newWidth = static_cast<std::uint16_t>(LOWORD(lParam));
                auto newHeight = static_cast<std::uint16_t>(HIWORD(lParam));
                // A parent that grows in either direction is redrawn with its next WM_PAINT, so
                // the shadow does not run ahead of it; otherwise the redraw is immediate. From
                // 400x300 to 420x280 counts as growing.
                if (newWidth > LOWORD(shadow->parentSize) || newHeight > HIWORD(shadow->parentSize))
                    shadow->updatePending = true;
                else
                    shadow->Update(window);
                if (!(shadow->status & SS_VISIBLE)) {
                    ShowWindow(shadow->shadowWnd, SW_SHOWNA);
                    shadow->status |= SS_VISIBLE;
                }
            }
            shadow->parentSize = static_cast<std::uint32_t>(lParam);
        }
        break;
    case WM_PAINT:
        if (shadow->updatePending) {
            shadow->Update(window);
            shadow->updatePending = false;
        }
        break;
    case WM_SHOWWINDOW:
        if (shadow->status & SS_ENABLED) {
            if (!wParam) {
                ShowWindow(shadow->shadowWnd, SW_HIDE);
                shadow->status &= static_cast<std::uint8_t>(~(SS_VISIBLE | SS_PARENTVISIBLE));
            } else {
                shadow->updatePending = true;
                ShowWindow(shadow->shadowWnd, SW_HIDE);
                if (GetWindowLongW(window, GWL_STYLE) & WS_POPUP) {
                    RECT client{};
                    GetClientRect(window, &client);
                    // Posted, not sent, so the WM_SIZE branch runs with the current client size
                    // after the show message has been dealt with.
                    PostMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
                }
            }
        }
        break;
    case WM_NCDESTROY:
        // The last message of the window: its handle may be reused, and a new window must not find
        // this shadow.
        ShadowMap().erase(window);
        break;
    case WM_EXITSIZEMOVE:
        // The drag is over, so the picture is made once more for the final rectangle.
        if (shadow->status & SS_VISIBLE)
            shadow->Update(window);
        break;
    default:
        break;
    }
    return previous ? CallWindowProcW(previous, window, msg, wParam, lParam)
                    : DefWindowProcW(window, msg, wParam, lParam);
}
