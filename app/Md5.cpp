/*
 * Computes an MD5 digest over input that may arrive in pieces. Update counts the bits and gathers
 * bytes in a 64-byte buffer, handing each full block to Transform, which folds it into the four
 * state words. Final sends the padding and the length through Update as well, then writes the
 * state out as digest bytes. The order is therefore Update as often as needed, Final once, then
 * HexDigest; Md5Hex runs that sequence on a fresh context.
 */
#include "app/Md5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the amounts in
// kShift run from 4 to 23.
std::uint32_t RotateLeft(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

} // namespace

void Md5Context::Transform(const unsigned char block[64]) {
    std::uint32_t m[16];
    // Words are assembled low byte first, whatever the byte order of the machine. The top byte is
    // widened to unsigned before its shift, since a value of 0x80 or more would not fit a signed
    // int there.
    for (int i = 0; i < 16; ++i)
        m[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    std::uint32_t aa = a, bb = b, cc = c, dd = d;
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (bb & cc) | (~bb & dd);
            g = i;
        } else if (i < 32) {
            f = (dd & bb) | (~dd & cc);
            // Step 16 takes word 1 (81 mod 16) and step 17 word 6 (86 mod 16); the odd multiplier
            // makes the sixteen steps use each word once.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = bb ^ cc ^ dd;
            g = (3 * i + 5) % 16;
        } else {
            f = cc ^ (bb | ~dd);
            g = (7 * i) % 16;
        }
        // The old dd is kept aside because aa may take it only after the new bb has been computed
        // from the old aa.
        const std::uint32_t next = dd;
        dd = cc;
        cc = bb;
        bb = bb + RotateLeft(aa + f + kSine[i] + m[g], kShift[i]);
        aa = next;
    }
    a += aa;
    b += bb;
    c += cc;
    d += dd;
}

void Md5Context::Update(const void* bytes, std::size_t count) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    // Taken before the count moves on: after 70 bytes the count is 560 bits, so 6 bytes are
    // waiting in the buffer.
    std::size_t used = (bitCount[0] >> 3) & 63;
    const std::uint64_t bits =
        (static_cast<std::uint64_t>(bitCount[1]) << 32 | bitCount[0]) + (std::uint64_t(count) << 3);
    bitCount[0] = static_cast<std::uint32_t>(bits);
    bitCount[1] = static_cast<std::uint32_t>(bits >> 32);
    while (count > 0) {
        const std::size_t take = std::min<std::size_t>(64 - used, count);
        std::memcpy(buffer + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used == 64) {
            Transform(buffer);
            used = 0;
        }
    }
}

void Md5Context::Final() {
    // The length is saved before padding, because the Update calls below advance bitCount too.
    unsigned char length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = static_cast<unsigned char>(bitCount[0] >> (8 * i));
        length[4 + i] = static_cast<unsigned char>(bitCount[1] >> (8 * i));
    }
    const std::size_t used = (bitCount[0] >> 3) & 63;
    static const unsigned char kPadding[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving room for the length: 3 waiting bytes get 53, while 60
    // get 60 and spill into another block. At least one byte is added.
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    // These 8 bytes complete the block, so the last Transform runs before the state is read.
    Update(length, 8);
    const std::uint32_t words[4] = {a, b, c, d};
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    finished = true;
}

std::string Md5Context::HexDigest() const {
    if (!finished)
        return {};
    std::string hex;
    char two[3];
    for (unsigned char byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::string Md5Hex(const std::string& bytes) {
    Md5Context context;
    context.Update(bytes.data(), bytes.size());
    context.Final();
    return context.HexDigest();
}
