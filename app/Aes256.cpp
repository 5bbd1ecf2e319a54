/*
 * Encrypts and decrypts whole 16-byte blocks with AES-256 in CBC mode, using S-boxes worked out at
 * compile time. Init must run first, since it stores the cipher key and the key state where
 * decryption starts. For each block, EncryptBlock or DecryptBlock copies one of these into the
 * context's roundKey and steps it on or back between rounds. That working key is shared, so one
 * context must not serve two calls at the same time.
 */
#include "app/Aes256.h"

#include <array>
#include <cstring>

namespace {

// Multiplies in GF(2^8): a is doubled for each bit of b and XORed in where the bit is set. For
// 0x57 times 0x13 it combines 0x57, 0xae and 0x07 into 0xfe.
constexpr unsigned char Multiply(unsigned char a, unsigned char b) {
    unsigned char product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = static_cast<unsigned char>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return product;
}

constexpr unsigned char Inverse(unsigned char value) {
    if (value == 0)
        return 0;
    // value^254 is the inverse in GF(2^8).
    unsigned char result = 1;
    unsigned char base = value;
    // 254 is binary 11111110, so bit 0 is skipped and the squares value^2 to value^128 are
    // multiplied together.
    for (int exponent = 254; exponent; exponent >>= 1) {
        if (exponent & 1)
            result = Multiply(result, base);
        base = Multiply(base, base);
    }
    return result;
}

constexpr unsigned char ComputeSBox(unsigned char value) {
    unsigned char x = Inverse(value);
    unsigned char y = x;
    // XORs the inverse with its left rotations by 1 to 4 bits. For value 1 this gives 0x1f, and
    // with 0x63 the entry 0x7c.
    for (int i = 0; i < 4; ++i) {
        x = static_cast<unsigned char>((x << 1) | (x >> 7));
        y ^= x;
    }
    return static_cast<unsigned char>(y ^ 0x63);
}

// Built once at compile time from the definition above, so the rounds cost a table read per byte.
constexpr auto kSBox = [] {
    std::array<unsigned char, 256> box{};
    for (int i = 0; i < 256; ++i)
        box[i] = ComputeSBox(static_cast<unsigned char>(i));
    return box;
}();

constexpr auto kInverseSBox = [] {
    std::array<unsigned char, 256> box{};
    for (int i = 0; i < 256; ++i)
        box[kSBox[i]] = static_cast<unsigned char>(i);
    return box;
}();

unsigned char Double(unsigned char x) {
    return static_cast<unsigned char>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Undoes Aes256KeyScheduleStep by running its XORs last to first. Words go from high to low
// because each needs its predecessor as the forward step left it.
void KeyScheduleBackStep(unsigned char key[32], unsigned char& roundConstant) {
    for (int i = 28; i > 16; i -= 4)
        for (int j = 0; j < 4; ++j)
            key[i + j] ^= key[i - 4 + j];
    for (int j = 0; j < 4; ++j)
        key[16 + j] ^= kSBox[key[12 + j]];
    for (int i = 12; i > 0; i -= 4)
        for (int j = 0; j < 4; ++j)
            key[i + j] ^= key[i - 4 + j];
    // The forward step doubles the constant after use, so it is halved here before use; 0x8d
    // reverses the reduction, taking 0x1b back to 0x80.
    roundConstant = static_cast<unsigned char>((roundConstant >> 1) ^ ((roundConstant & 1) ? 0x8d : 0));
    key[0] ^= kSBox[key[29]] ^ roundConstant;
    key[1] ^= kSBox[key[30]];
    key[2] ^= kSBox[key[31]];
    key[3] ^= kSBox[key[28]];
}

void AddRoundKey(unsigned char state[16], const unsigned char* key) {
    for (int i = 0; i < 16; ++i)
        state[i] ^= key[i];
}

void SubBytes(unsigned char state[16], const std::array<unsigned char, 256>& box) {
    for (int i = 0; i < 16; ++i)
        state[i] = box[state[i]];
}

// The state is column-major: byte r + 4c is row r of column c.
void ShiftRows(unsigned char s[16]) {
    // Row r moves left by r columns, so t[1] takes s[5]; the copy keeps bytes from being
    // overwritten before they are read.
    unsigned char t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * c] = s[r + 4 * ((c + r) % 4)];
    std::memcpy(s, t, 16);
}

void InverseShiftRows(unsigned char s[16]) {
    unsigned char t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * ((c + r) % 4)] = s[r + 4 * c];
    std::memcpy(s, t, 16);
}

void MixColumns(unsigned char s[16]) {
    for (int c = 0; c < 4; ++c) {
        unsigned char* col = s + 4 * c;
        const unsigned char a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // a0 ^ all ^ Double(a0 ^ a1) equals 2*a0 ^ 3*a1 ^ a2 ^ a3, so a column costs four
        // doublings.
        const unsigned char all = a0 ^ a1 ^ a2 ^ a3;
        col[0] ^= all ^ Double(a0 ^ a1);
        col[1] ^= all ^ Double(a1 ^ a2);
        col[2] ^= all ^ Double(a2 ^ a3);
        col[3] ^= all ^ Double(a3 ^ a0);
    }
}

// The constants are the second argument, so each Multiply ends after four turns.
void InverseMixColumns(unsigned char s[16]) {
    for (int c = 0; c < 4; ++c) {
        unsigned char* col = s + 4 * c;
        const unsigned char a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = Multiply(a0, 14) ^ Multiply(a1, 11) ^ Multiply(a2, 13) ^ Multiply(a3, 9);
        col[1] = Multiply(a0, 9) ^ Multiply(a1, 14) ^ Multiply(a2, 11) ^ Multiply(a3, 13);
        col[2] = Multiply(a0, 13) ^ Multiply(a1, 9) ^ Multiply(a2, 14) ^ Multiply(a3, 11);
        col[3] = Multiply(a0, 11) ^ Multiply(a1, 13) ^ Multiply(a2, 9) ^ Multiply(a3, 14);
    }
}

void EncryptBlock(Aes256Context& context, unsigned char state[16]) {
    unsigned char roundConstant = 1;
    std::memcpy(context.roundKey, context.encryptKey, 32);
    AddRoundKey(state, context.roundKey);
    for (int round = 1; round < 14; ++round) {
        SubBytes(state, kSBox);
        ShiftRows(state);
        MixColumns(state);
        // The 32-byte state holds two round keys: odd rounds take the second half, even rounds
        // step the state and take the first.
        if (round & 1) {
            AddRoundKey(state, context.roundKey + 16);
        } else {
            Aes256KeyScheduleStep(context.roundKey, roundConstant);
            AddRoundKey(state, context.roundKey);
        }
    }
    SubBytes(state, kSBox);
    ShiftRows(state);
    Aes256KeyScheduleStep(context.roundKey, roundConstant);
    AddRoundKey(state, context.roundKey);
}

void DecryptBlock(Aes256Context& context, unsigned char state[16]) {
    unsigned char roundConstant = 0x80; // the constant after the seven forward steps
    std::memcpy(context.roundKey, context.decryptKey, 32);
    AddRoundKey(state, context.roundKey);
    InverseShiftRows(state);
    SubBytes(state, kInverseSBox);
    for (int round = 13; round > 0; --round) {
        // The state starts with key 14 in its first half. Stepping back gives keys 12 and 13, and
        // round 13 uses the second half first. After round 1 the first half holds key 0 for the
        // last AddRoundKey.
        if (round & 1) {
            KeyScheduleBackStep(context.roundKey, roundConstant);
            AddRoundKey(state, context.roundKey + 16);
        } else {
            AddRoundKey(state, context.roundKey);
        }
        InverseMixColumns(state);
        InverseShiftRows(state);
        SubBytes(state, kInverseSBox);
    }
    AddRoundKey(state, context.roundKey);
}

} // namespace

unsigned char AesSBox(unsigned char value) {
    return kSBox[value];
}

// Works in place, so order matters: word 0 mixes in the old last word, and each later word its
// already updated predecessor.
void Aes256KeyScheduleStep(unsigned char key[32], unsigned char& roundConstant) {
    key[0] ^= kSBox[key[29]] ^ roundConstant;
    key[1] ^= kSBox[key[30]];
    key[2] ^= kSBox[key[31]];
    key[3] ^= kSBox[key[28]];
    roundConstant = Double(roundConstant);
    for (int i = 4; i < 16; i += 4)
        for (int j = 0; j < 4; ++j)
            key[i + j] ^= key[i - 4 + j];
    for (int j = 0; j < 4; ++j)
        key[16 + j] ^= kSBox[key[12 + j]];
    for (int i = 20; i < 32; i += 4)
        for (int j = 0; j < 4; ++j)
            key[i + j] ^= key[i - 4 + j];
}

void Aes256Context::Init(const unsigned char key[32]) {
    std::memcpy(encryptKey, key, 32);
    std::memcpy(decryptKey, key, 32);
    unsigned char roundConstant = 1;
    // Fifteen round keys are needed and each state holds two, so after seven steps the first half
    // is key 14.
    for (int i = 0; i < 7; ++i)
        Aes256KeyScheduleStep(decryptKey, roundConstant);
}

void Aes256EncryptBlocks(Aes256Context& context, const unsigned char* input, const unsigned char iv[16],
                         unsigned char* output, std::size_t blocks) {
    // A local copy: a message continued in another call needs its last cipher block passed as iv.
    unsigned char chain[16];
    std::memcpy(chain, iv, 16);
    for (std::size_t b = 0; b < blocks; ++b) {
        unsigned char state[16];
        for (int i = 0; i < 16; ++i)
            state[i] = input[b * 16 + i] ^ chain[i];
        EncryptBlock(context, state);
        std::memcpy(output + b * 16, state, 16);
        std::memcpy(chain, state, 16);
    }
}

void Aes256DecryptBlocks(Aes256Context& context, const unsigned char* input, const unsigned char iv[16],
                         unsigned char* output, std::size_t blocks) {
    unsigned char chain[16];
    std::memcpy(chain, iv, 16);
    for (std::size_t b = 0; b < blocks; ++b) {
        unsigned char cipher[16];
        unsigned char state[16];
        // Saved before the output is written, because both may be the same buffer and the next
        // block is chained to this cipher text.
        std::memcpy(cipher, input + b * 16, 16);
        std::memcpy(state, cipher, 16);
        DecryptBlock(context, state);
        for (int i = 0; i < 16; ++i)
            output[b * 16 + i] = state[i] ^ chain[i];
        std::memcpy(chain, cipher, 16);
    }
}
