/*
 * Checks library loading end to end: a test module is loaded by path or bare name, its functions
 * are bound and called, and the handle is released again. Failed loads and lookups must return
 * null and, where checked, leave the matching GetLastError code, read straight after the call
 * before another can overwrite it. The DLL directory is process-wide, so the test that sets it
 * also clears it.
 */
#include "platform/sys/Module.h"
#include "platform/base/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace module_test {

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) {
    return std::wstring(platform::FromUtf8(text).View());
}

using AddFunction = int (*)(int, int);
using CountFunction = int (*)();

} // namespace

TEST(Module, LoadsAndBindsSymbols) {
    HMODULE module = LoadLibraryW(Wide(QX_TEST_MODULE_PATH).c_str());
    ASSERT_NE(module, nullptr);
    auto add = reinterpret_cast<AddFunction>(GetProcAddress(module, "QxTestModule_Add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(20, 22), 42);

    EXPECT_EQ(GetProcAddress(module, "QxTestModule_Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // A pointer value this small is an ordinal by Win32 convention, not a string; the lookup must
    // give null without reading it as text.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(module, "QxTestModule_Add"), nullptr);
}

TEST(Module, LoadsAreCountedUntilTheLastFree) {
    HMODULE first = LoadLibraryW(Wide(QX_TEST_MODULE_PATH).c_str());
    HMODULE second = LoadLibraryW(Wide(QX_TEST_MODULE_PATH).c_str());
    ASSERT_EQ(first, second);
    auto next = reinterpret_cast<CountFunction>(GetProcAddress(first, "QxTestModule_NextCount"));
    ASSERT_NE(next, nullptr);
    // The count is compared with its earlier value, so the test does not depend on where the
    // module starts counting.
    int before = next();
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(next(), before + 1); // still loaded: its state survives
    EXPECT_TRUE(FreeLibrary(second));
}

TEST(Module, BareNameFoundInDllDirectoryIgnoringCase) {
    fs::path module(QX_TEST_MODULE_PATH);
    std::string windowsFolder = module.parent_path().string();
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    ASSERT_TRUE(SetDllDirectoryW(Wide(windowsFolder + "\\").c_str()));

    HMODULE loaded = LoadLibraryW(L"TESTMODULE.so");
    // EXPECT rather than ASSERT, so a failure still reaches the reset below.
    EXPECT_NE(loaded, nullptr);
    if (loaded)
        FreeLibrary(loaded);

    SetDllDirectoryW(nullptr);
    EXPECT_EQ(LoadLibraryW(L"TESTMODULE.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Module, FailuresSayWhy) {
    EXPECT_EQ(LoadLibraryW(L"/nonexistent/qx-no-such-module.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    fs::path notALibrary = fs::temp_directory_path() / ("qx-not-a-library-" + std::to_string(getpid()) + ".so");
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the load.
    std::ofstream(notALibrary) << "plain text";
    EXPECT_EQ(LoadLibraryW(Wide(notALibrary.string()).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    fs::remove(notALibrary);

    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x1234)));
}

} // namespace module_test
