/*
 * Exercises the Windows-style file calls against real files whose names mix upper and lower case.
 * The fixture builds a new tree for each test, so a test may delete, move or overwrite entries
 * without disturbing the next one. Tests pass paths in another case or with backslashes, then look
 * at the disk by other means to see what really happened. Where an error code matters,
 * GetLastError is read straight after the failing call, because a later call may replace it.
 */
#include "platform/sys/File.h"

#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include <sys/stat.h>

namespace file_test {

namespace {

// Collects the names in the order the search yields them, so callers compare the order as well. A
// search that finds nothing gives an empty list.
std::vector<std::wstring> FindAll(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    // The loop also ends on a real error, so the code must say that the entries simply ran out. It
    // is read before FindClose, which could change it.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
}

// Whole seconds since 1970, or -1 when the file cannot be examined, which no expected time here
// equals.
std::int64_t MTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The files differ in length (4, 2, 1 and 3 bytes), so a reported size or a read text
        // shows which file was reached. The folder Sub is there for the checks that tell folders
        // from files.
        std::filesystem::create_directories(dir / "DAT/TREE/Sub");
        dir.Write("DAT/TREE/a.tree", "aaaa");
        dir.Write("DAT/TREE/B.TREE", "bb");
        dir.Write("DAT/TREE/c.txt", "c");
        dir.Write("DAT/TREE/qx.exe.old", "old");
    }
    TempFolder dir;
};

TEST_F(FileTest, FindMatchesPatternsIgnoringCase) {
    const std::wstring tree = dir.W("dat\\tree\\");
    struct Case {
        std::wstring pattern;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"*.tree", {L"a.tree", L"B.TREE"}},
        {L"*.TREE", {L"a.tree", L"B.TREE"}},
        {L"*.exe.old", {L"qx.exe.old"}},
        {L"?.txt", {L"c.txt"}},
        {L"*", {L".", L"..", L"a.tree", L"B.TREE", L"c.txt", L"qx.exe.old", L"Sub"}},
        {L"*.*", {L".", L"..", L"a.tree", L"B.TREE", L"c.txt", L"qx.exe.old", L"Sub"}},
        {L"s*", {L"Sub"}},
        {L"A.TREE", {L"a.tree"}}, // a plain name finds the one entry in its own case
        {L"sub", {L"Sub"}},
        {L"*.dmp", {}},
        {L"missing.tree", {}},
    };
    // The expected order ignores case too: a.tree, B.TREE, c.txt, qx.exe.old, Sub. Plain character
    // order would put B.TREE and Sub before a.tree.
    for (const auto& c : cases)
        EXPECT_EQ(FindAll(tree + c.pattern), c.expected) << c.pattern;

    WIN32_FIND_DATAW data;
    // The two failures carry different codes: a missing folder is a path that was not found, while
    // an existing folder without a match is a file that was not found.
    EXPECT_EQ(FindFirstFileW(dir.W("nofolder/*.tree").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW((tree + L"*.dmp").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // In the first text `*` takes "x", `a` matches "A", `*` takes "yy", `b` matches "B" and `?`
    // takes "z". The second text ends at "B", and `?` needs exactly one character, so it fails.
    EXPECT_TRUE(platform::MatchesPattern(L"*a*b?", L"xAyyBz"));
    EXPECT_FALSE(platform::MatchesPattern(L"*a*b?", L"xAyyB"));
}

TEST_F(FileTest, FindReportsSizeTimeAndKind) {
    ASSERT_TRUE(platform::SetFileModifiedTime(dir.W("DAT/TREE/a.tree").c_str(), 1700000000));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(dir.W("DAT/TREE/A.tree").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The data was copied into the caller's structure, so it stays valid after the search is
    // closed.
    FindClose(find);
    EXPECT_EQ(data.nFileSizeLow, 4u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const auto fileTime =
        (std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // A FILETIME counts steps of 100 nanoseconds from 1601. The seconds are multiplied by
    // 10000000, then the steps between 1601 and 1970 are added: 17000000000000000 +
    // 116444736000000000 = 133444736000000000.
    EXPECT_EQ(fileTime, 1700000000ULL * 10000000ULL + 116444736000000000ULL);

    _wfinddata64i32_t crt;
    // The C runtime form of the same search. Just Sub matches `s*`, so the next step already
    // reports the end with -1.
    intptr_t handle = _wfindfirst64i32(dir.W("dat/TREE/s*").c_str(), &crt);
    ASSERT_NE(handle, -1);
    EXPECT_STREQ(crt.name, L"Sub");
    EXPECT_EQ(crt.attrib & _A_SUBDIR, _A_SUBDIR);
    EXPECT_EQ(_wfindnext64i32(handle, &crt), -1);
    EXPECT_EQ(_findclose(handle), 0);
    EXPECT_EQ(_findclose(handle), -1); // a closed handle is refused, not freed twice
    // This handle was closed further up, so the second close must report failure, as _findclose
    // does.
    EXPECT_FALSE(FindClose(find));
}

TEST_F(FileTest, StatusAttributesAndExistence) {
    ASSERT_TRUE(platform::SetFileModifiedTime(dir.W("DAT/TREE/B.TREE").c_str(), 1600000000));
    CFileStatus status;
    ASSERT_TRUE(CFile::GetStatus(dir.W("dat\\tree\\b.tree").c_str(), status));
    EXPECT_EQ(status.m_size, 2u);
    EXPECT_EQ(status.m_mtime, 1600000000);
    EXPECT_EQ(status.m_attribute & CFile::directory, 0);
    // The full name comes back with forward slashes and in the case stored on disk, not as the
    // caller spelled it.
    EXPECT_EQ(std::wstring(status.m_szFullName), dir.W("DAT/TREE/B.TREE"));
    ASSERT_TRUE(CFile::GetStatus(dir.W("DAT/tree/SUB").c_str(), status));
    EXPECT_EQ(status.m_attribute & CFile::directory, CFile::directory);
    EXPECT_FALSE(CFile::GetStatus(dir.W("USER/SET/DEBUG.INI").c_str(), status));

    EXPECT_EQ(GetFileAttributesW(dir.W("Dat/Tree/Sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    // A plain file reports FILE_ATTRIBUTE_NORMAL rather than zero, so the result is compared whole
    // and not by a single bit.
    EXPECT_EQ(GetFileAttributesW(dir.W("Dat/Tree/C.TXT").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(dir.W("Dat/Tree/none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(PathFileExistsW(dir.W("DAT\\TREE\\QX.EXE.OLD").c_str()));
    EXPECT_FALSE(PathFileExistsW(dir.W("DAT\\TREE\\qx.exe").c_str()));
    EXPECT_TRUE(PathIsDirectoryW(dir.W("dat/tree").c_str()));
    EXPECT_FALSE(PathIsDirectoryW(dir.W("dat/tree/c.txt").c_str()));
}

TEST_F(FileTest, CreateFoldersAndDelete) {
    EXPECT_TRUE(CreateDirectoryW(dir.W("user").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(dir.W("USER").c_str(), nullptr)); // the same folder in another case
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // CreateDirectoryW makes one level and does not create the missing parent `a`.
    // CreateDirectories below makes the whole chain.
    EXPECT_FALSE(CreateDirectoryW(dir.W("a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(platform::CreateDirectories((dir.W() + L"\\USER\\SCR\\x\\y").c_str()));
    // The lower-case `user` in this path shows that the request for USER went into the existing
    // folder instead of making a second one beside it.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "user/SCR/x/y"));
    EXPECT_TRUE(platform::CreateDirectories(dir.W("user/scr").c_str())); // existing is fine

    EXPECT_TRUE(DeleteFileW(dir.W("dat/tree/A.TREE").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "DAT/TREE/a.tree"));
    EXPECT_FALSE(DeleteFileW(dir.W("dat/tree/A.TREE").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(dir.W("dat/tree/sub").c_str())); // folders are not files
    EXPECT_EQ(_wremove(dir.W("DAT/TREE/qx.EXE.old").c_str()), 0);
    EXPECT_EQ(_wremove(dir.W("DAT/TREE/qx.EXE.old").c_str()), -1);
}

TEST_F(FileTest, CopyWithoutOverwrite) {
    ASSERT_TRUE(platform::SetFileModifiedTime(dir.W("DAT/TREE/a.tree").c_str(), 1500000000));
    // The last argument TRUE means fail if the target exists; the name is free here, so the copy
    // goes ahead.
    EXPECT_TRUE(CopyFileW(dir.W("dat/tree/A.tree").c_str(), dir.W("dat/tree/copy.tree").c_str(), TRUE));
    EXPECT_EQ(dir.Read("DAT/TREE/copy.tree"), "aaaa");
    EXPECT_EQ(MTime(dir / "DAT/TREE/copy.tree"), 1500000000); // the copy keeps the last-write time

    // COPY.TREE names the existing copy.tree, so the refusal must come from a lookup that ignores
    // case. Reading the old text afterwards proves that the target was not emptied first.
    EXPECT_FALSE(CopyFileW(dir.W("DAT/TREE/c.txt").c_str(), dir.W("dat/tree/COPY.TREE").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(dir.Read("DAT/TREE/copy.tree"), "aaaa");
    EXPECT_TRUE(CopyFileW(dir.W("DAT/TREE/c.txt").c_str(), dir.W("dat/tree/COPY.TREE").c_str(), FALSE));
    EXPECT_EQ(dir.Read("DAT/TREE/copy.tree"), "c");

    // Onto itself (in another case) fails and leaves the file whole.
    EXPECT_FALSE(CopyFileW(dir.W("DAT/TREE/c.txt").c_str(), dir.W("DAT/TREE/C.TXT").c_str(), FALSE));
    EXPECT_EQ(dir.Read("DAT/TREE/c.txt"), "c");
    EXPECT_FALSE(CopyFileW(dir.W("DAT/TREE/none").c_str(), dir.W("DAT/TREE/x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, Move) {
    // To a free name; onto an existing file only when replacing is allowed.
    EXPECT_TRUE(MoveFileW(dir.W("dat/tree/c.txt").c_str(), dir.W("dat/tree/c.txt.old").c_str()));
    EXPECT_EQ(dir.Read("DAT/TREE/c.txt.old"), "c");
    EXPECT_FALSE(MoveFileW(dir.W("DAT/TREE/C.TXT.OLD").c_str(), dir.W("DAT/TREE/A.TREE").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(dir.Read("DAT/TREE/a.tree"), "aaaa");
    // The same move that was just refused succeeds with the replace flag: the target takes the
    // text "c" and the source name is gone.
    EXPECT_TRUE(
        MoveFileExW(dir.W("DAT/TREE/C.TXT.OLD").c_str(), dir.W("DAT/TREE/A.TREE").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(dir.Read("DAT/TREE/a.tree"), "c");
    EXPECT_FALSE(std::filesystem::exists(dir / "DAT/TREE/c.txt.old"));

    // A rename that only changes the case of the name.
    EXPECT_TRUE(MoveFileW(dir.W("DAT/TREE/a.tree").c_str(), dir.W("DAT/TREE/A.Tree").c_str()));
    // The pattern ignores case, so the returned name shows how the entry is now stored. A single
    // result proves that the old spelling did not stay behind.
    EXPECT_EQ(FindAll(dir.W("DAT/TREE/a.*")), std::vector<std::wstring>{L"A.Tree"});
    // B.tree finds the existing B.TREE, so _wrename refuses as MoveFileW does. The next call, to a
    // free name, shows that the source was left in place.
    EXPECT_EQ(_wrename(dir.W("DAT/TREE/a.tree").c_str(), dir.W("DAT/TREE/B.tree").c_str()), -1);
    EXPECT_EQ(_wrename(dir.W("DAT/TREE/a.tree").c_str(), dir.W("DAT/TREE/new.tree").c_str()), 0);
}

TEST_F(FileTest, OpenResolvesCaseAndCreatesWithTheGivenName) {
    FILE* in = _wfopen(dir.W("dat\\tree\\A.TREE").c_str(), L"rb");
    ASSERT_NE(in, nullptr);
    char buffer[8] = {};
    // Eight bytes are asked for and four arrive, the full length of a.tree.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 4u);
    std::fclose(in);

    FILE* out = _wfopen(dir.W("dat\\TREE\\New.Json").c_str(), L"wb+");
    ASSERT_NE(out, nullptr);
    std::fputs("{}", out);
    std::fclose(out);
    EXPECT_EQ(dir.Read("DAT/TREE/New.Json"), "{}");

    // The name differs from New.Json in case alone. Had this call created a second file, New.Json
    // would still read "{}" without the appended x.
    FILE* log = _wfsopen(dir.W("DAT/TREE/new.JSON").c_str(), L"ab+", _SH_DENYNO);
    ASSERT_NE(log, nullptr);
    std::fputs("x", log);
    std::fclose(log);
    EXPECT_EQ(dir.Read("DAT/TREE/New.Json"), "{}x");

    EXPECT_EQ(_wfopen(dir.W("DAT/TREE/none").c_str(), L"rb"), nullptr);
    EXPECT_EQ(_wfopen(dir.W("DAT/TREE/sub").c_str(), L"rb"), nullptr); // a folder is not a file
    // A mode the call does not know gives a null stream even though the file exists.
    EXPECT_EQ(_wfopen(dir.W("DAT/TREE/a.tree").c_str(), L"q"), nullptr);
    // The encoding suffix is a Microsoft extension to the mode string. It must be accepted; what
    // it does to written text is not checked here.
    FILE* text = _wfopen(dir.W("DAT/TREE/t.json").c_str(), L"wt, ccs=UTF-8");
    ASSERT_NE(text, nullptr);
    std::fclose(text);
}

} // namespace

} // namespace file_test
