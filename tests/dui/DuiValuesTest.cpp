/*
 * Checks how skin texts become values: positions, integers and flags, colours, hex digits, cursor
 * names and shortcuts, along with the scaling of lengths by DPI. Most tests run a table of texts
 * and expected results, and many of them print the failing text. Position rectangles go through
 * FourItems, which parses the text and then calculates each edge against a parent. The DPI is
 * shared by the whole process, so tests that change it do so under DpiScope, and the expected
 * positions elsewhere count on the 96 it puts back.
 */
#include "dui/core/DuiValues.h"
#include "dui/core/DuiDpi.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

namespace dui_values_test {

namespace {

struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints a failed comparison as
// coordinates instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

// The four-item rule against a parent rectangle.
Rect FourItems(const wchar_t* pos, Rect parent) {
    DuiPosItem items[4];
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a Rect.
    EXPECT_EQ(ParsePosItems(pos, items, 4), 4);
    return {CalcPosItem(items[0], parent.left, parent.right), CalcPosItem(items[1], parent.top, parent.bottom),
            CalcPosItem(items[2], parent.left, parent.right), CalcPosItem(items[3], parent.top, parent.bottom)};
}

// Puts back 96 and not the earlier value, so an inner scope would end an outer one's setting as
// well.
class DpiScope {
public:
    explicit DpiScope(int dpi) { InitDpi(dpi, dpi); }
    ~DpiScope() { InitDpi(96, 96); }
};

TEST(DuiPosTest, NumbersBeyondAnyScreenAreHeldToAFiniteRange) {
    // Covers plain, far-edge, percent and centre items. Converting a float that is NaN or too
    // large for an int is undefined in C++, so the value has to be limited before the conversion.
    const Rect r = FourItems(L"1e30,-1e30,%1e30,|nan", Rect{0, 0, 100, 100});
    for (int v : {r.left, r.top, r.right, r.bottom}) {
        EXPECT_GE(v, -2000000);
        EXPECT_LE(v, 2000000);
    }
}

TEST(DuiPosTest, ParsesItems) {
    struct Case {
        const wchar_t* text;
        int kind;
        // Set by the minus sign, even for "-0", which means the far edge itself. The value keeps
        // only the magnitude, so "-5" gives 5 with this flag.
        int fromFar;
        float value;
        // The text after the comma, or null when no comma follows.
        const wchar_t* rest;
    } cases[] = {
        {L"10,20", DuiPosItem::Plain, 0, 10.0f, L"20"},  {L"  -5", DuiPosItem::Plain, 1, 5.0f, nullptr},
        {L"|-50,x", DuiPosItem::Center, 1, 50.0f, L"x"}, {L"%33.5", DuiPosItem::Percent, 0, 33.5f, nullptr},
        {L"-0", DuiPosItem::Plain, 1, 0.0f, nullptr},    {L"abc,1", DuiPosItem::Plain, 0, 0.0f, L"1"},
    };
    for (const Case& c : cases) {
        DuiPosItem item;
        const wchar_t* rest = ParsePosItem(c.text, item);
        EXPECT_EQ(item.kind, c.kind) << platform::ToUtf8(c.text).GetString();
        EXPECT_EQ(item.fromFar, c.fromFar) << platform::ToUtf8(c.text).GetString();
        EXPECT_FLOAT_EQ(item.value, c.value) << platform::ToUtf8(c.text).GetString();
        if (c.rest)
            EXPECT_STREQ(rest, c.rest);
        else
            EXPECT_EQ(rest, nullptr);
    }
    DuiPosItem items[4];
    EXPECT_EQ(ParsePosItems(L"1,2,3,4,5,6", items, 4), 4) << "items after the fourth are ignored";
    EXPECT_EQ(ParsePosItems(L"1,2,3", items, 4), 3);
}

TEST(DuiPosTest, CalculatesFourItemRectangles) {
    // With a width of 400, "|-50" is 200 - 50 = 150 and "%-50" is 400 - 200 = 200. "%150" stops at
    // the far edge, and "|10.9" loses its fraction and gives 210. The last case shows that a left
    // edge beyond the right one is not swapped.
    Rect parent{0, 0, 400, 300};
    struct Case {
        const wchar_t* pos;
        Rect expected;
    } cases[] = {
        {L"-10,-10,-0,-0", {390, 290, 400, 300}},      {L"|-50,|0,|50,%100", {150, 150, 250, 300}},
        {L"%-50,%50,%150,%100", {200, 150, 400, 300}}, {L"10,20,-10,-20", {10, 20, 390, 280}},
        {L"|10.9,0,|-10.9,0", {210, 0, 190, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FourItems(c.pos, parent), c.expected) << platform::ToUtf8(c.pos).GetString();
    // A parent away from the origin: near items add to its left and top (100 + 10), far items
    // subtract from its right and bottom (300 - 10).
    EXPECT_EQ(FourItems(L"10,20,-10,-20", {100, 50, 300, 250}), (Rect{110, 70, 290, 230}));
}

TEST(DuiPosTest, PlainItemsScaleWithTheHorizontalDpi) {
    struct Case {
        int dpi;
        Rect expected;
    } cases[] = {{96, {10, 20, 390, 280}}, {144, {15, 30, 385, 270}}, {120, {13, 25, 387, 275}}};
    for (const Case& c : cases) {
        DpiScope dpi(c.dpi);
        // At 120 DPI, 10 becomes 12.5 and rounds to 13. A far item scales its distance from the
        // edge, so the right side is 400 - 13 = 387.
        EXPECT_EQ(FourItems(L"10,20,-10,-20", {0, 0, 400, 300}), c.expected) << c.dpi;
        EXPECT_EQ(FourItems(L"|10,%50,|10,%50", {0, 0, 400, 300}), (Rect{210, 150, 210, 150}))
            << "centre and percent items are not scaled";
    }
}

TEST(DuiDpiTest, ScalesLengthsAndSizes) {
    DpiScope dpi(144);
    int v = 10;
    // DpiScale changes its argument in place and also returns the result: 10 * 144 / 96 = 15.
    EXPECT_EQ(DpiScale(v), 15);
    EXPECT_EQ(v, 15);
    v = -3;
    EXPECT_EQ(DpiScale(v), -5) << "MulDiv rounds half away from zero";
    // Different values per axis show that the width uses the first and the height the second: 100
    // * 120 / 96 = 125.
    InitDpi(144, 120);
    int w = 100, h = 100;
    DpiScaleXY(w, h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 125);
    // A zero divisor gives -1, as MulDiv does on Windows.
    EXPECT_EQ(DuiMulDiv(1, 1, 0), -1);
}

// Numbers are read from the start of the text, so "3px" is 3. Both flags need a number above zero,
// and DuiParseFlag also takes "true", in lower case only.
TEST(DuiValueTest, ReadsIntegersAndFlags) {
    struct Case {
        const wchar_t* text;
        int number;
        bool flag;
        bool numberFlag;
    } cases[] = {
        {L"42", 42, true, true},   {L"-7", -7, false, false},  {L"abc", 0, false, false}, {L"", 0, false, false},
        {L"true", 0, true, false}, {L"True", 0, false, false}, {L"yes", 0, false, false}, {L"TRUE", 0, false, false},
        {L"3px", 3, true, true},   {L"0", 0, false, false},    {L"+5", 5, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuiParseInt(c.text), c.number) << platform::ToUtf8(c.text).GetString();
        EXPECT_EQ(DuiParseFlag(c.text), c.flag) << platform::ToUtf8(c.text).GetString();
        EXPECT_EQ(DuiParseNumberFlag(c.text), c.numberFlag) << platform::ToUtf8(c.text).GetString();
    }
}

TEST(DuiValueTest, ParsesColours) {
    // Comes back only for the empty text; the malformed ones still give a colour built from the
    // parts that can be read.
    constexpr DWORD kDefault = 0x12345678;
    struct Case {
        const wchar_t* text;
        DuiColorValue::Kind kind;
        // Six digits get a full alpha, eight bring their own in front. Decimal parts keep their
        // low eight bits, so 300 becomes 0x2C, and missing parts are 0. Hex is read in pairs and a
        // bad digit makes its pair 0: "#FF0000" splits into "#F", "F0" and "00".
        DWORD value;
        int id;
        const wchar_t* key;
    } cases[] = {
        {L"FF0000", DuiColorValue::Fixed, 0xFFFF0000, 0, L""},
        {L"80FF0000", DuiColorValue::Fixed, 0x80FF0000, 0, L""},
        {L"ff8000", DuiColorValue::Fixed, 0xFFFF8000, 0, L""},
        {L"255,0,0", DuiColorValue::Fixed, 0xFFFF0000, 0, L""},
        {L"128,255,0,0", DuiColorValue::Fixed, 0x80FF0000, 0, L""},
        {L"300,256,1", DuiColorValue::Fixed, 0xFF2C0001, 0, L""},
        {L"10,20", DuiColorValue::Fixed, 0xFF0A0000, 0, L""},
        {L"", DuiColorValue::Fixed, kDefault, 0, L""},
        {L"#FF0000", DuiColorValue::Fixed, 0xFF00F000, 0, L""},
        {L"FFG000", DuiColorValue::Fixed, 0xFFFF0000, 0, L""},
        {L"FF", DuiColorValue::Fixed, 0xFFFF0000, 0, L""},
        {L"id:12", DuiColorValue::Id, 0, 12, L""},
        {L"key:Up.Color", DuiColorValue::Key, 0, 0, L"Up.Color"},
    };
    for (const Case& c : cases) {
        DuiColorValue color = ParseColorValue(c.text, kDefault);
        EXPECT_EQ(color.kind, c.kind) << platform::ToUtf8(c.text).GetString();
        EXPECT_EQ(color.value, c.value) << platform::ToUtf8(c.text).GetString();
        EXPECT_EQ(color.id, c.id);
        EXPECT_EQ(color.key, c.key);
    }
    // A COLORREF has red in its lowest byte, so the order is the reverse of the ARGB values above.
    EXPECT_EQ(ParseColorRefValue(L"FF0000").value, 0x000000FFu);
    EXPECT_EQ(ParseColorRefValue(L"80FF0000").value, 0x0000FF80u) << "an 8-digit text takes its first six";
    EXPECT_EQ(ParseColorRefValue(L"key:a").kind, DuiColorValue::Key);
    EXPECT_EQ(HexStringToArgb(L"00FF00"), 0xFF00FF00u);
    CColor red = ParseColor(L"128,255,0,0", 0);
    EXPECT_TRUE(red.IsFixed());
    EXPECT_EQ(red.GetValue(), 0x80FF0000u);
    EXPECT_EQ(ParseColor(L"key:Up.Color", 0).key, L"Up.Color");
    EXPECT_EQ(ParseColor(L"id:7", 0).id, 7);
    EXPECT_EQ(ParseColorRef(L"FF0000").GetValue(), 0x000000FFu);
    // One bad digit makes the whole result 0, while a text shorter than the count is read up to
    // its end.
    EXPECT_EQ(HexToInt(L"1g", 2), 0);
    EXPECT_EQ(HexToInt(L"aB", 2), 0xAB);
    EXPECT_EQ(HexToInt(L"f", 2), 0xF);
}

TEST(DuiValueTest, HexToIntOfEightOrMoreDigitsWrapsWithoutOverflow) {
    const struct {
        const wchar_t* text;
        int count;
        int want;
    } cases[] = {
        {L"7FFFFFFF", 8, 0x7FFFFFFF},  {L"80000000", 8, static_cast<int>(0x80000000u)},
        {L"FFFFFFFF", 8, -1},          {L"123456789", 9, 0x23456789},
        {L"FFFFFFFFFFFFFFFF", 16, -1},
    };
    // Only the last eight digits remain in 32 bits: "123456789" gives 0x23456789. From 0x80000000
    // up the int is negative.
    for (const auto& c : cases)
        EXPECT_EQ(HexToInt(c.text, c.count), c.want) << c.text;
}

TEST(DuiValueTest, NamesCursors) {
    struct Case {
        const wchar_t* name;
        // The numbers are those of the Windows IDC_ cursors. Names must match in case, and 0
        // stands for an unknown name.
        int id;
    } cases[] = {{L"arrow", 32512}, {L"wait", 32514}, {L"cross", 32515}, {L"sizewe", 32644}, {L"sizens", 32645},
                 {L"hand", 32649},  {L"help", 32651}, {L"Hand", 0},      {L"beam", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DuiCursorIdFromName(c.name), c.id) << platform::ToUtf8(c.name).GetString();
}

TEST(DuiValueTest, ParsesShortcuts) {
    struct Case {
        const wchar_t* text;
        // A Windows virtual-key code; the modifier is one too, such as 0x11 for Ctrl. One modifier
        // is read, and an unknown key name falls back to its first character: "CTRL+SHIFT+A" gives
        // the S of SHIFT and "F13" gives F. Without a key the modifier is 0 as well.
        int key;
        int modifier;
    } cases[] = {
        {L"ctrl+s", 83, 0x11},
        {L"F5", 116, 0},
        {L"alt + return", 13, 0x12},
        {L"9", 57, 0},
        {L"Z", 90, 0},
        {L"shift+F12", 123, 0x10},
        {L"CTRL+SHIFT+A", 83, 0x11},
        {L"ctrl+", 0, 0},
        {L"", 0, 0},
        {L"win+a", 65, 0},
        {L"  esc ", 27, 0},
        {L"ab", 65, 0},
        {L"-", 0, 0},
        {L"delete", 46, 0},
        {L"F13", 70, 0},
    };
    for (const Case& c : cases) {
        // Neither -1 is an expected result, so the parser has to write both outputs, even for an
        // empty text.
        int key = -1, modifier = -1;
        ParseAccelerator(c.text, key, modifier);
        EXPECT_EQ(key, c.key) << platform::ToUtf8(c.text).GetString();
        EXPECT_EQ(modifier, c.modifier) << platform::ToUtf8(c.text).GetString();
    }
}

} // namespace

} // namespace dui_values_test
