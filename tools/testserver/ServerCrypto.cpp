/*
 * Derives the session key from a client's identity values and runs the AES cipher that uses it.
 * The key is the 32 hex characters themselves, taken as bytes, which is the length AES-256 needs.
 * Both directions share one helper, and failures come back as nothing rather than as exceptions.
 */
#include "tools/testserver/ServerCrypto.h"

#include <memory>

#include <openssl/evp.h>

namespace testserver {

std::optional<std::string> DeriveSessionKey(std::string_view pid, std::string_view ver, std::string_view os,
                                            std::string_view times, std::string_view app, char separator) {
    if (pid.empty() || ver.empty() || os.empty() || app.empty() || times.size() != 14)
        return std::nullopt;
    const char last = times.back();
    if (last < '0' || last > '9')
        return std::nullopt;

    std::string material;
    // The values are joined in this order with the separator between them: with ',' the text is
    // "pid,ver,os,times,app". No value is empty, so only the first goes without a separator.
    for (std::string_view part : {pid, ver, os, times, app}) {
        if (!material.empty())
            material.push_back(separator);
        material.append(part);
    }
    unsigned char digest[16];
    unsigned int length = 0;
    if (EVP_Digest(material.data(), material.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
        return std::nullopt;

    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned char byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    // The last digit of times says how many characters trade places between the two ends: 3 swaps
    // positions 0, 1, 2 with 29, 30, 31, and 0 changes nothing. At most 9 are swapped, so the ends
    // never overlap.
    const std::size_t swap = static_cast<std::size_t>(last - '0');
    for (std::size_t i = 0; i < swap; ++i)
        std::swap(hex[i], hex[hex.size() - swap + i]);
    return hex;
}

namespace {

std::optional<std::string> Aes(bool encrypt, std::string_view key, std::string_view input) {
    if (key.size() != 32)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes, so this is room enough; the real size is set at the end.
    std::string output(input.size() + 32, '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int tail = 0;
    // When decrypting, the final step fails on a partial block or on wrong padding, which is how a
    // wrong key usually shows.
    if (EVP_CipherUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out + written, &tail) != 1)
        return std::nullopt;
    output.resize(static_cast<std::size_t>(written + tail));
    return output;
}

} // namespace

std::optional<std::string> AesEncrypt(std::string_view key, std::string_view plain) {
    return Aes(true, key, plain);
}

std::optional<std::string> AesDecrypt(std::string_view key, std::string_view cipher) {
    // Padded text is at least one block long, so an empty input cannot be a message.
    if (cipher.empty())
        return std::nullopt;
    return Aes(false, key, cipher);
}

} // namespace testserver
