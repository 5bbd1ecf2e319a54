#pragma once
// The screen DPI pair that every layout scales skin lengths by. Lengths in skins are written for 96 DPI;
// single lengths scale with the horizontal DPI, vertical ones included.

#include "platform/base/WinTypes.h"

// value = value × horizontal DPI / 96, rounded; returns it.
int DpiScale(int& value);
void DpiScaleXY(int& width, int& height);
void GetDpi(int& horizontal, int& vertical);
// Reads the display's DPI; a non-zero configured value replaces the value read.
void InitDpi(int configuredHorizontal, int configuredVertical);
// Marks the process DPI-aware where the system offers that.
void SetDpiAware();

// Multiplies and divides with rounding half away from zero; -1 when the divisor is 0.
int DuiMulDiv(int number, int numerator, int denominator);
