#pragma once
// A service of the companion modules; the program only creates it.

#include <cstdint>

class CBroadCastCenter {
public:
    std::uint32_t words[3]{};
};
