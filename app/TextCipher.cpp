/*
 * Encrypts and decrypts text and raw buffers with AES-256. The public functions pick the key,
 * build a context and pass it to the helpers; EncryptWith does the padding for text and buffers
 * alike, and the text form adds Base64 around it. Text decryption works on the raw block output
 * rather than through DecryptWith, which erases the padding bytes. Only the overloads that take a
 * key check the padding after decryption.
 */
#include "app/TextCipher.h"

#include "app/Aes256.h"
#include "app/Base64.h"
#include "app/CipherSettings.h"
#include "platform/base/CodePage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kPaddingByte = 16;
constexpr unsigned char kZeroIv[16] = {};

// Init receives a bare pointer without a length, so the key must already hold 32 bytes; the
// overloads that take a key test this first.
Aes256Context MakeContext(const std::string& key) {
    Aes256Context context;
    context.Init(reinterpret_cast<const unsigned char*>(key.data()));
    return context;
}

Aes256Context MakeContext() {
    return MakeContext(CipherSettings::Get().textKey);
}

std::size_t EncryptWith(Aes256Context context, const unsigned char* input, std::size_t length, unsigned char* output) {
    const std::size_t padded = TextCipherPaddedLength(length);
    // The buffer starts as all padding and the input overwrites its front: 20 bytes give a 32-byte
    // buffer whose last 12 bytes are 16. The fill value stays 16 however many bytes are added.
    std::vector<unsigned char> plain(padded, kPaddingByte);
    if (length)
        std::memcpy(plain.data(), input, length);
    Aes256EncryptBlocks(context, plain.data(), kZeroIv, output, padded / 16);
    return padded;
}

std::size_t DecryptWith(Aes256Context context, const unsigned char* input, std::size_t length, unsigned char* output) {
    // Bytes after the last whole block are ignored: a length of 40 deciphers 32 bytes.
    const std::size_t blocks = length / 16;
    Aes256DecryptBlocks(context, input, kZeroIv, output, blocks);
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < blocks * 16; ++i) {
        if (output[i] == kPaddingByte) {
            output[i] = 0;
            ++replaced;
        }
    }
    // For 20 padded bytes this gives 32 - 12 = 20. A byte of value 16 within the data is turned
    // and subtracted too, so the result equals the data length only when there is none.
    return blocks * 16 - replaced;
}

CString EncryptTextWith(Aes256Context context, const CString& text) {
    // Sizes below come from the narrow text, since one wide character may need several bytes.
    const CStringA ansi = platform::ToNarrow(text);
    std::vector<unsigned char> cipher(TextCipherPaddedLength(ansi.GetLength()));
    const std::size_t n =
        EncryptWith(context, reinterpret_cast<const unsigned char*>(ansi.GetString()), ansi.GetLength(), cipher.data());
    return platform::ToWide(Base64Encode(cipher.data(), n));
}

enum class Padding { Trusted, Checked };

CString DecryptTextWith(Aes256Context context, const CString& text, Padding padding = Padding::Trusted) {
    const std::string bytes = Base64Decode(platform::ToNarrow(text).Str());
    const std::size_t whole = bytes.size() / 16 * 16;
    std::vector<unsigned char> cipher(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    // The raw block output: DecryptWith would turn the padding into zeros, which the check below reads.
    std::vector<unsigned char> plain(whole + 1, 0);
    // The extra byte in plain keeps it from being empty when there is no whole block.
    Aes256DecryptBlocks(context, cipher.data(), kZeroIv, plain.data(), whole / 16);
    std::size_t end = 0;
    // A zero byte also ends the text. Under Checked such a value is then refused, because
    // everything from this point on must be 16.
    while (end < whole && plain[end] != 0 && plain[end] != kPaddingByte)
        ++end;
    // What this cipher seals ends in at least one padding byte and has only padding after its text; a value
    // sealed with another key decrypts to noise, and is read as nothing rather than shown.
    if (padding == Padding::Checked &&
        (end == whole || std::any_of(plain.begin() + static_cast<std::ptrdiff_t>(end),
                                     plain.begin() + static_cast<std::ptrdiff_t>(whole),
                                     [](unsigned char c) { return c != kPaddingByte; })))
        return CString();
    return platform::ToWide(std::string_view(reinterpret_cast<const char*>(plain.data()), end));
}

} // namespace

std::size_t AesEncryptBuffer(const unsigned char* input, std::size_t length, unsigned char* output,
                             std::size_t outputSize) {
    // Refused before anything is written; a successful call returns at least 16, so 0 is
    // unambiguous.
    if (outputSize < TextCipherPaddedLength(length))
        return 0;
    return EncryptWith(MakeContext(), input, length, output);
}

std::size_t AesDecryptBuffer(const unsigned char* input, std::size_t length, unsigned char* output) {
    return DecryptWith(MakeContext(), input, length, output);
}

CString EncryptText(const CString& text) {
    return EncryptTextWith(MakeContext(), text);
}

CString DecryptText(const CString& text) {
    return DecryptTextWith(MakeContext(), text);
}

CString EncryptText(const CString& text, const std::string& key) {
    // A key of the wrong length gives empty text before any context is built.
    return key.size() == 32 ? EncryptTextWith(MakeContext(key), text) : CString();
}

CString DecryptText(const CString& text, const std::string& key) {
    return key.size() == 32 ? DecryptTextWith(MakeContext(key), text, Padding::Checked) : CString();
}
