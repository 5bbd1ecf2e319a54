#pragma once
// Fixtures of the request tests: a program folder of their own with a known request identity, fresh
// records, and the roads of the requests pointed at the test server (Fenwa and queued connections keyed
// the way the connections key them) or at a recorder of HTTPS posts.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SingletonManager.h"
#include "app/VersionControl.h"
#include "net/AATreeList.h"
#include "net/AlertCondition.h"
#include "net/CheckConnect.h"
#include "net/FenwaConnection.h"
#include "net/HttpSession.h"
#include "net/JumpPoint.h"
#include "net/PatchFileList.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/VXP.h"
#include "net/VXPSocketManager.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/TempFolder.h"

namespace reqtest {

inline std::string Utf8(const CString& text) {
    return std::string(platform::ToUtf8(text).View());
}

// Stops the process's queued connection, when there is one.
void StopTestManager();

void SetHttpRoad(bool on);

// A program folder with USER\UPDATE, the identity of a known machine and empty records.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Ini(const std::string& name = "USER/UPDATE/UpdateNote.ini") const { return folder.Read(name); }

    TempFolder folder;

private:
    std::filesystem::path m_previousFolder;
};

// HTTPS posts answered from a table of URL suffix -> replies (the last reply repeats), and recorded.
struct HttpRecorder {
    struct Post {
        std::string url;
        std::string body;
    };
    std::vector<Post> posts;
    std::map<std::string, std::deque<std::string>> replies;
    int failWith{0}; // a transport failure (899) for every post when set

    void Install();
};

// The test server's Fenwa, queued and HTTPS listeners with a data folder of answers the test writes, and
// the program's own connections to them: the Fenwa client keyed, the queued connection serving, the shared
// HTTPS session made, and the base and CDN URLs pointing at the server.
class ServerConnections {
public:
    // `more`: further server options ("--device-trial").
    explicit ServerConnections(std::vector<std::string> more = {});
    ~ServerConnections();

    bool Ready() const { return server->Ready(); }

    // Answer of one TCP operation, "tcp/<api>-<version>.json".
    void Answer(int api, int version, const std::string& json) const;
    // Answer of one HTTPS route ("getTree").
    void HttpsAnswer(const std::string& route, const std::string& json) const;
    // A file the server hands out below "<base>/files/".
    void PutFile(const std::string& relative, const std::string& bytes) const;
    CString HttpsBase() const;

    // Connects the program's connections to the server; false when one of them does not come up.
    bool Connect();

    TempFolder data;
    std::unique_ptr<TestServerProcess> server;
};

// Downloads served from a table of URL -> bytes and written to disk the plain way.
struct DownloadRecorder {
    std::map<std::wstring, std::string> files;
    std::vector<std::wstring> fetched;

    void Install();
};

} // namespace reqtest
