// The screens' records and tables that timer-queue, timer and dump-check threads use outlive the process exit: the
// clock may tick and the dump check or a member task may run as the program returns from main.

#include <gtest/gtest.h>

#include "screens/CompanionModules.h"
#include "screens/CrashReport.h"
#include "screens/DumpList.h"
#include "screens/MemberCenterLoginDlg.h"
#include "screens/ServerClock.h"
#include "tests/platform/ReadAtExit.h"

namespace records_at_exit_test {

namespace {

using testsupport::g_readAtExit;

ClockTime g_clearing;

TEST(ScreenRecordsAtExitTest, TheClockCrashAndMemberRecordsOutliveTheProcessExit) {
    EXPECT_EXIT(
        {
            g_readAtExit = [] {
                int failed = 0;
                auto check = [&failed](bool kept) { failed = failed * 2 + (kept ? 0 : 1); };
                check(GetServerClock().ClearingTime() == g_clearing);
                check(ClockTickTextsSetAside() == 0);
                check(GetCrashReportSettings().reportBase == "https://crash.exit.test");
                check(GetCrashMachineRecord().os == "Debian GNU/Linux 12");
                check(!HasDumpRecord("none.dmp") && !DumpListJson().empty());
                check(static_cast<bool>(GetMemberRequests().sendOtp));
                check(GetCompanionModules().quotePath == L"QXQuote.so");
                std::_Exit(failed == 0 ? 0 : 10 + failed);
            };
            GetServerClock().SetUpClearingTime(930, 0, [](const CString&) {});
            g_clearing = GetServerClock().ClearingTime();
            GetCrashReportSettings().reportBase = "https://crash.exit.test";
            SetCrashMachineRecord({"Debian GNU/Linux 12", "cpu", "4096 MB", "1920 * 1080", "1", "2", "3"});
            ClearDumpList();
            GetMemberRequests();
            GetCompanionModules().quotePath = L"QXQuote.so";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace records_at_exit_test
