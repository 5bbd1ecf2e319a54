/*
 * Pins down the wide CString and the narrow CStringA, from construction and searching to editing,
 * tokenizing and use as map keys. Several tests run a table of results against the values wanted,
 * with indexes and counts out of range among them, which are clamped, ignored or answered with -1.
 * Edits work in place and return a count, the new length or the string itself. Narrow text is
 * Big5, where the second byte of a character may look like an ASCII letter, so case changes and
 * reversal go by character and not by byte.
 */
#include "platform/base/String.h"
#include "platform/base/CodePage.h"
#include "tests/platform/PrintString.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>
#include <vector>

TEST(String, ConstructionAndConversionBetweenWidths) {
    EXPECT_EQ(CString(), L"");
    // The cast names the wide pointer type; a null pointer makes an empty string.
    EXPECT_EQ(CString(static_cast<const wchar_t*>(nullptr)), L"");
    EXPECT_EQ(CString(L"abcdef", 3), L"abc");
    EXPECT_EQ(CString(L'x', 3), L"xxx");
    // Narrow text is read in the ANSI code page (Big5) and written back to it.
    const CStringA big5("\xB0\x54\xAE\xA7\xB3\x71\xAA\xBE");
    EXPECT_EQ(CString(big5), L"訊息通知");
    EXPECT_EQ(CStringA(CString(L"訊息通知")), big5);
    EXPECT_EQ(CString("ascii"), L"ascii");
    CString s;
    s = "abc";
    EXPECT_EQ(s, L"abc");
    CStringA a;
    a = L"訊";
    EXPECT_EQ(a, "\xB0\x54");
    a += L"息";
    EXPECT_EQ(a, "\xB0\x54\xAE\xA7");
}

TEST(String, LengthAccessAndConversionToPointer) {
    CString s(L"訊息ab");
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_EQ(s.GetAt(1), L'息');
    EXPECT_EQ(s[3], L'b');
    // Index 9 is past the four characters and reads as a null character.
    EXPECT_EQ(s.GetAt(9), L'\0');
    s.SetAt(2, L'X');
    s.SetAt(-1, L'Y'); // out of range: ignored
    EXPECT_EQ(s, L"訊息Xb");
    const wchar_t* p = s;
    EXPECT_EQ(std::wstring(p), L"訊息Xb");
    EXPECT_EQ(std::wstring(s.GetString()), L"訊息Xb");
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(s)), L"");
}

TEST(String, Cuts) {
    // 14 characters, with slashes at 5 and 11 and 訊息 at 12 and 13. A negative count gives nothing,
    // one too large gives what is there, and a negative start counts as 0 without shortening the
    // count, so Mid(-3, 2) is "he". SpanIncluding takes the leading run made of the set's
    // characters, hence "hell" for "hel".
    const CString s(L"hello/world/訊息");
    struct Case {
        CString got, want;
    } cases[] = {
        {s.Left(5), L"hello"},
        {s.Left(-1), L""},
        {s.Left(99), s},
        {s.Right(2), L"訊息"},
        {s.Right(0), L""},
        {s.Right(99), s},
        {s.Mid(6), L"world/訊息"},
        {s.Mid(6, 5), L"world"},
        {s.Mid(-3, 2), L"he"},
        {s.Mid(99), L""},
        {s.Mid(12, 99), L"訊息"},
        {s.Mid(3, -1), L""},
        {s.Mid(s.ReverseFind(L'/') + 1), L"訊息"},
        {s.SpanIncluding(L"hel"), L"hell"},
        {s.SpanIncluding(L""), L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(String, Searches) {
    // The semicolons are at 1, 3, 4 and 6. A start out of range finds nothing, even a negative
    // one, unlike in Mid. Empty text is found where the search starts, and FindOneOf gives the
    // earliest place of any character in the set: b at 2, although c comes first in "cb".
    const CString s(L"a;b;;c;訊");
    struct Case {
        int got, want;
    } cases[] = {
        {s.Find(L';'), 1},      {s.Find(L';', 2), 3},       {s.Find(L';', 99), -1},    {s.Find(L';', -1), -1},
        {s.Find(L";;"), 3},     {s.Find(L"訊"), 7},         {s.Find(L"x"), -1},        {s.Find(L"", 2), 2},
        {s.Find(L"c", 6), -1},  {s.ReverseFind(L';'), 6},   {s.ReverseFind(L'x'), -1}, {s.FindOneOf(L"cb"), 2},
        {s.FindOneOf(L""), -1}, {CString().Find(L'a'), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(String, EditsReturnCountsAndLengths) {
    CString s(L"a-b-c-");
    EXPECT_EQ(s.Replace(L"-", L""), 3);
    EXPECT_EQ(s, L"abc");
    s = L"${TITLE} and ${TITLE}";
    EXPECT_EQ(s.Replace(L"${TITLE}", L"訊息"), 2);
    EXPECT_EQ(s, L"訊息 and 訊息");
    // Empty text to look for replaces nothing, though Find does match it.
    EXPECT_EQ(s.Replace(L"", L"x"), 0);
    EXPECT_EQ(s.Replace(L"zz", L"x"), 0);
    s = L"aaaa";
    EXPECT_EQ(s.Replace(L"aa", L"a"), 2); // no overlap, no re-scan of the replacement
    EXPECT_EQ(s, L"aa");
    EXPECT_EQ(s.Replace(L'a', L'b'), 2);
    EXPECT_EQ(s, L"bb");
    s = L"a.b.c";
    EXPECT_EQ(s.Remove(L'.'), 2);
    EXPECT_EQ(s, L"abc");
    // Insert and Delete return the new length, here 3 + 2. An index past the end appends, and a
    // negative one puts the text in front.
    EXPECT_EQ(s.Insert(1, L"XY"), 5);
    EXPECT_EQ(s, L"aXYbc");
    EXPECT_EQ(s.Insert(99, L'!'), 6);
    EXPECT_EQ(s.Insert(-5, L'^'), 7);
    EXPECT_EQ(s, L"^aXYbc!");
    // Takes "aXY" out of the seven characters and leaves four.
    EXPECT_EQ(s.Delete(1, 3), 4);
    EXPECT_EQ(s, L"^bc!");
    EXPECT_EQ(s.Delete(3, 99), 3);
    EXPECT_EQ(s.Delete(99), 3);
    EXPECT_EQ(s, L"^bc");
}

TEST(String, Trimming) {
    // A set is a list of single characters in no particular order, and trimming stops at the first
    // character outside it, so the ";" between a and b stays.
    struct Case {
        CString got, want;
    } cases[] = {
        {CString(L" \t訊 息\r\n").Trim(), L"訊 息"},      {CString(L"  x  ").TrimLeft(), L"x  "},
        {CString(L"  x  ").TrimRight(), L"  x"},          {CString(L"xxaxx").Trim(L'x'), L"a"},
        {CString(L";,a;b,;").Trim(L";,"), L"a;b"},        {CString(L";,a;b,;").TrimLeft(L";,"), L"a;b,;"},
        {CString(L";,a;b,;").TrimRight(L",;"), L";,a;b"}, {CString(L"   ").Trim(), L""},
        {CString(L"\x3000x").Trim(), L"\x3000x"}, // only ASCII white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(String, CaseAndReverse) {
    // Only the ASCII letters change case; Ä and ä stay as they are.
    EXPECT_EQ(CString(L"AbC訊Ä").MakeLower(), L"abc訊Ä");
    EXPECT_EQ(CString(L"AbC訊ä").MakeUpper(), L"ABC訊ä");
    EXPECT_EQ(CString(L"ab訊").MakeReverse(), L"訊ba");
    // A Big5 trail byte may fall in the ASCII letter range ("訊" is B0 54, "T"); it is left alone.
    EXPECT_EQ(CStringA("\xB0\x54t").MakeUpper(), "\xB0\x54T");
    EXPECT_EQ(CStringA("A\xB0\x54").MakeLower(), "a\xB0\x54");
    // The two bytes of 訊 keep their order. The expected literal is split because the b and a after
    // \x54 would be read as further hex digits.
    EXPECT_EQ(CStringA("ab\xB0\x54").MakeReverse(), "\xB0\x54"
                                                    "ba");
}

TEST(String, Comparisons) {
    const CString a(L"abc"), b(L"abd");
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_GT(b.Compare(L"abc"), 0);
    EXPECT_EQ(a.Compare(L"abc"), 0);
    EXPECT_NE(a.Compare(L"ABC"), 0);
    EXPECT_EQ(a.CompareNoCase(L"ABC"), 0);
    EXPECT_LT(a.CompareNoCase(L"ABD"), 0);
    // "_" is 5F, between "A" (41) and "a" (61), so folding to upper case would turn the result
    // round.
    EXPECT_LT(CString(L"_").CompareNoCase(L"A"), 0); // folds to lower case, as Windows does
    EXPECT_TRUE(a == L"abc");
    EXPECT_TRUE(L"abc" == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(L"abb" < a);
    EXPECT_TRUE(b >= a);
    EXPECT_FALSE(a == nullptr);
    // A null pointer compares as empty text.
    EXPECT_TRUE(CString() == static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(CStringA("a\xB0\x54").CompareNoCase("A\xB0\x74"), -1); // trail byte compared as it is
}

TEST(String, Concatenation) {
    CString s = CString(L"a") + L"b" + L'c';
    s += CString(L"d");
    s += L"e";
    s += L'f';
    s += "g"; // narrow text, converted
    EXPECT_EQ(s, L"abcdefg");
    EXPECT_EQ(L"<" + s + L">", L"<abcdefg>");
    EXPECT_EQ(L'[' + CString(L"x"), L"[x");
    s.AppendChar(L'h');
    s.Append(L"ijk", 2);
    EXPECT_EQ(s, L"abcdefghij");
}

TEST(String, TokenizeWalksTokens) {
    const CString s(L";;a;bc;;d;");
    std::vector<CString> tokens;
    int pos = 0;
    // Tokenize skips empty tokens and moves pos past the one it returns. Only the call that finds
    // none sets pos to -1, so pos is tested after each call and before the token is used.
    for (CString t = s.Tokenize(L";", pos); pos != -1; t = s.Tokenize(L";", pos))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<CString>{L"a", L"bc", L"d"}));
    pos = 0;
    EXPECT_EQ(CString(L"xy").Tokenize(L"", pos), L"xy");
    EXPECT_EQ(CString(L"xy").Tokenize(L"", pos), L"");
    EXPECT_EQ(pos, -1); // an empty delimiter set still ends the walk
    pos = -3;
    EXPECT_EQ(s.Tokenize(L";", pos), L"");
    EXPECT_EQ(pos, -1);
}

TEST(String, BufferAccess) {
    CString s(L"abc");
    wchar_t* p = s.GetBuffer(10);
    wcscpy(p, L"hello");
    // The text was written through the pointer, so the string takes its new length from the
    // terminator.
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"hello");
    EXPECT_EQ(s.GetLength(), 5);
    p = s.GetBuffer();
    p[0] = L'J';
    // A length given here wins over the terminator: "Jello" is cut to four characters.
    s.ReleaseBuffer(4);
    EXPECT_EQ(s, L"Jell");
    p = s.GetBufferSetLength(2);
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"Je");
    s.GetBuffer(3);
    s.ReleaseBuffer(99); // longer than the buffer: kept to the buffer
    EXPECT_EQ(s.GetLength(), 3);
    CStringA a;
    char* q = a.GetBuffer(8);
    q[0] = 'x';
    q[1] = 0;
    a.ReleaseBuffer();
    EXPECT_EQ(a, "x");
}

TEST(String, KeysOrderedAndHashedMaps) {
    // Literals turn into temporary keys, so a lookup works only because hash and equality go by
    // the characters.
    std::unordered_map<CString, int> hashed{{L"訊息", 1}, {L"b", 2}};
    EXPECT_EQ(hashed.at(L"訊息"), 1);
    std::map<CString, int> ordered{{L"b", 2}, {L"a", 1}};
    EXPECT_EQ(ordered.begin()->first, L"a");
    std::unordered_map<CStringA, int> narrow{{"k", 3}};
    EXPECT_EQ(narrow.at("k"), 3);
}

TEST(String, CopiesAreIndependent) {
    CString a(L"abc");
    CString b = a;
    b.SetAt(0, L'X');
    EXPECT_EQ(a, L"abc");
    CString c = std::move(b);
    EXPECT_EQ(c, L"Xbc");
}
