/*
 * Runs CFileFind over a real temporary folder and checks which entries a pattern selects, which
 * entry the accessors describe after each step, and what is left after a failed search.
 */
#include "platform/sys/FileFind.h"

#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <unistd.h>

namespace file_find_test {

namespace {

TEST(FileFind, EnumeratesLikeTheClassicLoop) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "TREE/Sub.tree");
    dir.Write("TREE/a.tree", "a");
    dir.Write("TREE/B.Tree", "b");
    dir.Write("TREE/c.txt", "c");

    CFileFind finder;
    std::vector<std::wstring> files, paths;
    BOOL working = finder.FindFile((dir.W() + L"\\tree\\*.TREE").c_str());
    ASSERT_TRUE(working);
    // FindNextFile makes an entry current and returns whether another follows, so the last match
    // arrives together with FALSE. The body therefore reads the entry after the call, and
    // `continue` still reaches the loop test.
    while (working) {
        working = finder.FindNextFile();
        if (finder.IsDots() || finder.IsDirectory())
            continue;
        files.push_back(finder.GetFileName().GetString());
        paths.push_back(finder.GetFilePath().GetString());
    }
    EXPECT_EQ(files, (std::vector<std::wstring>{L"a.tree", L"B.Tree"}));
    EXPECT_EQ(paths, (std::vector<std::wstring>{dir.W("TREE/a.tree"), dir.W("TREE/B.Tree")}));
    EXPECT_EQ(finder.GetFileName(), CString(L"Sub.tree")); // the last match stays current

    // "." and ".." come first with "*.*"; a relative search has the current directory as its root.
    std::filesystem::path saved = std::filesystem::current_path();
    ASSERT_EQ(::chdir((dir / "TREE").c_str()), 0);
    ASSERT_TRUE(finder.FindFile());
    finder.FindNextFile();
    EXPECT_TRUE(finder.IsDots());
    EXPECT_TRUE(finder.IsDirectory());
    ASSERT_TRUE(finder.FindFile(L"C.TXT"));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(std::wstring(finder.GetFilePath().GetString()), dir.W("TREE/c.txt"));
    // The current directory belongs to the whole process, so it is put back before the later
    // checks and the folder's removal.
    std::filesystem::current_path(saved);

    // A failed search also drops the earlier match: the name is empty, no longer c.txt.
    EXPECT_FALSE(finder.FindFile(dir.W("TREE/*.exe.old").c_str()));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_TRUE(finder.GetFileName().IsEmpty());
}

} // namespace

} // namespace file_find_test
