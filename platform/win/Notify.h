#pragma once
// The header every notification record sent with WM_NOTIFY starts with.

#include "platform/base/WinTypes.h"

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;
