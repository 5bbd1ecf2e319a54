/*
 * Tests the profile (INI) functions by writing raw bytes to a file in a temporary folder, calling
 * the function, then comparing either the returned characters or the bytes left on disk. The read
 * helpers wrap the string call and turn its buffer and returned count into a wstring, so embedded
 * NULs take part in the comparison. The tests go from parsing and truncation through writing, a
 * failed write, file name case and encodings to outside changes, threads and processes. Each test
 * starts from its own fixture object and puts its own content in place before it reads.
 */
#include "platform/sys/Profile.h"

#include "tests/platform/FileSizeLimit.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace profile_test {

namespace {

// A literal with embedded NULs, without its own terminating one.
template <size_t N> std::wstring Wide(const wchar_t (&text)[N]) {
    // N counts the NUL the compiler appends, so N - 1 drops it and keeps the ones written out:
    // Wide(L"Sys\0O\0") has 6 characters.
    return std::wstring(text, N - 1);
}

// The returned count alone sets the length of the result. The buffer starts full of '#', so a
// count that runs past what was written shows up as '#' in a failed comparison.
std::wstring Read(LPCWSTR section, LPCWSTR key, LPCWSTR def, const std::wstring& file, DWORD size = 2048) {
    std::vector<wchar_t> buffer(size, L'#');
    DWORD n = GetPrivateProfileStringW(section, key, def, buffer.data(), size, file.c_str());
    return std::wstring(buffer.data(), n);
}

// A null section asks for the section names, a null key for the key names of a section. Taking n +
// 1 characters needs n < size, which holds for a cut list too, since n is then size - 2.
std::wstring ReadList(LPCWSTR section, LPCWSTR key, const std::wstring& file, DWORD size = 2048,
                      DWORD* count = nullptr) {
    std::vector<wchar_t> buffer(size, L'#');
    DWORD n = GetPrivateProfileStringW(section, key, L"", buffer.data(), size, file.c_str());
    if (count)
        *count = n;
    return std::wstring(buffer.data(), n + 1); // the list with its closing NUL
}

// Mixes spaces around names and values, paired and unpaired quotes, an empty value and numbers
// with trailing text. Key1 occurs in both sections with different values, so a lookup that ignored
// the section would be noticed.
const char kSample[] = "; written by hand\r\n"
                       "[Sys]\r\n"
                       "  Key1 =  value one  \r\n"
                       "Quoted = \"  spaced  \"\r\n"
                       "Single='x'\r\n"
                       "Half=\"x\r\n"
                       "Empty=\r\n"
                       "Number = 42abc\r\n"
                       "Negative=-7\r\n"
                       "\r\n"
                       "[ Other ]\n" // a line end without CR is read as well
                       "key1=other\n";

class ProfileTest : public ::testing::Test {
protected:
    TempFolder dir;
    // Built from dir, so it must stay declared after it. It is just a path: a test that needs
    // content writes Sample.ini first.
    std::wstring file = dir.W("Sample.ini");
};

TEST_F(ProfileTest, ReadsValuesIgnoringCaseTrimmedAndUnquoted) {
    dir.Write("Sample.ini", kSample);
    // Matching quotes of either kind are removed and the blanks inside them stay, while the lone
    // quote of Half is kept. An empty value counts as present and beats the default. A default
    // loses its trailing blanks, and a null one reads as empty.
    struct Case {
        LPCWSTR section, key, def, expected;
    } cases[] = {
        {L"SYS", L"key1", L"d", L"value one"}, {L"sys", L"QUOTED", L"", L"  spaced  "},
        {L"Sys", L"Single", L"", L"x"},        {L"Sys", L"Half", L"", L"\"x"},
        {L"Sys", L"Empty", L"d", L""},         {L"Sys", L"Missing", L"dflt  ", L"dflt"},
        {L"Nope", L"Key1", L"d", L"d"},        {L"other", L"KEY1", L"", L"other"},
        {L"Sys", L"Missing", nullptr, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.section, c.key, c.def, file), c.expected) << c.section << L"/" << c.key;

    // The number ends at the first character that is not a digit, so "42abc" gives 42.
    EXPECT_EQ(GetPrivateProfileIntW(L"sys", L"number", 5, file.c_str()), 42u);
    // The function returns an unsigned value; the cast brings the sign back.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"sys", L"negative", 5, file.c_str())), -7);
    // An empty value yields the default 5, but text without a leading number, as in Single, yields
    // 0.
    EXPECT_EQ(GetPrivateProfileIntW(L"sys", L"empty", 5, file.c_str()), 5u);
    EXPECT_EQ(GetPrivateProfileIntW(L"sys", L"single", 5, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"sys", L"missing", 9, file.c_str()), 9u);
}

TEST_F(ProfileTest, MissingFileReadsAsDefaults) {
    // Here the folder is missing as well as the file.
    EXPECT_EQ(Read(L"VerInfo", L"ver", L"", dir.W("nothere/UpdateNote.ini")), L"");
    EXPECT_EQ(Read(L"VerInfo", L"ver", L"00000000000000", dir.W("UpdateNote.ini")), L"00000000000000");
    EXPECT_EQ(GetPrivateProfileIntW(L"UPDATE", L"UpdateBefore", 0, dir.W("SystemSetting.ini").c_str()), 0u);
    // An empty list has a count of 0, so ReadList returns just the closing NUL.
    EXPECT_EQ(ReadList(nullptr, nullptr, dir.W("UpdateNote.ini")), std::wstring(1, L'\0'));
}

TEST_F(ProfileTest, ListsAndSectionsAreCutAtTheBufferSize) {
    dir.Write("Sample.ini", kSample);
    DWORD n = 0;
    EXPECT_EQ(ReadList(nullptr, nullptr, file, 2048, &n), Wide(L"Sys\0Other\0\0"));
    // The count includes the NUL after each name but not the closing one: 3 + 1 + 5 + 1 = 10.
    EXPECT_EQ(n, 10u);
    // Too small: the list is cut to size-2 characters and closed with two NULs.
    EXPECT_EQ(ReadList(nullptr, nullptr, file, 7, &n), Wide(L"Sys\0O\0"));
    // 7 - 2 = 5 characters, "Sys", its NUL and "O"; the cut falls inside a name.
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(ReadList(L"sys", nullptr, file), Wide(L"Key1\0Quoted\0Single\0Half\0Empty\0Number\0Negative\0\0"));

    // A value is cut to size-1 characters.
    EXPECT_EQ(Read(L"Sys", L"Key1", L"", file, 4), L"val");
    EXPECT_EQ(Read(L"Sys", L"Missing", L"default", file, 3), L"de");

    std::vector<wchar_t> buffer(2048);
    // A whole section comes back as key=value entries. Blanks around the name and the value are
    // gone, but quotes stay, unlike when a single value is read.
    DWORD len = GetPrivateProfileSectionW(L"SYS", buffer.data(), 2048, file.c_str());
    const std::wstring whole =
        Wide(L"Key1=value one\0Quoted=\"  spaced  \"\0Single='x'\0Half=\"x\0Empty=\0Number=42abc\0Negative=-7\0");
    EXPECT_EQ(std::wstring(buffer.data(), len), whole);
    len = GetPrivateProfileSectionW(L"SYS", buffer.data(), 20, file.c_str());
    // 20 - 2 = 18: the first entry takes 15 characters with its NUL, then "Quo" of the second, and
    // two NULs fill the buffer.
    EXPECT_EQ(len, 18u);
    EXPECT_EQ(std::wstring(buffer.data(), 20), whole.substr(0, 18) + std::wstring(2, L'\0'));

    len = GetPrivateProfileSectionNamesW(buffer.data(), 2048, file.c_str());
    EXPECT_EQ(std::wstring(buffer.data(), len + 1), Wide(L"Sys\0Other\0\0"));
}

TEST_F(ProfileTest, WritesKeepOtherLinesAndUseCrlf) {
    dir.Write("Sample.ini", "; keep me\n[Toolbar]\nA=1\n\n[Other]\nx=y\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"TOOLBAR", L"a", L"2", file.c_str())); // existing key, other case
    ASSERT_TRUE(WritePrivateProfileStringW(L"toolbar", L"B", L"3", file.c_str())); // new key in a section
    ASSERT_TRUE(WritePrivateProfileStringW(L"New", L"k", L"v", file.c_str()));     // new section
    // The old spelling of the section and key is kept when a value is replaced. B goes after the
    // last key, ahead of the blank line, and the LF line ends of the untouched lines become CRLF
    // too.
    EXPECT_EQ(dir.Read("Sample.ini"), "; keep me\r\n[Toolbar]\r\nA=2\r\nB=3\r\n\r\n[Other]\r\nx=y\r\n[New]\r\nk=v\r\n");

    ASSERT_TRUE(WritePrivateProfileStringW(L"Toolbar", L"a", nullptr, file.c_str()));    // delete a key
    ASSERT_TRUE(WritePrivateProfileStringW(L"OTHER", nullptr, nullptr, file.c_str()));   // delete a section
    ASSERT_TRUE(WritePrivateProfileStringW(L"Toolbar", L"gone", nullptr, file.c_str())); // nothing to delete
    // The blank line survives the removal of [Other] because it stands before that header and so
    // belongs to [Toolbar].
    EXPECT_EQ(dir.Read("Sample.ini"), "; keep me\r\n[Toolbar]\r\nB=3\r\n\r\n[New]\r\nk=v\r\n");
    EXPECT_EQ(Read(L"Other", L"x", L"none", file), L"none");

    // Deleting from a file that does not exist does not create it; a write does, but not its folder.
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", nullptr, dir.W("absent.ini").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.ini"));
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L" v ", dir.W("created.ini").c_str()));
    // Blanks around a value are written as given; it is reading that trims them.
    EXPECT_EQ(dir.Read("created.ini"), "[s]\r\nk= v \r\n");
    EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"v", dir.W("nofolder/x.ini").c_str()));

    // A value cannot break out of its line into keys or sections of its own.
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"a\r\n[Evil]\r\nx=1", dir.W("created.ini").c_str()));
    EXPECT_EQ(Read(L"Evil", L"x", L"safe", dir.W("created.ini")), L"safe");
    // CR and LF each become one space, hence the two spaces at each former line break.
    EXPECT_EQ(Read(L"s", L"k", L"", dir.W("created.ini")), L"a  [Evil]  x=1");
}

TEST_F(ProfileTest, AFullDiskKeepsTheOldFileWholeAndTheWriteFails) {
    const std::string old = "[A]\r\nk=old\r\n[B]\r\nb=2\r\n";
    dir.Write("Sample.ini", old);
    ASSERT_EQ(Read(L"A", L"k", L"", file), L"old");
    // Counts the folder afresh on each call, so it can be used after the writes are done.
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator());
    };
    {
        // The limit applies until the end of this block. The 8000-character value cannot fit in
        // 4096 bytes, while the short one written later can.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.Active());
        const std::wstring big(8000, L'x');
        // Cleared before each failing call, so that the 112 checked afterwards must come from that
        // call.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"k", big.c_str(), file.c_str()));
        EXPECT_EQ(GetLastError(), 112u) << "disk full";
        SetLastError(0);
        // Entries end with a NUL and the list with another: the first is appended here, the second
        // comes from c_str(). The temporary string lives until the call returns.
        EXPECT_FALSE(WritePrivateProfileSectionW(L"C", (L"k=" + big + L'\0').c_str(), file.c_str()));
        EXPECT_EQ(GetLastError(), 112u);
        EXPECT_EQ(dir.Read("Sample.ini"), old);
        // Reads must still give the old value too, so a failed change may not linger in memory.
        EXPECT_EQ(Read(L"A", L"k", L"", file), L"old");
        // A change that still fits is written.
        EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"new", file.c_str()));
    }
    EXPECT_EQ(dir.Read("Sample.ini"), "[A]\r\nk=new\r\n[B]\r\nb=2\r\n");
    // No half-written temporary is left beside it (the file and its lock file only).
    EXPECT_EQ(entries(), 2);
}

TEST_F(ProfileTest, WholeSectionWrite) {
    dir.Write("Sample.ini", "[A]\r\nold=1\r\n[B]\r\nb=2\r\n");
    // The literal's own terminator is the second NUL that closes the list. The old entries of the
    // section are replaced as a whole, so old=1 disappears.
    ASSERT_TRUE(WritePrivateProfileSectionW(L"a", L"x=1\0y=2\0", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileSectionW(L"C", L"z=3\0", file.c_str()));
    EXPECT_EQ(dir.Read("Sample.ini"), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nb=2\r\n[C]\r\nz=3\r\n");
    // A null list removes the section along with its header.
    ASSERT_TRUE(WritePrivateProfileSectionW(L"B", nullptr, file.c_str()));
    EXPECT_EQ(dir.Read("Sample.ini"), "[A]\r\nx=1\r\ny=2\r\n[C]\r\nz=3\r\n");
}

TEST_F(ProfileTest, FileNameIgnoresCase) {
    dir.Write("User_Instructions.ini", "[Announcement]\r\nReadIDList=,1\r\n");
    std::wstring other = dir.W("USER_INSTRUCTIONS.Ini");
    EXPECT_EQ(Read(L"Announcement", L"ReadIDList", L"", other), L",1");
    // The write has to land in the existing file under its existing name; the check below makes
    // sure no second file appears under the other spelling.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Toolbar", L"div", L"1", other.c_str()));
    EXPECT_EQ(dir.Read("User_Instructions.ini"), "[Announcement]\r\nReadIDList=,1\r\n[Toolbar]\r\ndiv=1\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "USER_INSTRUCTIONS.Ini"));
}

TEST_F(ProfileTest, EncodingsAreReadAndKept) {
    // ANSI (Big5): "訊息通知" and "許功蓋", whose second bytes are '\'.
    dir.Write("Sample.ini", "[S]\r\nk=\xB0\x54\xAE\xA7\xB3\x71\xAA\xBE\r\n; \xB3\x5C\xA5\x5C\xBB\x5C\r\n");
    EXPECT_EQ(Read(L"S", L"k", L"", file), L"訊息通知");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"n", L"許功蓋", file.c_str()));
    // The new key goes after the last key and before the comment line. The '\' bytes inside the
    // two-byte characters must come through unchanged.
    EXPECT_EQ(
        dir.Read("Sample.ini"),
        "[S]\r\nk=\xB0\x54\xAE\xA7\xB3\x71\xAA\xBE\r\nn=\xB3\x5C\xA5\x5C\xBB\x5C\r\n; \xB3\x5C\xA5\x5C\xBB\x5C\r\n");
    // A character that Big5 does not have is written as '?', as Windows does.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"e", L"a\u00E9b", file.c_str()));
    EXPECT_EQ(Read(L"S", L"e", L"", file), L"a?b");

    // UTF-8 and UTF-16LE files with a byte-order mark stay in their encoding.
    dir.Write("u8.ini", "\xEF\xBB\xBF[S]\nk=\xE8\xA8\x8A\xE6\x81\xAF\n");
    EXPECT_EQ(Read(L"s", L"K", L"", dir.W("u8.ini")), L"訊息");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"e", L"\u00E9\\", dir.W("u8.ini").c_str()));
    EXPECT_EQ(dir.Read("u8.ini"), "\xEF\xBB\xBF[S]\r\nk=\xE8\xA8\x8A\xE6\x81\xAF\r\ne=\xC3\xA9\\\r\n");

    // The length is passed because the text holds NUL bytes: 2 for the mark and 10 two-byte units
    // make 22.
    dir.Write("u16.ini", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\x0A\x8A\r\0\n\0", 22));
    EXPECT_EQ(Read(L"S", L"k", L"", dir.W("u16.ini")), L"訊");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"\U0001F600", dir.W("u16.ini").c_str()));
    // U+1F600 needs two UTF-16 units, D83D and DE00, stored low byte first, so the file grows from
    // 22 to 24 bytes.
    EXPECT_EQ(dir.Read("u16.ini"), std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\x3D\xD8\x00\xDE\r\0\n\0", 24));
    EXPECT_EQ(Read(L"S", L"k", L"", dir.W("u16.ini")), L"\U0001F600");
}

TEST_F(ProfileTest, ChangesByOthersAreSeen) {
    // An old file is read once and kept; a change of the same size by another program is still seen.
    for (const char* value : {"1", "2", "3"}) {
        dir.Write("Sample.ini", std::string("[s]\r\nk=") + value + "\r\n");
        // Moves the time an hour back so that the file counts as old; the rewrite at the end of
        // the pass carries the current time instead.
        std::filesystem::last_write_time(dir / "Sample.ini",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        EXPECT_EQ(Read(L"s", L"k", L"", file), std::wstring(1, value[0]));
        // The repeated read must agree with the first, whether or not it is answered from what was
        // kept.
        EXPECT_EQ(Read(L"s", L"k", L"", file), std::wstring(1, value[0]));
        dir.Write("Sample.ini", std::string("[s]\r\nk=") + value + "!\r\n"); // just written
        EXPECT_EQ(Read(L"s", L"k", L"", file), std::wstring(1, value[0]) + L"!");
    }
}

TEST_F(ProfileTest, TwoThreadsWritingOneFileLoseNothing) {
    constexpr int kKeys = 150;
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    // Done before the reader starts, so the key exists from then on and "missing" can only mean
    // that a read met an incomplete file.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Toolbar", L"always", L"0", file.c_str()));
    // A reader meanwhile never sees a half-written file.
    std::thread reader([&] {
        while (writing)
            if (Read(L"Toolbar", L"always", L"missing", file) == L"missing")
                ++badReads;
    });
    // Each writer adds keys of its own, a0 to a149 or b0 to b149, and both keep replacing
    // "always". A write based on stale content would drop a key the other had just added.
    auto writer = [&](const wchar_t* prefix, const std::wstring& name) {
        for (int i = 0; i < kKeys; ++i) {
            std::wstring key = prefix + std::to_wstring(i);
            EXPECT_TRUE(WritePrivateProfileStringW(L"Toolbar", key.c_str(), L"1", name.c_str()));
            EXPECT_TRUE(WritePrivateProfileStringW(L"TOOLBAR", L"always", key.c_str(), name.c_str()));
        }
    };
    // The two writers spell the file name differently; it is one file.
    std::thread a(writer, L"a", dir.W("Sample.ini"));
    std::thread b(writer, L"b", dir.W("SAMPLE.INI"));
    a.join();
    b.join();
    // Cleared only after both writers are joined, so the reader runs alongside all their writes.
    writing = false;
    reader.join();
    EXPECT_EQ(badReads, 0);
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(Read(L"Toolbar", (L"a" + std::to_wstring(i)).c_str(), L"", file), L"1") << i;
        EXPECT_EQ(Read(L"Toolbar", (L"b" + std::to_wstring(i)).c_str(), L"", file), L"1") << i;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "SAMPLE.INI"));
}

TEST_F(ProfileTest, TwoProcessesWritingOneFileLoseNothing) {
    constexpr int kKeys = 100;
    // The call stands before "&& ok", so the remaining keys are still written after a failure. The
    // result is returned rather than checked here because the child can report only through its
    // exit status.
    auto write = [&](const wchar_t* prefix) {
        bool ok = true;
        for (int i = 0; i < kKeys; ++i)
            ok = WritePrivateProfileStringW(L"S", (prefix + std::to_wstring(i)).c_str(), L"1", file.c_str()) && ok;
        return ok;
    };
    // Nothing has been written yet, so parent and child may also compete to create the file.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers, so the copied fixture and
    // test runner do not clean up or report a second time.
    if (child == 0)
        ::_exit(write(L"child") ? 0 : 1);
    EXPECT_TRUE(write(L"parent"));
    int status = 0;
    // The child must have finished before the keys are counted.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<wchar_t> buffer(1 << 16);
    DWORD n = GetPrivateProfileStringW(L"S", nullptr, L"", buffer.data(), 1 << 16, file.c_str());
    // Each key name in the list ends with one NUL and n leaves out the closing one, so 100 keys
    // from each process give 200.
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + n, L'\0'), 2 * kKeys);
}

} // namespace

} // namespace profile_test
