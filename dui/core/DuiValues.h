#pragma once
// The value grammars that every attribute setter shares: positions, lengths, booleans, integers, colours,
// cursor names and keyboard shortcuts.

#include "app/Color.h"
#include "app/ColorRef.h"
#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

// One parsed item of a "pos" value.
struct DuiPosItem {
    enum Kind : std::int32_t { Plain = 0, Center = 1, Percent = 2 };
    std::int32_t kind{Plain};
    std::int32_t fromFar{0};
    float value{0.0f};
};

// Parses one item and answers the text after the next ',' (null when the list ends).
const wchar_t* ParsePosItem(const wchar_t* text, DuiPosItem& item);
// Parses up to `maxItems` items of a list; answers how many were read.
int ParsePosItems(const wchar_t* text, DuiPosItem* items, int maxItems);
// The coordinate of an item on the axis span [nearEdge, farEdge].
int CalcPosItem(const DuiPosItem& item, int nearEdge, int farEdge);

// Decimal integer with an optional sign, 0 without leading digits.
int DuiParseInt(const CString& text);
// Flag form: a number greater than 0, or exactly "true".
bool DuiParseFlag(const CString& text);
// Number form: a number greater than 0.
bool DuiParseNumberFlag(const CString& text);

// Up to `count` hexadecimal digits; any other character makes the whole result 0. Eight digits give the
// 32-bit pattern they spell ("FFFFFFFF" is -1); more keep the low 32 bits.
int HexToInt(const wchar_t* text, int count);
// Six hexadecimal digits RRGGBB with alpha 255, or eight AARRGGBB.
DWORD HexStringToArgb(const CString& text);

// A colour text before it becomes a colour handle: a fixed value, or a colour-centre id or key resolved
// when used.
struct DuiColorValue {
    enum Kind { Fixed, Id, Key };
    Kind kind{Fixed};
    DWORD value{0};
    int id{0};
    CString key;
};
// ARGB: "" the default; "id:N"; "key:NAME"; hexadecimal; or "r,g,b" / "a,r,g,b" decimal.
DuiColorValue ParseColorValue(const CString& text, DWORD defaultArgb);
// COLORREF: "id:N"; "key:NAME"; otherwise the first six hexadecimal digits RRGGBB.
DuiColorValue ParseColorRefValue(const CString& text);

// The colour handles of those texts.
CColor ParseColor(const CString& text, DWORD defaultArgb);
CColorRef ParseColorRef(const CString& text);

// The system cursor id a "cursor" name selects (IDC_ARROW and friends), 0 for an unknown name.
int DuiCursorIdFromName(const CString& name);

// "shortcut" values: an optional modifier ("CTRL", "ALT", "SHIFT") and a key name. Both codes stay 0 when
// no key is named.
void ParseAccelerator(const CString& text, int& key, int& modifier);
