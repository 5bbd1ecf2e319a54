#pragma once
// Channel scaling by a constant as pixman rounds it, shared by the blends and the text inking.

#include <array>
#include <cstdint>

namespace platform::gdi {

// c * by / 255, rounded as pixman rounds, for channels and factors of 0..255.
constexpr uint32_t ScaleChannel(uint32_t channel, uint32_t by) {
    const uint32_t t = channel * by + 0x80;
    return (t + (t >> 8)) >> 8;
}

// For each factor `by`, a k with (c * k + 0x4000) >> 15 == ScaleChannel(c, by) for every channel c, so that one
// rounding multiply (_mm256_mulhrs_epi16) stands for a multiply, an add and a second multiply. Every c > 0 allows
// the k from (S * 32768 - 16384) / c, S being the scaled channel; the smallest k all of them allow is taken. One
// exists for every factor (the tests try all pairs), though no closed form gives it.
constexpr std::array<int16_t, 256> MakeScaleFactors() {
    std::array<int16_t, 256> k{};
    for (int by = 0; by < 256; ++by) {
        int lowest = 0;
        for (int c = 1; c < 256; ++c) {
            const int scaled = static_cast<int>(ScaleChannel(static_cast<uint32_t>(c), static_cast<uint32_t>(by)));
            lowest = lowest > (scaled * 32768 - 16384 + c - 1) / c ? lowest : (scaled * 32768 - 16384 + c - 1) / c;
        }
        k[static_cast<size_t>(by)] = static_cast<int16_t>(lowest < 32767 ? lowest : 32767);
    }
    return k;
}

inline constexpr std::array<int16_t, 256> kScaleFactors = MakeScaleFactors();

} // namespace platform::gdi
