#pragma once
// Where the test programs, the test server and the benchmarks find the files and programs of the build: the build
// names them relative to the running program's folder, so that no object file holds the folder the tree was cloned
// to and one compiler cache serves every clone and build folder.

#include <string>

namespace qxtest {

// `relative` taken from the folder of the running program, without "." or ".." steps.
std::string FromProgramFolder(const char* relative);

} // namespace qxtest
