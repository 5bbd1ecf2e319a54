#pragma once
// The caret: one per thread, in one window of that thread, drawn by the window system by inverting its
// rectangle in the window's pixels and blinking on the caret time.

#include "platform/base/WinTypes.h"

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT ms);
