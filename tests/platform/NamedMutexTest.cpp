/*
 * Checks named mutexes across processes, handles and threads, and the file names they turn into.
 * The tests create mutexes with CreateMutexW and read the last error at once, as it alone tells a
 * new name from one that was already there. ProbeMutex asks that question from outside: it opens
 * the name, notes the error and closes again, so it leaves no handle behind. The last tests cover
 * the mapping of a name to a file in the runtime folder and a handle closed twice.
 */
#include "platform/sys/NamedMutex.h"
#include "platform/base/CodePage.h"
#include "platform/sys/RuntimeFolder.h"
#include "tests/platform/TestChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <unistd.h>

namespace named_mutex_test {

namespace {

// The process id keeps runs going on at the same time apart, and the stem keeps the tests of one
// run apart.
std::wstring UniqueName(const wchar_t* stem) {
    return std::wstring(L"Global\\") + stem + L"-" + std::to_wstring(getpid());
}

// Creates and closes at once; the last error CreateMutexW left.
DWORD ProbeMutex(const std::wstring& name) {
    HANDLE probe = CreateMutexW(nullptr, TRUE, name.c_str());
    // Read before the check and the close, since a later call may set the last error anew.
    DWORD error = GetLastError();
    EXPECT_NE(probe, nullptr);
    CloseHandle(probe);
    return error;
}

} // namespace

TEST(NamedMutex, HeldByChildProcessUntilItDies) {
    std::wstring name = UniqueName(L"QxMutexChild");
    TestChildProcess child({"mutex", std::string(platform::ToUtf8(name).View())});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ReadLine(), "ready 0");

    // The child's line has been read by now; a probe before it could come first and find no mutex.
    EXPECT_EQ(ProbeMutex(name), ERROR_ALREADY_EXISTS);

    child.Kill();
    EXPECT_EQ(ProbeMutex(name), ERROR_SUCCESS);
}

TEST(NamedMutex, ExistsWhileAnyHandleInTheProcessIsOpen) {
    std::wstring name = UniqueName(L"QxMutexHandles");
    HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);

    EXPECT_TRUE(CloseHandle(first));
    // Of two handles one is left, so the name must still exist, and the probe's own open and close
    // must not end it either.
    EXPECT_EQ(ProbeMutex(name), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(ProbeMutex(name), ERROR_SUCCESS);
}

TEST(NamedMutex, OnlyTheOwningThreadReleases) {
    std::wstring name = UniqueName(L"QxMutexOwner");
    HANDLE owned = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(owned, nullptr);
    // Both start with values the checks reject, so a thread that set nothing would fail the test.
    BOOL releasedElsewhere = TRUE;
    DWORD errorElsewhere = 0;
    std::thread([&] {
        releasedElsewhere = ReleaseMutex(owned);
        // The last error belongs to the calling thread, so it is read here and not after the join.
        errorElsewhere = GetLastError();
    }).join();
    EXPECT_FALSE(releasedElsewhere);
    EXPECT_EQ(errorElsewhere, ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(owned));
    EXPECT_FALSE(ReleaseMutex(owned));

    // Opening an existing mutex does not make the opener its owner.
    HANDLE opened = CreateMutexW(nullptr, TRUE, name.c_str());
    // The mutex has no owner by now, so this failure comes from the opener not owning it, not from
    // somebody else holding it.
    EXPECT_FALSE(ReleaseMutex(opened));
    CloseHandle(opened);
    CloseHandle(owned);
}

TEST(NamedMutex, NamesStayInsideTheRuntimeFolder) {
    std::wstring pid = std::to_wstring(getpid());
    // Several of these would meet under a simple rule: a/b, a\b and a_b if separators became
    // underscores, and the two long ones if both were cut to one length.
    const std::wstring names[] = {
        L"../escape-" + pid, L"..",          L".",           L"a/b-" + pid,           L"a\\b-" + pid,
        L"a_b-" + pid,       L"/etc/passwd", L"中文-" + pid, std::wstring(400, L'x'), std::wstring(401, L'x')};
    std::set<std::string> seen;
    for (const auto& name : names) {
        std::string safe = platform::SafeObjectName(name);
        EXPECT_EQ(safe.find('/'), std::string::npos) << safe;
        EXPECT_NE(safe, ".");
        EXPECT_NE(safe, "..");
        EXPECT_LE(safe.size(), 160u);
        EXPECT_TRUE(seen.insert(safe).second) << "two names share " << safe;
    }

    auto folder = platform::RuntimeFolder();
    ASSERT_FALSE(folder.empty());
    HANDLE escaping = CreateMutexW(nullptr, FALSE, names[0].c_str());
    ASSERT_NE(escaping, nullptr);
    // This is where the name would lead if its "../" were followed from the runtime folder.
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / ("escape-" + std::to_string(getpid()))));
    EXPECT_TRUE(std::filesystem::exists(folder / ("mutex-" + platform::SafeObjectName(names[0]))));
    CloseHandle(escaping);
}

TEST(NamedMutex, ClosingAHandleTwiceFails) {
    HANDLE unnamed = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(CloseHandle(unnamed));
    // Nothing is created between the two closes, as a new object could be given the same handle
    // value.
    EXPECT_FALSE(CloseHandle(unnamed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(nullptr));
}

} // namespace named_mutex_test
