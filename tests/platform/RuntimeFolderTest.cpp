// The runtime folder behind the named objects is always the user's own and private: a name another user or a
// link took first is passed over for the next place, and only when no place can be had is there none. Each
// case runs in a child process with the places it names (as an unprivileged user when the tests run as root,
// so that folder modes hold).

#include "platform/sys/RuntimeFolder.h"
#include "tests/platform/TempFolder.h"
#include "tests/platform/TestChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace runtime_folder_test {

namespace {

namespace fs = std::filesystem;

constexpr uid_t kUnprivileged = 65534;

bool AsRoot() {
    return geteuid() == 0;
}

uid_t ChildUid() {
    return AsRoot() ? kUnprivileged : geteuid();
}

// A folder of the child's user, of the mode given.
void MakeOwnFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    if (AsRoot()) {
        EXPECT_EQ(::chown(path.c_str(), kUnprivileged, kUnprivileged), 0);
    }
}

std::string HostPart() {
    char name[256]{};
    ::gethostname(name, sizeof name - 1);
    return platform::SafeObjectName(std::wstring(name, name + std::strlen(name)));
}

} // namespace

TEST(RuntimeFolder, IsTheUsersOwnOrTheNextPlaceOrNone) {
    TempFolder base;
    ::chmod(base.Path().c_str(), 0755); // the child's user passes through
    const fs::path root = base.Path();
    const std::string uid = std::to_string(ChildUid());
    const fs::path xdg = root / "run", temp = root / "tmp", cache = root / "cache";
    const std::string inTemp = (temp / ("qx-" + uid)).string();
    const std::string inCache = (cache / ("qx-runtime-" + HostPart())).string();
    const std::string inXdg = (xdg / "qx").string();
    struct Case {
        const char* what;
        bool needsRoot;
        bool withXdg;
        std::function<void()> plant;
        std::string expected; // empty: none
    } cases[] = {
        {"the runtime directory", false, true, [] {}, inXdg},
        {"no runtime directory", false, false, [] {}, inTemp},
        {"a folder of another user where the name goes", true, false,
         [&] {
             fs::create_directories(inTemp); // root's
             ::chmod(inTemp.c_str(), 0700);
         },
         inCache},
        {"a link where the name goes", false, false,
         [&] {
             MakeOwnFolder(root / "elsewhere", 0700);
             fs::create_directory_symlink(root / "elsewhere", inTemp);
             if (AsRoot())
                 ::lchown(inTemp.c_str(), kUnprivileged, kUnprivileged);
         },
         inCache},
        {"a temporary folder nothing can be made in", false, false, [&] { ::chmod(temp.c_str(), 0555); }, inCache},
        // Others could move the folder away once it was checked, and put theirs in its place.
        {"a temporary folder others may write in, without the sticky bit", false, false,
         [&] { ::chmod(temp.c_str(), 0777); }, inCache},
        {"a sticky temporary folder of another user, who may remove what is in it", true, false,
         [&] { EXPECT_EQ(::chown(temp.c_str(), 1, 1), 0); }, inCache},
        {"a temporary folder nothing can be made in, and a cache of another user", true, false,
         [&] {
             ::chmod(temp.c_str(), 0555);
             ::chown(cache.c_str(), 0, 0);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !AsRoot()) {
            std::printf("skipped without root (no folder of another user can be made): %s\n", c.what);
            continue;
        }
        for (const fs::path& place : {xdg, temp, cache, root / "elsewhere"})
            fs::remove_all(place);
        MakeOwnFolder(xdg, 0700);
        MakeOwnFolder(temp, 01777);
        MakeOwnFolder(cache, 0700);
        c.plant();
        TestChildProcess child(
            {"runtime-folder", AsRoot() ? uid : "-", c.withXdg ? xdg.string() : "-", temp.string(), cache.string()});
        ASSERT_TRUE(child.Started());
        const std::string line = child.ReadLine();
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(line, c.expected.empty() ? "-" : c.expected + " mutex");
        if (!c.expected.empty()) {
            struct stat st {};
            ASSERT_EQ(::lstat(c.expected.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, ChildUid());
        }
        ::chmod(temp.c_str(), 0755);
    }
}

} // namespace runtime_folder_test
