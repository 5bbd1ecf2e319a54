#pragma once
// The system colours: the fixed light scheme the layer draws its own controls with.

#include "platform/base/WinTypes.h"

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18

// The colour of a COLOR_ index; 0 (black) for an unknown index, as the system answers.
DWORD GetSysColor(int index);
