/*
 * Checks how system details are read out of text laid out like os-release, cpuinfo and meminfo on
 * Linux. The parsers take that text as an argument, so fixed samples replace the machine's own
 * files and the results do not depend on where the tests run. The tests share no state and can run
 * in any order.
 */
#include "screens/SystemInfo.h"

#include <gtest/gtest.h>

namespace system_info_test {

namespace {

TEST(SystemInfoTest, OperatingSystemNameFromOsRelease) {
    struct Case {
        const char* release;
        const wchar_t* name;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n", L"Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION_ID=40\n", L"Fedora 40"},
        {"NAME='Alpine'\n", L"Alpine"},
        {"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysinfo::OsNameFromRelease(c.release), CString(c.name)) << c.release;
}

TEST(SystemInfoTest, ProcessorFromCpuInfo) {
    const std::string info = "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\ncpu MHz\t\t: "
                             "3192.613\n\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n";
    CString name, type;
    int count = -1, mhz = -1;
    ASSERT_TRUE(sysinfo::CpuFromInfo(info, "x86_64", name, type, count, mhz));
    EXPECT_EQ(name, CString(L"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"));
    EXPECT_EQ(type, CString(L"AMD X8664 Processor"));
    // Two processor entries give the count, and 3192.613 is cut, not rounded, to 3192.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(mhz, 3192);

    ASSERT_TRUE(sysinfo::CpuFromInfo("processor : 0\nModel : Raspberry Pi 4\n", "aarch64", name, type, count, mhz));
    EXPECT_EQ(type, CString(L"未知"));
    // An unreadable file fills nothing.
    CString untouched = L"x";
    EXPECT_FALSE(sysinfo::CpuFromInfo("", "x86_64", untouched, type, count, mhz));
    EXPECT_EQ(untouched, CString(L"x"));
}

TEST(SystemInfoTest, MemoryInWholeMebibytes) {
    // 16318780 / 1024 is about 15936.3 and is cut to 15936; 1023 kB stays below one unit and gives
    // 0.
    EXPECT_EQ(sysinfo::MemoryFromInfo("MemTotal:       16318780 kB\nMemFree: 1 kB\n"), CString(L"15936 MB"));
    EXPECT_EQ(sysinfo::MemoryFromInfo("MemTotal: 1023 kB\n"), CString(L"0 MB"));
    EXPECT_EQ(sysinfo::MemoryFromInfo("garbage"), CString());
}

TEST(SystemInfoTest, MachineIdentityWithoutProductKeyStartsWithTheSeparator) {
    EXPECT_EQ(sysinfo::MachineKeyText(L"", L"0A1B2C3D4E5F", L"4C4C4544-0031"), CString(L"^^0A1B2C3D4E5F^!^4C4C4544-0031"));
    EXPECT_EQ(GetProductVersion(nullptr), CString(QX_TEST_VERSION));
}

} // namespace

} // namespace system_info_test
