/*
 * Resolves paths against the running program's folder, read once from /proc/self/exe, so the
 * current directory plays no part.
 */
#include "tests/TestPaths.h"

#include <filesystem>

namespace qxtest {

std::string FromProgramFolder(const char* relative) {
    static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::string path = (folder / relative).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace qxtest
