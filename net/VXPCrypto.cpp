/*
 * Derives the session key of the TCP messages and runs their AES-256 encryption and decryption.
 * MakeSessionKey turns the identity values of the key exchange into a 32-character text; the
 * instance keeps no copy, so the key is passed in again with each run. Encrypt and Decrypt both go
 * through Run, which works in one borrowed pool block and hands the result over only after the
 * final step has succeeded. Threads share the pool and the separator, while a cipher context
 * belongs to a single call.
 */
#include "net/VXPCrypto.h"

#include "app/CipherSettings.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "net/TcpProtocol.h"

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Returns a pool block on every way out of a cipher run.
class PoolBlock {
public:
    PoolBlock(qvnCharPool& pool, unsigned classSize)
        : m_pool(pool), m_classSize(classSize), m_block(pool.Get(classSize)) {}
    ~PoolBlock() { m_pool.Release(m_classSize, m_block); }
    // Two holders of one block would release it twice, so copying is ruled out.
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;

    unsigned char* data() const { return m_block; }
    unsigned size() const { return m_classSize; }

private:
    qvnCharPool& m_pool;
    unsigned m_classSize;
    unsigned char* m_block;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

VXPCrypto::VXPCrypto() : m_separator(CipherSettings::Get().keySeparator) {}

VXPCrypto& VXPCrypto::Instance() {
    // Never destroyed: threads still running at exit may hold pool blocks.
    static VXPCrypto* instance = new VXPCrypto();
    return *instance;
}

void VXPCrypto::SetKeySeparator(char separator) {
    m_separator.store(separator);
}

char VXPCrypto::KeySeparator() const {
    return m_separator.load();
}

int VXPCrypto::MakeSessionKey(std::string& key, std::string_view pid, std::string_view ver, std::string_view os,
                              std::string_view times, std::string_view app) {
    if (pid.empty() || ver.empty() || os.empty() || app.empty() || times.size() != 14 || !IsDigit(times.back()))
        return TCP_KEY_FAILED;

    // Read once, so a SetKeySeparator on another thread cannot mix two separators within one key.
    const char separator = KeySeparator();
    std::string joined;
    joined.reserve(pid.size() + ver.size() + os.size() + times.size() + app.size() + 4);
    joined.append(pid).push_back(separator);
    joined.append(ver).push_back(separator);
    joined.append(os).push_back(separator);
    joined.append(times).push_back(separator);
    joined.append(app);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(joined.data(), joined.size(), digest, &digestLength, EVP_md5(), nullptr) != 1 || digestLength != 16)
        return TCP_KEY_FAILED;

    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(kKeyLength, '\0');
    for (unsigned i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    // The last digit of the time stamp says how many characters trade places between the two ends
    // of the hex text: with "20240131093015" k is 5, so characters 0-4 swap with 27-31. A 0
    // changes nothing, and at most 9 from each end never overlap within 32.
    const std::size_t k = static_cast<std::size_t>(times.back() - '0');
    std::swap_ranges(text.begin(), text.begin() + k, text.end() - k);
    key = std::move(text);
    return TCP_SUCCESS;
}

int VXPCrypto::Encrypt(std::string& out, const void* key, std::size_t keyLength, const void* in, std::size_t inLength) {
    return Run(true, out, key, keyLength, in, inLength);
}

int VXPCrypto::Decrypt(std::string& out, const void* key, std::size_t keyLength, const void* in, std::size_t inLength) {
    return Run(false, out, key, keyLength, in, inLength);
}

int VXPCrypto::Run(bool encrypt, std::string& out, const void* key, std::size_t keyLength, const void* in,
                   std::size_t inLength) {
    // Empty input is an error here, although PKCS#7 could encode it as one full block of padding.
    if (!in || inLength == 0)
        return kNoInput;
    if (!key || keyLength != kKeyLength)
        return kBadKey;
    // EVP takes int lengths; the largest class is far below that, so anything larger has no block anyway.
    if (inLength > static_cast<std::size_t>(qvnCharPool::kBlockSizes.back()))
        return kNoBlock;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return kNoContext;

    // Padding adds 1 to 16 bytes, so encryption asks for room beyond the input: 20 bytes become
    // 32, and 16 bytes also become 32.
    PoolBlock block(m_pool, qvnCharPool::SizeClassFor(encrypt ? inLength + 16 : inLength));
    if (!block.data())
        return kNoBlock;
    std::memset(block.data(), 0, block.size());

    const auto* keyBytes = static_cast<const unsigned char*>(key);
    const int init = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, keyBytes, nullptr)
                             : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, keyBytes, nullptr);
    if (init != 1)
        return kInitFailed;

    const auto* inBytes = static_cast<const unsigned char*>(in);
    const int inInt = static_cast<int>(inLength);
    int updateLength = 0;
    const int update = encrypt ? EVP_EncryptUpdate(ctx.get(), block.data(), &updateLength, inBytes, inInt)
                               : EVP_DecryptUpdate(ctx.get(), block.data(), &updateLength, inBytes, inInt);
    if (update != 1)
        return kUpdateFailed;

    // A failing final step means bad padding or a partial block: the text is not what was sent, so it is
    // refused rather than handed on cut short.
    int finalLength = 0;
    // The final step writes behind what the update wrote. Decrypting 32 bytes that hold a 20-byte
    // text gives 16 bytes from the update, which holds back the last block, and 4 from here.
    const int final = encrypt ? EVP_EncryptFinal_ex(ctx.get(), block.data() + updateLength, &finalLength)
                              : EVP_DecryptFinal_ex(ctx.get(), block.data() + updateLength, &finalLength);
    if (final != 1)
        return kFinalFailed;

    // The caller's string is first touched here: every failure above leaves it as it was, and the
    // input may lie inside it.
    out.assign(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(updateLength + finalLength));
    return kOk;
}
