/*
 * Gives the program the GDI+ class names and call shapes, while pixels, path data and drawing
 * state stay behind structs that are just forward declared here. A Graphics is made on a DC or an
 * image, takes its modes, transform and clip, and then receives pens, brushes, fonts and formats
 * by pointer with each drawing call. Inline overloads convert their arguments and forward to a
 * neighbouring overload. Constructors cannot return a Status, so a caller asks GetLastStatus after
 * making an object that can fail. Inline Clone methods and the inline From factories return
 * objects made with new, which the caller must delete.
 */
#pragma once
// The GDI+ subset the program draws with: graphics on a device context or an image, images and bitmaps,
// pens, solid and linear-gradient brushes, paths, fonts, string formats and image attributes. Drawing
// runs on cairo, text on pango, decoding on gdk-pixbuf. Each object records the status of its last
// failed call, which GetLastStatus answers.

#include "platform/gdi/Gdi.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::gdi {
// Naming these structs without defining them keeps cairo and Pango types out of this header. The
// classes below hold them through smart pointers, and a unique_ptr to such a type needs its
// owner's destructor defined where the struct is complete. That is why GraphicsPath and Graphics
// declare destructors without a body here.
struct ImageData;
struct PathData;
// Not the same as Gdiplus::GraphicsState, which is a plain UINT. Inside namespace Gdiplus the
// struct must be written with its full namespace.
struct GraphicsState;
} // namespace platform::gdi

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PROPID = ULONG;
using GraphicsState = UINT;
using PixelFormat = INT;
using LANGID = WORD;

// The numbers are those of GDI+ itself, so a status that is logged or compared as an integer keeps
// its meaning. Ok is 0, so a status used as a condition is true on failure.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// The values follow from the order, UnitWorld being 0 and UnitMillimeter 6, so a new unit can go
// only at the end without changing the others.
enum Unit { UnitWorld, UnitDisplay, UnitPixel, UnitPoint, UnitInch, UnitDocument, UnitMillimeter };

// SmoothingModeAntiAlias8x4 is a second name for SmoothingModeAntiAlias. Both are 4, so a switch
// cannot have a case for each.
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
    SmoothingModeAntiAlias8x4 = SmoothingModeAntiAlias,
    SmoothingModeAntiAlias8x8 = 5,
};

enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

// In GDI+, SourceOver blends by alpha, while SourceCopy replaces the target pixels, alpha
// included.
enum CompositingMode { CompositingModeSourceOver, CompositingModeSourceCopy };

enum CompositingQuality {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};

// Default is 0, but a new Graphics starts with InterpolationModeBilinear.
enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

// Custom stands for a pattern given through Pen::SetDashPattern instead of one of the built-in
// ones.
enum DashStyle { DashStyleSolid, DashStyleDash, DashStyleDot, DashStyleDashDot, DashStyleDashDotDot, DashStyleCustom };
enum LineJoin { LineJoinMiter, LineJoinBevel, LineJoinRound, LineJoinMiterClipped };
enum LineCap { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2 };
enum PenAlignment { PenAlignmentCenter, PenAlignmentInset };

// Bits that can be combined, which is why styles are passed as INT and not as FontStyle. Bold and
// underlined is 1 + 4 = 5, and BoldItalic is simply 1 + 2.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

// Near and Far follow the reading direction: Near is left in left-to-right text and right in
// right-to-left text. For line alignment they mean top and bottom.
enum StringAlignment { StringAlignmentNear, StringAlignmentCenter, StringAlignmentFar };

enum StringTrimming {
    StringTrimmingNone,
    StringTrimmingCharacter,
    StringTrimmingWord,
    StringTrimmingEllipsisCharacter,
    StringTrimmingEllipsisWord,
    StringTrimmingEllipsisPath,
};

// Single bits, combined into the INT that StringFormat stores.
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};

// Show underlines the character after an '&', Hide removes the '&' without an underline, and None
// treats '&' as ordinary text.
enum HotkeyPrefix { HotkeyPrefixNone, HotkeyPrefixShow, HotkeyPrefixHide };
// Alternate fills areas that a ray crosses an odd number of times, while Winding counts direction.
// Two nested circles drawn the same way round give a ring with Alternate and a full disc with
// Winding.
enum FillMode { FillModeAlternate, FillModeWinding };
enum WrapMode { WrapModeTile, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };
enum LinearGradientMode {
    LinearGradientModeHorizontal,
    LinearGradientModeVertical,
    LinearGradientModeForwardDiagonal,
    LinearGradientModeBackwardDiagonal,
};
enum ColorMatrixFlags { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };
enum ColorAdjustType {
    ColorAdjustTypeDefault,
    ColorAdjustTypeBitmap,
    ColorAdjustTypeBrush,
    ColorAdjustTypePen,
    ColorAdjustTypeText,
    ColorAdjustTypeCount,
    ColorAdjustTypeAny,
};
// Exclude and Complement are opposites: Exclude keeps the old clip without the new area,
// Complement keeps the new area without the old clip.
enum CombineMode {
    CombineModeReplace,
    CombineModeIntersect,
    CombineModeUnion,
    CombineModeXor,
    CombineModeExclude,
    CombineModeComplement,
};
enum ImageType { ImageTypeUnknown, ImageTypeBitmap, ImageTypeMetafile };
// Flags: reading and writing together is 1 + 2 = 3, passed as the UINT of Bitmap::LockBits.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
// The values are those of GDI+, with a gap where it has brush types that are not offered here.
enum BrushType { BrushTypeSolidColor = 0, BrushTypeLinearGradient = 4 };

// In 32bppRGB the fourth byte carries no alpha. ARGB keeps plain colour values beside the alpha,
// while PARGB has them multiplied by it: half-transparent white is 80 FF FF FF in ARGB and 80 80
// 80 80 in PARGB. Mixing the two up makes soft edges too bright or too dark.
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// In GDI+ a frame delay counts hundredths of a second, so a value of 10 is 100 ms, and the item
// holds one value for each frame.
constexpr PROPID PropertyTagFrameDelay = 0x5100;
constexpr PROPID PropertyTagLoopCount = 0x5101;
constexpr WORD PropertyTagTypeShort = 3;
constexpr WORD PropertyTagTypeLong = 4;

// Identifies a frame dimension of a multi-frame image.
struct FrameDimensionId {
    // Laid out like a GUID: 4 + 2 + 2 + 8 = 16 bytes with no padding.
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
// Time selects the frames of an animation, Page the pages of a multi-page image. They are declared
// extern so that the whole program shares one definition.
extern const FrameDimensionId FrameDimensionTime;
extern const FrameDimensionId FrameDimensionPage;

// `length` is the size in bytes of what `value` points to, not a number of elements, and `type`
// tells how to read it. To count LONG values, divide the length by 4.
struct PropertyItem {
    PROPID id;
    ULONG length;
    WORD type;
    void* value;
};

// The defaults ask for version 1 with no callback, so a default-constructed object is enough for
// GdiplusStartup.
struct GdiplusStartupInput {
    UINT32 GdiplusVersion{1};
    void* DebugEventCallback{nullptr};
    BOOL SuppressBackgroundThread{FALSE};
    BOOL SuppressExternalCodecs{FALSE};
};
struct GdiplusStartupOutput {
    void* NotificationHook{nullptr};
    void* NotificationUnhook{nullptr};
};
// The token that this fills in is what GdiplusShutdown takes. By the rules of GDI+, startup comes
// before other GDI+ calls, and objects are deleted before the shutdown, including those on the
// stack of the function that calls it.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// One colour packed as 0xAARRGGBB, opaque black by default. A COLORREF has red in its lowest byte
// and no alpha, so the two cannot be exchanged as plain numbers: pure red is 0xFFFF0000 here and
// 0x000000FF as a COLORREF.
class Color {
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    // Alpha comes first, so adding it to a three-channel call means adding an argument at the
    // front.
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    // Not explicit, so constants such as Color::Red can be passed wherever a Color is wanted. A
    // COLORREF needs SetFromCOLORREF instead, because its bytes are in another order.
    Color(ARGB argb) : m_argb(argb) {}

    // The getters shift the wanted channel down and let the cast cut off the rest: for 0x80FF0000,
    // shifting by 16 gives 0x80FF, and the cast leaves 0xFF for red.
    BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(m_argb); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return m_argb; }
    void SetValue(ARGB argb) { m_argb = argb; }
    // A COLORREF has no alpha, so the colour becomes opaque.
    void SetFromCOLORREF(COLORREF c) { m_argb = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    // Alpha is lost here: a half-transparent colour that goes to a COLORREF and back comes out
    // opaque.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }

    // Each byte is widened to ARGB before the shift. A BYTE would otherwise be promoted to int,
    // where 255 shifted by 24 does not fit.
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }

    static constexpr ARGB Black = 0xFF000000;
    static constexpr ARGB White = 0xFFFFFFFF;
    static constexpr ARGB Red = 0xFFFF0000;
    // This is the darker green of the web colour names, with a channel value of 128, not 255.
    static constexpr ARGB Green = 0xFF008000;
    static constexpr ARGB Blue = 0xFF0000FF;
    static constexpr ARGB Gray = 0xFF808080;
    // White with zero alpha, so its colour bytes are not zero. Code that looks for transparency
    // should test GetA, not compare the whole value with 0.
    static constexpr ARGB Transparent = 0x00FFFFFF;

private:
    ARGB m_argb{0xFF000000};
};

struct Point {
    INT X{0};
    INT Y{0};
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
};

struct PointF {
    REAL X{0};
    REAL Y{0};
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    // Not explicit, so a Point can be passed where a PointF is expected, for example as the origin
    // of Graphics::DrawString. A float holds whole numbers exactly up to 16777216.
    PointF(const Point& p) : X(REAL(p.X)), Y(REAL(p.Y)) {}
};

struct Size {
    INT Width{0};
    INT Height{0};
    Size() = default;
    Size(INT w, INT h) : Width(w), Height(h) {}
};

struct SizeF {
    REAL Width{0};
    REAL Height{0};
    SizeF() = default;
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
};

// Stores a size, not a right and bottom edge as a Win32 RECT does, so converting from a RECT means
// subtracting left and top.
struct Rect {
    INT X{0};
    INT Y{0};
    INT Width{0};
    INT Height{0};
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    // The left and top edges belong to the rectangle, the right and bottom ones do not: Rect(0, 0,
    // 10, 10) contains x = 9 but not x = 10. Rectangles that share an edge thus share no point,
    // and an empty one contains nothing.
    BOOL Contains(INT x, INT y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    void Offset(INT dx, INT dy) { X += dx, Y += dy; }
    // Grows on both sides, so the size changes by twice the amount: (10, 10, 20, 20) inflated by 2
    // and 3 becomes (8, 7, 24, 26). Negative amounts shrink it and can take the size below zero,
    // which IsEmptyArea reports as empty.
    void Inflate(INT dx, INT dy) { X -= dx, Y -= dy, Width += 2 * dx, Height += 2 * dy; }
};

struct RectF {
    REAL X{0};
    REAL Y{0};
    REAL Width{0};
    REAL Height{0};
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    RectF(const PointF& p, const SizeF& s) : X(p.X), Y(p.Y), Width(s.Width), Height(s.Height) {}
    // This implicit conversion is what lets the Rect overloads further down hand their argument to
    // a RectF version.
    RectF(const Rect& r) : X(REAL(r.X)), Y(REAL(r.Y)), Width(REAL(r.Width)), Height(REAL(r.Height)) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    // The pointer is written without a check, so it must not be null; the same goes for GetSize.
    void GetLocation(PointF* p) const { *p = PointF(X, Y); }
    void GetSize(SizeF* s) const { *s = SizeF(Width, Height); }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    BOOL Contains(REAL x, REAL y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    void Offset(REAL dx, REAL dy) { X += dx, Y += dy; }
    void Inflate(REAL dx, REAL dy) { X -= dx, Y -= dy, Width += 2 * dx, Height += 2 * dy; }
};

// In GDI+ a colour is the row (R, G, B, A, 1), with channels from 0 to 1, multiplied by this
// matrix. The diagonal scales the channels and the last row adds to them: an identity matrix with
// m[3][3] = 0.5 halves the opacity.
struct ColorMatrix {
    REAL m[5][5];
};

// Describes the pixels between LockBits and UnlockBits. Row y starts at Scan0 plus y * Stride
// bytes; Stride may exceed the width times the pixel size and is signed, as GDI+ uses a negative
// one for bottom-up rows.
struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    // The namespace is needed because the member has the same name as its type.
    Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

// Font and GraphicsPath mention Graphics in their parameters before the class itself is defined.
class Graphics;
class GraphicsPath;
class FontFamily;

// Base of the brushes. Code that holds a Brush pointer copies it through Clone, without knowing
// the concrete type, and may delete it through that pointer because the destructor is virtual. Pen
// keeps its brush in just such a pointer.
class Brush {
public:
    virtual ~Brush() = default;
    virtual Brush* Clone() const = 0;
    virtual BrushType GetType() const = 0;
    Status GetLastStatus() const { return m_status; }

protected:
    // Mutable, so const getters can record a failure too. The other classes that keep a status do
    // the same.
    mutable Status m_status{Ok};
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : m_color(color) {}
    Status GetColor(Color* color) const;
    Status SetColor(const Color& color);
    // Copies the colour alone, so the new brush starts with an Ok status whatever this one
    // recorded. LinearGradientBrush::Clone copies the whole object, status included.
    Brush* Clone() const override { return new SolidBrush(m_color); }
    BrushType GetType() const override { return BrushTypeSolidColor; }
    const Color& ColorValue() const { return m_color; }

private:
    Color m_color;
};

// A gradient between two colours along the line from Start to End. The rectangle constructors take
// the direction either as a mode or as an angle in degrees. The argument's type decides which: a
// LinearGradientMode picks the mode, while a bare number such as 90 is taken as an angle, since
// C++ does not turn an int into an enum.
class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2);
    LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2);
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
    LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, REAL angle, BOOL isAngleScalable = FALSE);
    LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, REAL angle, BOOL isAngleScalable = FALSE);

    Status SetLinearColors(const Color& c1, const Color& c2);
    Status GetLinearColors(Color* colors) const;
    Status GetRectangle(RectF* rect) const;
    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return m_wrap; }
    Status SetGammaCorrection(BOOL) { return Ok; }
    Brush* Clone() const override { return new LinearGradientBrush(*this); }
    BrushType GetType() const override { return BrushTypeLinearGradient; }

    PointF Start() const { return m_p1; }
    PointF End() const { return m_p2; }

private:
    void SetFromRect(const RectF& rect, REAL angleDegrees);

    PointF m_p1;
    PointF m_p2;
    Color m_c1;
    Color m_c2;
    RectF m_rect;
    // Tile is the starting mode, which in GDI+ repeats the gradient beyond its two ends.
    WrapMode m_wrap{WrapModeTile};
};

// Strokes with a plain colour or with a brush. The brush sits in a unique_ptr, which cannot be
// copied by default, so copying a pen needs the constructor and assignment declared here, and a
// copy has a brush object of its own.
class Pen {
public:
    // Leaves m_brush empty, so BrushValue returns null for a pen made from a colour. Code that
    // strokes must test the brush before falling back to ColorValue.
    Pen(const Color& color, REAL width = 1.0f) : m_color(color), m_width(width) {}
    Pen(const Brush* brush, REAL width = 1.0f);
    Pen(const Pen& other);
    Pen& operator=(const Pen& other);
    ~Pen();

    Pen* Clone() const { return new Pen(*this); }
    Status SetColor(const Color& color);
    Status GetColor(Color* color) const;
    Status SetWidth(REAL width);
    REAL GetWidth() const { return m_width; }
    Status SetDashStyle(DashStyle style);
    DashStyle GetDashStyle() const { return m_dashStyle; }
    // In GDI+ the lengths alternate between dash and gap and are multiples of the pen width: {3,
    // 1} on a pen of width 2 draws 6 units and skips 2.
    Status SetDashPattern(const REAL* pattern, INT count);
    Status SetDashOffset(REAL offset);
    Status SetLineJoin(LineJoin join);
    Status SetStartCap(LineCap cap);
    Status SetEndCap(LineCap cap);
    Status SetLineCap(LineCap start, LineCap end, INT dashCap);
    Status SetAlignment(PenAlignment alignment);
    Status GetLastStatus() const { return m_status; }

    const Color& ColorValue() const { return m_color; }
    const Brush* BrushValue() const { return m_brush.get(); }
    const std::vector<REAL>& DashPattern() const { return m_pattern; }
    REAL DashOffset() const { return m_dashOffset; }
    LineJoin Join() const { return m_join; }
    LineCap Cap() const { return m_cap; }
    PenAlignment Alignment() const { return m_alignment; }

private:
    Color m_color;
    std::unique_ptr<Brush> m_brush;
    REAL m_width;
    DashStyle m_dashStyle{DashStyleSolid};
    std::vector<REAL> m_pattern;
    REAL m_dashOffset{0};
    LineJoin m_join{LineJoinMiter};
    // One value serves both ends of a line, and Cap returns it.
    LineCap m_cap{LineCapFlat};
    PenAlignment m_alignment{PenAlignmentCenter};
    mutable Status m_status{Ok};
};

// Holds little more than the family's name. An empty name marks a family that is not available,
// which is also the state of a default-constructed object until Font::GetFamily or an assignment
// fills it.
class FontFamily {
public:
    FontFamily() = default;
    explicit FontFamily(const WCHAR* name, void* fontCollection = nullptr);
    FontFamily* Clone() const { return new FontFamily(*this); }

    // No buffer size is passed. By the GDI+ rule the buffer must have room for LF_FACESIZE
    // characters.
    Status GetFamilyName(LPWSTR name, LANGID language = 0) const;
    BOOL IsAvailable() const { return !m_name.empty(); }
    // The style plays no part: a family that is available counts as available in any style.
    BOOL IsStyleAvailable(INT) const { return IsAvailable(); }
    // This and the next three are in the font's design units, so they are useful as ratios. With
    // an em height of 2048 and an ascent of 1854, a 16-pixel font has an ascent of 16 * 1854 /
    // 2048, about 14.5 pixels.
    UINT16 GetEmHeight(INT style) const;
    UINT16 GetCellAscent(INT style) const;
    UINT16 GetCellDescent(INT style) const;
    UINT16 GetLineSpacing(INT style) const;
    Status GetLastStatus() const { return m_status; }

    // As in GDI+, these three return shared objects that the caller must not delete.
    static const FontFamily* GenericSansSerif();
    static const FontFamily* GenericSerif();
    static const FontFamily* GenericMonospace();

    const std::wstring& Name() const { return m_name; }

private:
    std::wstring m_name;
    mutable Status m_status{Ok};
};

// Keeps the size in the unit it was given; EmPixels is what turns it into pixels. At 96 dpi, 12
// points make 16 pixels, so GetSize must be read together with GetUnit.
class Font {
public:
    // The unit defaults to points, so a size that was worked out in pixels needs UnitPixel spelled
    // out.
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         void* fontCollection = nullptr);
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(HDC dc, const LOGFONTW* logfont);
    Font(HDC dc, HFONT font);
    explicit Font(HDC dc);
    Font(const Font& other);
    // Fonts can be copied when constructed, which Clone relies on, but not assigned afterwards.
    Font& operator=(const Font&) = delete;
    ~Font();

    Font* Clone() const { return new Font(*this); }
    Status GetFamily(FontFamily* family) const;
    REAL GetSize() const { return m_size; }
    INT GetStyle() const { return m_style; }
    Unit GetUnit() const { return m_unit; }
    // The distance between lines, in the font's units' pixels; the dpi counts only for device units.
    REAL GetHeight(REAL dpi) const;
    REAL GetHeight(const Graphics* graphics) const;
    Status GetLogFontW(const Graphics* graphics, LOGFONTW* logfont) const;
    // Reads the status, so a constructor that failed shows up here as a font that is not
    // available.
    BOOL IsAvailable() const { return m_status == Ok; }
    Status GetLastStatus() const { return m_status; }

    // Em size in pixels.
    REAL EmPixels() const;
    const std::wstring& FaceName() const { return m_face; }

private:
    void InitFromLogFont(const LOGFONTW& lf);

    std::wstring m_face;
    REAL m_size{0};
    INT m_style{FontStyleRegular};
    Unit m_unit{UnitPoint};
    mutable Status m_status{Ok};
};

// A plain value that says how text is placed, trimmed and wrapped. Nothing in it refers to a font
// or a Graphics, so one object can serve many drawing calls.
class StringFormat {
public:
    explicit StringFormat(INT flags = 0, LANGID language = 0) : m_flags(flags) { (void)language; }
    StringFormat(const StringFormat& other) = default;
    StringFormat& operator=(const StringFormat& other) = default;
    StringFormat* Clone() const { return new StringFormat(*this); }

    // Both functions return pointers to const objects. Use Clone, or copy the object, to get one
    // whose settings can be changed.
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();

    // The comma operator stores the value and then yields Ok as the result. The setters below are
    // written in the same way and cannot fail.
    Status SetFormatFlags(INT flags) { return m_flags = flags, Ok; }
    INT GetFormatFlags() const { return m_flags; }
    Status SetAlignment(StringAlignment align) { return m_align = align, Ok; }
    StringAlignment GetAlignment() const { return m_align; }
    Status SetLineAlignment(StringAlignment align) { return m_lineAlign = align, Ok; }
    StringAlignment GetLineAlignment() const { return m_lineAlign; }
    Status SetTrimming(StringTrimming trimming) { return m_trimming = trimming, Ok; }
    StringTrimming GetTrimming() const { return m_trimming; }
    Status SetHotkeyPrefix(HotkeyPrefix prefix) { return m_hotkey = prefix, Ok; }
    HotkeyPrefix GetHotkeyPrefix() const { return m_hotkey; }
    Status SetTabStops(REAL firstTabOffset, INT count, const REAL* tabStops);
    Status GetLastStatus() const { return Ok; }

    // There is no public setter for this, but copies and clones carry it along.
    bool IsTypographic() const { return m_typographic; }
    const std::vector<REAL>& TabStops() const { return m_tabs; }

private:
    INT m_flags{0};
    StringAlignment m_align{StringAlignmentNear};
    StringAlignment m_lineAlign{StringAlignmentNear};
    StringTrimming m_trimming{StringTrimmingCharacter};
    // A new format asks for no '&' handling, unlike DrawText, which treats '&' as a prefix unless
    // it is told not to.
    HotkeyPrefix m_hotkey{HotkeyPrefixNone};
    bool m_typographic{false};
    std::vector<REAL> m_tabs;
};

// Colour changes to apply while an image is drawn, passed as the optional last part of
// Graphics::DrawImage. The image's own pixels are not involved in setting them.
class ImageAttributes {
public:
    ImageAttributes() = default;
    ImageAttributes* Clone() const { return new ImageAttributes(*this); }
    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetColorKey(const Color& low, const Color& high, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetWrapMode(WrapMode mode, const Color& color = Color(), BOOL clamp = FALSE);
    Status GetLastStatus() const { return Ok; }

    // Must be asked before Matrix is read: until one is set, m_matrix is all zeros, not an
    // identity, and would turn colours into nothing.
    bool HasMatrix() const { return m_hasMatrix; }
    const ColorMatrix& Matrix() const { return m_matrix; }
    // Needed because the two key colours start as opaque black, which would also be a valid key.
    // In GDI+, a pixel whose channels all lie between the low and the high colour becomes
    // transparent.
    bool HasColorKey() const { return m_hasKey; }
    Color KeyLow() const { return m_keyLow; }
    Color KeyHigh() const { return m_keyHigh; }

private:
    bool m_hasMatrix{false};
    ColorMatrix m_matrix{};
    bool m_hasKey{false};
    Color m_keyLow;
    Color m_keyHigh;
};

// The pixels sit behind a shared_ptr, so several Image objects can refer to the same ImageData.
// Copying by value is ruled out, which also keeps a Bitmap from being sliced into an Image; Clone
// is the way to get a second object.
class Image {
public:
    explicit Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // Virtual because bitmaps are often held and deleted through an Image pointer.
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    // Decodes an image from bytes in memory (PNG, JPEG, GIF, BMP or ICO); the bytes are not kept.
    static Image* FromMemory(const void* data, size_t size, BOOL useEmbeddedColorManagement = FALSE);

    Image* Clone() const;
    UINT GetWidth() const;
    UINT GetHeight() const;
    Status GetBounds(RectF* rect, Unit* unit) const;
    PixelFormat GetPixelFormat() const;
    ImageType GetType() const;
    // A fixed 96 dpi for every image, whatever its file says, so one image pixel equals one unit
    // at 96 dpi.
    REAL GetHorizontalResolution() const { return 96.0f; }
    REAL GetVerticalResolution() const { return 96.0f; }
    Status GetLastStatus() const;

    // To play an animation, get the dimension ids, ask GetFrameCount for the number of frames,
    // read the delays through the property calls, and then call SelectActiveFrame before drawing
    // each frame. The active frame belongs to the image, not to the Graphics that draws it.
    UINT GetFrameDimensionsCount() const;
    Status GetFrameDimensionsList(FrameDimensionId* ids, UINT count) const;
    UINT GetFrameCount(const FrameDimensionId* dimension) const;
    Status SelectActiveFrame(const FrameDimensionId* dimension, UINT index);
    // Call this first and pass a buffer of that size to GetPropertyItem. In GDI+ it covers the
    // PropertyItem and the data behind its `value` pointer, so sizeof(PropertyItem) is too small,
    // and `value` is valid just as long as the buffer.
    UINT GetPropertyItemSize(PROPID id) const;
    Status GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const;

    // The decoded pixels; null when decoding failed.
    platform::gdi::ImageData* Data() const { return m_data.get(); }

protected:
    friend class Graphics;
    // Leaves the pixels null with an Ok status, for derived classes and members that fill in both
    // afterwards. Data must be tested for null even where no error has been recorded.
    Image() = default;
    explicit Image(std::shared_ptr<platform::gdi::ImageData> data);
    // Returns its argument, so a method can record and return a failure in one statement.
    Status SetStatus(Status s) const { return m_status = s; }

    std::shared_ptr<platform::gdi::ImageData> m_data;
    mutable Status m_status{Ok};
};

// An image whose pixels can be made, read, changed and exchanged with GDI bitmaps and icons.
class Bitmap : public Image {
public:
    explicit Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
    Bitmap(HBITMAP bitmap, HPALETTE palette);
    explicit Bitmap(HICON icon);
    ~Bitmap() override;

    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromMemory(const void* data, size_t size, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return new Bitmap(bitmap, palette); }
    static Bitmap* FromHICON(HICON icon) { return new Bitmap(icon); }

    // These two hide Image::Clone, so a call without arguments does not compile on a Bitmap; it
    // has to go through a reference or pointer to Image.
    Bitmap* Clone(const Rect& rect, PixelFormat format) const;
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format) const;
    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);
    // A 32-bit DIB section of the current frame drawn over the background colour.
    Status GetHBITMAP(const Color& background, HBITMAP* out) const;
    // The icon handle goes to the caller, who destroys it when done.
    Status GetHICON(HICON* out) const;
    // Locking and unlocking form a pair, and the BitmapData filled in here is what UnlockBits
    // expects back. Changes made through Scan0 are to be counted on only after the unlock, because
    // the requested format may call for a converted copy.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);

private:
    // Private, but Image is a friend and may create an empty Bitmap and fill it in.
    Bitmap() = default;
    friend class Image;
    // Defined outside this header; the destructor above is declared without a body so that m_lock
    // can be destroyed where the type is complete. A bitmap has room for one lock.
    struct Lock;
    std::unique_ptr<Lock> m_lock;
};

// A shape built up piece by piece, then drawn or filled by Graphics or used as a clip. A copy has
// its own PathData, so changing one path leaves the other as it was.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode mode = FillModeAlternate);
    GraphicsPath(const GraphicsPath& other);
    GraphicsPath& operator=(const GraphicsPath&) = delete;
    ~GraphicsPath();
    GraphicsPath* Clone() const { return new GraphicsPath(*this); }

    Status Reset();
    // In GDI+, pieces added one after another belong to one figure and are joined by straight
    // lines. StartFigure begins a new one without closing the last, and CloseFigure draws the line
    // back to the figure's start. A rounded rectangle is thus four corner arcs and a CloseFigure.
    Status StartFigure();
    Status CloseFigure();
    Status CloseAllFigures();
    Status SetFillMode(FillMode mode);
    FillMode GetFillMode() const;

    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLine(INT x1, INT y1, INT x2, INT y2) { return AddLine(REAL(x1), REAL(y1), REAL(x2), REAL(y2)); }
    Status AddLines(const PointF* points, INT count);
    Status AddLines(const Point* points, INT count);
    // The rectangle bounds the full ellipse of which the arc is a part. Angles are in degrees,
    // clockwise from the positive x axis: in a box of 10 by 10, a start of 180 and a sweep of 90
    // make the top left corner.
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF& r, REAL start, REAL sweep) { return AddArc(r.X, r.Y, r.Width, r.Height, start, sweep); }
    Status AddArc(INT x, INT y, INT w, INT h, REAL start, REAL sweep) {
        return AddArc(REAL(x), REAL(y), REAL(w), REAL(h), start, sweep);
    }
    // The INT coordinates pick the INT overload above, which converts them and calls the REAL
    // version.
    Status AddArc(const Rect& r, REAL start, REAL sweep) { return AddArc(r.X, r.Y, r.Width, r.Height, start, sweep); }
    Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
    Status AddRectangle(const RectF& rect);
    Status AddRectangle(const Rect& rect) { return AddRectangle(RectF(rect)); }
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
    Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddEllipse(INT x, INT y, INT w, INT h) { return AddEllipse(REAL(x), REAL(y), REAL(w), REAL(h)); }
    Status AddEllipse(const Rect& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddPolygon(const PointF* points, INT count);
    Status AddPolygon(const Point* points, INT count);
    // Adds the outlines of the glyphs, not pixels. The em size is in the path's own units, not in
    // points, so a Font's size has to be converted first. As elsewhere in GDI+, a length of -1
    // means text up to its terminator.
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const PointF& origin, const StringFormat* format);
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const RectF& layoutRect, const StringFormat* format);
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const Point& origin, const StringFormat* format);
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const Rect& layoutRect, const StringFormat* format);
    // `connect` decides whether the added path's first figure continues the open one or starts by
    // itself.
    Status AddPath(const GraphicsPath* path, BOOL connect);

    Status GetBounds(RectF* bounds, const void* matrix = nullptr, const Pen* pen = nullptr) const;
    Status GetBounds(Rect* bounds, const void* matrix = nullptr, const Pen* pen = nullptr) const;
    INT GetPointCount() const;
    BOOL IsVisible(REAL x, REAL y, const Graphics* graphics = nullptr) const;
    BOOL IsVisible(INT x, INT y, const Graphics* graphics = nullptr) const {
        return IsVisible(REAL(x), REAL(y), graphics);
    }
    Status GetLastStatus() const { return m_status; }

    platform::gdi::PathData* Data() const { return m_data.get(); }

private:
    std::unique_ptr<platform::gdi::PathData> m_data;
    mutable Status m_status{Ok};
};

// Draws on one target with settings that last until they are changed. It owns its drawing state
// and so cannot be copied; Save and Restore bracket temporary changes to the transform or clip.
class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Image* image);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
    static Graphics* FromImage(Image* image) { return new Graphics(image); }

    Status Clear(const Color& color);
    Status Flush(int intention = 0);
    // Hand the DC back through ReleaseHDC before drawing here again; GDI+ treats the Graphics as
    // busy in between.
    HDC GetHDC();
    void ReleaseHDC(HDC dc);
    Status GetLastStatus() const { return m_status; }
    REAL GetDpiX() const;
    REAL GetDpiY() const;

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return m_smoothing; }
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return m_textHint; }
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const { return m_compositing; }
    Status SetCompositingQuality(CompositingQuality quality);
    CompositingQuality GetCompositingQuality() const { return m_compositingQuality; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return m_interpolation; }
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const { return m_pixelOffset; }
    Status SetPageUnit(Unit unit);
    Unit GetPageUnit() const { return m_pageUnit; }
    Status SetTextContrast(UINT contrast) { return (void)contrast, Ok; }

    // By GDI+ rules a new transform acts before the ones already set. After TranslateTransform(10,
    // 0) and ScaleTransform(2, 2), x = 5 lands at 5 * 2 + 10 = 20; with the calls swapped it would
    // be (5 + 10) * 2 = 30.
    Status TranslateTransform(REAL dx, REAL dy);
    Status ScaleTransform(REAL sx, REAL sy);
    Status RotateTransform(REAL degrees);
    Status ResetTransform();
    // Replaces the clip unless a mode is given. IntersectClip can just narrow it, which suits
    // nested drawing that must stay inside its parent's area.
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace) { return SetClip(RectF(rect), mode); }
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
    Status IntersectClip(const Rect& rect) { return SetClip(RectF(rect), CombineModeIntersect); }
    Status ResetClip();
    Status GetClipBounds(RectF* rect) const;
    // Returns a number that stands for the saved state and is meant for Restore. Saves nest, and
    // in GDI+ restoring an older state also discards the ones saved after it.
    GraphicsState Save();
    Status Restore(GraphicsState state);

    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
        return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
    }
    Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    // Goes through the INT overload and from there to the REAL one, so whole-number lines take the
    // same path as the others.
    Status DrawLine(const Pen* pen, const Point& a, const Point& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    Status DrawLines(const Pen* pen, const PointF* points, INT count);
    Status DrawLines(const Pen* pen, const Point* points, INT count);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h) {
        return DrawRectangle(pen, REAL(x), REAL(y), REAL(w), REAL(h));
    }
    Status DrawRectangle(const Pen* pen, const RectF& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawRectangle(const Pen* pen, const Rect& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    // This is the version that draws; the three overloads after it convert their arguments and end
    // up here.
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h) {
        return FillRectangle(brush, REAL(x), REAL(y), REAL(w), REAL(h));
    }
    Status FillRectangle(const Brush* brush, const RectF& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillRectangle(const Brush* brush, const Rect& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h) {
        return DrawEllipse(pen, REAL(x), REAL(y), REAL(w), REAL(h));
    }
    Status DrawEllipse(const Pen* pen, const RectF& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawEllipse(const Pen* pen, const Rect& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h) {
        return FillEllipse(brush, REAL(x), REAL(y), REAL(w), REAL(h));
    }
    Status FillEllipse(const Brush* brush, const RectF& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    Status FillEllipse(const Brush* brush, const Rect& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    Status DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
    Status DrawPolygon(const Pen* pen, const Point* points, INT count);
    // Matters where an outline crosses itself: with the default, the middle of a five-pointed star
    // drawn in one stroke stays empty, while FillModeWinding fills it.
    Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
    Status FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode = FillModeAlternate);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status FillPath(const Brush* brush, const GraphicsPath* path);

    // Without a width and height there is no target size to scale to; the overloads that take a
    // size, or a destination rectangle, stretch the image to fit it.
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, const PointF& point) { return DrawImage(image, point.X, point.Y); }
    Status DrawImage(Image* image, const Point& point) { return DrawImage(image, point.X, point.Y); }
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& dest) {
        return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
    }
    Status DrawImage(Image* image, const RectF& dest) {
        return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
    }
    // The part (srcX, srcY, srcWidth, srcHeight) of the image at (x, y), unscaled.
    Status DrawImage(Image* image, INT x, INT y, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit srcUnit);
    Status DrawImage(Image* image, REAL x, REAL y, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight, Unit srcUnit);
    // Takes the source part and the destination separately, so it can crop and scale at once: 16
    // by 16 source pixels into a 32 by 32 rectangle are doubled. Attributes may be null, meaning
    // no colour changes.
    Status DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit srcUnit,
                     const ImageAttributes* attributes = nullptr, void* callback = nullptr,
                     void* callbackData = nullptr);
    Status DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight, Unit srcUnit,
                     const ImageAttributes* attributes = nullptr, void* callback = nullptr,
                     void* callbackData = nullptr);
    Status DrawImage(Image* image, const RectF& dest, const RectF& source, Unit srcUnit,
                     const ImageAttributes* attributes = nullptr);

    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                      const StringFormat* format, const Brush* brush);
    // A single origin sets no limit to the text's width, so there is nothing to wrap or trim
    // against; the rectangle version is the one for that.
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const StringFormat* format,
                      const Brush* brush);
    // Pass the same font, rectangle and format as to DrawString, or the result will not match what
    // is drawn. The last two pointers may be left out when just the box is wanted.
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                         const StringFormat* format, RectF* boundingBox, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& layoutRectSize,
                         const StringFormat* format, SizeF* size, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* boundingBox) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                         RectF* boundingBox) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         RectF* boundingBox) const;

private:
    friend struct platform::gdi::GraphicsState;
    // Const, like the measuring methods that report through it; m_status is mutable for this
    // reason.
    Status SetStatus(Status s) const { return m_status = s; }
    bool Ready() const;

    std::unique_ptr<platform::gdi::GraphicsState> m_state;
    // A new Graphics draws hard edges until SetSmoothingMode asks for anti-aliasing. These fields
    // have their own initial values, so a caller that changes one for a while has its getter to
    // read the old value first.
    SmoothingMode m_smoothing{SmoothingModeNone};
    TextRenderingHint m_textHint{TextRenderingHintSystemDefault};
    CompositingMode m_compositing{CompositingModeSourceOver};
    CompositingQuality m_compositingQuality{CompositingQualityDefault};
    InterpolationMode m_interpolation{InterpolationModeBilinear};
    PixelOffsetMode m_pixelOffset{PixelOffsetModeDefault};
    Unit m_pageUnit{UnitDisplay};
    mutable Status m_status{Ok};
};

} // namespace Gdiplus
