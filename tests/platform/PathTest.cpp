/*
 * Checks how Windows-style paths are matched to files on a file system that tells upper from lower
 * case. Most tests build a small tree in a TempFolder, ask for it in another spelling and compare
 * the answer with the names on disk. The rest cover the conversion between file name bytes and
 * wide text, the program, current and temporary folders, and the shortening of paths as text. The
 * current directory belongs to the whole process, so tests that change it hold a
 * KeepCurrentDirectory.
 */
#include "platform/sys/Path.h"

#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>
#include <unistd.h>

namespace path_test {

namespace {

// Turns each byte into one character without decoding, which is right for ASCII only.
std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Follows symbolic links, so that two routes to one folder compare equal; gives an empty string
// when the path cannot be resolved.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? resolved : "";
}

// Restores the current directory a test changes.
class KeepCurrentDirectory {
public:
    KeepCurrentDirectory() : m_saved(std::filesystem::current_path()) {}
    ~KeepCurrentDirectory() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

TEST(Path, ResolvesEachComponentIgnoringCase) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "USER/UpDate");
    dir.Write("USER/UpDate/User_Instructions.ini", "x");
    const std::string actual = dir / "USER/UpDate/User_Instructions.ini";
    struct Case {
        std::string given, expected;
    } cases[] = {
        {"user\\update\\User_Instructions.Ini", actual},                // backslashes, other case
        {"USER/UpDate/User_Instructions.ini", actual},                  // as on disk
        {"User//UPDATE/USER_INSTRUCTIONS.INI", actual},                 // doubled separator
        {"user/update/New.ini", dir / "USER/UpDate/New.ini"},           // new file: name as given
        {"USER/UpDate/USER_INSTRUCTIONS.INI", actual},                  // folders as on disk, name not
        {"USER/UpDate/New.ini", dir / "USER/UpDate/New.ini"},           // folders as on disk, new file
        {"user/NewFolder/Sub/a.ini", dir / "USER/NewFolder/Sub/a.ini"}, // everything after a miss as given
        {"user/update/", dir / "USER/UpDate/"},                         // a trailing separator stays
        {"user/./update/../update/user_instructions.ini", dir / "USER/./UpDate/../UpDate/User_Instructions.ini"},
    };
    // Dots are kept, not folded: in the last case "update" is matched in USER, ".." stays, and the
    // second "update" is matched in USER again. After a miss there is nothing to list, so in
    // "user/NewFolder/Sub/a.ini" only "user" changes.
    for (const auto& c : cases) {
        std::wstring given = dir.W() + L"/" + Widen(c.given);
        EXPECT_EQ(platform::ResolveFileSystemPath(given), c.expected) << c.given;
        EXPECT_EQ(platform::ResolvePath(given), Widen(c.expected)) << c.given;
    }

    // Relative paths resolve against the current directory.
    KeepCurrentDirectory keep;
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // The answer stays relative: a leading "./" is kept, and none is added where there was none.
    EXPECT_EQ(platform::ResolveFileSystemPath(L".\\user\\UPDATE\\user_instructions.INI"),
              "./USER/UpDate/User_Instructions.ini");
    EXPECT_EQ(platform::ResolveFileSystemPath(L"user\\UPDATE"), "USER/UpDate");
    EXPECT_EQ(platform::ResolveFileSystemPath(L"./USER/UpDate/user_instructions.INI"),
              "./USER/UpDate/User_Instructions.ini");
}

TEST(Path, ExactNameWinsAndAmbiguityIsStable) {
    TempFolder dir;
    dir.Write("a.ini", "lower");
    dir.Write("A.ini", "upper");
    EXPECT_EQ(platform::ResolveFileSystemPath(dir.W("a.ini")), dir / "a.ini");
    EXPECT_EQ(platform::ResolveFileSystemPath(dir.W("A.ini")), dir / "A.ini");
    // Both files match when case is ignored and a folder's listing has no fixed order, so a rule
    // must choose: 'A' (0x41) sorts before 'a' (0x61).
    EXPECT_EQ(platform::ResolveFileSystemPath(dir.W("A.INI")), dir / "A.ini"); // the smallest name
}

// Names of one folder from one listing resolve as each resolved alone would, whether found as written, in
// another case, among several cases, or not at all.
TEST(Path, NamesOfOneFolderResolveAsEachAlone) {
    TempFolder dir;
    dir.Write("a.ini", "lower");
    dir.Write("A.ini", "upper");
    dir.Write("Setup.EXE", "x");
    dir.Write("Setup.exe.OLD", "x");
    std::filesystem::create_directories(dir / "Sub");
    const std::string names[] = {"a.ini", "A.ini", "A.INI", "setup.exe", "setup.exe.old", "new.bin", "SUB", "."};
    for (const std::string& folder : {dir.Path(), dir.Path() + "/"}) {
        const auto found = platform::ResolveNamesInFolder(
            folder, {names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]});
        // The results are matched to the names by index, so their number must agree before the
        // loop.
        ASSERT_EQ(found.size(), std::size(names));
        for (size_t i = 0; i < found.size(); ++i) {
            const std::string alone = platform::ResolveFileSystemPath(dir.W(names[i]));
            // The folder comes with and without a final slash and one name is ".", so both sides
            // are normalized to compare the place and not the spelling.
            EXPECT_EQ(std::filesystem::path(found[i].path).lexically_normal(),
                      std::filesystem::path(alone).lexically_normal())
                << names[i];
            // Folders count as existing too: "SUB" and "." are found, and only "new.bin" is not.
            EXPECT_EQ(found[i].exists, names[i] != "new.bin") << names[i];
        }
    }
    // A folder that cannot be listed gives each name as written.
    const auto none = platform::ResolveNamesInFolder(dir / "missing", {"a.ini"});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].path, dir / "missing/a.ini");
    EXPECT_FALSE(none[0].exists);
}

TEST(Path, FileSystemNamesRoundTrip) {
    // File names are plain bytes here, and the last three are not valid UTF-8. They must come back
    // byte for byte, or a file so named could be listed but not opened.
    const std::string names[] = {"plain.txt", "\xE8\xA8\x8A\xE6\x81\xAF.ini", "\xB0\x54.big5", "\xC0\xAF", "a\xFF"};
    for (const auto& name : names)
        EXPECT_EQ(platform::ToFileSystemPath(platform::FromFileSystemPath(name)), name);
    EXPECT_EQ(platform::FromFileSystemPath("\xE8\xA8\x8A"), L"訊");
    // The conversion leaves backslashes alone; turning them into slashes is the work of
    // NormalizeSeparators.
    EXPECT_EQ(platform::ToFileSystemPath(L"a\\b/訊"), "a\\b/\xE8\xA8\x8A");
    EXPECT_EQ(platform::NormalizeSeparators(L".\\SYS\\SET\\Patch.ui"), L"./SYS/SET/Patch.ui");
}

TEST(Path, ProgramFolderIsTheExecutablesFolder) {
    const std::string binaryDir = RealPath(QX_TEST_BINARY_DIR);
    EXPECT_EQ(platform::GetProgramFolder(), Widen(binaryDir));

    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::wstring(buffer, n), platform::GetExecutablePath());
    // The last slash stands right after the folder: for "/b/bin/tests" it is at index 6, the
    // length of "/b/bin".
    EXPECT_EQ(std::wstring(buffer, n).rfind(L'/'), binaryDir.size());
    wchar_t viaHandle[MAX_PATH];
    // dlopen with a null name gives the handle of the main program, which must name the same file
    // as a null module.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(::dlopen(nullptr, RTLD_LAZY)), viaHandle, MAX_PATH), n);
    EXPECT_STREQ(viaHandle, buffer);

    // Too small a buffer: cut to size-1 characters, the size returned, ERROR_INSUFFICIENT_BUFFER.
    wchar_t small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Built without a length, so this also checks the terminator: 4 characters and the null fill
    // the 5 places.
    EXPECT_EQ(std::wstring(small), std::wstring(buffer, 4));

    KeepCurrentDirectory keep;
    ASSERT_TRUE(platform::EnterProgramFolder());
    wchar_t cwd[4096];
    DWORD len = GetCurrentDirectoryW(4096, cwd);
    EXPECT_EQ(std::wstring(cwd, len), Widen(binaryDir));
    // On success the count leaves out the terminator, here it includes it: a folder of 20
    // characters gives 20 above and 21 here.
    EXPECT_EQ(GetCurrentDirectoryW(3, cwd), len + 1); // the size needed
}

TEST(Path, SetCurrentDirectoryResolvesCase) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "Log");
    // Declared after `dir` and so destroyed before it: the process has left the folder by the time
    // `dir` goes.
    KeepCurrentDirectory keep;
    EXPECT_TRUE(SetCurrentDirectoryW((dir.W() + L"\\LOG").c_str()));
    // The system reports the current directory with links resolved, so the expected path is
    // resolved too.
    EXPECT_EQ(std::filesystem::current_path().string(), RealPath(dir / "Log"));
    EXPECT_FALSE(SetCurrentDirectoryW((dir.W() + L"/missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(n, 0u);
    // The count leaves out the terminator, so n - 1 is the last character; the check above keeps
    // it from wrapping at 0.
    EXPECT_EQ(temp[n - 1], L'/');
}

TEST(Path, Canonicalize) {
    struct Case {
        LPCWSTR given, expected;
    } cases[] = {
        {L"a\\b\\..\\c", L"a/c"},
        {L".\\SYS\\.\\SET\\x.ui", L"SYS/SET/x.ui"},
        {L"/opt/qx/../qx/bin/", L"/opt/qx/bin/"},
        {L"/..", L"/"},
        {L"../up", L"../up"},
        {L"a/b/../../..", L".."},
    };
    // This works on the text alone, and none of these paths needs to exist. Each ".." removes the
    // part before it: in "a/b/../../.." two of them use up b and a, and the third has nothing left
    // and stays. At the root it is dropped instead, so "/.." gives "/".
    for (const auto& c : cases) {
        wchar_t out[MAX_PATH];
        ASSERT_TRUE(PathCanonicalizeW(out, c.given)) << c.given;
        EXPECT_STREQ(out, c.expected) << c.given;
    }
}

} // namespace

} // namespace path_test
