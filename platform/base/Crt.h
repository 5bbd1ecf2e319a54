#pragma once
// The C run-time text functions the program uses with Windows semantics, independent of the C locale.
// Number parsing skips leading white space, takes an optional sign and stops at the first character
// that cannot continue the number; no digits give 0, and a value out of range is clamped. Case-insensitive
// comparison folds ASCII letters only (to lower case, so "_" sorts before letters); a null text reads as "".

#include "platform/base/WinTypes.h"

int _wtoi(const wchar_t* text);
long _wtol(const wchar_t* text); // clamped to the 32-bit range of a Windows long
__int64 _wtoi64(const wchar_t* text);
double _wtof(const wchar_t* text);
inline int _ttoi(const wchar_t* text) {
    return _wtoi(text);
}

int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t count);
