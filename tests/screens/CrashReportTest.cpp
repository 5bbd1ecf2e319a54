// The dump list, the reports at the next start against the test server, the dump-list check and the
// feedback dialog on the headless backend.

#include "screens/CrashReport.h"
#include "app/CipherSettings.h"
#include "app/Log_File.h"
#include "app/SingletonManager.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/RequestIdentity.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowSurface.h"
#include "screens/CrashFeedback.h"
#include "screens/CrashHandler.h"
#include "screens/DumpList.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/FileSizeLimit.h"
#include "tests/platform/TempFolder.h"
#include "tests/screens/CrashTestSupport.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <sys/time.h>

namespace crash_report_test {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file, so tests that
// depend on the difference also check existence.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns %XX escapes back into bytes, so "a%26b" becomes "a&b". A '+' stays a '+', and a '%' with
// fewer than two characters after it is copied as it stands.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            // Two characters that do not begin with a hex digit make stoi throw, which fails the
            // running test, so a malformed escape does not pass unnoticed.
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The form body as its keys and unescaped values.
std::multimap<std::string, std::string> ParseForm(const std::string& body) {
    // A multimap keeps repeated keys, so a test can count them and see whether an unescaped '&'
    // inside a value split it into a second pair.
    std::multimap<std::string, std::string> form;
    std::istringstream in(body);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        // The first '=' separates key and value, and later ones stay in the value. With no '=' at
        // all, substr(0, npos) takes the whole piece as the key and the value is empty. Keys are
        // not unescaped.
        const std::size_t eq = pair.find('=');
        form.emplace(pair.substr(0, eq), eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1)));
    }
    return form;
}

// Every test runs with its own dump folder and an empty list, against one shared test server.
class CrashReportTest : public ::testing::Test {
public:
    // The fixtures derived from this class inherit this function, so googletest runs it again for
    // each of those suites, with a new data folder and a new server.
    static void SetUpTestSuite() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/qx-crash-data-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        s_data = folder;
        s_server =
            std::make_unique<TestServerProcess>(std::vector<std::string>{"--https", "0", "--data", s_data.string()});
        // The CA file set next goes into the environment so that TLS clients reading SSL_CERT_FILE
        // accept the test server's certificate. It is asked for once the server is ready.
        ASSERT_TRUE(s_server->Ready());
        ::setenv("SSL_CERT_FILE", s_server->CaFile().c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The server goes before its data folder, so the folder is not removed from under a server
        // still in use.
        s_server.reset();
        std::error_code ignored;
        fs::remove_all(s_data, ignored);
    }

protected:
    void SetUp() override {
        std::error_code ignored;
        // The server outlives the single test. Deleting the bodies it stored and the answers set
        // by PutAnswer keeps one test's traffic out of the next test's counts.
        fs::remove_all(s_data / "crash", ignored);
        fs::remove_all(s_data / "https", ignored);
        // googletest builds a new fixture object for each test, so `folder` and the dump folder
        // below it are new each time. Base() needs the running server for its port.
        GetCrashReportSettings() = {folder / "SYS/DMP", Base()};
        // An https address in crashReportUrls takes precedence over the configured base, so a
        // leftover entry would send the reports past the test server.
        VXP::GetVXPInfo().crashReportUrls.clear();
        VXP::GetVXPInfo().baseUrls.clear();
        // This value comes back as the form field "im", and the first member of the machine record
        // as "os".
        GetRequestIdentity().hardwareId = L"0A1B2C3D4E5F";
        SetCrashMachineRecord(
            {"Debian GNU/Linux 12 x64", "Test CPU", "4096 MB", "1920 * 1080", "1.0.0", "2.0.0", "3.0.0"});
        ClearDumpList();
    }
    void TearDown() override {
        // The settings and the dump list are process-wide and would otherwise still point into
        // this test's temporary folder when the next test begins.
        GetCrashReportSettings() = {};
        ClearDumpList();
    }

    static std::string Base() { return "https://127.0.0.1:" + std::to_string(s_server->Port("https")); }
    // The bodies the server took on one route, in arrival order.
    static std::vector<std::string> Received(const std::string& route) {
        // The number in the file name is the key, so the bodies come out in numeric order: 10
        // follows 2, where sorting the names as text would put it first.
        std::map<int, std::string> bodies;
        std::error_code ignored;
        // With the error code overload a missing folder gives an end iterator, so a server that
        // received nothing yields an empty result and not an exception.
        for (const auto& entry : fs::directory_iterator(s_data / "crash", ignored)) {
            const std::string name = entry.path().filename().string();
            // rfind at position 0 is a starts-with test. For "upload" the number is read from
            // offset 7, just past "upload-", and atoi stops at the first character that is no
            // digit.
            if (name.rfind(route + "-", 0) == 0)
                bodies[std::atoi(name.c_str() + route.size() + 1)] = ReadAll(entry.path());
        }
        std::vector<std::string> result;
        for (auto& [n, body] : bodies)
            result.push_back(body);
        return result;
    }
    // An existing answer is overwritten, so a test can change what a route replies between two
    // requests.
    static void PutAnswer(const std::string& route, const std::string& answer) {
        fs::create_directories(s_data / "https");
        std::ofstream(s_data / "https" / (route + ".json")) << answer;
    }

    // A dump file written `daysAgo` days back, its file time set to match.
    std::string PutDump(const std::string& name, int daysAgo, int signal = 11) {
        // One day is 86400 seconds, so 4 days ago is 345600 seconds before now. The same moment
        // goes into the dump and onto the file.
        const std::time_t when = std::time(nullptr) - daysAgo * 86400;
        // The folder is looked up on each call, so a test that changes dumpFolder midway gets its
        // next dumps in the new place.
        const fs::path path = fs::path(DumpFolderPaths().folder) / name;
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement. The file time has to be set
        // after that, because a later flush would move it back to now.
        std::ofstream(path, std::ios::binary) << crashtest::MinimalDump(signal, when, "0911");
        const timeval times[2] = {{when, 0}, {when, 0}};
        ::utimes(path.c_str(), times);
        return path.string();
    }

    TempFolder folder;
    // Static because SetUpTestSuite and TearDownTestSuite have no fixture object to store it in.
    static inline fs::path s_data;
    static inline std::unique_ptr<TestServerProcess> s_server;
};

TEST_F(CrashReportTest, ListCipherPadsToWholeBlocksAndReadsBackOnlyWithItsKey) {
    const std::string fifteen(15, 'a');
    const std::string sixteen(16, 'b');
    // Padding is added in all cases: 15 bytes grow by one to 16, while 16 bytes already fill a
    // block and gain a whole further one, giving 32. That is how the reader can tell padding from
    // text.
    EXPECT_EQ(EncryptDumpList(fifteen).size(), 16u);
    EXPECT_EQ(EncryptDumpList(sixteen).size(), 32u);
    std::string back;
    ASSERT_TRUE(DecryptDumpList(EncryptDumpList(sixteen), back));
    EXPECT_EQ(back, sixteen);
    // 17 bytes are one block and one byte over, so decryption reports failure without a usable
    // text.
    EXPECT_FALSE(DecryptDumpList(std::string(17, 'x'), back));
    // Pins the built-in pair, a key of 32 characters and an IV of 16. A changed default could no
    // longer read lists written with the old one.
    EXPECT_EQ(CipherSettings::Defaults().dumpListKey, "Bl.71,Ln.6,Quarryfield.W.Av,Okla");
    EXPECT_EQ(CipherSettings::Defaults().dumpListIv, "4072051173480526");

    // Another key pair reads garbage: the settings file's pair must match the one that wrote the list.
    folder.Write("SystemSetting.ini", "[CIPHER]\nDumpListKey=0123456789abcdef0123456789abcdef\nDumpListIV=x\n");
    // Both values are judged separately: the 32-character key is taken, while the one-character IV
    // is dropped and the default stays in its place.
    const CipherSettings other = CipherSettings::Read(folder.W("SystemSetting.ini"));
    EXPECT_EQ(other.dumpListKey, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(other.dumpListIv, "4072051173480526") << "a value of the wrong length is ignored";
}

TEST_F(CrashReportTest, ListRoundTripKeepsTheRecordMembersInOrderAndACorruptListLoadsEmpty) {
    // The members are filled by position. The second and third and the cpu, memory and screen
    // values do not appear in the stored record, as the expected JSON below shows.
    const CrashReportInfo report{"d41d8cd98f00b204e9800998ecf8427e",
                                 "x",
                                 "ZLM",
                                 "0A1B2C3D4E5F",
                                 "LoginID: 0912\n\nErrorCode: 0xb",
                                 "Linux",
                                 "cpu",
                                 "mem",
                                 "scr",
                                 "1.0",
                                 "2.0",
                                 "3.0"};
    AddDumpRecord("20261201", report, "20261201_101010_1.dmp");
    // Marking a name without a record must not create one: the expected JSON still holds a single
    // entry with state false.
    MarkDumpSent("nobody.dmp");
    ASSERT_TRUE(WriteDumpList());
    EXPECT_FALSE(fs::exists(folder / "SYS/DMP/dmp.list.tmp"));
    // The whole text is compared, so member order counts too. The loginid "0912" is taken out of
    // the report text, from after "LoginID: " up to the line break.
    const std::string expected =
        R"({"20261201_101010_1.dmp":[{"state":false,"date":"20261201","code":"d41d8cd98f00b204e9800998ecf8427e",)"
        R"("loginid":"0912","os":"Linux","mac":"0A1B2C3D4E5F","qx":"1.0","quote":"2.0","ombrix":"3.0"}]})";
    EXPECT_EQ(DumpListJson(), expected);
    const std::string file = ReadAll(folder / "SYS/DMP/dmp.list");
    EXPECT_EQ(file.size() % 16, 0u);
    EXPECT_EQ(file.find("d41d8cd9"), std::string::npos) << "the list is stored encrypted";

    // The list in memory is emptied first, so what is compared next can only have come from the
    // file.
    ClearDumpList();
    ASSERT_TRUE(LoadDumpList());
    EXPECT_EQ(DumpListJson(), expected);

    // 33 bytes are no whole number of blocks, 32 bytes are two blocks that do not decrypt to a
    // list, and the last is an empty file. A failed load must also empty the list in memory and
    // not leave the earlier record there.
    for (const std::string& corrupt : {std::string(33, 'z'), std::string(32, 'z'), std::string()}) {
        std::ofstream(folder / "SYS/DMP/dmp.list", std::ios::binary) << corrupt;
        EXPECT_FALSE(LoadDumpList()) << corrupt.size();
        EXPECT_EQ(DumpListJson(), "{}");
    }
}

TEST_F(CrashReportTest, AFullDiskFailsTheListWriteAndKeepsTheOldList) {
    const CrashReportInfo report{"d41d8cd98f00b204e9800998ecf8427e",
                                 "x",
                                 "ZLM",
                                 "0A1B2C3D4E5F",
                                 "LoginID: 0912",
                                 "Linux",
                                 "cpu",
                                 "mem",
                                 "scr",
                                 "1.0",
                                 "2.0",
                                 "3.0"};
    AddDumpRecord("20261201", report, "20261201_101010_1.dmp");
    ASSERT_TRUE(WriteDumpList());
    // The bytes of the good list, to be compared after the failed write.
    const std::string old = ReadAll(folder / "SYS/DMP/dmp.list");
    // With these the list holds 41 records of well over 100 bytes each, more than the 4096 bytes
    // the limit below lets a file have.
    for (int i = 0; i < 40; ++i)
        AddDumpRecord("20261202", report, "20261202_101010_" + std::to_string(i) + ".dmp");
    {
        // The limit lives just for this block, so it does not affect the comparison or anything
        // later in the process.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.Active());
        EXPECT_FALSE(WriteDumpList());
    }
    // A write that fails midway must leave the previous list byte for byte, so the records of
    // earlier runs are not lost, and no partial temporary file may stay behind.
    EXPECT_EQ(ReadAll(folder / "SYS/DMP/dmp.list"), old);
    EXPECT_FALSE(fs::exists(folder / "SYS/DMP/dmp.list.tmp"));
}

TEST_F(CrashReportTest, TheNextStartReportsACrashedChildsDumpOnceAndRecordsItSent) {
    // The crash happens in a separate process that writes its dump into this test's folder. This
    // process then plays the next start of the program.
    const crashtest::ChildEnd end = crashtest::RunCrashingChild("segv", folder / "SYS/DMP");
    ASSERT_TRUE(end.ended && end.signalled);
    const auto dumps = crashtest::DumpsIn(folder / "SYS/DMP");
    ASSERT_EQ(dumps.size(), 1u);
    const std::string name = dumps[0].filename().string();
    // Read before the report, so the MD5 and the uploaded content are compared with what the
    // crashed process wrote.
    const std::string bytes = ReadAll(dumps[0]);

    const std::vector<ReportedCrash> reported = ReportCrashesOfLastRun();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].name, name);
    EXPECT_TRUE(reported[0].uploaded);
    EXPECT_EQ(reported[0].md5, Md5OfBuffer(bytes.data(), bytes.size()));

    const auto exceptions = Received("exception");
    ASSERT_EQ(exceptions.size(), 1u);
    const auto form = ParseForm(exceptions[0]);
    // 0xb is 11, the number of SIGSEGV on Linux. The login ID comes from the crashed child, not
    // from the process that reports.
    EXPECT_EQ(form.find("st")->second, "LoginID: 0912345678\n\nErrorCode: 0xb\nSegmentation fault");
    EXPECT_EQ(form.find("pm")->second, reported[0].md5);
    EXPECT_EQ(form.find("im")->second, "0A1B2C3D4E5F");
    EXPECT_EQ(form.find("os")->second, "Debian GNU/Linux 12 x64");
    // The reported body must be the one that was sent, since the feedback form later carries it
    // along.
    EXPECT_EQ(exceptions[0], reported[0].exceptionBody);
    const auto uploads = Received("upload");
    ASSERT_EQ(uploads.size(), 1u);
    // The dump sits inside a multipart body with other fields around it, so its first 200 bytes
    // are searched for instead of comparing the whole.
    EXPECT_NE(uploads[0].find(bytes.substr(0, 200)), std::string::npos) << "the dump itself is uploaded";
    EXPECT_NE(uploads[0].find("name=\"MD5\""), std::string::npos);

    // Reloading from disk shows that the sent state was written to the file and is not just held
    // in memory.
    ClearDumpList();
    ASSERT_TRUE(LoadDumpList());
    const auto record = FindDumpRecord(name);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->state);
    EXPECT_EQ(record->loginid, "0912345678");
    EXPECT_EQ(record->code, reported[0].md5);

    EXPECT_TRUE(ReportCrashesOfLastRun().empty()) << "a dump the list knows is not reported again";
    EXPECT_EQ(Received("upload").size(), 1u);
}

TEST_F(CrashReportTest, ARefusedUploadStaysPendingAndTheCheckRetriesItAtTheNextStart) {
    PutDump("20990101_000000_1.dmp", 0);
    PutAnswer("upload", R"({"code":"0001"})");
    // A refused upload still counts as reported. Refusal shows in the record's state, which stays
    // false and so marks the dump for a retry.
    ASSERT_EQ(ReportCrashesOfLastRun().size(), 1u);
    ClearDumpList();
    ASSERT_TRUE(LoadDumpList());
    EXPECT_FALSE(FindDumpRecord("20990101_000000_1.dmp")->state);

    // With the flag left false the check runs to its end on the test's own thread, so its results
    // can be read right after the call.
    std::atomic<bool> stop{false};
    CheckDumpList(GetCrashMachineRecord(), stop);
    // One upload came from the report and one from the check, so the server holds two.
    EXPECT_EQ(Received("upload").size(), 2u);
    EXPECT_FALSE(FindDumpRecord("20990101_000000_1.dmp")->state) << "0001 is no success";

    // The answer code decides: with "0000" the third upload sets the state to true, which is then
    // read back from disk. The last check skips the record, so the count stays at three.
    PutAnswer("upload", R"({"code":"0000"})");
    CheckDumpList(GetCrashMachineRecord(), stop);
    ClearDumpList();
    ASSERT_TRUE(LoadDumpList());
    EXPECT_TRUE(FindDumpRecord("20990101_000000_1.dmp")->state);
    CheckDumpList(GetCrashMachineRecord(), stop);
    EXPECT_EQ(Received("upload").size(), 3u) << "a sent dump is not uploaded again";
}

TEST_F(CrashReportTest, TheCheckDropsOldAndChangedAndSurplusDumps) {
    const std::string old = PutDump("old.dmp", 4);
    const std::string changed = PutDump("changed.dmp", 0);
    // The empty login ID is deliberate: the report text goes straight to the line break after
    // "LoginID: ". This dump is past the age limit, so it goes together with its record.
    AddDumpRecord("20200101", {"ffff", "", "ZLM", "m", "LoginID: \n\nx", "os", "", "", "", "1", "2", "3"}, "old.dmp");
    // The MD5 is taken before the file is appended to, so the record and the file no longer agree
    // when the check compares them.
    const std::string changedBytes = ReadAll(changed);
    AddDumpRecord("29990101",
                  {Md5OfBuffer(changedBytes.data(), changedBytes.size()), "", "ZLM", "m", "LoginID: \n\nx", "os", "",
                   "", "", "1", "2", "3"},
                  "changed.dmp");
    std::ofstream(changed, std::ios::app) << "tampered";
    // There are now 32 dumps. Removing the one that is four days old leaves 31, and removing the
    // oldest of those leaves the 30 the check keeps.
    for (int i = 0; i < 30; ++i)
        PutDump("fresh" + std::to_string(100 + i) + ".dmp", 0);
    // The oldest of the fresh ones by file time.
    const timeval earlier[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ::utimes((folder / "SYS/DMP/fresh100.dmp").c_str(), earlier);
    ASSERT_TRUE(WriteDumpList());
    // The list in memory is empty when the check starts, so the records found afterwards show that
    // the check loads the list file itself.
    ClearDumpList();

    std::atomic<bool> stop{false};
    CheckDumpList(GetCrashMachineRecord(), stop);
    EXPECT_FALSE(fs::exists(old)) << "four days old";
    EXPECT_FALSE(HasDumpRecord("old.dmp"));
    // The fresh dumps have no record, so the check sends none of them either. Here it works from
    // the list and not from the files alone.
    EXPECT_TRUE(Received("upload").empty()) << "a dump that changed since its record is not uploaded";
    EXPECT_TRUE(HasDumpRecord("changed.dmp"));
    // A changed dump keeps its record as unsent. It is neither dropped nor marked as done.
    EXPECT_FALSE(FindDumpRecord("changed.dmp")->state);
    EXPECT_EQ(crashtest::DumpsIn(folder / "SYS/DMP").size(), 30u);
    EXPECT_FALSE(fs::exists(folder / "SYS/DMP/fresh100.dmp")) << "the oldest of 31 goes";
}

TEST_F(CrashReportTest, TheCheckThreadStopsWhenAskedAndIsJoinedWithinItsBound) {
    PutAnswer("upload", R"({"code":"0001"})");
    // Five unsent dumps whose MD5 matches, each refused by the server, give the thread real
    // uploads to be busy with when it is told to stop.
    for (int i = 0; i < 5; ++i) {
        const std::string name = "p" + std::to_string(i) + ".dmp";
        const std::string bytes = ReadAll(PutDump(name, 0));
        AddDumpRecord("29990101",
                      {Md5OfBuffer(bytes.data(), bytes.size()), "", "ZLM", "m", "LoginID: \n\nx", "os", "", "", "", "1",
                       "2", "3"},
                      name);
    }
    ASSERT_TRUE(WriteDumpList());
    DumpCheckThread thread;
    ASSERT_TRUE(thread.Start(GetCrashMachineRecord()));
    // The second call is refused while the first thread has not been stopped, and must not replace
    // it.
    EXPECT_FALSE(thread.Start(GetCrashMachineRecord())) << "one thread per start";
    // True means the thread was joined within the 30 seconds given.
    EXPECT_TRUE(thread.Stop(std::chrono::seconds(30)));
    EXPECT_FALSE(thread.Running());
}

// The dump name the handler gives a crash at `when`.
std::string DumpName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[40];
    std::strftime(name, sizeof name, "%Y%m%d_%H%M%S_1.dmp", &local);
    return name;
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" occurs
// twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The error lines of the process's log, narrowed from UTF-16LE.
std::string ErrorLog(const fs::path& logFolder) {
    // The wait comes first so that lines still on their way to the file are not missed. The log
    // must have been created before, as the tests using this function do.
    CSingletonManager::GetInstance()->log->WaitUntilWritten();
    std::string text;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(logFolder, ignored)) {
        if (entry.path().string().find("_err.LOG") == std::string::npos)
            continue;
        const std::string raw = ReadAll(entry.path());
        std::wstring wide;
        // Starting at 2 skips the byte order mark. The low byte comes first: 0x2C then 0x6E gives
        // 0x6E2C. The casts to unsigned char keep bytes from 0x80 up from being sign-extended over
        // the other half.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
            wide +=
                static_cast<wchar_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8);
        text += platform::ToUtf8(CString(wide.c_str())).Str();
    }
    return text;
}

TEST_F(CrashReportTest, ADamagedListIsLoggedAndKeptAsideAndItsDumpsAreSentOnceMoreWithoutASecondOffer) {
    // This folder lies beside the ones SetUp clears, so the log keeps growing across tests. The
    // checks therefore look for lines holding a full path that belongs to one case.
    const fs::path program = s_data / "program";
    fs::create_directories(program);
    // The log object is shared by the whole process, and another test may already have created it,
    // so it is made just once.
    if (!CSingletonManager::GetInstance()->log)
        CSingletonManager::GetInstance()->log = CSingletonManager::GetService<CLog_File>();
    ASSERT_EQ(
        Log_init(platform::ToWide(program.string(), CP_UTF8), platform::ToWide((program / "Log").string(), CP_UTF8)),
        1);
    // 100 bytes are six blocks and 4 bytes over, so decryption cannot start. 240 bytes are exactly
    // 15 blocks, so that case gets as far as the text, which breaks off in the middle.
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> damage;
        const char* why;
    } cases[] = {
        {"cut to 100 bytes", [](const std::string& list) { return list.substr(0, 100); },
         "100 bytes are no whole number of 16-byte blocks"},
        {"cut to 240 bytes", [](const std::string& list) { return list.substr(0, 240); }, "its text is no JSON"},
        {"empty", [](const std::string&) { return std::string(); }, "it is empty"},
    };
    const std::time_t now = std::time(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps its dumps, list and offer record apart, and makes its log
        // lines distinct.
        const std::string dumps = folder / (std::string(c.what) + "/SYS/DMP");
        GetCrashReportSettings().dumpFolder = dumps;
        ClearDumpList();
        std::error_code ignored;
        fs::remove_all(s_data / "crash", ignored);
        // The names carry times a day and a minute back. The newest is expected last in the
        // result, so reports come oldest first.
        const std::string older = DumpName(now - 86400);
        const std::string newest = DumpName(now - 60);
        PutDump(older, 1);
        PutDump(newest, 0);
        const std::vector<ReportedCrash> first = ReportCrashesOfLastRun();
        ASSERT_EQ(first.size(), 2u);
        ASSERT_EQ(first.back().name, newest);
        // Taking the offer records it in a file of its own beside the list, which is why damage to
        // the list does not bring the question back.
        ASSERT_TRUE(TakeCrashFeedbackOffer(newest));
        const std::string list = ReadAll(dumps + "/dmp.list");
        // The list has to be longer than the largest cut, or the 240-byte case would leave it
        // undamaged.
        ASSERT_GT(list.size(), 240u);
        const std::string damaged = c.damage(list);
        std::ofstream(dumps + "/dmp.list", std::ios::binary | std::ios::trunc) << damaged;
        // The bodies of the first start are removed, so the counts below are those of the second
        // start alone.
        fs::remove_all(s_data / "crash", ignored);

        // The next start: the dumps the list no longer records are sent once more, and nobody is asked again.
        ClearDumpList();
        const std::vector<ReportedCrash> again = ReportCrashesOfLastRun();
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(Received("exception").size(), 2u);
        EXPECT_EQ(Received("upload").size(), 2u);
        EXPECT_FALSE(TakeCrashFeedbackOffer(again.back().name)) << "the crash was offered before";
        const std::string log = ErrorLog(program / "Log");
        // The log line must name the file and the exact reason, so that each kind of damage can be
        // told from the others.
        EXPECT_NE(log.find("dump list " + dumps + "/dmp.list cannot be read: " + c.why), std::string::npos) << log;
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(dumps)) {
            if (entry.path().filename().string().rfind("dmp.list.damaged-", 0) == 0)
                kept.push_back(entry.path());
        }
        // One damaged list is set aside per case. Its name continues after "damaged-", so it is
        // searched for by prefix.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadAll(kept[0]), damaged) << "kept as it was";
        EXPECT_NE(log.find("kept as " + kept[0].string()), std::string::npos) << log;

        ClearDumpList();
        ASSERT_TRUE(LoadDumpList()) << "a new list was started";
        EXPECT_TRUE(FindDumpRecord(older)->state);
        EXPECT_TRUE(FindDumpRecord(newest)->state);
        // The new list knows both dumps as sent, so a third start finds nothing to report and the
        // check after it has nothing to retry.
        EXPECT_TRUE(ReportCrashesOfLastRun().empty());
        std::atomic<bool> stop{false};
        CheckDumpList(GetCrashMachineRecord(), stop);
        EXPECT_EQ(Received("upload").size(), 2u) << "no dump is sent a third time";

        // A crash after those is offered.
        PutDump(DumpName(now), 0);
        // This name has no record and no earlier offer, so it alone is reported and may be asked
        // about.
        const std::vector<ReportedCrash> later = ReportCrashesOfLastRun();
        ASSERT_EQ(later.size(), 1u);
        EXPECT_TRUE(TakeCrashFeedbackOffer(later.back().name));
    }
}

// Dumps the reader refuses (a handler ended while it wrote, a file that is no dump) are each said once with
// the reason and kept aside under a name no start reads again; the age limit then removes them as it does
// the others.
TEST_F(CrashReportTest, DamagedDumpsAreSaidOnceEachAndKeptAsideUntilTheyAreTooOld) {
    const fs::path program = s_data / "program";
    fs::create_directories(program);
    if (!CSingletonManager::GetInstance()->log)
        CSingletonManager::GetInstance()->log = CSingletonManager::GetService<CLog_File>();
    ASSERT_EQ(
        Log_init(platform::ToWide(program.string(), CP_UTF8), platform::ToWide((program / "Log").string(), CP_UTF8)),
        1);
    // A valid dump that the cases cut at a half and a quarter, and the unfinished one at a third.
    // The lengths in the expected messages are computed from it too.
    const std::string whole = crashtest::MinimalDump(11, std::time(nullptr), "0911");
    const struct {
        const char* name;
        std::string bytes;
        std::string why;
        long written; // seconds from now
    } cases[] = {
        {"20990101_000001_1.dmp", whole.substr(0, whole.size() / 2),
         "it is cut short or damaged (a part lies past its " + std::to_string(whole.size() / 2) + " bytes)", -120},
        {"20990101_000002_1.dmp", std::string(4096, 'z'), "it is no minidump", -120},
        {"20990101_000003_1.dmp", "", "it is empty", -120},
        // Written while the clock ran an hour ahead: no write is under way.
        {"20990101_000005_1.dmp", whole.substr(0, whole.size() / 4),
         "it is cut short or damaged (a part lies past its " + std::to_string(whole.size() / 4) + " bytes)", 3600},
    };
    const fs::path dumps = DumpFolderPaths().folder;
    // The file times are set explicitly because a recent one would count as a write in progress.
    // Two minutes back and an hour ahead are both judged, unlike the file written just below.
    for (const auto& c : cases) {
        std::ofstream(dumps / c.name, std::ios::binary) << c.bytes;
        const timeval written[2] = {{std::time(nullptr) + c.written, 0}, {std::time(nullptr) + c.written, 0}};
        ::utimes((dumps / c.name).c_str(), written);
    }
    const std::string good = DumpName(std::time(nullptr) - 60);
    PutDump(good, 0);
    // Cut as a crash handler still writing it leaves it: not judged while it may still grow.
    const fs::path writing = dumps / "20990101_000004_1.dmp";
    std::ofstream(writing, std::ios::binary) << whole.substr(0, whole.size() / 3);

    // The first start reports the one good dump and renames the damaged ones. The second finds the
    // good one in the list and the renamed files under names it does not read, so it reports
    // nothing.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        ClearDumpList();
        const std::vector<ReportedCrash> reported = ReportCrashesOfLastRun();
        ASSERT_EQ(reported.size(), start == 0 ? 1u : 0u);
        const std::string log = ErrorLog(program / "Log");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path dump = dumps / c.name;
            const std::string line =
                "crash dump " + dump.string() + " cannot be read: " + c.why + "; kept as " + dump.string() + ".damaged";
            EXPECT_NE(log.find(line), std::string::npos) << log;
            // The log is not cleared between the starts, so a count of 1 after the second shows
            // that nothing was said again. The space after the path keeps longer names from
            // matching.
            EXPECT_EQ(CountOf(log, "crash dump " + dump.string() + " "), 1) << "said once";
            EXPECT_FALSE(fs::exists(dump));
            EXPECT_EQ(ReadAll(dump.string() + ".damaged"), c.bytes) << "kept as it was";
        }
        EXPECT_TRUE(fs::exists(writing)) << "a dump written a moment ago is left for a later start";
        EXPECT_EQ(CountOf(log, "crash dump " + writing.string() + " "), 0);
    }
    EXPECT_EQ(Received("upload").size(), 1u) << "only the whole dump is sent";

    // One of the set-aside files is made four days old. Its neighbour, two minutes old, and the
    // good dump must survive the same check.
    const fs::path old = dumps / (std::string(cases[0].name) + ".damaged");
    const timeval fourDaysAgo[2] = {{std::time(nullptr) - 4 * 86400, 0}, {std::time(nullptr) - 4 * 86400, 0}};
    ::utimes(old.c_str(), fourDaysAgo);
    std::atomic<bool> stop{false};
    CheckDumpList(GetCrashMachineRecord(), stop);
    EXPECT_FALSE(fs::exists(old)) << "four days old";
    EXPECT_TRUE(fs::exists(dumps / (std::string(cases[1].name) + ".damaged")));
    EXPECT_TRUE(fs::exists(dumps / good));
}

TEST_F(CrashReportTest, TheFeedbackDialogIsOfferedOncePerCrashWhateverTheClockSaid) {
    // A crash while the clock ran years ahead, then crashes after it was set right.
    const struct {
        // Offers are remembered by dump name and not by comparing times. If only later names were
        // offered, the first entry from 2099 would silence the crashes of 2024.
        const char* name;
        bool offered;
    } steps[] = {{"20990101_000000_1.dmp", true},
                 {"20240101_000000_2.dmp", true},
                 {"20990101_000000_1.dmp", false},
                 {"20240101_000000_2.dmp", false},
                 {"20240101_000001_3.dmp", true}};
    for (const auto& step : steps) {
        PutDump(step.name, 0);
        // Asking also takes the offer, so the same name gives true the first time and false after
        // that.
        EXPECT_EQ(TakeCrashFeedbackOffer(step.name), step.offered) << step.name;
    }
    // A dump that is gone leaves the record.
    fs::remove(fs::path(DumpFolderPaths().folder) / "20990101_000000_1.dmp");
    // The next offer rewrites the record without the name whose dump was deleted, so the file does
    // not grow beyond the dumps that exist. The remaining names keep the order in which they were
    // offered.
    PutDump("20240101_000002_4.dmp", 0);
    EXPECT_TRUE(TakeCrashFeedbackOffer("20240101_000002_4.dmp"));
    EXPECT_EQ(ReadAll(fs::path(DumpFolderPaths().folder) / "dmp.offered"),
              "20240101_000000_2.dmp\n20240101_000001_3.dmp\n20240101_000002_4.dmp\n");
}

TEST_F(CrashReportTest, OnlyTheConfiguredAddressOrAnHttpsAddressTheServerNamesIsUsed) {
    // The scheme must be https in either case, and the host must be in the given list; port and
    // path do not matter. In the entry with an '@' the host is what follows that sign, so the
    // permitted address before it does not help.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {{"https://127.0.0.1:443", true},
                 {"https://127.0.0.1", true},
                 {"http://127.0.0.1:443", false},
                 {"https://evil.example", false},
                 {"https://127.0.0.1@evil.example", false},
                 {"ftp://127.0.0.1", false},
                 {"HTTPS://127.0.0.1/x", true},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsAllowedReportAddress(c.url, {"127.0.0.1"}), c.allowed) << c.url;

    VXP::GetVXPInfo().crashReportUrls = {L"http://127.0.0.1:1/crash"};
    // A refused address does not stop the reports: the configured base is used in its place.
    EXPECT_EQ(DumpFolderPaths().reportBase, Base()) << "plain http is refused";
    VXP::GetVXPInfo().crashReportUrls = {L"https://user@reports.example/crash"};
    EXPECT_EQ(DumpFolderPaths().reportBase, Base()) << "an address with user information is refused";
    VXP::GetVXPInfo().crashReportUrls = {L"https://reports.example:9443/crash/"};
    // A host that is not the configured one is accepted here because it came with the server's
    // list. The slash at the end is cut, so a route can be appended.
    EXPECT_EQ(DumpFolderPaths().reportBase, "https://reports.example:9443/crash") << "the server's https address";
    // The configured base is held to https as well. With no address left the base is empty.
    GetCrashReportSettings().reportBase = "http://127.0.0.1:1";
    VXP::GetVXPInfo().crashReportUrls.clear();
    EXPECT_EQ(DumpFolderPaths().reportBase, "") << "no https address: nothing is sent";
}

TEST_F(CrashReportTest, FormValuesWithSeparatorsAndLineBreaksArriveIntact) {
    // The value holds each character that has a meaning in a form body: '&', '=' and '%', and line
    // breaks besides.
    const std::string st = "LoginID: a&b=c%d\n\nErrorCode: 0x6\nAborted";
    // The call returns the body it sent, which then goes into the feedback body below.
    const std::string exceptionBody = PostCrashException(st, "m&d=5");
    const CString hostile = L"50% off & more = yes\r\nline 2 測試";
    PostCrashFeedback(BuildCrashFeedbackBody("m&d=5", hostile, L"王&小明", L"09=12", L"a%b@c", exceptionBody));
    const auto exceptions = Received("exception");
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(ParseForm(exceptions[0]).find("st")->second, st);
    // More than one "st" would mean that the '&' in the value had cut it in two.
    EXPECT_EQ(ParseForm(exceptions[0]).count("st"), 1u);
    const auto feedback = Received("feedback");
    ASSERT_EQ(feedback.size(), 1u);
    const auto form = ParseForm(feedback[0]);
    // The wide text arrives as UTF-8, escaped byte by byte, and its CR LF pair is kept as typed.
    EXPECT_EQ(form.find("feedback")->second, "50% off & more = yes\r\nline 2 測試");
    EXPECT_EQ(form.find("username")->second, "王&小明");
    EXPECT_EQ(form.find("phoneNo")->second, "09=12");
    EXPECT_EQ(form.find("email")->second, "a%b@c");
    EXPECT_EQ(form.find("MD5")->second, "m&d=5");
    EXPECT_EQ(form.find("st")->second, st) << "the exception body follows as it was sent";
}

// The feedback dialog of the main skin, run without its modal loop so that the test can drive it.
class CrashFeedbackDialogTest : public CrashReportTest {
protected:
    void SetUp() override {
        CrashReportTest::SetUp();
        platform::gdi::InstallWindowDCs();
        // The skin path given to the system below is relative, so the program folder has to be set
        // first, and with its slash at the end.
        DuiSystem::SetPlatformPath(CString((QX_PROGRAM_DIR + "/").c_str()));
        system = new DuiSystem(nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
        dialog = system->CreateDuiDialog(L"win_crash_feedback", nullptr, L"", FALSE);
        // A null dialog ends SetUp and skips the test body, but TearDown still runs. `system` is
        // already set by then, which TearDown needs.
        ASSERT_NE(dialog, nullptr);
        // A fixed time, because the dialog prints it and the test compares the whole text.
        SYSTEMTIME when{};
        when.wYear = 2026;
        when.wMonth = 12;
        when.wDay = 14;
        when.wHour = 9;
        when.wMinute = 5;
        when.wSecond = 7;
        handler = new CDuiHandlerCrashFeedback("abc123", "id=ZLM&st=x", when);
        // The handler gets its dialog before it is registered, since the messages it handles act
        // on that dialog's controls.
        handler->dialog = dialog;
        system->RegisterHandler(dialog, handler, L"", TRUE);
    }
    void TearDown() override {
        // Windows go first, then the messages they left behind are pumped while the system still
        // exists, and only then is it released. The base fixture, set up first, is taken down
        // last.
        system->DestroyDialogsAndHandlers();
        platform::headless::PumpMessages();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        platform::SetWindowDCFactory(nullptr);
        CrashReportTest::TearDown();
    }

    // Gives null for a missing control and also for one of another type.
    CControlBaseFont* Control(const wchar_t* name) { return dynamic_cast<CControlBaseFont*>(dialog->GetControl(name)); }
    // Calls the handler directly, without window or input, so a test can check one message on its
    // own. A name without a control is passed on with ID 0.
    LRESULT Send(const wchar_t* name, UINT msg) {
        CControlBase* control = dialog->GetControl(name);
        return handler->OnDuiMessage(control ? static_cast<UINT>(control->GetID()) : 0, name, msg, 0, 0);
    }
    // Takes messages off the queue up to the first modal result and discards those before it. 0
    // means none was posted, which differs from IDOK and IDCANCEL and so fails either comparison.
    WPARAM ModalResultPosted() {
        MSG msg{};
        while (::PeekMessageW(&msg, dialog->GetSafeHwnd(), 0, 0, PM_REMOVE)) {
            if (msg.message == WM_DUI_MODAL_RESULT)
                return msg.wParam;
        }
        return 0;
    }

    DuiSystem* system{nullptr};
    CDlgBase* dialog{nullptr};
    CDuiHandlerCrashFeedback* handler{nullptr};
};

TEST_F(CrashFeedbackDialogTest, ShowsTheCrashTimeCountsCharactersAndSendsTheFeedback) {
    ASSERT_NE(Control(L"crash.feedback.edit.tex2"), nullptr);
    EXPECT_EQ(Control(L"crash.feedback.edit.tex2")->GetTitle(), L"問題發生時間：2026/12/14 09:05:07\n問題發生描述：");
    EXPECT_FALSE(dialog->GetControl(L"crash.feedback.edit.feedback")->GetTabStop());
    Control(L"crash.feedback.edit.feedback")->SetTitle(L"程式在開盤時當掉了 & 重開");
    EXPECT_EQ(Send(L"crash.feedback.edit.feedback", 20), 1);
    // Characters are counted, not bytes: 11 Chinese characters, two spaces and the '&' make 14,
    // while the same text takes 36 bytes in UTF-8.
    EXPECT_EQ(Control(L"crash.feedback.edit.wordcount")->GetTitle(), L"(14/300)");
    Control(L"crash.feedback.edit.name")->SetTitle(L"王小明");
    dialog->ShowWindow(SW_SHOW);
    platform::headless::PumpMessages();
    // The picture is for looking at; nothing in the test compares it.
    platform::headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/crash-feedback.png").c_str());

    EXPECT_EQ(Send(L"crash.feedback.button.send", 1), 1);
    // There is no modal loop to end here, so the result stays in the queue where the test can read
    // it.
    EXPECT_EQ(ModalResultPosted(), static_cast<WPARAM>(IDOK));
    const auto feedback = Received("feedback");
    ASSERT_EQ(feedback.size(), 1u);
    const auto form = ParseForm(feedback[0]);
    EXPECT_EQ(form.find("feedback")->second, "程式在開盤時當掉了 & 重開");
    EXPECT_EQ(form.find("username")->second, "王小明");
    EXPECT_EQ(form.find("phoneNo")->second, "") << "empty fields are sent empty";
    EXPECT_EQ(form.find("MD5")->second, "abc123");
    // The id comes from the exception body given to the handler, "id=ZLM&st=x", which is sent
    // along with the typed fields.
    EXPECT_EQ(form.find("id")->second, "ZLM");
}

TEST_F(CrashFeedbackDialogTest, SendingNothingClosesWithOkAndPostsNothingAndCancelClosesWithCancel) {
    EXPECT_EQ(Send(L"crash.feedback.button.send", 1), 1);
    // Reading the result also removes it, so the later check for IDCANCEL cannot pick up this one.
    EXPECT_EQ(ModalResultPosted(), static_cast<WPARAM>(IDOK));
    EXPECT_TRUE(Received("feedback").empty());
    EXPECT_EQ(Send(L"crash.feedback.button.cancel", 1), 1);
    EXPECT_EQ(ModalResultPosted(), static_cast<WPARAM>(IDCANCEL));
}

TEST_F(CrashFeedbackDialogTest, WordsTypedWithKeysAreCountedAndSent) {
    dialog->ShowWindow(SW_SHOW);
    platform::headless::PumpMessages();
    CControlBase* edit = dialog->GetControl(L"crash.feedback.edit.feedback");
    ASSERT_NE(edit, nullptr);
    // The control's rectangle is in client coordinates, while the mouse input takes screen
    // coordinates.
    POINT at = edit->rect.CenterPoint();
    ::ClientToScreen(dialog->GetSafeHwnd(), &at);
    platform::headless::MouseMove(at);
    platform::headless::Click(at);
    platform::headless::PumpMessages();
    for (wchar_t c : std::wstring(L"開盤當掉")) {
        platform::headless::TypeChar(c);
        platform::headless::KeyPress(VK_SHIFT);
    }
    platform::headless::PumpMessages();
    // No message is passed to the handler by hand before this, so the count of 4 must come from
    // the typed input itself.
    EXPECT_EQ(Control(L"crash.feedback.edit.wordcount")->GetTitle(), L"(4/300)");

    EXPECT_EQ(Send(L"crash.feedback.button.send", 1), 1);
    const auto feedback = Received("feedback");
    ASSERT_EQ(feedback.size(), 1u) << "the typed words are posted";
    EXPECT_EQ(ParseForm(feedback[0]).find("feedback")->second, "開盤當掉");
}

// The dialog as the crash handler runs it, modal, driven by input at the real controls of the real skin: words
// typed into the feedback edit, then a click on a button.
class CrashFeedbackRunTest : public CrashReportTest {
protected:
    // No dialog and no handler are made here: RunCrashFeedbackDialog creates them itself, and
    // finding the dialog is left to the timer callbacks.
    void SetUp() override {
        CrashReportTest::SetUp();
        platform::gdi::InstallWindowDCs();
        DuiSystem::SetPlatformPath(CString((QX_PROGRAM_DIR + "/").c_str()));
        system = new DuiSystem(nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
    }
    void TearDown() override {
        system->DestroyDialogsAndHandlers();
        platform::headless::PumpMessages();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        platform::SetWindowDCFactory(nullptr);
        CrashReportTest::TearDown();
    }

    // Runs the dialog until it ends; false when it had to be ended by the guard.
    bool RunTyping(const std::wstring& words, const wchar_t* button) {
        // The timer callbacks have no parameter for a fixture object, so the words, the button and
        // the outcome pass through static members. They are reset here because a test may run the
        // dialog twice.
        s_words = words;
        s_button = button;
        s_gaveUp = false;
        // Both timers are started before the dialog because the call below does not return until
        // it ends. Its message loop is what fires them: Drive is tried every millisecond, and
        // GiveUp comes after 20 seconds.
        const UINT_PTR drive = ::SetTimer(nullptr, 0, 1, &Drive);
        const UINT_PTR guard = ::SetTimer(nullptr, 0, 20000, &GiveUp);
        SYSTEMTIME when{};
        when.wYear = 2026;
        when.wMonth = 12;
        when.wDay = 14;
        RunCrashFeedbackDialog("abc123", "id=ZLM&st=x", when);
        ::KillTimer(nullptr, drive);
        ::KillTimer(nullptr, guard);
        return !s_gaveUp;
    }

    static POINT ScreenCentre(CDlgBase* dialog, const wchar_t* name) {
        CControlBase* control = dialog->GetControl(name);
        // A missing control gives a point outside the client area, so the click hits no control.
        // The dialog then stays open until the guard ends it and the run returns false.
        POINT at = control ? control->rect.CenterPoint() : POINT{-100, -100};
        ::ClientToScreen(dialog->GetSafeHwnd(), &at);
        return at;
    }

    // Once the dialog shows: a click into the feedback edit, the words, a click on the button.
    static void Drive(HWND, UINT, UINT_PTR timer, DWORD) {
        // The timer may fire before the dialog exists or shows. The function then returns and
        // leaves the timer running for another try.
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialogByName(L"win_crash_feedback");
        if (!dialog || !dialog->GetSafeHwnd() || !::IsWindowVisible(dialog->GetSafeHwnd()))
            return;
        ::KillTimer(nullptr, timer);
        // The timer is already stopped here, so the input is given once even if handling it lets
        // further timer messages through.
        const POINT edit = ScreenCentre(dialog, L"crash.feedback.edit.feedback");
        platform::headless::MouseMove(edit);
        platform::headless::Click(edit);
        for (wchar_t c : s_words) {
            platform::headless::TypeChar(c);
            platform::headless::KeyPress(VK_SHIFT);
        }
        const POINT button = ScreenCentre(dialog, s_button);
        platform::headless::MouseMove(button);
        platform::headless::Click(button);
    }

    static void GiveUp(HWND, UINT, UINT_PTR timer, DWORD) {
        ::KillTimer(nullptr, timer);
        // The flag is what tells this ending from a real press of Cancel, since both close the
        // dialog with IDCANCEL.
        s_gaveUp = true;
        if (HWND window = DuiSystem::Instance()->GetDuiDialogWindowByName(L"win_crash_feedback"))
            ::PostMessageW(window, WM_DUI_MODAL_RESULT, IDCANCEL, 0);
    }

    DuiSystem* system{nullptr};
    static inline std::wstring s_words;
    // Just the pointer is kept, so the name must stay alive for the whole run, as a string literal
    // does.
    static inline const wchar_t* s_button{nullptr};
    static inline bool s_gaveUp{false};
};

TEST_F(CrashFeedbackRunTest, TheRealSendButtonPostsTheTypedWordsAndCancelPostsNothing) {
    // The true result also says that the guard did not fire, so the click itself closed the
    // dialog.
    ASSERT_TRUE(RunTyping(L"開盤當掉", L"crash.feedback.button.send"));
    auto feedback = Received("feedback");
    ASSERT_EQ(feedback.size(), 1u) << "the press reached the handler";
    EXPECT_EQ(ParseForm(feedback[0]).find("feedback")->second, "開盤當掉");

    ASSERT_TRUE(RunTyping(L"算了", L"crash.feedback.button.cancel"));
    // The bodies are not cleared between the two runs, so the count of 1 is still the first run's
    // feedback and the cancelled words were not sent.
    EXPECT_EQ(Received("feedback").size(), 1u);
}

} // namespace

} // namespace crash_report_test
