#pragma once
// MD5 (RFC 1321) with a lowercase hexadecimal result.

#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Context {
    std::uint32_t a{0x67452301};
    std::uint32_t b{0xefcdab89};
    std::uint32_t c{0x98badcfe};
    std::uint32_t d{0x10325476};
    std::uint32_t bitCount[2]{0, 0}; // low word first
    unsigned char buffer[64]{};
    unsigned char digest[16]{};
    bool finished{false};

    void Update(const void* bytes, std::size_t count);
    void Final();
    // 32 lowercase hexadecimal digits; empty before Final.
    std::string HexDigest() const;

private:
    void Transform(const unsigned char block[64]);
};

std::string Md5Hex(const std::string& bytes);
