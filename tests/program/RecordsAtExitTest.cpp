// The program's task state that the timer thread reads outlives the process exit: the shutdown task and other
// timer tasks may still run as the program returns from main.

#include <gtest/gtest.h>

#include <string>

#include "program/BackgroundTasks.h"
#include "program/ShutdownTask.h"
#include "tests/platform/ReadAtExit.h"

namespace records_at_exit_test {

namespace {

using testsupport::g_readAtExit;

TEST(ProgramRecordsAtExitTest, TheTaskStateAndTheUpdateWindowCheckOutliveTheProcessExit) {
    EXPECT_EXIT(
        {
            g_readAtExit = [] {
                BackgroundTaskState& state = GetBackgroundTaskState();
                const bool kept = state.usageTimer == 7 && state.killTimer(7) == 0 && OutsideUpdateWindowCheck()();
                std::_Exit(kept ? 0 : 3);
            };
            // Functions that hold data of their own, as the tests' and the program's do: freed with their static.
            GetBackgroundTaskState().usageTimer = 7;
            GetBackgroundTaskState().killTimer = [name = std::string(100, 'k')](UINT) -> MMRESULT {
                return name.size() == 100 ? 0 : 1;
            };
            OutsideUpdateWindowCheck() = [name = std::string(100, 'o')] { return name.size() == 100; };
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace records_at_exit_test
