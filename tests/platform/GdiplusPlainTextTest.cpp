#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/GdiplusInternal.h"
#include "tests/platform/GdiTestCanvas.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace gdiplus_plain_text_test {

namespace {

// A background of odd values, on which every rounding of a blend shows.
constexpr uint32_t kBackground = 0xFF9BB1C7;
constexpr int kNoWrap = StringFormatFlagsNoWrap | StringFormatFlagsMeasureTrailingSpaces;

struct Case {
    const char* name;
    const wchar_t* face;
    REAL em;
    INT style;
    const wchar_t* text;
    RectF rect;
    int flags;
    StringAlignment align;
    StringAlignment lineAlign;
    StringTrimming trimming;
    bool plain; // whether the text skips the layout
    TextRenderingHint hint{TextRenderingHintClearTypeGridFit};
    REAL scale{1};
    bool gradient{false};
    bool clip{false};
    ARGB colour{0xFF203040};
    RECT dcClip{0, 0, 0, 0}; // the DC's own clip, none where empty
};

std::vector<uint32_t> Pixels(const GdiTestCanvas& canvas) {
    std::vector<uint32_t> out;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            out.push_back(canvas.at(x, y));
    return out;
}

struct Drawn {
    std::vector<uint32_t> first; // a string's first draw and a later one, which may take other ways
    std::vector<uint32_t> pixels;
    bool plain{false};
    double x{0}, y{0};
    RectF box, ink;
    int lines{0};
    bool clip{false};
    ARGB colour{0xFF203040};
};

Drawn Draw(const Case& c) {
    GdiTestCanvas canvas(240, 60);
    canvas.Fill(kBackground);
    if (c.dcClip.right > c.dcClip.left)
        IntersectClipRect(canvas.dc(), c.dcClip.left, c.dcClip.top, c.dcClip.right, c.dcClip.bottom);
    Graphics g(canvas.dc());
    g.SetTextRenderingHint(c.hint);
    g.ScaleTransform(c.scale, c.scale);
    if (c.clip)
        g.SetClip(Rect(0, 0, 60, 60));
    StringFormat format(c.flags);
    format.SetAlignment(c.align);
    format.SetLineAlignment(c.lineAlign);
    format.SetTrimming(c.trimming);
    Font font(c.face, c.em, c.style, UnitPixel);
    SolidBrush solid(Color(c.colour));
    LinearGradientBrush gradient(PointF(0, 0), PointF(120, 0), Color(0xFFFF0000), Color(0xFF0000FF));
    const Brush* brush = c.gradient ? static_cast<const Brush*>(&gradient) : &solid;
    // Twice: the second draw takes the string kept from the first.
    Drawn out;
    for (int i = 0; i < 2; ++i) {
        canvas.Fill(kBackground);
        EXPECT_EQ(g.DrawString(c.text, -1, &font, c.rect, &format, brush), Ok);
        (i == 0 ? out.first : out.pixels) = Pixels(canvas);
    }
    const platform::gdi::StringLayout s =
        platform::gdi::LayoutString(c.text, -1, font.FaceName(), font.EmPixels(), c.style, c.rect, &format,
                                    c.hint == TextRenderingHintSingleBitPerPixel ? platform::gdi::text::Mode::Aliased
                                                                                 : platform::gdi::text::Mode::Smooth);
    out.plain = s.line != nullptr;
    out.x = s.x;
    out.y = s.y;
    out.box = s.box;
    out.ink = s.ink;
    out.lines = s.lines;
    out.clip = s.clip;
    return out;
}

void ExpectSameRect(const RectF& a, const RectF& b) {
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
}

} // namespace

// Plain text is shaped without a layout; it must measure and draw to the pixel as the layout does, wherever the
// rectangle's fractions put it, in every alignment, hint, transform, brush and clip, and leave to the layout
// what only the layout does (ellipsis, wrapping, underline).
TEST(GdiplusPlainText, PlainTextDrawsAndMeasuresAsTheLayoutDoes) {
    const wchar_t* cjk = L"微軟正黑體";
    const StringAlignment near = StringAlignmentNear, centre = StringAlignmentCenter, far = StringAlignmentFar;
    const StringTrimming dots = StringTrimmingEllipsisCharacter, none = StringTrimmingNone;
    const Case cases[] = {
        {"a grid's number", cjk, 12, 0, L"1234", RectF(100, 1, 96, 22), kNoWrap, near, centre, dots, true},
        {"a grid's name, centred", cjk, 12, 0, L"name98765", RectF(3, 1, 96, 22), kNoWrap, centre, centre, dots, true},
        {"far, at fractions", cjk, 12, 0, L"(-1.25%)", RectF(10.3f, 5.7f, 120.6f, 21.1f), kNoWrap, far, far, dots,
         true},
        {"centred at fractions", cjk, 13.5f, 0, L"Ab 12", RectF(7.75f, 3.4f, 101.3f, 30), kNoWrap, centre, near, none,
         true},
        {"kerned pairs", L"Arial", 17, 0, L"AVAWAY To. Ty", RectF(2, 2, 230, 40), kNoWrap, near, near, dots, true},
        {"ligatures", L"Verdana", 15, 0, L"office fluffy", RectF(2.5f, 2, 230, 40), 0, near, near, none, false},
        {"a word that fits a wrapped line", L"Verdana", 15, 0, L"office", RectF(2.5f, 2, 230, 40), 0, near, centre,
         none, true},
        {"at a point", cjk, 12, 0, L"42.5", RectF(120.5f, 30.25f, 0, 0), 0, centre, centre, none, true},
        {"bold and italic", L"Tahoma", 14, FontStyleBold | FontStyleItalic, L"Total 99", RectF(4, 4, 200, 30), kNoWrap,
         near, centre, dots, true},
        {"trailing spaces kept", cjk, 12, 0, L"  7  ", RectF(1, 1, 80, 22), kNoWrap, far, centre, dots, true},
        {"trailing spaces trimmed", cjk, 12, 0, L"7   ", RectF(1, 1, 80, 22), StringFormatFlagsNoWrap, far, centre,
         dots, true},
        {"too long: an ellipsis", cjk, 12, 0, L"name1234567890123", RectF(0, 0, 60, 22), kNoWrap, near, centre, dots,
         false},
        {"too long: wrapped", cjk, 12, 0, L"12345678901234567890", RectF(0, 0, 60, 50), 0, near, near, none, false},
        {"underlined", cjk, 12, FontStyleUnderline, L"123", RectF(0, 0, 60, 22), kNoWrap, near, centre, dots, false},
        {"not plain text", cjk, 12, 0, L"台灣 50", RectF(0, 0, 100, 22), kNoWrap, near, centre, dots, false},
        {"without anti-aliasing", cjk, 12, 0, L"123.45", RectF(0.5f, 0.5f, 100, 22), kNoWrap, centre, centre, dots,
         true, TextRenderingHintSingleBitPerPixel},
        {"scaled", cjk, 12, 0, L"x 3.14", RectF(1.3f, 1.6f, 100, 22), kNoWrap, near, centre, dots, true,
         TextRenderingHintClearTypeGridFit, 1.5f},
        {"a gradient brush", cjk, 16, 0, L"Gradient 88", RectF(1, 1, 200, 30), kNoWrap, near, centre, dots, true,
         TextRenderingHintClearTypeGridFit, 1, true},
        {"clipped by the graphics", cjk, 16, 0, L"Clipped 1234", RectF(1, 1, 200, 30), kNoWrap, near, centre, dots,
         true, TextRenderingHintClearTypeGridFit, 1, false, true},
        {"cut by its own rectangle", cjk, 16, 0, L"Cut 1234", RectF(1.5f, 8.5f, 200, 9), kNoWrap, near, centre, none,
         true},
        {"cut on whole pixels", cjk, 16, 0, L"Cut 1234", RectF(1, 8, 200, 9), kNoWrap, near, centre, none, true},
        {"a translucent colour", cjk, 12, 0, L"name12345", RectF(3, 1, 96, 22), kNoWrap, near, centre, dots, true,
         TextRenderingHintClearTypeGridFit, 1, false, false, 0xE1404040},
        // Only the line's tail has glyphs whose boxes meet, and cairo leaves the tail out as far past the cut.
        {"a long line cut short", L"DejaVu Sans", 15, 0,
         L"rwrvwymmnnrrwwvvkkxxzzrtrtwy1234567890abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyzffTyAVAW"
         L"fjff",
         RectF(2, 2, 50, 30), StringFormatFlagsNoWrap, near, near, none, true},
        // Neighbours that ink one pixel both: cairo's way of combining them decides the pixel.
        {"neighbours sharing pixels", L"DejaVu Sans", 15, FontStyleBold, L"wwvvyy mm AVAW rf", RectF(2.5f, 3, 230, 30),
         kNoWrap, near, centre, dots, true, TextRenderingHintClearTypeGridFit, 1, false, false, 0xFF6A2030},
        {"neighbours sharing pixels, translucent", L"DejaVu Sans", 13, FontStyleItalic, L"ffrrTTyyjj 2345",
         RectF(1.25f, 2, 230, 30), kNoWrap, near, centre, dots, true, TextRenderingHintClearTypeGridFit, 1, false,
         false, 0xC0107020},
        // Digits alone take the common script, whose plan differs from the letters'; some fonts kern digit pairs.
        {"kerned digits", L"Arial", 17, 0, L"1111 11.1 71,1 4747", RectF(2.5f, 2, 230, 40), kNoWrap, near, near, dots,
         true},
        // Too big a line keeps no coverage and makes it for each draw.
        {"a big line", L"DejaVu Sans", 40, 0, L"Quote 42", RectF(1.5f, 2, 230, 56), kNoWrap, near, near, none, true},
        {"kerned by positioning rules only", L"Nimbus Sans", 17, 0, L"11 71 7.4 1/7", RectF(2.5f, 2, 230, 40), kNoWrap,
         near, near, dots, true},
        {"letters kerned by positioning rules only", L"Nimbus Sans", 17, 0, L"AVAWAY To Ty", RectF(2.5f, 2, 230, 40),
         kNoWrap, near, near, dots, true},
        {"digits and signs", L"DejaVu Sans", 13, 0, L"(-1,234.50) +7% 1/4 #9", RectF(1.5f, 2, 230, 40), kNoWrap, far,
         centre, dots, true},
        {"a faint colour", cjk, 14, FontStyleItalic, L"Wavy 17", RectF(3.25f, 1, 96, 22), kNoWrap, far, centre, dots,
         true, TextRenderingHintClearTypeGridFit, 1, false, false, 0x30FF8000},
        // Letters kerned by pair rules only are placed from each glyph's pair with the next; right-aligned, every
        // width shows in where the line starts.
        {"letters kerned in pairs", L"DejaVu Sans", 13, 0, L"AVAWAY To Ty name1234 L' \"A\"", RectF(1.5f, 2, 230, 40),
         kNoWrap, far, centre, dots, true},
        {"letters kerned in pairs, big and bold", L"DejaVu Sans", 31, FontStyleBold, L"WAVY Tova Kyle",
         RectF(2.25f, 2, 236, 56), kNoWrap, centre, near, none, true},
        {"letters kerned in pairs, italic", L"DejaVu Sans", 15, FontStyleItalic, L"Yacht LT Pa VA-wave 7.5",
         RectF(0.75f, 2.5f, 230, 40), kNoWrap, near, centre, dots, true},
        {"serif letters kerned in pairs", L"DejaVu Serif", 16, 0, L"Vowel AT Py name987 We", RectF(1.5f, 2, 230, 40),
         kNoWrap, far, near, dots, true},
        {"spaces and digits kerned in pairs", L"Arial", 15, 0, L"T A Y 11 1 Wavy Love r. y,", RectF(1.5f, 2, 230, 40),
         kNoWrap, far, near, dots, true},
        // Kerned letters and a ligature's letters in one text: the ligature's take the text to pango.
        {"pairs beside a ligature", cjk, 14, 0, L"AVA fiTo fly", RectF(1.5f, 2, 230, 40), kNoWrap, far, near, dots,
         true},
        {"kerned in pairs, without anti-aliasing", L"DejaVu Sans", 14, 0, L"AWAY To name5", RectF(0.5f, 0.5f, 200, 30),
         kNoWrap, centre, centre, dots, true, TextRenderingHintSingleBitPerPixel},
        {"kerned in pairs, scaled", L"Nimbus Sans", 13, 0, L"AVAY Tw name42", RectF(1.3f, 1.6f, 150, 30), kNoWrap, far,
         centre, dots, true, TextRenderingHintClearTypeGridFit, 1.5f},
        // Cut by the DC's clip (a grid's row at the view's edge): glyphs that share no pixel are cut at it, glyphs
        // that meet go to cairo.
        {"cut by the DC's clip at the right", L"DejaVu Sans", 13, 0, L"9876.25 x", RectF(3.71f, 1.29f, 200, 24),
         kNoWrap, near, centre, dots, true, TextRenderingHintClearTypeGridFit, 1, false, false, 0xFF203040,
         RECT{0, 0, 40, 60}},
        {"cut by the DC's clip at the bottom, translucent", L"DejaVu Sans", 13, 0, L"9876.25 x",
         RectF(3.71f, 1.29f, 200, 24), kNoWrap, near, centre, dots, true, TextRenderingHintClearTypeGridFit, 1, false,
         false, 0xB0203040, RECT{0, 0, 240, 12}},
        {"meeting glyphs cut by the DC's clip", L"DejaVu Sans", 15, FontStyleBold, L"wwvvyy mm AVAW rf",
         RectF(2.5f, 3, 230, 30), kNoWrap, near, centre, dots, true, TextRenderingHintClearTypeGridFit, 1, false, false,
         0xFF6A2030, RECT{0, 0, 60, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::gdi::SetPlainShaping(false);
        const Drawn laidOut = Draw(c);
        platform::gdi::SetPlainShaping(true);
        const Drawn plain = Draw(c);
        EXPECT_FALSE(laidOut.plain);
        EXPECT_EQ(plain.plain, c.plain);
        EXPECT_EQ(plain.x, laidOut.x);
        EXPECT_EQ(plain.y, laidOut.y);
        ExpectSameRect(plain.box, laidOut.box);
        ExpectSameRect(plain.ink, laidOut.ink);
        EXPECT_EQ(plain.lines, laidOut.lines);
        EXPECT_EQ(plain.clip, laidOut.clip);
        EXPECT_NE(laidOut.pixels, std::vector<uint32_t>(laidOut.pixels.size(), kBackground)) << "nothing drawn";
        EXPECT_TRUE(plain.first == laidOut.first) << "the first draw's pixels differ";
        EXPECT_TRUE(plain.pixels == laidOut.pixels) << "the pixels differ";
    }
}

// Letters a font kerns only in pairs take their glyphs from the font's table as digits do, in each font that
// kerns so; a ligature's letters and text no table can prove are shaped.
TEST(GdiplusPlainText, LettersKernedInPairsAreNotShaped) {
    const wchar_t* cjk = L"微軟正黑體";
    using platform::gdi::text::Mode;
    struct {
        const wchar_t* face;
        INT style;
        const wchar_t* text;
        bool table;
        Mode mode = Mode::Smooth;
    } cases[] = {
        {L"DejaVu Sans", 0, L"AVAWAY To Ty Wa", true},
        {L"DejaVu Sans", FontStyleBold, L"name12345", true},
        {L"DejaVu Sans", FontStyleItalic, L"Yacht LT Pa VA-wave 7.5", true},
        {L"DejaVu Sans", 0, L"AWAY To name5", true, Mode::Aliased},
        {L"DejaVu Serif", 0, L"Vowel AT Py", true},
        {cjk, 0, L"name12345", true},
        {L"Arial", 0, L"T A Y 11 Love", true},
        {L"Nimbus Sans", 0, L"AVAY Tw name42", true},
        {L"DejaVu Sans", 0, L"fifty", false},
        {cjk, 0, L"office", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Font font(c.face, 15, c.style, UnitPixel);
        EXPECT_EQ(platform::gdi::ShapesFromCharacterTable(c.text, font.FaceName(), font.EmPixels(), c.style, c.mode),
                  c.table);
    }
}

// The kept strings point at one copy of each face; ever new faces start the kept strings afresh, and a string of a
// face seen before still draws as it did.
TEST(GdiplusPlainText, StringsOfEverNewFacesLeaveEarlierStringsDrawingAlike) {
    GdiTestCanvas canvas(100, 30);
    Graphics g(canvas.dc());
    SolidBrush black(Color(0xFF000000));
    Font first(L"Arial", 16, FontStyleRegular, UnitPixel);
    const RectF rect(2.5f, 2, 90, 24);
    canvas.Fill(kBackground);
    ASSERT_EQ(g.DrawString(L"name 1234", -1, &first, rect, nullptr, &black), Ok);
    const std::vector<uint32_t> before = Pixels(canvas);
    for (int i = 0; i < 300; ++i) {
        Font other((L"No Such Face " + std::to_wstring(i)).c_str(), 12, FontStyleRegular, UnitPixel);
        RectF box;
        ASSERT_EQ(g.MeasureString(L"name 1234", -1, &other, rect, nullptr, &box), Ok);
    }
    canvas.Fill(kBackground);
    ASSERT_EQ(g.DrawString(L"name 1234", -1, &first, rect, nullptr, &black), Ok);
    EXPECT_TRUE(Pixels(canvas) == before);
}

// A new string of the font's table takes its ink box from its characters' boxes, without pango: it must be the
// layout's for any mix of characters, spaces (which have no ink) among them, in fonts that kern and fonts that
// do not, in every style and mode.
TEST(GdiplusPlainText, InkOfTableTextIsTheLayouts) {
    using platform::gdi::text::Mode;
    const wchar_t* faces[] = {L"DejaVu Sans", L"DejaVu Serif", L"Arial", L"Nimbus Sans", L"微軟正黑體"};
    const INT styles[] = {FontStyleRegular, FontStyleBold, FontStyleItalic};
    const REAL sizes[] = {11, 15.5f};
    const Mode modes[] = {Mode::Smooth, Mode::Aliased};
    const wchar_t* edges[] = {L" ", L"   ", L" 1", L"1 ", L"_", L"-", L".", L"' '", L"  ,  .  ", L"1", L"W"};
    // Random texts, the same each run; one character in four a space.
    std::vector<std::wstring> texts(std::begin(edges), std::end(edges));
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < 60; ++i) {
        std::wstring t;
        for (uint32_t n = 1 + next() % 20; n > 0; --n)
            t += next() % 4 == 0 ? L' ' : static_cast<wchar_t>(0x21 + next() % 94);
        texts.push_back(t);
    }
    StringFormat format(kNoWrap);
    StringFormat far(kNoWrap);
    far.SetAlignment(StringAlignmentFar);
    const RectF loose(0.5f, 1, 0, 0), wide(1.25f, 2, 400, 30);
    int fromTable = 0;
    for (const wchar_t* face : faces)
        for (INT style : styles)
            for (REAL em : sizes)
                for (Mode mode : modes) {
                    Font font(face, em, style, UnitPixel);
                    auto measure = [&](bool plainShaping) {
                        platform::gdi::SetPlainShaping(plainShaping);
                        std::vector<std::pair<RectF, RectF>> out;
                        for (const std::wstring& t : texts)
                            for (const auto& [f, rect] : {std::pair{&format, loose}, std::pair{&far, wide}}) {
                                const platform::gdi::StringLayout s = platform::gdi::LayoutString(
                                    t.c_str(), -1, font.FaceName(), font.EmPixels(), style, rect, f, mode);
                                out.emplace_back(s.box, s.ink);
                            }
                        return out;
                    };
                    const auto laidOut = measure(false);
                    const auto plain = measure(true);
                    for (size_t i = 0; i < plain.size(); ++i) {
                        SCOPED_TRACE(testing::Message() << "text " << i / 2 << " in face " << face << ", style "
                                                        << style << ", size " << em << ", mode " << int(mode));
                        ExpectSameRect(plain[i].first, laidOut[i].first);
                        ExpectSameRect(plain[i].second, laidOut[i].second);
                    }
                    for (const std::wstring& t : texts)
                        fromTable +=
                            platform::gdi::ShapesFromCharacterTable(t, font.FaceName(), font.EmPixels(), style, mode);
                }
    platform::gdi::SetPlainShaping(true);
    // Most of them: letters a font shapes in other ways leave some texts to pango.
    EXPECT_GT(fromTable, 60 * static_cast<int>(texts.size()) / 2);
}

// The kept strings hold 2048 strings a generation in two generations: when the newer is full it becomes the older
// and the older is dropped, and a string found in the older moves to the newer. Strings drawn again at random, some
// soon and some long after, are kept or made afresh just as that rule says, and each keeps its measures.
TEST(GdiplusPlainText, KeptStringsFollowTheirTwoGenerations) {
    constexpr size_t kGeneration = 2048;
    std::set<int> newer, older;
    // The rule itself: whether the string is found kept.
    auto kept = [&](int k) {
        const bool found = newer.count(k) || older.erase(k);
        if (!newer.count(k)) {
            if (newer.size() >= kGeneration) {
                older.swap(newer);
                newer.clear();
            }
            newer.insert(k);
        }
        return found;
    };
    platform::gdi::SetPlainShaping(true); // starts afresh
    Font font(L"DejaVu Sans", 12, FontStyleRegular, UnitPixel);
    StringFormat format(kNoWrap);
    const RectF rect(0.5f, 1, 200, 20);
    auto layOut = [&](int k) {
        const std::wstring text = L"row" + std::to_wstring(k);
        return platform::gdi::LayoutString(text.c_str(), -1, font.FaceName(), font.EmPixels(), FontStyleRegular, rect,
                                           &format, platform::gdi::text::Mode::Smooth);
    };
    // Each string's last line is held, so that no later string is made at its address.
    std::map<int, platform::gdi::StringLayout> last;
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    int page = 0;
    int foundKept = 0;
    for (int call = 0; call < 40000; ++call) {
        // Mostly a page of 300 strings that moves on now and then, sometimes any of 8000.
        if (next() % 500 == 0)
            page = static_cast<int>(next() % 7700);
        const int k = next() % 4 == 0 ? static_cast<int>(next() % 8000) : page + static_cast<int>(next() % 300);
        platform::gdi::StringLayout s = layOut(k);
        ASSERT_NE(s.line, nullptr);
        const bool expectKept = kept(k);
        auto before = last.find(k);
        if (before != last.end()) {
            ASSERT_EQ(s.line.get() == before->second.line.get(), expectKept) << "call " << call << ", string " << k;
            ExpectSameRect(s.box, before->second.box);
            ExpectSameRect(s.ink, before->second.ink);
            foundKept += expectKept;
        } else {
            ASSERT_FALSE(expectKept);
        }
        last.erase(k);
        last.emplace(k, std::move(s));
    }
    EXPECT_GT(foundKept, 10000);
    EXPECT_LT(foundKept, 39000);
}

// A path of a string needs the layout even where drawing it did not.
TEST(GdiplusPlainText, APathOfPlainTextHasItsOutline) {
    GdiTestCanvas canvas(100, 40);
    Graphics g(canvas.dc());
    Font font(L"Arial", 16, FontStyleRegular, UnitPixel);
    SolidBrush black(Color(0xFF000000));
    g.DrawString(L"123", -1, &font, PointF(2, 2), &black);
    FontFamily family(L"Arial");
    GraphicsPath path;
    ASSERT_EQ(path.AddString(L"123", -1, &family, FontStyleRegular, 16, PointF(2, 2), nullptr), Ok);
    RectF bounds;
    path.GetBounds(&bounds);
    EXPECT_GT(bounds.Width, 10);
    EXPECT_GT(bounds.Height, 8);
}

// The cache's hash, copied, to put strings in chosen slots of its 8,192: a turn of its generations must leave
// every kept string where a look-up finds it, also in a run of slots wrapping past the table's end.
size_t SlotBits(double v) {
    return v == 0 ? 0 : std::bit_cast<uint64_t>(v);
}
size_t SlotHash(std::wstring_view text, std::wstring_view face, double em, int style, int mode, int flags, float w,
               float h) {
    size_t hh = std::hash<std::wstring_view>()(text);
    auto mix = [&hh](size_t v) { hh ^= v + 0x9e3779b97f4a7c15ULL + (hh << 6) + (hh >> 2); };
    mix(face.size() | (face.empty() ? 0 : static_cast<size_t>(face.front()) << 16 | static_cast<size_t>(face.back()) << 40));
    mix(SlotBits(em));
    mix(static_cast<size_t>(style) | (static_cast<size_t>(mode) << 8) | (static_cast<size_t>(flags) << 16));
    mix(SlotBits(w));
    mix(SlotBits(h));
    return hh;
}

struct ChosenSlots {
    Font font{L"DejaVu Sans", 12, FontStyleRegular, UnitPixel};
    StringFormat format{kNoWrap};
    RectF rect{0.5f, 1, 200, 20};
    int counter = 0;
    size_t SlotOf(const std::wstring& t) {
        return static_cast<uint32_t>(SlotHash(t, font.FaceName(), font.EmPixels(), FontStyleRegular,
                                             static_cast<int>(platform::gdi::text::Mode::Smooth), kNoWrap, rect.Width,
                                             rect.Height)) &
               8191;
    }
    std::wstring WithSlot(size_t slot) {
        for (;;) {
            std::wstring t = L"s" + std::to_wstring(counter++);
            if (SlotOf(t) == slot)
                return t;
        }
    }
    std::wstring Filler() {
        for (;;) {
            std::wstring t = L"f" + std::to_wstring(counter++);
            const size_t s = SlotOf(t);
            if (s >= 16 && s < 7000)
                return t;
        }
    }
    platform::gdi::StringLayout Lay(const std::wstring& t) {
        return platform::gdi::LayoutString(t.c_str(), -1, font.FaceName(), font.EmPixels(), FontStyleRegular, rect,
                                           &format, platform::gdi::text::Mode::Smooth);
    }
};

// Strings 1..8 laid out around the table's end as: slot N-7 id1 (home N-7), N-6 id2 (home N-7, dropped), N-5 id3
// (home N-7), N-4 id4, N-3 id5, N-2 id6 (dropped), N-1 id7 (home N-5), 0 id8 (home N-4).
void ArrangeAroundTheEnd(ChosenSlots& r, std::vector<std::wstring>& ids, bool keep8) {
    constexpr size_t N = 8192;
    const size_t homes[8] = {N - 7, N - 7, N - 7, N - 4, N - 3, N - 2, N - 5, N - 4};
    for (size_t h : homes)
        ids.push_back(r.WithSlot(h));
    platform::gdi::SetPlainShaping(true); // starts afresh
    for (const auto& t : ids)
        r.Lay(t);
    for (int i = 8; i < 2048; ++i)
        r.Lay(r.Filler());
    // Generation B: the kept ones found again, new fillers up to the bound.
    int newer = 0;
    r.Lay(r.Filler()); // turns: generation A becomes the older
    ++newer;
    for (int i : {0, 2, 3, 4, 6, 7})
        if (i != 7 || keep8) {
            r.Lay(ids[static_cast<size_t>(i)]);
            ++newer;
        }
    while (newer < 2048) {
        r.Lay(r.Filler());
        ++newer;
    }
}

TEST(GdiplusPlainText, AStringKeptByATurnIsFoundAgain) {
    ChosenSlots r;
    std::vector<std::wstring> ids;
    ArrangeAroundTheEnd(r, ids, true);
    auto before = r.Lay(ids[7]);
    r.Lay(r.Filler()); // turns: drops id2 and id6
    auto after = r.Lay(ids[7]);
    EXPECT_EQ(before.line.get(), after.line.get()) << "id8 was kept in the newer generation but is laid out again";
}

TEST(GdiplusPlainText, AnOlderStringFoundWhenTheNewerIsFullIsKept) {
    ChosenSlots r;
    std::vector<std::wstring> ids;
    ArrangeAroundTheEnd(r, ids, false);
    auto s = r.Lay(ids[7]); // older, newer full: Find turns
    EXPECT_NE(s.line, nullptr);
}

TEST(GdiplusPlainText, LinesOutliveTheThreadThatLaidThemOut) {
    std::vector<platform::gdi::StringLayout> kept, keptLong;
    auto work = [&] {
        ChosenSlots r;
        for (int i = 0; i < 5000; ++i) {
            auto s = r.Lay(L"thread" + std::to_wstring(i));
            if (i % 50 == 0)
                kept.push_back(std::move(s));
        }
        for (int i = 0; i < 20; ++i)
            keptLong.push_back(r.Lay(L"a rather longer line of text number " + std::to_wstring(i)));
    };
    std::thread(work).join();
    // Read on this thread after the other's cache is gone, then freed here and on a third thread.
    unsigned long sum = 0;
    for (auto* v : {&kept, &keptLong})
        for (const auto& s : *v) {
            ASSERT_NE(s.line, nullptr);
            for (const auto& g : s.line->glyphs)
                sum += g.index + static_cast<unsigned long>(g.x);
        }
    EXPECT_GT(sum, 0u);
    std::thread([v = std::move(kept)]() mutable { v.clear(); }).join();
    keptLong.clear();
    ChosenSlots r;
    for (int i = 0; i < 3000; ++i)
        r.Lay(L"main" + std::to_wstring(i));
    // Same text in faces told apart only in the middle: two entries, not one.
    Font tc(L"Noto Sans CJK TC", 12, FontStyleRegular, UnitPixel), sc(L"Noto Sans CJK SC", 12, FontStyleRegular, UnitPixel);
    StringFormat format(kNoWrap);
    const RectF rect(0, 0, 100, 20);
    auto a = platform::gdi::LayoutString(L"Hello", -1, tc.FaceName(), 12, 0, rect, &format, platform::gdi::text::Mode::Smooth);
    auto b = platform::gdi::LayoutString(L"Hello", -1, sc.FaceName(), 12, 0, rect, &format, platform::gdi::text::Mode::Smooth);
    auto a2 = platform::gdi::LayoutString(L"Hello", -1, tc.FaceName(), 12, 0, rect, &format, platform::gdi::text::Mode::Smooth);
    EXPECT_TRUE(a.line ? a.line != b.line && a.line == a2.line : a.layout != b.layout);
}

} // namespace gdiplus_plain_text_test
