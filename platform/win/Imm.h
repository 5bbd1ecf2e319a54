#pragma once
// The input-method context of a window: the composition string being typed, the result string just committed
// and where the pre-edit shows. An input method (the X11 backend's, or a test) reports through the functions of
// namespace platform; the window receives WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION and
// WM_IME_ENDCOMPOSITION, and DefWindowProc turns a result into WM_IME_CHAR and then WM_CHAR.

#include "platform/base/WinTypes.h"

#include <string>

#define GCS_COMPREADSTR 0x0001
#define GCS_COMPSTR 0x0008
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTREADSTR 0x0200
#define GCS_RESULTSTR 0x0800

#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
#define CFS_FORCE_POSITION 0x0020
#define CFS_CANDIDATEPOS 0x0040
#define CFS_EXCLUDE 0x0080

#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)

struct COMPOSITIONFORM {
    DWORD dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};
using LPCOMPOSITIONFORM = COMPOSITIONFORM*;

struct CANDIDATEFORM {
    DWORD dwIndex;
    DWORD dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};
using LPCANDIDATEFORM = CANDIDATEFORM*;

HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
// Strings are read in bytes of wchar_t: a call with a null buffer or zero size answers the length.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes);
BOOL ImmSetCompositionWindow(HIMC context, LPCOMPOSITIONFORM form);
BOOL ImmGetCompositionWindow(HIMC context, LPCOMPOSITIONFORM form);
BOOL ImmSetCandidateWindow(HIMC context, LPCANDIDATEFORM form);

// The keyboard layout: language in the low word, device in the high word. The layer types with a Traditional
// Chinese layout (0x0404) whose input method runs outside the program, so it has no IME description.
QX_DECLARE_HANDLE(HKL);
HKL GetKeyboardLayout(DWORD threadId);
UINT ImmGetDescriptionW(HKL layout, LPWSTR description, UINT bufferChars);

namespace platform {

// What an input method reports for `target` (a window of the calling thread, normally the focus window).
// A commit while a composition runs is the composition's result; without one, it is typed text (WM_CHAR).
void ImeStartComposition(HWND target);
void ImeUpdateComposition(HWND target, const std::wstring& text, int cursor);
void ImeCommit(HWND target, const std::wstring& text);
void ImeEndComposition(HWND target);
bool ImeComposing(HWND target);

} // namespace platform
