#pragma once
// The reversible text cipher of saved logins and cached server lists: the text in the ANSI code page, filled
// up to whole 16-byte blocks with bytes of value 16 (a length that is a multiple of 16 gains a block),
// AES-256-CBC with the text key (CipherSettings) and a zero initialisation vector, then Base64. Files written
// by earlier runs depend on this format.

#include "platform/base/String.h"

#include <cstddef>
#include <string>

CString EncryptText(const CString& text);
// Gives the text up to the first byte of value 0 or 16; no integrity check.
CString DecryptText(const CString& text);
// The same format under another 32-byte key (empty text for a key of another length); a value whose padding
// does not check out, sealed under another key, decrypts to empty text.
CString EncryptText(const CString& text, const std::string& key);
CString DecryptText(const CString& text, const std::string& key);

// Pads and encrypts `length` bytes; returns the padded length written to `output`, or 0 when `outputSize`
// is too small.
std::size_t AesEncryptBuffer(const unsigned char* input, std::size_t length, unsigned char* output,
                             std::size_t outputSize);
// Deciphers the whole blocks among `length` bytes into `output` (room for `length` bytes), turning every
// byte of value 16 into 0; returns the bytes written less the bytes turned.
std::size_t AesDecryptBuffer(const unsigned char* input, std::size_t length, unsigned char* output);

// The padded length of n bytes.
inline std::size_t TextCipherPaddedLength(std::size_t n) {
    return n < 16 ? 16 : (n / 16 + 1) * 16;
}
