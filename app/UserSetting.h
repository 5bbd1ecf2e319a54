#pragma once
// Default font settings. The program reads only the face of the first font entry (the application font);
// the companion modules read the rest, so the member order is shared with them.

#include "platform/base/String.h"

#include <cstdint>

class CUserSetting {
public:
    struct FontEntry2 {
        CString face;
        std::int32_t values[2];
    };
    struct FontEntry6 {
        CString face;
        std::int32_t values[6];
    };
    struct FontEntry3 {
        CString face;
        std::int32_t values[3];
    };

    CString text1;
    CString text2;
    std::int32_t value1{2};
    std::int32_t values9[9]{};
    FontEntry2 font1{L"微軟正黑體", {22, 1}};
    FontEntry6 font2{L"微軟正黑體", {26, 13, 900, 0, 28, 18}};
    FontEntry3 font3{L"微軟正黑體", {24, 28, 18}};
    FontEntry3 font4{L"微軟正黑體", {22, 28, 18}};
    FontEntry3 font5{L"微軟正黑體", {24, 28, 18}};
    FontEntry3 font6{L"微軟正黑體", {24, 28, 18}};
    FontEntry3 font7{L"微軟正黑體", {22, 26, 18}};
    FontEntry3 font8{L"微軟正黑體", {22, 26, 18}};
    std::int32_t values4[4]{1, 2, 1, -1};
    std::int32_t values7[7]{};
};
