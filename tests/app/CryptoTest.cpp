// The program's own AES-256, MD5 and Base64, and the text cipher built on them.
#include "app/Aes256.h"
#include "app/Base64.h"
#include "app/CipherSettings.h"
#include "app/Md5.h"
#include "app/TextCipher.h"

#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace crypto_test {

namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    // Takes two digits at a time; an odd last digit would be dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(Aes256Test, FipsBlockVector) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    const auto expected = FromHex("8ea2b7ca516745bfeafc49904b496089");
    // The functions chain blocks, but a zero IV leaves the first block unchanged before
    // encryption, so a vector for the bare block cipher can be checked through them.
    const unsigned char zeroIv[16] = {};
    Aes256Context context;
    context.Init(key.data());
    std::vector<unsigned char> out(16);
    Aes256EncryptBlocks(context, plain.data(), zeroIv, out.data(), 1);
    EXPECT_EQ(out, expected);
    Aes256DecryptBlocks(context, expected.data(), zeroIv, out.data(), 1);
    EXPECT_EQ(out, plain);
}

// Each block after the first is mixed with the cipher block before it, so four blocks show a
// chaining mistake that a single block under a zero IV cannot.
TEST(Aes256Test, CbcChainsFourBlocks) {
    const auto key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const auto plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto cipher = FromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    Aes256Context context;
    context.Init(key.data());
    std::vector<unsigned char> out(64);
    Aes256EncryptBlocks(context, plain.data(), iv.data(), out.data(), 4);
    EXPECT_EQ(out, cipher);
    Aes256DecryptBlocks(context, cipher.data(), iv.data(), out.data(), 4);
    EXPECT_EQ(out, plain);
}

TEST(Aes256Test, SBoxIsTheStandardOne) {
    // Both ends of the table and two values between them are sampled.
    EXPECT_EQ(AesSBox(0x00), 0x63);
    EXPECT_EQ(AesSBox(0x01), 0x7c);
    EXPECT_EQ(AesSBox(0x53), 0xed);
    EXPECT_EQ(AesSBox(0xff), 0x16);
}

TEST(Md5Test, Rfc1321Vectors) {
    // The last text has 80 characters and needs two 64-byte blocks; the others fit into one
    // together with their padding.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(Md5Hex(text), digest) << text;
}

TEST(Md5Test, UpdateInPiecesAndDigestBeforeFinal) {
    Md5Context context;
    // Before Final there is no digest, and the answer is empty text, not a digest of what has been
    // fed so far.
    EXPECT_EQ(context.HexDigest(), "");
    const std::string text(200, 'q');
    // 200 bytes go in as 28 pieces of 7 and one of 4. Since 7 does not divide 64, a piece crosses
    // the block boundary (bytes 63 to 69), which tests the buffering between calls.
    for (std::size_t i = 0; i < text.size(); i += 7)
        context.Update(text.data() + i, std::min<std::size_t>(7, text.size() - i));
    context.Final();
    EXPECT_EQ(context.HexDigest(), Md5Hex(text));
}

TEST(Base64Test, EncodesAndDecodesRfc4648Vectors) {
    // The lengths cover all three remainders by 3, hence two, one or no '=' at the end. The last
    // case has bytes above 0x7F and needs the '/' digit.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
}

TEST(Base64Test, DecodeStopsAtFirstForeignCharacter) {
    // Decoding ends at the line break instead of skipping it, so wrapped Base64 gives only its
    // first line.
    EXPECT_EQ(Base64Decode("Zm9v\nYmFy"), "foo");
    EXPECT_EQ(Base64Decode("Zm9vY"), "foo"); // a single leftover character gives nothing
    // The padding ends the data; whatever follows it is ignored.
    EXPECT_EQ(Base64Decode("Zm9vYmE=garbage"), "fooba");
}

TEST(TextCipherTest, LengthsFollowThePadding) {
    struct Case {
        CString text;
        int base64Length;
    };
    // Padding adds at least one byte: 15 characters fill one block of 16, while 16 characters need
    // a second block. 16 bytes make 24 Base64 characters and 32 bytes make 44.
    const Case cases[] = {
        {L"", 24},
        {L"0123456789abcde", 24},
        {L"0123456789abcdef", 44},
        {L"0123456789abcdef0", 44},
    };
    for (const Case& c : cases) {
        const CString encrypted = EncryptText(c.text);
        EXPECT_EQ(encrypted.GetLength(), c.base64Length) << c.text.GetString();
        EXPECT_EQ(DecryptText(encrypted), c.text);
    }
    // 16 bytes are five groups of three and one byte over, which is what ends in "==".
    EXPECT_EQ(EncryptText(L"").Right(2), CString(L"=="));
}

TEST(TextCipherTest, DoubleByteTextRoundTripsByByteLength) {
    // The text is 16 characters but 22 bytes, padded to 32. Code that took the character count for
    // the byte count would lose the last six digits, which the round trip would show.
    const CString text = L"台北市信義區0912345678"; // 6 Big5 characters = 12 bytes, then 10 digits
    const CString encrypted = EncryptText(text);
    EXPECT_EQ(encrypted.GetLength(), 44);
    EXPECT_EQ(DecryptText(encrypted), text);
}

TEST(TextCipherTest, FormatIsAes256CbcOverPaddedAnsiBytes) {
    const std::string key = CipherSettings::Get().textKey;
    // Init is handed a bare pointer and AES-256 needs 32 key bytes, so the length must be right
    // before going on.
    ASSERT_EQ(key.size(), 32u);
    unsigned char plain[16];
    // The filler bytes hold the value 16 whatever their number; PKCS#7 would put 13 after these
    // three letters. Saved texts depend on this, so changing the filler changes the format.
    std::memset(plain, 16, 16);
    std::memcpy(plain, "abc", 3);
    const unsigned char zeroIv[16] = {};
    Aes256Context context;
    context.Init(reinterpret_cast<const unsigned char*>(key.data()));
    unsigned char cipher[16];
    Aes256EncryptBlocks(context, plain, zeroIv, cipher, 1);
    EXPECT_EQ(EncryptText(L"abc"), CString(Base64Encode(cipher, 16).c_str()));
}

TEST(TextCipherTest, DecryptBufferCountsReplacedPaddingBytes) {
    unsigned char cipher[32];
    ASSERT_EQ(AesEncryptBuffer(reinterpret_cast<const unsigned char*>("hello"), 5, cipher, sizeof cipher), 16u);
    unsigned char plain[16];
    // Of the 16 bytes, 11 are filler; they are turned into zeros and left out of the count, which
    // leaves 5.
    EXPECT_EQ(AesDecryptBuffer(cipher, 16, plain), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 5), "hello");
    EXPECT_EQ(plain[5], 0);
    // The padded result needs 16 bytes, so an 8-byte buffer is refused with a length of 0.
    EXPECT_EQ(AesEncryptBuffer(reinterpret_cast<const unsigned char*>("hello"), 5, cipher, 8), 0u);
}

TEST(TextCipherTest, ForeignTextGivesNoCrash) {
    // For these two inputs the test asks only that the calls return; their results are not
    // checked.
    DecryptText(L"not base64 at all");
    DecryptText(L"QUJD"); // three bytes: no whole block
    EXPECT_EQ(DecryptText(L""), CString(L""));
}

} // namespace

namespace {

// A login saved under one user's key and read under another's reads as nothing, never as noise.
TEST(TextCipherTest, AKeyedValueReadUnderAnotherKeyIsEmpty) {
    const std::string key(32, 'k');
    const std::string other(32, 'o');
    // Texts of 1 and 10 characters leave a block partly filled, while those of 16 and 32 fill
    // whole blocks, so both forms of padding are tried under the wrong key.
    for (const wchar_t* text : {L"0912345678", L"x", L"0123456789abcdef",
                                L"a member account of thirty-three"}) {
        SCOPED_TRACE(testing::Message() << text);
        const CString sealed = EncryptText(text, key);
        EXPECT_EQ(DecryptText(sealed, key), CString(text));
        EXPECT_EQ(DecryptText(sealed, other), CString(L""));
    }
    EXPECT_EQ(DecryptText(L"QUJD", key), CString(L"")); // no whole block
}

TEST(CipherSettingsTest, InstalledSettingsReplaceKeysOfTheRightLength) {
    TempFolder folder;
    // TableIV has 5 characters instead of 16, so that one setting falls back to its default while
    // the two valid keys beside it are taken.
    folder.Write("SystemSetting.ini", "[CIPHER]\r\nTableKey=ABCDEFGHIJKLMNOP\r\nTableIV=short\r\n"
                                      "TextKey=0123456789abcdef0123456789abcdef\r\n");
    const CipherSettings read = CipherSettings::Read(folder.W("SystemSetting.ini"));
    const CipherSettings defaults = CipherSettings::Defaults();
    EXPECT_EQ(read.tableKey, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(read.tableIv, defaults.tableIv);
    EXPECT_EQ(read.textKey, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(defaults.tableKey.size(), 16u);
    EXPECT_EQ(defaults.tableIv.size(), 16u);
    EXPECT_EQ(defaults.textKey.size(), 32u);
    // A missing file is no error: the defaults stand.
    const CipherSettings missing = CipherSettings::Read(folder.W("missing.ini"));
    EXPECT_EQ(missing.tableKey, defaults.tableKey);
}

} // namespace

} // namespace crypto_test
