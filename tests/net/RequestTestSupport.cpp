// The request fixtures' bodies, compiled once rather than in every test file that includes them.

#include "tests/net/RequestTestSupport.h"

#include "platform/sys/Path.h"

namespace reqtest {

// The local shared_ptr holds the released manager until Stop returns. With no manager started this
// does nothing, so the destructor of ServerConnections can call it even after a failed Connect.
void StopTestManager() {
    if (const std::shared_ptr<VXPSocketManager> manager = ReleaseVXPSocketManager())
        manager->Stop();
}

// The road is an entry in a switch set shared by the whole process, so a test that turns it on
// relies on TearDown to take it out again.
void SetHttpRoad(bool on) {
    auto& switches = CSingletonManager::GetService<CVersionControl>()->switches;
    if (on)
        switches.insert(L"http");
    else
        switches.erase(L"http");
}

void RequestTest::SetUp() {
    std::filesystem::create_directories(folder / "USER/UPDATE");
    RequestIdentity& id = GetRequestIdentity();
    // The identity is one object for the process, so it goes back to its defaults before the known
    // values are set; fields not named below, such as productId and platform, keep those defaults.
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
    // Remembered before the switch, so that TearDown can leave the test's folder before the
    // TempFolder member is destroyed.
    m_previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
}

void RequestTest::TearDown() {
    std::filesystem::current_path(m_previousFolder);
    ResetRequestRoads();
    SetHttpRoad(false);
}

// The callback holds the recorder's address, so the recorder must stay where it is and outlive the
// posts made through it.
void HttpRecorder::Install() {
    GetRequestRoads().postJson = [this](const std::string& url, const std::string& body, std::string& response,
                                        CString& error) {
        posts.push_back({url, body});
        response.clear();
        // Checked after the post is recorded but before the table, so a simulated failure shows in
        // posts and uses up no reply.
        if (failWith) {
            error = L"CMyCurl::RequestJSON => Couldn't connect to server";
            return failWith;
        }
        // The first match in the map's sorted order wins, not the longest: with keys "Tree" and
        // "getTree", a URL ending in getTree gets the reply of "Tree". A suffix with an empty
        // queue is passed over.
        for (auto& [suffix, queue] : replies) {
            if (url.size() >= suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                !queue.empty()) {
                response = queue.front();
                // The last reply stays in the queue: with "a" and "b" queued, three posts get a,
                // b, b.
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

ServerConnections::ServerConnections(std::vector<std::string> more) {
    // The connections' key exchange reads the program folder's settings on their own threads: the folder's turn
    // is taken here, before a test's waits start counting.
    platform::GetProgramFolder();
    std::filesystem::create_directories(data / "tcp");
    std::filesystem::create_directories(data / "https");
    // The listeners are given port 0, so callers must ask Port() for the numbers actually in use.
    std::vector<std::string> arguments{"--tcp", "fenwa:0", "--tcp", "queued:0", "--https", "0", "--data", data.Path()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    server = std::make_unique<TestServerProcess>(std::move(arguments));
    if (server->Ready())
        ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
}

// The connections are closed while the server still runs. The members then go in reverse order of
// declaration: the server process first, its data folder after it.
ServerConnections::~ServerConnections() {
    CloseFenwaClient();
    StopTestManager();
    DestroySharedHttpSession();
}

void ServerConnections::Answer(int api, int version, const std::string& json) const {
    data.Write("tcp/" + std::to_string(api) + "-" + std::to_string(version) + ".json", json);
}

void ServerConnections::HttpsAnswer(const std::string& route, const std::string& json) const {
    data.Write("https/" + route + ".json", json);
}

void ServerConnections::PutFile(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = data / ("files/" + relative);
    std::filesystem::create_directories(path.parent_path());
    data.Write("files/" + relative, bytes);
}

CString ServerConnections::HttpsBase() const {
    return CString(("https://127.0.0.1:" + std::to_string(server->Port("https"))).c_str());
}

// Writes its settings below the identity's program folder, so the identity must be set up, as
// RequestTest::SetUp does, before this is called.
bool ServerConnections::Connect() {
    const RequestIdentity& id = GetRequestIdentity();
    const std::string setFolder = std::string(platform::ToUtf8(id.programFolder).View()) + "/SYS/SET";
    std::filesystem::create_directories(setFolder);
    std::ofstream(setFolder + "/VXP.ini") << "[SYS]\r\nKWQ=plain\r\n";

    VXP::_VXP& vxp = VXP::GetVXPInfo();
    vxp.fenwaServers = {{L"127.0.0.1", server->Port("fenwa plain")}};
    vxp.baseUrls = {HttpsBase()};
    vxp.cdnUrls = {HttpsBase() + L"/files"};
    CString code, error;
    // The steps build on one another and stop at the first failure; whatever is already up is left
    // to the destructor.
    if (!CreateFenwaClient() || !ConnectFenwa() || !FenwaExchangeKey(code, error))
        return false;

    VXPSocketManager::Identity texts{id.productId, id.applicationKey, id.applicationVersion,
                                     id.platform,  id.hardwareId,     id.osText};
    StartVXPSocketManager(std::make_shared<VXPSocketManager>(
        std::vector<VXPServerEntry>{{L"127.0.0.1", server->Port("queued plain"), 1}}, false, texts));
    // The connection comes up on its own time; 500 waits of 10 ms give it about five seconds.
    for (int i = 0; i < 500 && !IsVXPSocketManagerConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return IsVXPSocketManagerConnected() && CreateSharedHttpSession() != nullptr;
}

void DownloadRecorder::Install() {
    RequestRoads& roads = GetRequestRoads();
    roads.fetchFile = [this](const CString& url, const std::string& path, CString& error, long long& fileTime,
                             long long) {
        // Recorded before the lookup, so a download that fails with 899 is listed too.
        fetched.push_back(url.GetString());
        fileTime = -1;
        const auto found = files.find(url.GetString());
        if (found == files.end()) {
            error = L"CMyCurl::GetFile => HTTP response code said error";
            return 899;
        }
        std::ofstream(path, std::ios::binary) << found->second;
        return 0;
    };
    roads.installFile = [](const CUpdateHttp::InstallPaths& paths, const CString&, const CString&, CString& error,
                           long long) {
        // The error_code overload makes a failed rename a returned 899 rather than an exception
        // thrown through the caller.
        std::error_code failed;
        std::filesystem::rename(paths.partial, paths.targetGiven, failed);
        if (failed) {
            error = L"CUpdateHttp::Write2FILE => cannot rename";
            return 899;
        }
        return 0;
    };
}

} // namespace reqtest
