/*
 * Turns encrypted table files into text and back. Reading gathers the whole file in one string,
 * deciphers it in that same buffer and cuts the padding off, while the two string functions run a
 * filter chain from one string into another. Exceptions of the cipher library are caught here and
 * come back as false or an empty string.
 */
#include "app/dbquery/EncryptedFile.h"

#include "app/CipherSettings.h"
#include "app/Log_File.h"
#include "platform/sys/File.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <cstdio>
#include <memory>

namespace dbquery {

bool AesCbcDecryptString(const std::string& cipher, const std::string& key, const std::string& iv, std::string& plain) {
    // This runs before `cipher` is read, so the two must not be the same string.
    plain.clear();
    plain.reserve(cipher.size());
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
        decryption.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                                reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
        // With `true` the constructor pumps the whole text through before it returns. The source
        // owns the filter and the filter owns the sink, hence the bare `new`s.
        CryptoPP::StringSource source(
            cipher, true,
            new CryptoPP::StreamTransformationFilter(decryption, new CryptoPP::StringSink(plain),
                                                     CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
        return true;
    } catch (const CryptoPP::Exception&) {
        // Bad padding shows only at the last block, when earlier blocks may already have reached
        // `plain`.
        plain.clear();
        return false;
    }
}

std::string AesCbcEncryptString(const std::string& plain, const std::string& key, const std::string& iv) {
    std::string cipher;
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption;
        encryption.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                                reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
        CryptoPP::StringSource source(
            plain, true,
            new CryptoPP::StreamTransformationFilter(encryption, new CryptoPP::StringSink(cipher),
                                                     CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    } catch (const CryptoPP::Exception&) {
        // Padding adds 1 to 16 bytes, so even an empty text gives 16 bytes of cipher; an empty
        // result therefore means failure.
        cipher.clear();
    }
    return cipher;
}

namespace {

// AesCbcDecryptString without the filter chain's copies: the text is deciphered where it lies.
bool DecryptInPlace(std::string& text, const std::string& key, const std::string& iv) {
    constexpr std::size_t kBlock = CryptoPP::AES::BLOCKSIZE;
    if (text.empty() || text.size() % kBlock != 0)
        return false;
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
        decryption.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                                reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
        auto* data = reinterpret_cast<CryptoPP::byte*>(text.data());
        // Input and output may be the same buffer, but the length must be whole blocks, as checked
        // above.
        decryption.ProcessData(data, data, text.size());
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    // The last byte gives the padding's length, and each padding byte must repeat it: 32 bytes
    // ending in 03 03 03 leave 29.
    const auto pad = static_cast<unsigned char>(text.back());
    if (pad < 1 || pad > kBlock)
        return false;
    for (std::size_t i = text.size() - pad; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) != pad)
            return false;
    text.resize(text.size() - pad);
    return true;
}

} // namespace

std::string ReadEncryptedFile(const CString& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfsopen(path, L"rb", _SH_DENYNO), &std::fclose);
    if (!file)
        return {};
    std::string text;
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
        std::rewind(file.get());
    }
    // An empty file or a failed seek or tell skips this and leaves the reading to the chunk loop.
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        // The second resize drops the tail that a short read did not fill.
        text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    }
    // Whatever the size said, read to the end (a file that grew, or one that cannot seek).
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, n);
    file.reset();
    // An empty file returns here without a log line, as one that cannot be opened does above.
    if (text.empty())
        return text;
    const CipherSettings& settings = CipherSettings::Get();
    if (!DecryptInPlace(text, settings.tableKey, settings.tableIv)) {
        CString line;
        line.Format(L"ReadEncryptedFile: cannot decipher %s", path.GetString());
        WriteLog(line, L'E');
        return {};
    }
    return text;
}

} // namespace dbquery
