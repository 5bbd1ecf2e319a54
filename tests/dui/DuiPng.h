/*
 * Builds a PNG in memory and writes it to disk in one go. WritePng asks the callback for the
 * pixels row by row, deflates them with zlib and hands header, data and end to PutChunk, which
 * frames them using PutBigEndian. Unpremultiply stands apart: it turns a premultiplied pixel into
 * the straight form that WritePng expects.
 */
#pragma once
// Writes small RGBA PNG files: images a test gives to the controls, and what a test drew, for a person to see.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace duitest {

inline void PutBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline void PutChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers type and data, so the two are
    // joined in one string first.
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBigEndian(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// `argb` answers a straight (not premultiplied) 0xAARRGGBB colour for each pixel.
inline bool WritePng(const std::string& path, int width, int height,
                     const std::function<std::uint32_t(int x, int y)>& argb) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Filter type 0 in front of the row: the bytes after it are plain pixel values. A 10 by 10
        // image gives 10 * (1 + 40) = 410 bytes.
        raw.push_back('\0');
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = argb(x, y);
            // PNG wants red, green, blue, alpha, so the top byte of the colour goes last.
            raw.push_back(static_cast<char>((p >> 16) & 0xFF));
            raw.push_back(static_cast<char>((p >> 8) & 0xFF));
            raw.push_back(static_cast<char>(p & 0xFF));
            raw.push_back(static_cast<char>((p >> 24) & 0xFF));
        }
    }
    // The worst-case size; compress overwrites it with the real one, and the IDAT chunk takes just
    // that many bytes.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<Bytef> packed(packedSize);
    if (compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK)
        return false;
    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    // Eight bits per channel, colour type 6 (RGBA). The explicit length keeps the zero bytes,
    // which would otherwise end the string.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    PutChunk(png, "IEND", "");
    std::ofstream file(path, std::ios::binary);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}

// A premultiplied 0xAARRGGBB pixel as a straight colour.
inline std::uint32_t Unpremultiply(std::uint32_t p) {
    std::uint32_t a = p >> 24;
    // Alpha 0 would divide by zero below, and alpha 255 changes nothing.
    if (a == 0 || a == 255)
        return p;
    // With alpha 128 a channel of 64 becomes 64 * 255 / 128 = 127. The limit stops a channel
    // larger than its alpha from spilling into the next one.
    auto channel = [&](int shift) { return std::min<std::uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a) << shift; };
    return (a << 24) | channel(16) | channel(8) | channel(0);
}

} // namespace duitest
