// What the test runs set for the test programs and the programs their tests start, which the shipped program
// never reads: QX_TEST_MODAL_SECONDS (ctest sets it), after which a modal dialog or box nobody answers ends its
// process, and QX_TEST_OBJECT_SPACE, the space of names of shared blocks that each test's process gives itself
// and the programs it starts. Linked into every test program and every helper program a test starts.

#include "platform/sys/SharedMemory.h"
#include "platform/win/ModalWatch.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qxtest {
namespace {

const bool g_knobsInstalled = [] {
    if (const char* value = std::getenv("QX_TEST_MODAL_SECONDS"))
        platform::win::SetModalWatchLimit(std::chrono::seconds(std::strtol(value, nullptr, 10)));
    // A program started by a test keeps that test's space.
    ::setenv("QX_TEST_OBJECT_SPACE", std::to_string(::getpid()).c_str(), 0);
    platform::SetSharedMemorySpace(std::getenv("QX_TEST_OBJECT_SPACE"));
    return true;
}();

} // namespace
} // namespace qxtest
