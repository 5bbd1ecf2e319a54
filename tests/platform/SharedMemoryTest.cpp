/*
 * Checks named shared memory blocks and registered window messages between this process and a
 * helper program run through TestChildProcess. The helper makes a block or registers a name, then
 * reports with one line of output. The tests read that line before they touch the same name, which
 * fixes the order of the two processes. CreateFileMappingW sets the last error on success too, and
 * only that tells a new block from one already there, so GetLastError has to follow the call
 * directly.
 */
#include "platform/sys/SharedMemory.h"
#include "platform/base/CodePage.h"
#include "platform/sys/RegisteredMessage.h"
#include "tests/platform/TestChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

namespace shared_memory_test {

namespace {

// The process id keeps test runs going on at the same time apart: process 123 gets
// "QxBadRequests-123".
std::wstring UniqueName(const wchar_t* stem) {
    return std::wstring(stem) + L"-" + std::to_wstring(getpid());
}

HANDLE CreateBlock(const std::wstring& name, DWORD size) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
}

bool AllZero(const void* data, size_t size) {
    auto bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

} // namespace

TEST(SharedMemory, BlockOfAnotherProcessIsSharedAndGoesWithIt) {
    std::wstring name = UniqueName(L"CD922319-QxTest");
    TestChildProcess child({"mapping", std::string(platform::ToUtf8(name).View()), "hello from the child"});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ReadLine(), "ready 0");

    HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    auto* view = static_cast<const char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, "hello from the child");
    // Creating a name that is taken gives a further handle to the same block, so this one needs
    // closing as well.
    HANDLE created = CreateBlock(name, 4096);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // This process must let go of its view and both handles before the child is killed, or they
    // would keep the block alive and the open below would find it.
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(opened);
    CloseHandle(created);

    // A holder that dies leaves nothing that counts as the block.
    child.Kill();
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE fresh = CreateBlock(name, 4096);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    void* freshView = MapViewOfFile(fresh, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(freshView, nullptr);
    EXPECT_TRUE(AllZero(freshView, 4096));
    UnmapViewOfFile(freshView);
    CloseHandle(fresh);
}

TEST(SharedMemory, ViewKeepsTheBlockAfterItsHandleCloses) {
    std::wstring name = UniqueName(L"QxViewOutlives");
    // No whole number of 4096-byte pages: the five letters and their terminator fill the last six
    // bytes, offsets 41762 to 41767.
    constexpr DWORD kSize = 41768;
    HANDLE block = CreateBlock(name, kSize);
    ASSERT_NE(block, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(AllZero(view, kSize));
    std::strcpy(view + kSize - 6, "tail!");
    CloseHandle(block);

    HANDLE again = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    auto* second = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second + kSize - 6, "tail!");
    UnmapViewOfFile(second);
    CloseHandle(again);
    UnmapViewOfFile(view);

    // With both views and both handles gone nothing holds the block, and its name is free again.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
}

TEST(SharedMemory, BadRequestsFailCleanly) {
    std::wstring name = UniqueName(L"QxBadRequests");
    EXPECT_EQ(CreateBlock(name, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    int dummy = 0;
    EXPECT_EQ(CreateFileMappingW(&dummy, nullptr, PAGE_READWRITE, 0, 64, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    HANDLE block = CreateBlock(name, 4096);
    ASSERT_NE(block, nullptr);
    // The block has 4096 bytes: 8192 runs past its end, an offset of 4096 leaves nothing to map,
    // and an offset of 100 is not on an allocation boundary.
    EXPECT_EQ(MapViewOfFile(block, FILE_MAP_READ, 0, 0, 8192), nullptr);
    EXPECT_EQ(MapViewOfFile(block, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(block, FILE_MAP_READ, 0, 100, 16), nullptr);
    EXPECT_EQ(MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_FALSE(UnmapViewOfFile(&dummy));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    CloseHandle(block);
}

TEST(RegisteredMessage, SameIdInEveryProcessIgnoringCase) {
    // Fixed names: the table lives as long as the user's session, and a name takes one entry for ever.
    const wchar_t* name = L"##QxTest.Registered.Message##";
    // Windows keeps 0xC000 to 0xFFFF for registered names, which leaves 0 free to mean failure.
    UINT id = RegisterWindowMessageW(name);
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(L"##qxtest.registered.MESSAGE##"), id);
    EXPECT_NE(RegisterWindowMessageW(L"##QxTest.Other.Message##"), id);

    TestChildProcess child({"message", "##QXTEST.registered.message##"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadLine(), std::to_string(id));

    // A name the child may be the first to register gets the child's id here too.
    TestChildProcess first({"message", "##QxTest.Child.First##"});
    // Reading the line first makes sure the child has registered the name before this process asks
    // for it.
    std::string childId = first.ReadLine();
    EXPECT_EQ(std::to_string(RegisterWindowMessageW(L"##QxTest.Child.First##")), childId);

    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

} // namespace shared_memory_test
