// The suite also runs as one process: settings a test changes must not reach the next one.

#include "platform/win/HeadlessBackend.h"

#include <gtest/gtest.h>

namespace {

class ResetAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { platform::headless::ResetProcessSettings(); }
};

const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    return true;
}();

} // namespace
