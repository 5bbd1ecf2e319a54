#pragma once
// The program's own AES-256 (FIPS-197, 14 rounds) in CBC mode over whole 16-byte blocks. The round keys are
// computed block by block from the cipher key (forwards when encrypting, backwards from the last round key
// when decrypting), so the context holds no expanded schedule.

#include <cstddef>
#include <cstdint>

struct Aes256Context {
    unsigned char roundKey[32]{};   // working round key of the block being processed
    unsigned char encryptKey[32]{}; // the cipher key
    unsigned char decryptKey[32]{}; // the last round keys, where decryption starts

    void Init(const unsigned char key[32]);
};

// The S-box entry of a byte: its inverse in GF(2^8) (0 for 0) under the affine map with constant 0x63.
unsigned char AesSBox(unsigned char value);

// One step of the AES-256 key schedule over 32 bytes; `roundConstant` is used and then doubled in GF(2^8).
void Aes256KeyScheduleStep(unsigned char key[32], unsigned char& roundConstant);

// CBC over `blocks` whole blocks; the initialisation vector is only read. Input and output may be the same.
void Aes256EncryptBlocks(Aes256Context& context, const unsigned char* input, const unsigned char iv[16],
                         unsigned char* output, std::size_t blocks);
void Aes256DecryptBlocks(Aes256Context& context, const unsigned char* input, const unsigned char iv[16],
                         unsigned char* output, std::size_t blocks);
