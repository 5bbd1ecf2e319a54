#pragma once
// Colour texts of the colour table: six hexadecimal digits red, green, blue, or eight with alpha first.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

// 0x00BBGGRR from characters 1-2, 3-4 and 5-6, each read as a base-16 number; an empty text gives 0.
COLORREF HexToColorRef(const CString& text);
// 0xAARRGGBB: an eight-character text is the whole value; any other text gives its low 24 bits with
// alpha 255.
DWORD HexToArgb(const CString& text);
// Decimal text, with a minus sign for negatives.
CString IntToString(int value);
