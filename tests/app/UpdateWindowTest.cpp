/*
 * Checks when a time counts as outside the update window that an ini file sets in minutes after
 * midnight.
 */
#include "app/UpdateWindow.h"

#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

namespace update_window_test {

namespace {

SYSTEMTIME At(int hour, int minute) {
    SYSTEMTIME t{};
    t.wYear = 2025;
    t.wMonth = 1;
    t.wDay = 1;
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    return t;
}

TEST(UpdateWindowTest, MinutesOutsideTheWindow) {
    TempFolder folder;
    folder.Write("SystemSetting.ini", "[UPDATE]\r\nUpdateBefore=480\r\nUpdateAfter=1020\r\n");
    const CString ini = folder.W("SystemSetting.ini").c_str();
    // 480 is 8:00 and 1020 is 17:00. Both ends count as inside, so 7:59 (479) and 17:01 (1021) are
    // the nearest minutes outside.
    const std::pair<SYSTEMTIME, bool> cases[] = {
        {At(8, 0), false}, {At(17, 0), false}, {At(12, 30), false}, {At(7, 59), true}, {At(17, 1), true}};
    for (const auto& [time, outside] : cases)
        EXPECT_EQ(IsOutsideUpdateWindow(ini, time), outside) << time.wHour << ":" << time.wMinute;
}

TEST(UpdateWindowTest, MissingOrInvertedWindowCountsAsOutside) {
    TempFolder folder;
    EXPECT_TRUE(IsOutsideUpdateWindow(folder.W("missing.ini").c_str(), At(12, 0)));
    // With the bounds swapped, noon (720) is below 1020 and above 480, and counts as outside.
    folder.Write("SystemSetting.ini", "[UPDATE]\r\nUpdateBefore=1020\r\nUpdateAfter=480\r\n");
    EXPECT_TRUE(IsOutsideUpdateWindow(folder.W("SystemSetting.ini").c_str(), At(12, 0)));
}

} // namespace

} // namespace update_window_test
