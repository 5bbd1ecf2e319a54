// Second process for the platform tests. Commands:
//   mutex <name>            create the named mutex owned, print "ready <last error>", hold it until stdin closes
//   mapping <name> <text>   create the named mapping, write text at its start, print "ready <last error>", hold
//   message <name>          print the registered message id of the name
//   fds <file>              write the number of open descriptors above 2 to the file
//   runtime-folder <uid> <runtime dir> <temp dir> <cache dir>
//                           as that user (when started as root; "-" stays), with those places ("-": unset),
//                           print the runtime folder ("-" when none) and "mutex" when a named mutex could be made

#include "platform/base/CodePage.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/RegisteredMessage.h"
#include "platform/sys/RuntimeFolder.h"
#include "platform/sys/SharedMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void HoldUntilStdinCloses() {
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
}

int CountOpenDescriptors() {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::stoi(entry.path().filename().string());
        if (fd > 2)
            ++count;
    }
    return count - 1; // the listing's own descriptor
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::string command = argv[1];
    std::wstring name = std::wstring(platform::FromUtf8(argv[2]).View());
    if (command == "mutex") {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
        std::printf("ready %u\n", mutex ? GetLastError() : 0xFFFFFFFFu);
        std::fflush(stdout);
        HoldUntilStdinCloses();
        return 0;
    }
    if (command == "mapping" && argc >= 4) {
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
        DWORD error = GetLastError();
        void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
        if (view)
            std::strncpy(static_cast<char*>(view), argv[3], 4095);
        std::printf("ready %u\n", view ? error : 0xFFFFFFFFu);
        std::fflush(stdout);
        HoldUntilStdinCloses();
        return 0;
    }
    if (command == "message") {
        std::printf("%u\n", RegisterWindowMessageW(name.c_str()));
        return 0;
    }
    if (command == "fds") {
        FILE* out = std::fopen(argv[2], "w");
        if (!out)
            return 3;
        int count = CountOpenDescriptors() - 1; // the output file itself
        std::fprintf(out, "%d\n", count);
        std::fclose(out);
        return 0;
    }
    if (command == "runtime-folder" && argc >= 6) {
        const auto setOrUnset = [](const char* name, const char* value) {
            if (std::strcmp(value, "-") == 0)
                unsetenv(name);
            else
                setenv(name, value, 1);
        };
        setOrUnset("XDG_RUNTIME_DIR", argv[3]);
        setOrUnset("TMPDIR", argv[4]);
        setOrUnset("XDG_CACHE_HOME", argv[5]);
        if (std::strcmp(argv[2], "-") != 0 && geteuid() == 0) {
            const auto uid = static_cast<uid_t>(std::stoul(argv[2]));
            if (setgid(uid) != 0 || setuid(uid) != 0)
                return 3;
        }
        const std::string folder = platform::RuntimeFolder().string();
        HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Global\\QxRuntimeFolderProbe");
        std::printf("%s%s\n", folder.empty() ? "-" : folder.c_str(), mutex ? " mutex" : "");
        return 0;
    }
    return 2;
}
