/*
 * Pins down the string helpers with tables of input and expected output: splitting, masking text
 * for logs, decoding UTF-8 and writing a map as JSON. The two split overloads differ at the edges,
 * so each has its own table.
 */
#include "app/StringUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace string_util_test {

namespace {

TEST(StringUtilTest, NarrowSplitFollowsLineReading) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // A piece ends at its separator, so a trailing one opens no further piece: "|" gives one empty
    // piece, not two, and empty text gives none. A carriage return is kept.
    const Case cases[] = {
        {"a|b||c|", {"a", "b", "", "c"}}, {"", {}}, {"a", {"a"}}, {"|", {""}}, {"x|y\r", {"x", "y\r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitString(c.text, '|'), c.pieces) << c.text;
}

TEST(StringUtilTest, WideSplitHonoursMaximumPieces) {
    struct Case {
        const wchar_t* text;
        const wchar_t* separator;
        int maxPieces;
        std::vector<CString> pieces;
    };
    // A maximum of 2 cuts "a,b,c" once and leaves "b,c" whole; 0 and -1 both mean no limit. Unlike
    // the narrow split, empty text gives one empty piece and a trailing separator adds one.
    const Case cases[] = {
        {L"a,b,c", L",", 2, {L"a", L"b,c"}},
        {L"a,b,c", L",", 0, {L"a", L"b", L"c"}},
        {L"a,,b", L",", -1, {L"a", L"", L"b"}},
        {L"", L",", 0, {L""}},
        {L"abc", L",", 0, {L"abc"}},
        {L"a::b::", L"::", 0, {L"a", L"b", L""}},
        {L"a,b", L",", 1, {L"a,b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitString(CString(c.text), CString(c.separator), c.maxPieces), c.pieces) << c.text;
}

TEST(StringUtilTest, MaskAddressForLog) {
    // One star stands for each masked character. The numeric address loses its first two parts,
    // the host name keeps only its first, and a port stays.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"12.34.56.78:9000", L"**.**.56.78:9000"},
        {L"api.example.com:443", L"api.*******.***:443"},
        {L"api.example.com", L"api.*******.***"},
        {L"localhost:443", L"localhost:443"},
        {L"1.2", L"*.*"},
        {L"", L""},
    };
    for (const auto& [address, masked] : cases)
        EXPECT_EQ(MaskAddressForLog(address), CString(masked)) << address;
}

TEST(StringUtilTest, MaskSecretsHidesEverySecretMember) {
    // The upw value holds an escaped quote, which must not end the masking early. The bare number
    // 7 becomes *** without quotes.
    const CString body = L"{\"acc\":\"0912\",\"upw\":\"c2VjcmV0\\\"x\",\"otp\": \"123456\",\"ak\":7,"
                         L"\"token\":\"t1\",\"tavrin_token\":\"t2\",\"mem\":\"m\"}";
    const CString masked = MaskSecretsForLog(body);
    EXPECT_EQ(masked, CString(L"{\"acc\":\"0912\",\"upw\":\"***\",\"otp\": \"***\",\"ak\":***,"
                              L"\"token\":\"***\",\"tavrin_token\":\"***\",\"mem\":\"m\"}"));
    EXPECT_EQ(MaskSecretsForLog(L"upw without json"), CString(L"upw without json"));
    EXPECT_EQ(MaskSecretsForLog(L"{\"uid\":\"0912345678\",\"pid\":\"ZLM\"}"), CString(L"{\"uid\":\"***\",\"pid\":\"ZLM\"}"))
        << "the text-message sign-in's phone number";
}

TEST(StringUtilTest, Utf8ToWideStopsAtZeroAndDecodesAllPlanes) {
    CString out = L"old";
    EXPECT_TRUE(Utf8ToWide("\xE5\xA0\xB1\xF0\x9F\x98\x80", out));
    EXPECT_EQ(out, CString(L"\u5831\U0001F600"));
    EXPECT_TRUE(Utf8ToWide("ab\0cd", out));
    EXPECT_EQ(out, CString(L"ab"));
    // An invalid byte becomes U+FFFD and the call still returns true.
    EXPECT_TRUE(Utf8ToWide("\xFF", out));
    EXPECT_EQ(out, CString(L"\uFFFD"));
}

TEST(StringUtilTest, AnyMapToJsonWritesKnownTypesInKeyOrder) {
    std::map<CString, boost::any> values;
    values[L"name"] = CString(L"a\"b\\c\n");
    values[L"count"] = 3;
    values[L"list"] = std::vector<CString>{L"x", L"y"};
    values[L"pid"] = static_cast<const wchar_t*>(L"ZLM");
    // The double and the empty value are left out altogether, not written as null.
    values[L"skipped"] = 2.5;
    values[L"empty"] = boost::any();
    EXPECT_EQ(AnyMapToJson(values),
              CString(L"{\"count\":3,\"list\":[\"x\",\"y\"],\"name\":\"a\\\"b\\\\c\\n\",\"pid\":\"ZLM\"}"));
    EXPECT_EQ(AnyMapToJson({}), CString(L"{}"));
}

} // namespace

} // namespace string_util_test
