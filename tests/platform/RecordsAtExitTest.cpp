// The system layer's tables that any thread uses outlive the process exit: a timer task may still read or write an
// ini file, search a folder or ask for the program folder as the program returns from main.

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/sys/File.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/sys/RuntimeFolder.h"
#include "tests/platform/ReadAtExit.h"

namespace records_at_exit_test {

namespace {

using testsupport::g_readAtExit;

// What the child set up, for the read at exit (plain characters: they outlive everything).
char g_folder[] = "/tmp/qx-exit-XXXXXX";
wchar_t g_ini[256];
wchar_t g_pattern[256];
wchar_t g_programFolder[1024];
char g_runtimeFolder[1024];

TEST(SystemRecordsAtExitTest, TheIniCacheFileLocksSearchesAndFoldersOutliveTheProcessExit) {
    EXPECT_EXIT(
        {
            g_readAtExit = [] {
                int failed = 0;
                auto check = [&failed](bool kept) { failed = failed * 2 + (kept ? 0 : 1); };
                wchar_t value[64]{};
                GetPrivateProfileStringW(L"SYS", L"KEY", L"", value, 63, g_ini);
                check(std::wstring(value) == L"before");
                check(WritePrivateProfileStringW(L"SYS", L"KEY", L"at exit", g_ini) != FALSE);
                GetPrivateProfileStringW(L"SYS", L"KEY", L"none", value, 63, g_pattern); // no such file
                check(std::wstring(value) == L"none");
                WIN32_FIND_DATAW found{};
                HANDLE find = FindFirstFileW(g_pattern, &found);
                check(find != INVALID_HANDLE_VALUE && std::wstring(found.cFileName) == L"a.ini");
                if (find != INVALID_HANDLE_VALUE)
                    FindClose(find);
                check(platform::GetProgramFolder() == g_programFolder);
                check(platform::RuntimeFolder().string() == g_runtimeFolder);
                std::error_code ignored;
                std::filesystem::remove_all(g_folder, ignored);
                std::_Exit(failed == 0 ? 0 : 10 + failed);
            };
            if (!::mkdtemp(g_folder))
                std::_Exit(2);
            const std::wstring folder(g_folder, g_folder + std::strlen(g_folder));
            std::wcsncpy(g_ini, (folder + L"/a.ini").c_str(), 255);
            std::wcsncpy(g_pattern, (folder + L"/*.ini").c_str(), 255);
            std::ofstream(std::string(g_folder) + "/a.ini") << "[SYS]\nKEY=before\n";
            wchar_t value[64]{};
            GetPrivateProfileStringW(L"SYS", L"KEY", L"", value, 63, g_ini);
            std::wcsncpy(g_programFolder, platform::GetProgramFolder().c_str(), 1023);
            std::strncpy(g_runtimeFolder, platform::RuntimeFolder().c_str(), 1023);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace records_at_exit_test
