/*
 * Checks the session key derivation and the AES-256 encryption behind VXPCrypto against fixed
 * expected values, round trips and failure codes. A session key is the MD5 text of five identity
 * values joined by a separator from CipherSettings, with its ends swapped depending on the time
 * stamp's last digit. Encrypt and Decrypt return 0 on success, and each refusal checked for its
 * code has one of its own. The tests share the instance from VXPCrypto::Instance(), while keys and
 * texts are passed in on each call.
 */
#include "net/VXPCrypto.h"

#include <gtest/gtest.h>

#include "app/CipherSettings.h"
#include "net/TcpProtocol.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vxp_crypto_test {

namespace {

// The 32 characters are used as they are, as the 32 key bytes of AES-256. They are not hex to be
// decoded, which would give only 16 bytes.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// The high half of the byte comes first, so 0xF8 becomes "f8". The loop variable is unsigned
// because a negative char would give a negative index into the digit table.
std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(kHex[c >> 4]);
        text.push_back(kHex[c & 0x0F]);
    }
    return text;
}

} // namespace

TEST(VXPCryptoSessionKey, DigestOfJoinedIdentityWithEndsSwappedByLastDigit) {
    VXPCrypto& crypto = VXPCrypto::Instance();
    // The expected keys below were computed with '|' between the values, so another separator must
    // stop the test here.
    ASSERT_EQ(crypto.KeySeparator(), '|');
    // md5("ZLM|21|Windows 10|20250102090503|com.example.qx") = c7557c048a9c71bd48c1abad42f7b8fe;
    // the last digit 3 swaps the first and the last three characters.
    std::string key;
    ASSERT_EQ(crypto.MakeSessionKey(key, "ZLM", "21", "Windows 10", "20250102090503", "com.example.qx"), 0);
    // The digest starts with "c75" and ends with "8fe"; these change places and the 26 characters
    // between them stay.
    EXPECT_EQ(key, "8fe57c048a9c71bd48c1abad42f7bc75");
    // A last digit of 0 leaves the digest text as it is.
    ASSERT_EQ(crypto.MakeSessionKey(key, "ZLM", "21", "Windows 10", "20250102090500", "com.example.qx"), 0);
    EXPECT_EQ(key, "3a4597cb3a452b392e588a9c7629bef7");
}

TEST(VXPCryptoSessionKey, SeparatorComesFromTheInstalledSettings) {
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("qx-separator-" + std::to_string(::getpid()) + ".ini");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // Read opens it.
    std::ofstream(ini) << "[CIPHER]\r\nKeySeparator=#\r\n";
    EXPECT_EQ(CipherSettings::Read(ini.wstring()).keySeparator, '#');
    std::ofstream(ini) << "[CIPHER]\r\nKeySeparator=##\r\n"; // not one character: the default stays
    EXPECT_EQ(CipherSettings::Read(ini.wstring()).keySeparator, '|');
    std::filesystem::remove(ini);
    // With the file gone, reading falls back to the default separator instead of failing.
    EXPECT_EQ(CipherSettings::Read(ini.wstring()).keySeparator, '|');
    // The program folder of the tests has no settings file.
    EXPECT_EQ(CipherSettings::Get().keySeparator, VXPCrypto::Instance().KeySeparator());
}

// Each case breaks one input: an empty value, or a time stamp of 13 digits, of 15 digits, or with
// a letter in it. The key passed in must keep its text on failure.
TEST(VXPCryptoSessionKey, RefusesMissingValuesAndMalformedTimeStamps) {
    struct Case {
        const char *pid, *ver, *os, *times, *app;
    };
    const Case cases[] = {
        {"", "21", "os", "20250102090503", "app"},    {"ZLM", "", "os", "20250102090503", "app"},
        {"ZLM", "21", "", "20250102090503", "app"},   {"ZLM", "21", "os", "20250102090503", ""},
        {"ZLM", "21", "os", "2025010209050", "app"},  {"ZLM", "21", "os", "202501020905031", "app"},
        {"ZLM", "21", "os", "2025010209050x", "app"},
    };
    for (const Case& c : cases) {
        std::string key = "unchanged";
        EXPECT_EQ(VXPCrypto::Instance().MakeSessionKey(key, c.pid, c.ver, c.os, c.times, c.app), TCP_KEY_FAILED)
            << c.pid << "/" << c.ver << "/" << c.os << "/" << c.times << "/" << c.app;
        EXPECT_EQ(key, "unchanged");
    }
}

TEST(VXPCryptoCipher, MatchesAes256EcbWithFullPaddingBlock) {
    // openssl enc -aes-256-ecb -K <hex of kKey> over "0123456789abcdef"
    const std::string plain = "0123456789abcdef";
    std::string cipher;
    ASSERT_EQ(VXPCrypto::Instance().Encrypt(cipher, kKey.data(), kKey.size(), plain.data(), plain.size()), 0);
    EXPECT_EQ(Hex(cipher), "f83c9a60dc0cdb98219f79d6d5db16358aa36241fde8df054dc325c6c695b89e");
    std::string back;
    ASSERT_EQ(VXPCrypto::Instance().Decrypt(back, kKey.data(), kKey.size(), cipher.data(), cipher.size()), 0);
    EXPECT_EQ(back, plain);
}

// Padding always adds 1 to 16 bytes, so the result is the next multiple of 16 above the size: 15
// gives 16, 496 gives 512, and 511 gives 512 too.
TEST(VXPCryptoCipher, RoundTripsAcrossSizeClasses) {
    for (std::size_t size : {1u, 15u, 200u, 511u, 496u, 4097u, 16385u, 3u << 20}) {
        std::string plain(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            plain[i] = static_cast<char>(i * 31 + 7);
        std::string cipher, back;
        ASSERT_EQ(VXPCrypto::Instance().Encrypt(cipher, kKey.data(), kKey.size(), plain.data(), plain.size()), 0);
        EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16);
        ASSERT_EQ(VXPCrypto::Instance().Decrypt(back, kKey.data(), kKey.size(), cipher.data(), cipher.size()), 0);
        EXPECT_EQ(back, plain) << "size " << size;
    }
}

TEST(VXPCryptoCipher, FailureCodes) {
    VXPCrypto& crypto = VXPCrypto::Instance();
    const std::string text = "some text";
    std::string out = "kept";
    EXPECT_EQ(crypto.Encrypt(out, kKey.data(), kKey.size(), text.data(), 0), VXPCrypto::kNoInput);
    EXPECT_EQ(crypto.Encrypt(out, kKey.data(), kKey.size(), nullptr, 5), VXPCrypto::kNoInput);
    // The text is 9 bytes long, which is no whole number of cipher blocks either, yet the result
    // must name the key: the key is judged first.
    EXPECT_EQ(crypto.Decrypt(out, kKey.data(), 31, text.data(), text.size()), VXPCrypto::kBadKey);
    EXPECT_EQ(crypto.Decrypt(out, nullptr, 32, text.data(), text.size()), VXPCrypto::kBadKey);
    EXPECT_EQ(out, "kept");

    // Encryption input above 8 MiB minus 16 and decryption input above 8 MiB have no pool block.
    const std::string big((8u << 20) - 15, 'x');
    // 8388593 bytes is one more than the largest input that can be encrypted.
    EXPECT_EQ(crypto.Encrypt(out, kKey.data(), kKey.size(), big.data(), big.size()), VXPCrypto::kNoBlock);
    const std::string bigger((8u << 20) + 16, 'x');
    // The size is the first multiple of 16 above 8 MiB, so the refusal comes from the size and not
    // from a partial block.
    EXPECT_EQ(crypto.Decrypt(out, kKey.data(), kKey.size(), bigger.data(), bigger.size()), VXPCrypto::kNoBlock);
}

TEST(VXPCryptoCipher, TextThatDoesNotDecryptIsRefused) {
    VXPCrypto& crypto = VXPCrypto::Instance();
    std::string cipher;
    const std::string plain = R"({"code":"00000"})";
    ASSERT_EQ(crypto.Encrypt(cipher, kKey.data(), kKey.size(), plain.data(), plain.size()), 0);
    // Noise from a wrong key can look like valid padding by chance, roughly once in 256 times. Key
    // and text are fixed, so the outcome is the same on each run; after changing either, check
    // that it is still refused.
    const std::string otherKey = "fedcba9876543210fedcba9876543210";
    std::string out;
    // Under another key the padding does not check out; a partial block cannot decrypt at all.
    EXPECT_NE(crypto.Decrypt(out, otherKey.data(), otherKey.size(), cipher.data(), cipher.size()), 0);
    EXPECT_NE(crypto.Decrypt(out, kKey.data(), kKey.size(), cipher.data(), cipher.size() - 1), 0);
}

} // namespace vxp_crypto_test
