/*
 * Creates one folder per process on first request, makes it current and deletes it when static
 * objects are destroyed at exit. An abort skips that clean-up, so a crashed run leaves its folder
 * behind.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz {

namespace {

struct Folder {
    Folder() {
        // mkdtemp writes the final name over the X's, so the string must be modifiable.
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
        std::filesystem::current_path(path);
    }
    ~Folder() {
        // Errors are dropped because a destructor must not throw.
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

} // namespace

const std::string& TempFolder() {
    static const Folder folder;
    return folder.path;
}

std::string WriteTempFile(const std::string& name, std::string_view bytes) {
    const std::string path = TempFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace fuzz

// Every target starts in its temporary folder, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::TempFolder();
    return 0;
}
