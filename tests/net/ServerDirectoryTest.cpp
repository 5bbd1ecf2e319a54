// The server directory over both roads against the test server, the server-list cache and the override
// file, and the choice of manager servers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ConnectEnvironment.h"
#include "app/SingletonManager.h"
#include "app/TextCipher.h"
#include "app/VersionControl.h"
#include "net/RequestIdentity.h"
#include "net/ServerDirectory.h"
#include "net/VXP.h"
#include "net/VXPSocketManager.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Profile.h"
#include "tests/net/HttpsServerFixture.h"

namespace server_directory_test {

namespace {

namespace fs = std::filesystem;

// The queued connection the way the update flow starts it: the directory's manager servers, the request
// identity and the socket kind of the override file.
void StartManagerFromDirectory() {
    // Fills the managerServers list that the loop below copies, so it has to come first.
    PrepareManagerServers();
    std::vector<VXPServerEntry> servers;
    for (const VXP::_ip_port& entry : VXP::GetVXPInfo().managerServers)
        servers.push_back({entry.host, entry.port, entry.location});
    const RequestIdentity& id = GetRequestIdentity();
    StartVXPSocketManager(std::make_shared<VXPSocketManager>(
        std::move(servers), !UsePlainManagerSockets(),
        VXPSocketManager::Identity{id.productId, id.applicationKey, id.applicationVersion, id.platform, id.hardwareId,
                                   id.osText}));
}

// Runs after each test, also those that started no manager; the pointer is then null and nothing
// happens.
void StopManager() {
    if (const std::shared_ptr<VXPSocketManager> manager = ReleaseVXPSocketManager())
        manager->Stop();
}

// One server process serves the whole suite, while each test gets its own program folder. The
// directory's state lives in process-wide objects, so SetUp puts them back to their defaults and a
// test then changes just what it needs through the override file, the cache or the built-in
// servers.
class ServerDirectoryTest : public HttpsServerFixture {
public:
    static void SetUpTestSuite() { StartServer({"--tcp", "queued:0"}); }

protected:
    void SetUp() override {
        HttpsServerFixture::SetUp();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/qx-directory-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        fs::create_directories(m_folder / "SYS" / "SET");
        RequestIdentity& identity = GetRequestIdentity();
        identity.programFolder = CString(m_folder.c_str());
        identity.applicationKey = L"tw.example.qx";
        identity.applicationVersion = L"21";
        identity.hardwareId = L"0A1B2C3D4E5F";
        identity.osText = L"Debian 12";
        VXP::GetVXPInfo() = VXP::_VXP{};
        VXP::CurrentManagerServer() = VXP::_ip_port{};
        // The position in the server lists outlives a test; without this reset, the cases that
        // expect the first entry would depend on which test ran before.
        ResetServerSelection();
        *CSingletonManager::GetService<CConnectEnvironment>() = CConnectEnvironment{};
        // Takes out the "http" switch that the environment test sets, which would otherwise change
        // the road of later tests.
        CSingletonManager::GetService<CVersionControl>()->switches.clear();
        GetBuiltInServers() = BuiltInServers{};
    }
    // The manager stops before its program folder is removed, and the getInfo answer is withdrawn
    // because the next test uses the same server.
    void TearDown() override {
        StopManager();
        RemoveAnswer("getInfo");
        fs::remove_all(m_folder);
    }

    CString File(const char* name) const { return CString((m_folder / "SYS" / "SET" / name).c_str()); }
    // Opening the stream truncates the file, so each call replaces all earlier overrides; a test
    // that needs several must pass them together.
    void WriteOverrides(const std::string& lines) {
        std::ofstream(m_folder / "SYS" / "SET" / "VXP.ini") << "[SYS]\r\n" << lines;
    }
    // A missing key reads as an empty string, so an empty result cannot tell a deleted key from an
    // empty value. Values are cut at 2047 characters.
    CString ReadCache(const wchar_t* key) const {
        wchar_t value[2048] = {};
        GetPrivateProfileStringW(L"VXP", key, L"", value, 2048, File("HOVAK.ini"));
        return value;
    }
    void WriteCache(const wchar_t* key, const CString& value) {
        WritePrivateProfileStringW(L"VXP", key, value, File("HOVAK.ini"));
    }
    static CString Queued() { return CString(("127.0.0.1:" + std::to_string(Server().Port("queued plain"))).c_str()); }

    fs::path m_folder;
};

TEST_F(ServerDirectoryTest, HttpsDirectoryIsStoredAndCached) {
    WriteOverrides("VXP=" + Base() + "\r\n");
    // A leftover under the unencrypted key: storing the new directory must clear it and write the
    // encrypted kw1 instead, as the end of the test checks.
    WriteCache(L"kw", L"old-plain-list");
    CString code;
    ASSERT_EQ(GetInfo(code), 1);
    EXPECT_EQ(code, CString(L"00000"));
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    EXPECT_EQ(vxp.productId, CString(L"ZLM"));
    ASSERT_EQ(vxp.cdnUrls.size(), 1u);
    EXPECT_EQ(vxp.cdnUrls[0], WideBase() + L"/files");
    // In memory plain URLs; in the cache each with its location code.
    EXPECT_EQ(vxp.baseUrls, std::vector<CString>{WideBase()});
    EXPECT_EQ(DecryptText(ReadCache(L"kw1")), WideBase() + L";1");
    EXPECT_EQ(DecryptText(ReadCache(L"kwq1")), Queued() + L";1");
    EXPECT_TRUE(ReadCache(L"kw").IsEmpty());
    EXPECT_EQ(CSingletonManager::GetService<CConnectEnvironment>()->state, 3);
}

TEST_F(ServerDirectoryTest, CachedBaseUrlsAreTriedInOrder) {
    // Just the middle entry is a real base; the paths /a and /c make the server answer 404. The
    // number after the semicolon is the location code.
    const CString bases[] = {WideBase() + L"/a;1", WideBase() + L";2", WideBase() + L"/c;3"};
    WriteCache(L"kw1", EncryptText(bases[0] + L"," + bases[1] + L"," + bases[2]));
    long before = HttpsRequests();
    CString code;
    ASSERT_EQ(GetInfo(code), 1);
    EXPECT_EQ(HttpsRequests() - before, 2) << "the first base answers 404, the second the directory";

    // The next call starts at the first entry again; a cache whose every entry fails is tried whole.
    WriteCache(L"kw1", EncryptText(bases[0] + L"," + bases[2] + L"," + bases[0]));
    before = HttpsRequests();
    EXPECT_EQ(GetInfo(code), 0);
    EXPECT_EQ(code, CString(L"90404"));
    EXPECT_EQ(HttpsRequests() - before, 3);
}

TEST_F(ServerDirectoryTest, OverriddenBaseIsUsedForEveryAttempt) {
    // Names under .invalid do not resolve, so requests counted at the test server can come from
    // the override alone.
    WriteCache(L"kw1", EncryptText(L"https://a.invalid;1,https://b.invalid;2"));
    WriteOverrides("VXP=" + Base() + "\r\n");
    // The fault covers both expected attempts; with times=1 the second would get the normal
    // directory and GetInfo would succeed.
    ASSERT_EQ(Server().Order("fault http-status 500 path=/v3/getInfo times=2"), "ok");
    const long before = HttpsRequests();
    CString code;
    EXPECT_EQ(GetInfo(code), 0);
    EXPECT_EQ(code, CString(L"500"));
    EXPECT_EQ(HttpsRequests() - before, 2);
}

TEST_F(ServerDirectoryTest, WithoutCacheOneBuiltInServerIsAskedOnce) {
    // Neither path holds a directory, so the call fails whichever server is picked, and a count of
    // one shows that the other is not tried afterwards.
    GetBuiltInServers().firstApiServer = WideBase() + L"/first";
    GetBuiltInServers().secondApiServer = WideBase() + L"/second";
    const long before = HttpsRequests();
    CString code;
    EXPECT_EQ(GetInfo(code), 0);
    EXPECT_EQ(HttpsRequests() - before, 1);
}

TEST_F(ServerDirectoryTest, HttpsOverridesReplaceOrExtendTheLists) {
    WriteOverrides("VXP=" + Base() +
                   "\r\nPEXO=p.host:7\r\nTRADE=no-colon\r\nAI=a.host:8\r\nDRV=d.host:9\r\nULMA=https://u\r\n"
                   "NEWS=https://n\r\nCDN=https://c\r\n");
    PutAnswer("getInfo", R"({"code":"00000","quote":[],"kw":[{"ip":"${https}","sl":"1"}],"cdn":["x"],)"
                         R"("trade":[{"name":"T","ip":["t:1"]}],"drv":["d0:1"],"ulma":["https://u0"]})");
    CString code;
    ASSERT_EQ(GetInfo(code), 1);
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    ASSERT_EQ(vxp.pexoServers.size(), 1u);
    EXPECT_EQ(vxp.pexoServers[0].host, CString(L"p.host"));
    ASSERT_EQ(vxp.tradeServers.size(), 1u) << "a TRADE value that does not split leaves the list";
    EXPECT_EQ(vxp.tradeServers[0].name, CString(L"T"));
    EXPECT_EQ(CSingletonManager::GetService<CConnectEnvironment>()->overridden, 1);
    ASSERT_EQ(vxp.aiServers.size(), 1u);
    ASSERT_EQ(vxp.drvServers.size(), 2u);
    EXPECT_EQ(vxp.drvServers[1].host, CString(L"d.host"));
    EXPECT_EQ(vxp.ulmaUrls, (std::vector<CString>{L"https://u0", L"https://u"}));
    EXPECT_TRUE(vxp.newsUrls.empty()) << "NEWS belongs to the TCP road";
    EXPECT_EQ(vxp.cdnUrls, std::vector<CString>{L"https://c"});
}

TEST_F(ServerDirectoryTest, CacheEntriesWithoutLocationAreSkipped) {
    // Kept are h1 and h5. Dropped are h2, which has no location, h3, whose location is 0, and the
    // entry without a host; h6 is well formed but stands behind an empty entry and is not loaded
    // either.
    WriteCache(L"kwq", L"h1:1;2, h2:2 ,h3:3;0,:4;4,h5:5;5,,h6:6;6");
    // Base URLs follow a looser rule than manager servers: blanks around an entry are trimmed, a
    // missing location is accepted, and a location that is present stays part of the string.
    WriteCache(L"kw", L" https://a;1 ,https://b");
    LoadServerListCache();
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    ASSERT_EQ(vxp.managerServers.size(), 2u);
    EXPECT_EQ(vxp.managerServers[0].host, CString(L"h1"));
    EXPECT_EQ(vxp.managerServers[0].location, 2);
    EXPECT_EQ(vxp.managerServers[1].host, CString(L"h5"));
    EXPECT_EQ(vxp.baseUrls, (std::vector<CString>{L"https://a;1", L"https://b"}));
}

// The sources are taken in rising priority: built-ins while cache and overrides are empty, then
// the cache, then the override file. With two built-ins, three starts give entries 0, 1, 0.
TEST_F(ServerDirectoryTest, ManagerServersComeFromCacheBuiltInsOrOverrides) {
    // Built-ins: every later start takes the next one, going round the list.
    PrepareManagerServers();
    const std::vector<VXP::_ip_port> first = VXP::GetVXPInfo().managerServers;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(VXP::CurrentManagerServer().host, first[0].host);
    PrepareManagerServers();
    EXPECT_EQ(VXP::CurrentManagerServer().host, GetBuiltInServers().managerServers[1].host);
    PrepareManagerServers();
    EXPECT_EQ(VXP::CurrentManagerServer().host, GetBuiltInServers().managerServers[0].host);

    WriteCache(L"kwq1", EncryptText(L"c1:11;1,c2:12;2"));
    // The three starts above moved the position on; after the reset the cached list begins at its
    // first entry, c1.
    ResetServerSelection();
    PrepareManagerServers();
    EXPECT_EQ(VXP::GetVXPInfo().managerServers.size(), 2u);
    EXPECT_EQ(VXP::CurrentManagerServer().host, CString(L"c1"));

    // With both keys present KWQOfficial wins, and its one server replaces the two cached ones.
    // The value carries no location, so that reads 0.
    WriteOverrides("KWQ=k.host:1\r\nKWQOfficial=o.host:2\r\n");
    PrepareManagerServers();
    ASSERT_EQ(VXP::GetVXPInfo().managerServers.size(), 1u);
    EXPECT_EQ(VXP::GetVXPInfo().managerServers[0].host, CString(L"o.host"));
    EXPECT_EQ(VXP::CurrentManagerServer().host, CString(L"o.host"));
    EXPECT_EQ(VXP::CurrentManagerServer().location, 0);
}

TEST_F(ServerDirectoryTest, TcpDirectoryOverTheQueuedConnection) {
    // KWQ has to be written before the manager starts, since the start reads the server list; it
    // leads the connection to the test server's queued listener.
    WriteOverrides("KWQ=" + std::string(platform::ToUtf8(Queued()).Str()) + "\r\nNEWS=https://news.override\r\n");
    StartManagerFromDirectory();
    CString code;
    CString error;
    ASSERT_TRUE(TCPGetInfo(code, error)) << error.GetString();
    EXPECT_EQ(code, CString(L"00000"));
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    ASSERT_EQ(vxp.managerServers.size(), 1u);
    EXPECT_EQ(vxp.managerServers[0].port, Server().Port("queued plain"));
    ASSERT_EQ(vxp.tradeServers.size(), 1u);
    EXPECT_EQ(vxp.tradeServers[0].servers[0].count, 1);
    EXPECT_EQ(vxp.newsUrls, std::vector<CString>{L"https://news.override"});
    // The override has no location code, so the ";1" shows that the cache was written from the
    // directory's answer.
    EXPECT_EQ(DecryptText(ReadCache(L"kwq1")), Queued() + L";1");
}

TEST_F(ServerDirectoryTest, TcpDirectoryFailuresReportTheTransportResult) {
    CString code;
    CString error;
    // No manager has been started yet, so the failure comes from the transport: error is "1".
    EXPECT_FALSE(TCPGetInfo(code, error)) << "no queued connection";
    EXPECT_EQ(error, CString(L"1"));

    WriteOverrides("KWQ=" + std::string(platform::ToUtf8(Queued()).Str()) + "\r\n");
    StartManagerFromDirectory();
    // Here the transport works and the server itself refuses: its 90001 arrives in code, while
    // error holds the transport's "0".
    ASSERT_EQ(Server().Order("fault error 90001 api=101"), "ok");
    EXPECT_FALSE(TCPGetInfo(code, error));
    EXPECT_EQ(code, CString(L"90001"));
    EXPECT_EQ(error, CString(L"0"));
}

TEST_F(ServerDirectoryTest, EnvironmentIsClassifiedByTheRoadsAddress) {
    CConnectEnvironment& environment = *CSingletonManager::GetService<CConnectEnvironment>();
    environment.developHosts = {L"dev.example"};
    environment.developFromFile = 0;
    // With this switch on, the address to classify is the selected base URL and not a manager
    // server.
    CSingletonManager::GetService<CVersionControl>()->switches.insert(L"http");
    VXP::GetVXPInfo().baseUrls = {L"https://prod.example", L"https://dev.example"};
    VXP::GetVXPInfo().selectedBaseUrl = 1;
    ClassifyServerEnvironment();
    EXPECT_EQ(environment.state, 1);
}

} // namespace

} // namespace server_directory_test
