#include "app/TextCipher.h"

#include "app/Aes256.h"
#include "app/Base64.h"
#include "app/CipherSettings.h"
#include "platform/base/CodePage.h"

#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kPaddingByte = 16;
constexpr unsigned char kZeroIv[16] = {};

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
    std::vector<unsigned char> plain(padded, kPaddingByte);
    if (length)
        std::memcpy(plain.data(), input, length);
    Aes256EncryptBlocks(context, plain.data(), kZeroIv, output, padded / 16);
    return padded;
}

std::size_t DecryptWith(Aes256Context context, const unsigned char* input, std::size_t length, unsigned char* output) {
    const std::size_t blocks = length / 16;
    Aes256DecryptBlocks(context, input, kZeroIv, output, blocks);
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < blocks * 16; ++i) {
        if (output[i] == kPaddingByte) {
            output[i] = 0;
            ++replaced;
        }
    }
    return blocks * 16 - replaced;
}

CString EncryptTextWith(Aes256Context context, const CString& text) {
    const CStringA ansi = platform::ToNarrow(text);
    std::vector<unsigned char> cipher(TextCipherPaddedLength(ansi.GetLength()));
    const std::size_t n =
        EncryptWith(context, reinterpret_cast<const unsigned char*>(ansi.GetString()), ansi.GetLength(), cipher.data());
    return platform::ToWide(Base64Encode(cipher.data(), n));
}

CString DecryptTextWith(Aes256Context context, const CString& text) {
    const std::string bytes = Base64Decode(platform::ToNarrow(text).Str());
    std::vector<unsigned char> plain(bytes.size() + 1, 0);
    DecryptWith(context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), plain.data());
    std::size_t end = 0;
    while (end < bytes.size() / 16 * 16 && plain[end] != 0 && plain[end] != kPaddingByte)
        ++end;
    return platform::ToWide(std::string_view(reinterpret_cast<const char*>(plain.data()), end));
}

} // namespace

std::size_t AesEncryptBuffer(const unsigned char* input, std::size_t length, unsigned char* output,
                             std::size_t outputSize) {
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
    return key.size() == 32 ? EncryptTextWith(MakeContext(key), text) : CString();
}

CString DecryptText(const CString& text, const std::string& key) {
    return key.size() == 32 ? DecryptTextWith(MakeContext(key), text) : CString();
}
