#pragma once
// Writes small animated GIF files for the animated image's tests: a four-colour palette, frames of one
// colour each with their own place and delay. The LZW data restarts with a clear code every two pixels so
// that every code stays three bits wide.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace duitest {

struct GifFrame {
    int x{0};
    int y{0};
    int width{0};
    int height{0};
    int colorIndex{0};
    // Hundredths of a second; below 0 writes no graphic control extension.
    int delay{0};
};

inline void PutWord(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline std::string GifImageData(int pixels, int colorIndex) {
    std::vector<int> codes;
    for (int i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(colorIndex);
    }
    codes.push_back(5);
    std::string packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += 3;
        while (count >= 8) {
            packed.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        packed.push_back(static_cast<char>(bits & 0xFF));
    std::string out(1, '\x02');
    for (size_t at = 0; at < packed.size(); at += 255) {
        std::string chunk = packed.substr(at, 255);
        out.push_back(static_cast<char>(chunk.size()));
        out += chunk;
    }
    out.push_back('\0');
    return out;
}

// Palette: 0 white, 1 red, 2 green, 3 blue.
inline std::string MakeGif(int width, int height, const std::vector<GifFrame>& frames) {
    std::string out = "GIF89a";
    PutWord(out, width);
    PutWord(out, height);
    out += std::string("\x81\x00\x00", 3);
    out += std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\xA0\x00\x00\x00\xFF", 12);
    for (const GifFrame& frame : frames) {
        if (frame.delay >= 0) {
            out += std::string("\x21\xF9\x04\x04", 4);
            PutWord(out, frame.delay);
            out += std::string("\x00\x00", 2);
        }
        out.push_back(',');
        PutWord(out, frame.x);
        PutWord(out, frame.y);
        PutWord(out, frame.width);
        PutWord(out, frame.height);
        out.push_back('\0');
        out += GifImageData(frame.width * frame.height, frame.colorIndex);
    }
    out.push_back(';');
    return out;
}

} // namespace duitest
