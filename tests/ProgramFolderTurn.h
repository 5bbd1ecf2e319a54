#pragma once
// The turn at a program folder that tests share. A test program's own folder needs no call: a test that asks for
// its program folder takes that folder's turn by itself. Other folders (the one the build lays out) are taken
// here, before the test touches them.

#include <filesystem>

namespace qxtest {

// Waits until no other test process holds `programFolder`, then holds it until this process ends.
void TakeTheTurnOf(const std::filesystem::path& programFolder);

} // namespace qxtest
