/*
 * Turns the text of skin attributes into numbers, flags, positions, colours, cursor ids and key
 * codes. Parsing reports no errors: text that does not fit the grammar ends as zero or as whatever
 * part could be read. ParsePosItems cuts a list with ParsePosItem, and CalcPosItem later places
 * one item on an axis. Colour text first becomes a DuiColorValue, which ParseColor and
 * ParseColorRef wrap in the matching handle; the ARGB and COLORREF forms share the id and key
 * syntax but hold red and blue in opposite places.
 */
#include "dui/core/DuiValues.h"

#include "dui/core/DuiDpi.h"
#include "platform/base/Crt.h"

#include <cstdint>
#include <cwchar>

// Prefixes are taken in a fixed order: spaces, then '|' or '%', then '-'. The minus goes into
// fromFar and not into the value, so "-20,%50" gives a plain item 20 with fromFar set and answers
// "%50", which then parses as percent 50 and ends the list.
const wchar_t* ParsePosItem(const wchar_t* text, DuiPosItem& item) {
    item = DuiPosItem{};
    if (!text)
        return nullptr;
    while (*text == L' ')
        ++text;
    if (*text == L'|') {
        item.kind = DuiPosItem::Center;
        ++text;
    } else if (*text == L'%') {
        item.kind = DuiPosItem::Percent;
        ++text;
    }
    if (*text == L'-') {
        item.fromFar = 1;
        ++text;
    }
    item.value = static_cast<float>(_wtof(text));
    const wchar_t* comma = std::wcschr(text, L',');
    return comma ? comma + 1 : nullptr;
}

int ParsePosItems(const wchar_t* text, DuiPosItem* items, int maxItems) {
    int count = 0;
    const wchar_t* rest = text;
    // Text after a comma counts as an item even when empty: "10," gives 10 and 0, and "" gives a
    // single 0. Null text gives none.
    while (rest && count < maxItems)
        rest = ParsePosItem(rest, items[count++]);
    return count;
}

namespace {

// Skin numbers far beyond any screen (or not numbers at all) would make the conversion to int undefined.
int ClampedPixels(float value) {
    constexpr float kLimit = 1000000.0f;
    if (!(value == value))
        return 0;
    return static_cast<int>(value < -kLimit ? -kLimit : value > kLimit ? kLimit : value);
}

} // namespace

int CalcPosItem(const DuiPosItem& item, int nearEdge, int farEdge) {
    switch (item.kind) {
    case DuiPosItem::Center: {
        int v = ClampedPixels(item.value);
        if (item.fromFar)
            v = -v;
        // The value is an offset from the middle and is not DPI-scaled: "|-20" on 100 to 300 gives
        // 100 - 20 + 100 = 180.
        return nearEdge + v + (farEdge - nearEdge) / 2;
    }
    case DuiPosItem::Percent: {
        int t = ClampedPixels(static_cast<float>(farEdge - nearEdge) * item.value / 100.0f);
        // Percentages ignore fromFar and stop at the far edge: on 100 to 300, "%25" gives 150,
        // while "%150" would reach 400 and gives 300.
        return nearEdge + t < farEdge ? nearEdge + t : farEdge;
    }
    default: {
        int v = ClampedPixels(item.value);
        // Only plain items are pixel distances from an edge that follow the DPI. Before scaling,
        // "-20" on 100 to 300 means 280.
        DpiScale(v);
        return item.fromFar ? farEdge - v : nearEdge + v;
    }
    }
}

int DuiParseInt(const CString& text) {
    return _wtoi(text);
}

bool DuiParseFlag(const CString& text) {
    return _wtoi(text) > 0 || text == L"true";
}

bool DuiParseNumberFlag(const CString& text) {
    return _wtoi(text) > 0;
}

int HexToInt(const wchar_t* text, int count) {
    if (!text)
        return 0;
    std::uint32_t value = 0; // unsigned, so that eight or more digits wrap as the 32-bit pattern they spell
    // The terminator ends the loop early, so text shorter than `count` is read as far as it goes:
    // "F" gives 15 and "1A" gives 1 * 16 + 10 = 26.
    for (int i = 0; i < count && text[i]; ++i) {
        wchar_t c = text[i];
        int digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            return 0;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<int>(value);
}

namespace {

// The two-digit group at `offset`, 0 when the text ends before it.
int HexGroup(const CString& text, int offset) {
    // The length check keeps the pointer inside the text, so a short colour such as "FF" has red
    // 255 and green and blue 0.
    return offset < text.GetLength() ? HexToInt(text.GetString() + offset, 2) : 0;
}

DWORD HexArgb(const CString& text) {
    CString rest = text;
    DWORD alpha = 255;
    // Only a length of exactly 8 carries alpha: "80FF0000" keeps alpha 0x80, while "FF8000"
    // becomes 0xFFFF8000. With any other length the digits are read as RRGGBB from the start.
    if (text.GetLength() == 8) {
        alpha = static_cast<DWORD>(HexToInt(text, 2));
        rest = text.Mid(2);
    }
    DWORD red = static_cast<DWORD>(HexGroup(rest, 0));
    DWORD green = static_cast<DWORD>(HexGroup(rest, 2));
    DWORD blue = static_cast<DWORD>(HexGroup(rest, 4));
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

bool ColorCentreReference(const CString& text, DuiColorValue& color) {
    if (text.Find(L"id:") >= 0) {
        color.kind = DuiColorValue::Id;
        color.id = _wtoi(text.Mid(3));
        return true;
    }
    if (text.Find(L"key:") >= 0) {
        color.kind = DuiColorValue::Key;
        color.key = text.Mid(4);
        return true;
    }
    return false;
}

} // namespace

DWORD HexStringToArgb(const CString& text) {
    return HexArgb(text);
}

DuiColorValue ParseColorValue(const CString& text, DWORD defaultArgb) {
    DuiColorValue color;
    // The default covers empty text only; unreadable text gives channels of 0 instead.
    if (text.IsEmpty()) {
        color.value = defaultArgb;
        return color;
    }
    if (ColorCentreReference(text, color))
        return color;
    if (text.Find(L',') < 0) {
        color.value = HexArgb(text);
        return color;
    }
    // Up to four decimal numbers, cut at the first three commas.
    int numbers[4] = {0, 0, 0, 0};
    int count = 0;
    int start = 0;
    while (count < 4) {
        // The fourth part is not cut at a comma, but _wtoi stops there by itself, so further
        // numbers are ignored.
        int comma = count < 3 ? text.Find(L',', start) : -1;
        CString part = comma >= 0 ? text.Mid(start, comma - start) : text.Mid(start);
        // Numbers wrap to a byte and are not clamped: 256 becomes 0 and -1 becomes 255.
        numbers[count++] = _wtoi(part) & 0xFF;
        if (comma < 0)
            break;
        start = comma + 1;
    }
    DWORD a = 255, r = 0, g = 0, b = 0;
    // "128,255,0,0" gives 0x80FF0000 and "255,128,0" gives 0xFFFF8000. With two numbers only the
    // first is used, as red.
    if (count == 4) {
        a = numbers[0], r = numbers[1], g = numbers[2], b = numbers[3];
    } else if (count == 3) {
        r = numbers[0], g = numbers[1], b = numbers[2];
    } else {
        r = numbers[0];
    }
    color.value = (a << 24) | (r << 16) | (g << 8) | b;
    return color;
}

DuiColorValue ParseColorRefValue(const CString& text) {
    DuiColorValue color;
    if (ColorCentreReference(text, color))
        return color;
    // RGB puts red in the low byte, so "FF8000" becomes 0x000080FF. Eight digits are not read as
    // having alpha here; the last two are ignored.
    color.value = RGB(HexGroup(text, 0), HexGroup(text, 2), HexGroup(text, 4));
    return color;
}

CColor ParseColor(const CString& text, DWORD defaultArgb) {
    DuiColorValue color = ParseColorValue(text, defaultArgb);
    switch (color.kind) {
    case DuiColorValue::Id:
        return CColor(color.id);
    case DuiColorValue::Key:
        return CColor(color.key);
    default:
        return CColor(color.value);
    }
}

CColorRef ParseColorRef(const CString& text) {
    DuiColorValue color = ParseColorRefValue(text);
    switch (color.kind) {
    case DuiColorValue::Id:
        return CColorRef(color.id);
    case DuiColorValue::Key:
        return CColorRef(color.key);
    default:
        return CColorRef(static_cast<COLORREF>(color.value));
    }
}

int DuiCursorIdFromName(const CString& name) {
    static const struct {
        const wchar_t* name;
        int id;
    } cursors[] = {{L"arrow", 32512},  {L"wait", 32514}, {L"cross", 32515}, {L"sizewe", 32644},
                   {L"sizens", 32645}, {L"hand", 32649}, {L"help", 32651}};
    for (const auto& cursor : cursors)
        if (name == cursor.name)
            return cursor.id;
    return 0;
}

void ParseAccelerator(const CString& text, int& key, int& modifier) {
    key = 0;
    modifier = 0;
    CString upper = text;
    upper.Trim();
    // Only ASCII letters change: names are compared after this.
    for (int i = 0; i < upper.GetLength(); ++i) {
        wchar_t c = upper[i];
        if (c >= L'a' && c <= L'z')
            upper.SetAt(i, static_cast<wchar_t>(c - L'a' + L'A'));
    }
    CString modifierName;
    CString keyName = upper;
    // The first '+' separates the modifier from the key: "ctrl + f5" becomes "CTRL" and "F5",
    // giving modifier 0x11 and key 111 + 5 = 116.
    int plus = upper.Find(L'+');
    if (plus >= 0) {
        modifierName = upper.Left(plus);
        keyName = upper.Mid(plus + 1);
        modifierName.Trim();
        keyName.Trim();
    }
    // Leaving before the modifier is looked up keeps both codes 0 for text such as "CTRL+".
    if (keyName.IsEmpty())
        return;
    if (modifierName == L"CTRL")
        modifier = 0x11;
    else if (modifierName == L"ALT")
        modifier = 0x12;
    else if (modifierName == L"SHIFT")
        modifier = 0x10;

    static const struct {
        const wchar_t* name;
        int code;
    } keys[] = {{L"RETURN", 13}, {L"ESC", 27},    {L"BACK", 8},   {L"TAB", 9},     {L"SPACE", 32}, {L"PRIOR", 33},
                {L"NEXT", 34},   {L"END", 35},    {L"HOME", 36},  {L"LEFT", 37},   {L"UP", 38},    {L"RIGHT", 39},
                {L"DOWN", 40},   {L"SELECT", 41}, {L"PRINT", 42}, {L"INSERT", 45}, {L"DELETE", 46}};
    for (const auto& entry : keys) {
        if (keyName == entry.name) {
            key = entry.code;
            return;
        }
    }
    for (int f = 1; f <= 12; ++f) {
        CString name;
        name.Format(L"F%d", f);
        if (keyName == name) {
            key = 111 + f;
            return;
        }
    }
    // Must follow the name tables, or "END" would be taken as the letter E. Digit and upper-case
    // letter key codes equal their ASCII values, so "a" gives 65; only the first character counts.
    wchar_t first = keyName[0];
    if ((first >= L'0' && first <= L'9') || (first >= L'A' && first <= L'Z'))
        key = first;
}
