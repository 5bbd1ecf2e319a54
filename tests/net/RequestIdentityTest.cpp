/*
 * Tests the values that identify this machine and program in requests, and the small helpers that
 * build and read those requests. The RequestIdentityTest cases put fake machine sources in place
 * and check how InitRequestIdentity combines them; the MachineIdentity and LocalAddress cases read
 * the real machine and so check only form or agreement with the system. The last test uses the
 * exit hook at the top to read shared records while a child process is ending.
 */
#include "net/RequestIdentity.h"
#include "net/MachineIdentity.h"
#include "net/VXP.h"
#include "net/CheckConnect.h"
#include "net/UsageTimeRequests.h"

#include "app/StringUtil.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/base/CodePage.h"

namespace request_identity_test {

namespace {

// Registered before main, so it runs after the destructors of every record built later, lazily: where a timer or
// network thread still builds a request while the process exits.
std::atomic<void (*)()> g_readAtExit{nullptr};
[[maybe_unused]] const int g_atExitRegistered = std::atexit([] {
    // The pointer stays null unless a test sets it, so an ordinary exit does nothing here.
    if (auto read = g_readAtExit.load())
        read();
});

class RequestIdentityTest : public ::testing::Test {
protected:
    // Takes the fake sources away again, so that they do not answer for the tests that follow.
    void TearDown() override { SetMachineIdentitySources({}); }
};

TEST_F(RequestIdentityTest, InitGathersTheIdentityAndStoresTheDeviceValues) {
    // The sources are given by position: hardware address, machine UUID, computer name.
    SetMachineIdentitySources({
        [] {
            return std::optional<std::array<unsigned char, 6>>({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xef});
        },
        [] { return CString(L"4C4C4544-0051-3510-8052-B4C04F564433"); },
        [] { return CString(L"TRADER-PC"); },
    });
    EXPECT_EQ(InitRequestIdentity(), 1);
    const RequestIdentity& identity = GetRequestIdentity();
    // Six bytes as two upper-case hex digits each, leading zeros kept: 0x00 gives "00" and 0x1a
    // gives "1A".
    EXPECT_EQ(identity.hardwareId, CString(L"001A2B3C4DEF"));
    // The hardware id, an underscore, then the first five and last five characters of the UUID:
    // "4C4C4" and "64433".
    EXPECT_EQ(identity.deviceKey, CString(L"001A2B3C4DEF_4C4C464433"));
    // The hardware id followed by the whole UUID without its dashes, 12 + 32 = 44 characters.
    EXPECT_EQ(identity.FenwaHardwareId(), CString(L"001A2B3C4DEF4C4C4544005135108052B4C04F564433"));
    EXPECT_EQ(identity.computerName, CString(L"TRADER-PC"));
    EXPECT_EQ(identity.applicationVersion, CString(L"21"));
    EXPECT_EQ(identity.productId, CString(L"ZLM"));
    EXPECT_EQ(identity.platform, CString(L"WINDOWS"));
    EXPECT_FALSE(identity.applicationKey.IsEmpty());
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    // The same values must also arrive in the VXP record, which other code reads in place of the
    // identity.
    EXPECT_EQ(vxp.deviceId, identity.hardwareId);
    EXPECT_EQ(vxp.deviceKey, identity.deviceKey);
    EXPECT_EQ(vxp.productId, CString(L"ZLM"));
    EXPECT_EQ(vxp.applicationKey, identity.applicationKey);
}

TEST_F(RequestIdentityTest, MachineWithoutAdaptersSendsAnEmptyHardwareId) {
    // The identity record is shared by the tests of the process, so an id gathered earlier is
    // removed before the empty one is checked.
    GetRequestIdentity().hardwareId.Empty();
    SetMachineIdentitySources({
        [] { return std::optional<std::array<unsigned char, 6>>(); },
        [] { return CString(L"ABC"); },
        [] { return CString(); },
    });
    InitRequestIdentity();
    EXPECT_TRUE(GetRequestIdentity().hardwareId.IsEmpty());
    EXPECT_EQ(GetRequestIdentity().deviceKey, CString(L"_ABCABC")); // a short UUID gives what it has
    // The underscore stays even when both parts are empty.
    EXPECT_EQ(MakeDeviceKey(L"", L""), CString(L"_"));
}

TEST(RequestIdentityFunctionsTest, TimeStampHasSeventeenDigits) {
    SYSTEMTIME t{};
    t.wYear = 2025;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 3;
    t.wMilliseconds = 7;
    // Each field is padded to its full width: 2025 01 02 09 05 03 007, which is 4 + 5 * 2 + 3 = 17
    // digits.
    EXPECT_EQ(GetTimeStampMs(t), CString(L"20250102090503007"));
    EXPECT_EQ(GetTimeStampMs().GetLength(), 17);
}

TEST(RequestIdentityFunctionsTest, Sha512Base64) {
    EXPECT_EQ(Sha512Base64(L""),
              CString(L"z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg=="));
    // A SHA-512 digest has 64 bytes, which Base64 writes as 22 groups of 4 characters, 88 in all,
    // whatever the length of the input.
    EXPECT_EQ(Sha512Base64(L"密碼abc").GetLength(), 88);
    EXPECT_NE(Sha512Base64(L"a"), Sha512Base64(L"b"));
}

TEST(RequestIdentityFunctionsTest, JsonGetString) {
    rapidjson::Document document;
    document.Parse(R"({"s":"報價","n":5})");
    // An old value shows whether the output is really written; the failing calls below must clear
    // it too.
    CString text = L"old";
    EXPECT_EQ(JsonGetString(document, "s", text), 1);
    EXPECT_EQ(text, CString(L"報價"));
    // A number is not turned into text: it counts as a failure, like a missing member.
    EXPECT_EQ(JsonGetString(document, "n", text), 0);
    EXPECT_TRUE(text.IsEmpty());
    text = L"old";
    EXPECT_EQ(JsonGetString(document, "missing", text), 0);
    EXPECT_TRUE(text.IsEmpty());
    // rapidjson asserts when a member is looked up in something other than an object, so the
    // helper has to check the root's type first.
    rapidjson::Document array;
    array.Parse("[1]");
    EXPECT_EQ(JsonGetString(array, "s", text), 0);
}

TEST(RequestIdentityFunctionsTest, FormatsAndParameterEntries) {
    EXPECT_EQ(FormatText1(L"%s\\SYS\\SET\\CoverEnvir.ini", L"/opt/qx"), CString(L"/opt/qx\\SYS\\SET\\CoverEnvir.ini"));
    EXPECT_EQ(FormatText2(L"%s:%d", L"host", 443), CString(L"host:443"));
    std::map<CString, boost::any> parameters;
    parameters.insert(MakePidParam());
    parameters.insert(MakeDeviceParam());
    parameters[L"times"] = CString(L"00000000000000");
    // A std::map is ordered by key, so the members come out as device, pid, times, whatever the
    // order of insertion.
    EXPECT_EQ(AnyMapToJson(parameters), CString(L"{\"device\":\"PC\",\"pid\":\"ZLM\",\"times\":\"00000000000000\"}"));
}

TEST(RequestIdentityFunctionsTest, JsonDocumentRoundTrip) {
    TempFolder folder;
    rapidjson::Document document;
    document.Parse(R"({"S":[{"lo":0.5,"hi":10,"tick":100}],"name":"跳動點"})");
    // This folder does not exist yet; saving has to create it before the file can be written.
    const CString subfolder = (folder.W() + L"/JumpPoint").c_str();
    SaveJsonDocument(document, subfolder + L"/S.json", subfolder);
    rapidjson::Document loaded;
    ASSERT_TRUE(LoadJsonDocument(loaded, subfolder + L"/S.json"));
    // Compares by value and depth, so the numbers and the Chinese text must both survive the trip
    // to disk.
    EXPECT_TRUE(loaded == document);
    EXPECT_FALSE(LoadJsonDocument(loaded, subfolder + L"/missing.json"));
}

TEST(MachineIdentityTest, LinuxSourcesGiveWellFormedValues) {
    const CString uuid = ReadMachineUuid();
    // Some machines do not let the UUID be read; an empty value is accepted, and a value that is
    // there must have the full form.
    if (!uuid.IsEmpty()) {
        ASSERT_EQ(uuid.GetLength(), 36);
        for (int dash : {8, 13, 18, 23})
            EXPECT_EQ(uuid[dash], L'-');
        // MakeUpper changes the string in place, so it works on a copy; equality means the UUID
        // was in upper case already.
        CString upper = uuid;
        EXPECT_EQ(upper.MakeUpper(), uuid);
    }
    EXPECT_LE(ReadComputerName().GetLength(), 31);
    EXPECT_FALSE(ReadLocalIPv4Address().IsEmpty());
    if (auto address = ReadHardwareAddress()) {
        // An adapter whose address is all zeros must not be reported as the machine's hardware
        // address.
        EXPECT_NE(*address, (std::array<unsigned char, 6>{}));
    }
}

// A stock Debian host name resolves to 127.0.1.1, which no server ever sees: without a server connection
// the address comes from an interface that is up and not loopback, when there is one.
TEST(LocalAddress, WithoutAServerConnectionItIsAnInterfacesAddress) {
    std::vector<std::string> candidates;
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(getifaddrs(&interfaces), 0);
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && !(entry->ifa_flags & IFF_LOOPBACK) &&
            (entry->ifa_flags & IFF_UP)) {
            char dotted[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, dotted, sizeof dotted);
            candidates.push_back(dotted);
        }
    }
    // The addresses were copied into strings, so the system's list can be freed before they are
    // compared.
    freeifaddrs(interfaces);
    const std::string address = std::string(platform::ToUtf8(ReadLocalIPv4Address()).View());
    // Loopback is only the fallback for a machine with no other interface up. Otherwise the first
    // match in the system's order is expected, so the loop above must keep that order.
    if (candidates.empty())
        EXPECT_EQ(address, "127.0.0.1");
    else
        EXPECT_EQ(address, candidates.front());
}

// A portfolio task may still be building its request as the program returns from main.
TEST(RequestRecordsTest, OutliveTheProcessExitForTheThreadsStillUsingThem) {
    EXPECT_EXIT(
        {
            g_readAtExit = [] {
                // Runs while the child is exiting, and builds a real body from the member record
                // to show that it is still usable.
                const CString body = BuildGetPortfolioBody(L"7", false);
                std::lock_guard lock(checkconnect::CheckConnectLock());
                const CString address = checkconnect::GetCheckConnectInfo().firstServerAddress;
                // Status 3 means that a record was lost during exit, while 4 below means that the
                // body was already empty before it. Only this line's 0 lets the test pass with
                // both records proved.
                std::_Exit(body.Find(L"\"gsn\"") >= 0 && address == L"(1)" ? 0 : 3);
            };
            VXP::GetVXPInfo().memberId = L"member-who-stays";
            checkconnect::GetCheckConnectInfo().firstServerAddress = L"(1)";
            std::exit(BuildGetPortfolioBody(L"7", false).IsEmpty() ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace request_identity_test
