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
inline void StopTestManager() {
    if (const std::shared_ptr<VXPSocketManager> manager = ReleaseVXPSocketManager())
        manager->Stop();
}

inline void SetHttpRoad(bool on) {
    auto& switches = CSingletonManager::GetService<CVersionControl>()->switches;
    if (on)
        switches.insert(L"http");
    else
        switches.erase(L"http");
}

// A program folder with USER\UPDATE, the identity of a known machine and empty records.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "USER/UPDATE");
        RequestIdentity& id = GetRequestIdentity();
        id = RequestIdentity{};
        id.programFolder = folder.W().c_str();
        id.applicationKey = L"tw.example.qx";
        id.applicationVersion = L"21";
        id.hardwareId = L"0A1B2C3D4E5F";
        id.machineUuid = L"4C4C4544-0031-3510";
        id.computerName = L"DESK-01";
        id.osText = L"Debian 12";
        id.versionName = L"2.1.0";
        VXP::GetVXPInfo() = VXP::_VXP{};
        VXP::GetPatchFileList() = VXP::PatchFileList{};
        VXP::GetAATreeList() = VXP::AATreeList{};
        VXP::GetAlertCondition() = VXP::AlertCondition{};
        checkconnect::GetCheckConnectInfo() = checkconnect::_checkConnect{};
        JumpPointRules.clear();
        JumpPointRules03.clear();
        JumpPointRules04.clear();
        ResetRequestRoads();
        SetHttpRoad(false);
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
    }
    void TearDown() override {
        std::filesystem::current_path(m_previousFolder);
        ResetRequestRoads();
        SetHttpRoad(false);
    }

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

    void Install() {
        GetRequestRoads().postJson = [this](const std::string& url, const std::string& body, std::string& response,
                                            CString& error) {
            posts.push_back({url, body});
            response.clear();
            if (failWith) {
                error = L"CMyCurl::RequestJSON => Couldn't connect to server";
                return failWith;
            }
            for (auto& [suffix, queue] : replies) {
                if (url.size() >= suffix.size() &&
                    url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0 && !queue.empty()) {
                    response = queue.front();
                    if (queue.size() > 1)
                        queue.pop_front();
                    error.Empty();
                    return 0;
                }
            }
            error = L"CMyCurl::RequestJSON => HTTP response code said error";
            return 899;
        };
    }
};

// The test server's Fenwa, queued and HTTPS listeners with a data folder of answers the test writes, and
// the program's own connections to them: the Fenwa client keyed, the queued connection serving, the shared
// HTTPS session made, and the base and CDN URLs pointing at the server.
class ServerConnections {
public:
    // `more`: further server options ("--device-trial").
    explicit ServerConnections(std::vector<std::string> more = {}) {
        std::filesystem::create_directories(data / "tcp");
        std::filesystem::create_directories(data / "https");
        std::vector<std::string> arguments{"--tcp", "fenwa:0", "--tcp", "queued:0", "--https", "0", "--data", data.Path()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        server = std::make_unique<TestServerProcess>(std::move(arguments));
        if (server->Ready())
            ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
    }
    ~ServerConnections() {
        CloseFenwaClient();
        StopTestManager();
        DestroySharedHttpSession();
    }

    bool Ready() const { return server->Ready(); }

    // Answer of one TCP operation, "tcp/<api>-<version>.json".
    void Answer(int api, int version, const std::string& json) const {
        data.Write("tcp/" + std::to_string(api) + "-" + std::to_string(version) + ".json", json);
    }
    // Answer of one HTTPS route ("getTree").
    void HttpsAnswer(const std::string& route, const std::string& json) const {
        data.Write("https/" + route + ".json", json);
    }
    // A file the server hands out below "<base>/files/".
    void PutFile(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path path = data / ("files/" + relative);
        std::filesystem::create_directories(path.parent_path());
        data.Write("files/" + relative, bytes);
    }
    CString HttpsBase() const {
        return CString(("https://127.0.0.1:" + std::to_string(server->Port("https"))).c_str());
    }

    // Connects the program's connections to the server; false when one of them does not come up.
    bool Connect() {
        const RequestIdentity& id = GetRequestIdentity();
        const std::string setFolder = std::string(platform::ToUtf8(id.programFolder).View()) + "/SYS/SET";
        std::filesystem::create_directories(setFolder);
        std::ofstream(setFolder + "/VXP.ini") << "[SYS]\r\nKWQ=plain\r\n";

        VXP::_VXP& vxp = VXP::GetVXPInfo();
        vxp.fenwaServers = {{L"127.0.0.1", server->Port("fenwa plain")}};
        vxp.baseUrls = {HttpsBase()};
        vxp.cdnUrls = {HttpsBase() + L"/files"};
        CString code, error;
        if (!CreateFenwaClient() || !ConnectFenwa() || !FenwaExchangeKey(code, error))
            return false;

        VXPSocketManager::Identity texts{id.productId, id.applicationKey, id.applicationVersion,
                                         id.platform,  id.hardwareId,     id.osText};
        StartVXPSocketManager(std::make_shared<VXPSocketManager>(
            std::vector<VXPServerEntry>{{L"127.0.0.1", server->Port("queued plain"), 1}}, false, texts));
        for (int i = 0; i < 500 && !IsVXPSocketManagerConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return IsVXPSocketManagerConnected() && CreateSharedHttpSession() != nullptr;
    }

    TempFolder data;
    std::unique_ptr<TestServerProcess> server;
};

} // namespace reqtest

namespace reqtest {

// Downloads served from a table of URL -> bytes and written to disk the plain way.
struct DownloadRecorder {
    std::map<std::wstring, std::string> files;
    std::vector<std::wstring> fetched;

    void Install() {
        RequestRoads& roads = GetRequestRoads();
        roads.fetchFile = [this](const CString& url, const CString& path, CString& error, long long& fileTime,
                                 long long) {
            fetched.push_back(url.GetString());
            fileTime = -1;
            const auto found = files.find(url.GetString());
            if (found == files.end()) {
                error = L"CMyCurl::GetFile => HTTP response code said error";
                return 899;
            }
            std::ofstream(std::string(platform::ToUtf8(path).View()), std::ios::binary) << found->second;
            return 0;
        };
        roads.installFile = [](const CString& folder, const CString& name, const CString& downloaded, CString& error,
                               long long) {
            std::error_code failed;
            const std::string dir = std::string(platform::ToUtf8(folder).View());
            std::filesystem::rename(std::string(platform::ToUtf8(downloaded).View()),
                                    dir + "/" + std::string(platform::ToUtf8(name).View()), failed);
            if (failed) {
                error = L"CUpdateHttp::Write2FILE => cannot rename";
                return 899;
            }
            return 0;
        };
    }
};

} // namespace reqtest
