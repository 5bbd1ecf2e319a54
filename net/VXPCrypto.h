#pragma once
// The process-wide session cipher of the TCP message protocol: AES-256-ECB with PKCS#7 padding, its
// output buffers taken from the one buffer pool. Encrypt and Decrypt may run on several threads at once.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "net/qvnCharPool.h"

class VXPCrypto {
public:
    static constexpr std::size_t kKeyLength = 32;
    static constexpr char kDefaultKeySeparator = '|';

    // Results of Encrypt and Decrypt.
    static constexpr int kOk = 0;
    static constexpr int kNoInput = -1;
    static constexpr int kBadKey = -2;
    static constexpr int kNoContext = -3;
    static constexpr int kNoBlock = -4;
    static constexpr int kInitFailed = -5;
    static constexpr int kUpdateFailed = -6;
    static constexpr int kFinalFailed = -7;

    static VXPCrypto& Instance();

    // Builds the 32-byte session key from the identity values of the key exchange; 0, or 6 when a value
    // is missing or the 14-digit time stamp is malformed.
    int MakeSessionKey(std::string& key, std::string_view pid, std::string_view ver, std::string_view os,
                       std::string_view times, std::string_view app);

    int Encrypt(std::string& out, const void* key, std::size_t keyLength, const void* in, std::size_t inLength);
    int Decrypt(std::string& out, const void* key, std::size_t keyLength, const void* in, std::size_t inLength);

    // The character joining the identity values of the session key; a setting shared with the server,
    // read from the installed settings at first use ([CIPHER] "KeySeparator", '|' by default).
    void SetKeySeparator(char separator);
    char KeySeparator() const;

    qvnCharPool& Pool() { return m_pool; }

private:
    VXPCrypto();
    int Run(bool encrypt, std::string& out, const void* key, std::size_t keyLength, const void* in,
            std::size_t inLength);

    qvnCharPool m_pool;
    std::atomic<char> m_separator;
};
