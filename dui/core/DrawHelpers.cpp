/*
 * Draws and measures for skinned windows and turns encoded pictures into GDI+ images, GDI bitmaps
 * and icons. Fades go through BlendOne, with RunTransition working out one alpha per row or
 * column. The image loaders fetch bytes and meet in LoadImageFromMemoryBlock; the bitmap loaders
 * add BitmapFromImage, which takes over the image and frees it. Text widths come from glyph
 * outlines, line heights from the font. Nothing is kept between calls, but DrawRoundRect leaves
 * its modes set on the Graphics it is given.
 */
#include "dui/core/DrawHelpers.h"

#include "dui/core/DuiServices.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"
#include "platform/gdi/Resource.h"
#include "platform/sys/File.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Drops the fraction, then keeps the low eight bits, so values outside 0 to 255 wrap instead of
// being clamped: 127.5 gives 127, but 256 gives 0 and -1 gives 255. Callers have to stay in range.
BYTE Alpha(double value) {
    return static_cast<BYTE>(static_cast<int>(value) & 0xFF);
}

bool BlendOne(HDC destination, int x, int y, int width, int height, HDC source, int sx, int sy, BYTE alpha) {
    // The last 0 leaves the source's own alpha channel out: the constant alpha alone sets the mix,
    // 255 for a plain copy and 0 for no change. Source and destination share one size, so nothing
    // is stretched.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, 0};
    return AlphaBlend(destination, x, y, width, height, source, sx, sy, width, height, blend) != FALSE;
}

// The alpha of each column or row of a transition, from the first percentage to the second.
int RunTransition(int count, int fromPercent, int toPercent, const std::function<void(int, BYTE)>& blend) {
    // Percentages are transparency: 0 is opaque, 100 invisible. The smaller one gives the high
    // alpha and the larger the low one, whichever comes first. From 0 to 100 over 5 lines, high is
    // 255, low 0 and step 51, so the lines get 255, 204, 153, 102 and 51; from 100 to 0 they get
    // 0, 51, 102, 153 and 204. The second percentage is not quite reached, as step divides by
    // count and not by count - 1.
    double e = 255 - std::min(fromPercent, toPercent) * 255 / 100.0;
    double f = (100 - std::max(fromPercent, toPercent)) * 255 / 100.0;
    int high = static_cast<int>(e);
    int low = static_cast<int>(f);
    double step = count > 0 ? static_cast<double>(high - low) / count : 0;
    // Returned unchanged when count is zero or less and no line is blended; otherwise the caller
    // gets the alpha of the last line.
    BYTE alpha = 255;
    for (int i = 0; i < count; ++i) {
        alpha = Alpha(fromPercent < toPercent ? high - i * step : low + i * step);
        blend(i, alpha);
    }
    return alpha;
}

bool ReadFileBytes(const CString& path, std::vector<BYTE>& bytes) {
    FILE* file = _wfopen(path, L"rb");
    if (!file)
        return false;
    BYTE chunk[65536];
    std::size_t n;
    // The loop ends when nothing more is read, and ferror then tells a failed read from the end of
    // the file. An empty file succeeds with no bytes, which the image and icon decoders turn down.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// A transition between equal percentages gives every line the alpha RunTransition gives its first: one blend of
// the whole rectangle draws the same pixels as a blend per line, at the cost of one.
BYTE BlendUniform(HDC destination, const CRect& destinationRect, HDC source, const CPoint& sourcePoint, int percent) {
    // 25 percent gives 75 * 255 / 100 = 191.25, so an alpha of 191.
    const BYTE alpha = Alpha((100 - percent) * 255 / 100.0);
    BlendOne(destination, destinationRect.left, destinationRect.top, destinationRect.Width(), destinationRect.Height(),
             source, sourcePoint.x, sourcePoint.y, alpha);
    return alpha;
}

bool FindResourceBytes(UINT resourceId, const CString& resourceType, const BYTE*& data, DWORD& size) {
    return platform::FindResourceData(resourceType, MAKEINTRESOURCEW(resourceId), &data, &size);
}

// Takes ownership of the image and frees it on success and failure alike, so callers must not
// touch it afterwards. On failure bitmap and size keep their old values.
BOOL BitmapFromImage(Gdiplus::Image* image, CBitmap& bitmap, CSize& size) {
    if (!image)
        return FALSE;
    std::unique_ptr<Gdiplus::Image> owned(image);
    auto* asBitmap = dynamic_cast<Gdiplus::Bitmap*>(image);
    std::unique_ptr<Gdiplus::Bitmap> converted;
    // An image of another kind is first drawn onto a bitmap of the same size, since GetHBITMAP
    // belongs to Gdiplus::Bitmap. The Graphics ends with this block, before the pixels are read.
    if (!asBitmap) {
        converted = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(image->GetWidth()),
                                                      static_cast<INT>(image->GetHeight()));
        Gdiplus::Graphics graphics(converted.get());
        graphics.DrawImage(image, 0, 0, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()));
        asBitmap = converted.get();
    }
    HBITMAP handle = nullptr;
    if (asBitmap->GetHBITMAP(Gdiplus::Color(0xFF000000), &handle) != Gdiplus::Ok || !handle)
        return FALSE;
    // The old GDI object goes only once the new handle exists, and before Attach, or its handle
    // would be lost.
    bitmap.DeleteObject();
    bitmap.Attach(handle);
    size.SetSize(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
    return TRUE;
}

} // namespace

int DrawHorizontalTransition(HDC destination, HDC source, const CRect& destinationRect, const CRect& sourceRect,
                             int fromPercent, int toPercent) {
    // A width of zero skips the shortcut, so RunTransition returns 255 with nothing drawn.
    if (fromPercent == toPercent && destinationRect.Width() > 0)
        return BlendUniform(destination, destinationRect, source, sourceRect.TopLeft(), fromPercent);
    return RunTransition(destinationRect.Width(), fromPercent, toPercent, [&](int i, BYTE alpha) {
        BlendOne(destination, destinationRect.left + i, destinationRect.top, 1, destinationRect.Height(), source,
                 sourceRect.left + i, sourceRect.top, alpha);
    });
}

int DrawVerticalTransition(HDC destination, HDC source, const CRect& destinationRect, const CPoint& sourcePoint,
                           int fromPercent, int toPercent) {
    if (fromPercent == toPercent && destinationRect.Height() > 0)
        return BlendUniform(destination, destinationRect, source, sourcePoint, fromPercent);
    // Row i of the target takes row i counted from sourcePoint, so the picture is faded but not
    // scaled.
    return RunTransition(destinationRect.Height(), fromPercent, toPercent, [&](int i, BYTE alpha) {
        BlendOne(destination, destinationRect.left, destinationRect.top + i, destinationRect.Width(), 1, source,
                 sourcePoint.x, sourcePoint.y + i, alpha);
    });
}

// Covers a square of size by size pixels that ends just before right - xOffset and bottom -
// yOffset. Each pixel is its own AlphaBlend, so the cost grows with the square of size. Source and
// destination are read at the same coordinates and must be laid out alike.
void FadeCorner(HDC destination, HDC source, int xOffset, int yOffset, int right, int bottom, int size) {
    if (size <= 0)
        return;
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            int x = right + i - xOffset - size;
            int y = bottom + j - yOffset - size;
            // Opaque at the square's top left, fading to nothing at distance size. With size 10, i
            // 3 and j 4 are 5 away and get 127. The cap matters in the far corner: i 9 and j 9 are
            // 12.7 away, which would give -69 and wrap to 187 in Alpha instead of 0.
            double distance = std::min(static_cast<double>(size), std::sqrt(static_cast<double>(i * i + j * j)));
            BlendOne(destination, x, y, 1, 1, source, x, y, Alpha(255 - distance * 255 / size));
        }
    }
}

// Cuts both rectangles into a three by three grid: corners keep their size, edges stretch along
// one axis and the centre along both. With l and r 10, a source 30 wide and a target 100 wide, the
// 10 source pixels in the middle cover 80. The borders must fit into both rectangles, since l + r
// above a width makes the middle part negative.
void DrawImageFrameEx(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const CRect& d, int sx, int sy, int sw,
                      int sh, int l, int t, int r, int b) {
    if (!image)
        return;
    auto draw = [&](int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH) {
        graphics.DrawImage(image, Gdiplus::Rect(x, y, w, h), srcX, srcY, srcW, srcH, Gdiplus::UnitPixel);
    };
    int L = d.left, T = d.top, R = d.right, B = d.bottom;
    draw(L, T, l, t, sx, sy, l, t);
    draw(L, T + t, l, B - T - t - b, sx, sy + t, l, sh - t - b);
    draw(L, B - b, l, b, sx, sy + sh - b, l, b);
    draw(L + l, T, R - L - l - r, t, sx + l, sy, sw - l - r, t);
    draw(R - r, T, r, t, sx + sw - r, sy, r, t);
    draw(R - r, T + t, r, B - T - t - b, sx + sw - r, sy + t, r, sh - t - b);
    draw(R - r, B - b, r, b, sx + sw - r, sy + sh - b, r, b);
    draw(L + l, B - b, R - L - l - r, b, sx + l, sy + sh - b, sw - l - r, b);
    draw(L + l, T + t, R - L - l - r, B - T - t - b, sx + l, sy + t, sw - l - r, sh - t - b);
}

void DrawImageFrame(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const CRect& destination, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, int corner) {
    DrawImageFrameEx(graphics, image, destination, sourceX, sourceY, sourceWidth, sourceHeight, corner, corner, corner,
                     corner);
}

HBITMAP CreateDIBSection32(const CRect& rect) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rect.Width();
    // A positive height makes a bottom-up bitmap: the first row in memory is the lowest one on
    // screen.
    info.bmiHeader.biHeight = rect.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

Gdiplus::Image* LoadImageFromMemoryBlock(const void* bytes, size_t length, BOOL useEmbeddedColorManagement) {
    if (!bytes || length == 0)
        return nullptr;
    Gdiplus::Image* image = Gdiplus::Image::FromMemory(bytes, length, useEmbeddedColorManagement);
    // A failed decode can still come back as an object, so its status and data are tested too and
    // a bad one is deleted here. Callers see either null or an image they own.
    if (image && (image->GetLastStatus() != Gdiplus::Ok || !image->Data())) {
        delete image;
        return nullptr;
    }
    return image;
}

BOOL LoadImageFromFile(const CString& path, BOOL useEmbeddedColorManagement, Gdiplus::Image*& image) {
    // Cleared before anything can fail, so a caller finds null and no stale pointer after FALSE.
    image = nullptr;
    std::vector<BYTE> bytes;
    if (!ReadFileBytes(path, bytes))
        return FALSE;
    image = LoadImageFromMemoryBlock(bytes.data(), bytes.size(), useEmbeddedColorManagement);
    return image != nullptr;
}

BOOL LoadImageFromResource(UINT resourceId, const CString& resourceType, BOOL useEmbeddedColorManagement,
                           Gdiplus::Image*& image) {
    image = nullptr;
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!FindResourceBytes(resourceId, resourceType, data, size))
        return FALSE;
    image = LoadImageFromMemoryBlock(data, size, useEmbeddedColorManagement);
    return image != nullptr;
}

BOOL LoadImageFromMemory(const BYTE* bytes, DWORD length, BOOL useEmbeddedColorManagement, Gdiplus::Image*& image) {
    image = LoadImageFromMemoryBlock(bytes, length, useEmbeddedColorManagement);
    return image != nullptr;
}

BOOL LoadBitmapFromFile(const CString& path, CBitmap& bitmap, CSize& size) {
    Gdiplus::Image* image = nullptr;
    // The && keeps BitmapFromImage from running without an image. Once it runs it owns the image,
    // so nothing is left to free here.
    return LoadImageFromFile(path, FALSE, image) && BitmapFromImage(image, bitmap, size);
}

BOOL LoadBitmapFromResource(UINT resourceId, const CString& resourceType, CBitmap& bitmap, CSize& size) {
    Gdiplus::Image* image = nullptr;
    return LoadImageFromResource(resourceId, resourceType, FALSE, image) && BitmapFromImage(image, bitmap, size);
}

BOOL LoadBitmapFromMemory(const BYTE* bytes, DWORD length, CBitmap& bitmap, CSize& size) {
    Gdiplus::Image* image = nullptr;
    return LoadImageFromMemory(bytes, length, FALSE, image) && BitmapFromImage(image, bitmap, size);
}

BOOL GetFileIcon(const CString& path, HICON& icon) {
    // The icon a file shows is the image the file holds.
    std::vector<BYTE> bytes;
    // Cleared here as well as in LoadIconFromMemory, which is not reached when the read fails.
    icon = nullptr;
    return ReadFileBytes(path, bytes) && LoadIconFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), icon);
}

BOOL LoadIconResource(UINT iconId, HICON& icon) {
    // With a null module LoadIconW looks among the system's predefined icons and not in the
    // program's own resources. Such an icon is shared and must not be destroyed.
    icon = LoadIconW(nullptr, MAKEINTRESOURCEW(iconId));
    return icon != nullptr;
}

BOOL LoadIconFromMemory(const BYTE* bytes, DWORD length, HICON& icon) {
    icon = nullptr;
    if (!bytes || length == 0)
        return FALSE;
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromMemory(bytes, length));
    if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok || !bitmap->Data())
        return FALSE;
    // GetHICON makes a new icon, which the caller has to release with DestroyIcon.
    return bitmap->GetHICON(&icon) == Gdiplus::Ok && icon;
}

BOOL GetBitmapAverageColor(HDC dc, HBITMAP bitmap, const CSize& size, COLORREF& color) {
    // An empty bitmap has no average: count would be 0 in the divisions below.
    if (size.cx <= 0 || size.cy <= 0)
        return FALSE;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy));
    int lines = GetDIBits(memory, bitmap, 0, static_cast<UINT>(size.cy), pixels.data(), &info, DIB_RGB_COLORS);
    // The DC gets its first bitmap back before it is deleted, and both steps come before the test
    // of lines, so a failed read leaves no DC behind.
    SelectObject(memory, previous);
    DeleteDC(memory);
    if (lines == 0)
        return FALSE;
    std::uint64_t red = 0, green = 0, blue = 0;
    for (std::uint32_t pixel : pixels) {
        // In a 32-bit BI_RGB pixel blue is the lowest byte, then green, then red; the top byte is
        // ignored.
        blue += pixel & 0xFF;
        green += (pixel >> 8) & 0xFF;
        red += (pixel >> 16) & 0xFF;
    }
    std::uint64_t count = pixels.size();
    // COLORREF runs the other way, with red lowest, hence the multipliers. A pixel 0xFF0000 and a
    // pixel 0x0000FF average to red 127 and blue 127, giving 0x7F007F.
    color = static_cast<COLORREF>(red / count + (green / count) * 256 + (blue / count) * 65536);
    return TRUE;
}

// The flags are compared whole, not tested as bits, so any other value means left or top. An inner
// 30 in an outer 100 gives 35 centred and 70 at the right; an inner box larger than the outer one
// gives a negative offset.
CPoint GetAlignedPosition(int outerWidth, int outerHeight, int innerWidth, int innerHeight, int horizontalFlag,
                          int verticalFlag) {
    int dx = horizontalFlag == 1 ? (outerWidth - innerWidth) / 2 : horizontalFlag == 2 ? outerWidth - innerWidth : 0;
    int dy = verticalFlag == 4 ? (outerHeight - innerHeight) / 2 : verticalFlag == 8 ? outerHeight - innerHeight : 0;
    return CPoint(dx, dy);
}

namespace {

// Lays the text out as glyph outlines and measures those, so the bounds cover the drawn shapes and
// not the full line. A layout of zero size sets no limit and the text does not wrap.
Gdiplus::RectF PathBounds(const Gdiplus::Font& font, const Gdiplus::StringFormat* format, const CString& text,
                          const Gdiplus::RectF& layout) {
    Gdiplus::FontFamily family;
    font.GetFamily(&family);
    Gdiplus::GraphicsPath path;
    path.AddString(text, text.GetLength(), &family, font.GetStyle(), font.GetSize(), layout, format);
    Gdiplus::RectF bounds;
    path.GetBounds(&bounds);
    return bounds;
}

// Adds a margin and drops the fraction: 15.2 with a fractional margin of 4 gives 19, a whole 15
// with a margin of 1 gives 16.
int LineHeight(float h, int fractional, int whole) {
    return h != std::floor(h) ? static_cast<int>(h + fractional) : static_cast<int>(h) + whole;
}

} // namespace

CSize GetTextBounds(const Gdiplus::Font& font, const CString& text) {
    Gdiplus::StringFormat format(0x1800);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    Gdiplus::RectF bounds = PathBounds(font, &format, text, Gdiplus::RectF());
    float h = font.GetHeight(0.0f);
    // The height depends on the font alone and is the same for any text. A width of 40.3 is
    // rounded up to 41.
    return CSize(static_cast<int>(std::ceil(bounds.Width)), LineHeight(h, 4, 1));
}

CSize GetTextBoundsI(const Gdiplus::Font& font, const Gdiplus::StringFormat* format, const CString& text) {
    Gdiplus::RectF bounds = PathBounds(font, format, text, Gdiplus::RectF());
    float h = font.GetHeight(0.0f);
    // Cuts the width before adding 4, so 40.3 becomes 44.
    return CSize(static_cast<int>(bounds.Width) + 4, LineHeight(h, 2, 1));
}

CSize GetTextBoundsInWidth(const Gdiplus::Font& font, const Gdiplus::StringFormat* format, int wrapWidth,
                           const CString& text) {
    Gdiplus::RectF bounds =
        PathBounds(font, format, text, Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(wrapWidth), 0));
    int line = LineHeight(font.GetHeight(0.0f), 2, 1);
    int box = LineHeight(bounds.Height, 2, 1);
    // Text taller than one line gets 5 spare pixels, other text one line plus 1. With a font
    // height of 15.2, line is 17: outlines 30.5 high make box 32 and return 37, while 11.5 makes
    // 13 and returns 18.
    return CSize(static_cast<int>(std::ceil(bounds.Width)), line < box ? box + 5 : line + 1);
}

void DrawRoundRect(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect, float radius, const Gdiplus::Brush* brush,
                   const Gdiplus::Pen* pen) {
    float d = 2 * radius;
    Gdiplus::GraphicsPath path;
    // The arcs run clockwise from the top left, and the path joins each to the one before with a
    // straight edge; CloseFigure adds the left edge. The radius should not exceed half the shorter
    // side, or the arcs overlap.
    path.AddArc(rect.X, rect.Y, d, d, 180, 90);
    path.AddArc(rect.X + rect.Width - d, rect.Y, d, d, 270, 90);
    path.AddArc(rect.X + rect.Width - d, rect.Y + rect.Height - d, d, d, 0, 90);
    path.AddArc(rect.X, rect.Y + rect.Height - d, d, d, 90, 90);
    path.CloseFigure();
    // Both modes stay set on the caller's Graphics after the return.
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    // Filled first, so that the outline lies on top of the fill.
    if (brush)
        graphics.FillPath(brush, &path);
    if (pen)
        graphics.DrawPath(pen, &path);
}

Gdiplus::RectF MeasureStringCentered(Gdiplus::Graphics& graphics, const CString& text, const Gdiplus::PointF& centre,
                                     const Gdiplus::Font& font) {
    Gdiplus::RectF box;
    graphics.MeasureString(text, text.GetLength(), &font, Gdiplus::PointF(0, 0),
                           Gdiplus::StringFormat::GenericDefault(), &box);
    // A box 40 by 16 around (100, 50) starts at (80, 42).
    return Gdiplus::RectF(centre.X - box.Width / 2, centre.Y - box.Height / 2, box.Width, box.Height);
}

void DrawStringCentered(Gdiplus::Graphics& graphics, const CString& text, const Gdiplus::PointF& centre,
                        const Gdiplus::Font& font, const Gdiplus::Brush* brush) {
    // Measuring and drawing use the same font and format; if they differed, the box would no
    // longer match the text and it would sit off centre.
    Gdiplus::RectF box = MeasureStringCentered(graphics, text, centre, font);
    graphics.DrawString(text, text.GetLength(), &font, Gdiplus::PointF(box.X, box.Y),
                        Gdiplus::StringFormat::GenericDefault(), brush);
}

void FillCircle(Gdiplus::Graphics& graphics, const Gdiplus::PointF& centre, float radius, const Gdiplus::Brush* brush) {
    if (!brush)
        return;
    graphics.FillEllipse(brush, centre.X - radius, centre.Y - radius, 2 * radius, 2 * radius);
}
