#pragma once
// Readable test failure output for CString and CStringA (UTF-8; Big5 bytes in narrow text as hex).

#include "platform/base/CodePage.h"

#include <cstdio>
#include <ostream>

inline void PrintTo(const CString& s, std::ostream* os) {
    *os << "L\"" << platform::ToUtf8(s).GetString() << '"';
}

inline void PrintTo(const CStringA& s, std::ostream* os) {
    *os << '"';
    for (unsigned char c : s.View()) {
        if (c >= 0x20 && c < 0x7F) {
            *os << c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            *os << hex;
        }
    }
    *os << '"';
}
