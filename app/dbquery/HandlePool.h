#pragma once
// Hands out entry handles: a released one when there is any, else the next new number.

#include <cstdint>
#include <unordered_set>

class CHandlePool {
public:
    std::uint32_t Acquire();
    void Release(std::uint32_t handle);

    std::uint32_t next{0};
    std::unordered_set<std::uint32_t> released;
    std::unordered_set<std::uint32_t> inUse;
};
