#pragma once
// A font resource of the skin: face already resolved, size already scaled to the screen DPI.

#include "platform/base/String.h"

struct DuiFontInfo {
    enum Style { Bold = 1, Italic = 2, Underline = 4, Strikeout = 8 };

    CString name;
    CString face;
    int size{0};
    int style{0};
    CString os;
};
