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
    plain.clear();
    plain.reserve(cipher.size());
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
        decryption.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                                reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
        CryptoPP::StringSource source(
            cipher, true,
            new CryptoPP::StreamTransformationFilter(decryption, new CryptoPP::StringSink(plain),
                                                     CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
        return true;
    } catch (const CryptoPP::Exception&) {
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
        cipher.clear();
    }
    return cipher;
}

std::string ReadEncryptedFile(const CString& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfsopen(path, L"rb", _SH_DENYNO), &std::fclose);
    if (!file)
        return {};
    std::string cipher;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > 0)
            cipher.reserve(static_cast<std::size_t>(size));
        std::rewind(file.get());
    }
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        cipher.append(chunk, n);
    file.reset();
    const CipherSettings& settings = CipherSettings::Get();
    std::string plain;
    if (!cipher.empty() && !AesCbcDecryptString(cipher, settings.tableKey, settings.tableIv, plain)) {
        CString line;
        line.Format(L"ReadEncryptedFile: cannot decipher %s", path.GetString());
        WriteLog(line, L'E');
    }
    return plain;
}

} // namespace dbquery
