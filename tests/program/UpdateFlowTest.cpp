// The update stage against the test server: the step machine run modally in "dlg_patch" on the headless
// backend, with the server's answers of each case and the boxes answered by the test.

#include "app/Log_File.h"
#include "app/SingletonManager.h"
#include "dui/controls/DuiProgress.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/HttpSession.h"
#include "net/RequestRoads.h"
#include "net/ServerDirectory.h"
#include "net/UpdateFolderLock.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/gdi/WindowDC.h"
#include "platform/sys/Profile.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "program/ShutdownTask.h"
#include "screens/DuiHandlerPatch.h"
#include "tests/net/RequestTestSupport.h"
#include "tests/platform/FileSizeLimit.h"

#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace update_flow_test {

namespace {

namespace fs = std::filesystem;

std::string Sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// One listed file: its name in the list, the bytes the server has, and the size and digest the list gives.
struct Listed {
    std::string name;
    std::string bytes;
    bool wrongDigest{false};
};

std::string FileListJson(const std::vector<Listed>& files) {
    std::string list;
    for (const Listed& file : files) {
        if (!list.empty())
            list += ",";
        list += R"({"name":")" + file.name + R"(","ver":"v2","size":)" + std::to_string(file.bytes.size()) +
                R"(,"sha256":")" + (file.wrongDigest ? std::string(64, '0') : Sha256(file.bytes)) + R"("})";
    }
    return R"({"code":"00000","ver":"20261201000000","path":"/patch/","list":[)" + list + "]}";
}

struct Box {
    std::wstring text;
    UINT type;
};

class UpdateFlowTest : public reqtest::RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        reqtest::SetHttpRoad(true);
        ResetServerSelection();
        fs::create_directories(data / "https");
        fs::create_directories(folder / "SYS/SET");
        platform::gdi::InstallWindowDCs();
        DuiSystem::SetDialogBuilder(nullptr);
        DuiSystem::SetPlatformPath(CString(platform::GetProgramFolder().c_str()) + L"/");
        system = new DuiSystem(nullptr, nullptr, 0, L"./SYS/SET/Patch.ui", 1116, 102, L"");
    }
    void TearDown() override {
        system->DestroyDialogsAndHandlers();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        DestroySharedHttpSession();
        RequestTest::TearDown();
    }

    void StartServer(const std::vector<std::string>& faults = {}, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{"--https", "0", "--data", data.Path()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        for (const std::string& fault : faults) {
            arguments.push_back("--fault");
            arguments.push_back(fault);
        }
        server = std::make_unique<TestServerProcess>(arguments);
        ASSERT_TRUE(server->Ready());
        ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
        PointAt(server->Port("https"));
    }
    void PointAt(int port) const {
        folder.Write("SYS/SET/VXP.ini", "[SYS]\r\nVXP=https://127.0.0.1:" + std::to_string(port) + "\r\n");
    }
    void Answer(const std::string& route, const std::string& json) const {
        data.Write("https/" + route + ".json", json);
    }
    void PutFile(const std::string& relative, const std::string& bytes) const {
        fs::create_directories(fs::path(data / ("files/" + relative)).parent_path());
        data.Write("files/" + relative, bytes);
    }

    // Runs the dialog; boxes take the queued answers, then the negative answer of their type.
    int RunUpdate() {
        CDuiHandlerPatch::Hooks hooks;
        hooks.services = services;
        hooks.initRequestIdentity = [] {};
        hooks.outsideUpdateWindow = [] { return true; };
        hooks.messageBox = [this](const CString& text, UINT type, int, int, const CString&, const CString&) {
            boxes.push_back({text.GetString(), type});
            if (!answers.empty()) {
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            }
            return (type & 0xF) == 4 ? IDNO : (type & 0xF) == 1 ? IDCANCEL : IDOK;
        };
        hooks.startProgram = [this](const CString& path) {
            started.push_back(path.GetString());
            return true;
        };
        hooks.endProcess = [this] { ++processEnds; };
        hooks.walking = walking;
        return CDuiHandlerPatch::Run(L"2.1.0", std::move(hooks), CDuiHandlerPatch::Timing{10, 20});
    }

    std::string Note(const char* section, const char* key) const {
        return reqtest::Utf8(ReadUpdateNote(CString(section).GetString(), CString(key)));
    }
    bool BoxSaid(const std::wstring& part) const {
        for (const Box& box : boxes)
            if (box.text.find(part) != std::wstring::npos)
                return true;
        return false;
    }

    TempFolder data;
    std::unique_ptr<TestServerProcess> server;
    DuiSystem* system{nullptr};
    PatchServices services;
    std::deque<int> answers;
    std::vector<Box> boxes;
    std::vector<std::wstring> started;
    int processEnds{0};
    std::function<void()> walking;
};

TEST_F(UpdateFlowTest, NothingToUpdateEndsWithOne) {
    StartServer();
    // With nothing to fetch, the line still says what each step waits for and the bar moves with the steps.
    static std::set<std::wstring> lines;
    static std::vector<int> bar;
    lines.clear();
    bar.clear();
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
        auto* file = dialog ? dynamic_cast<CControlBaseFont*>(dialog->GetControl(L"Patch.file")) : nullptr;
        auto* progress = dialog ? dynamic_cast<CDuiProgress*>(dialog->GetControl(L"Patch.progress")) : nullptr;
        if (file && !file->title.IsEmpty())
            lines.insert(file->title.GetString());
        if (progress && (bar.empty() || bar.back() != progress->value))
            bar.push_back(progress->value);
    });
    EXPECT_EQ(RunUpdate(), 1);
    ::KillTimer(nullptr, watch);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Note("VerInfo", "vertimestamp"), "");
    // Sampled, so a short step may pass unseen: what any sample shows is a line, and a bar that only goes
    // forwards and ends full.
    EXPECT_FALSE(lines.empty()) << "a line for the steps that wait";
    ASSERT_FALSE(bar.empty());
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << "the bar moves only forwards";
    EXPECT_EQ(bar.back(), 1000);
}

TEST_F(UpdateFlowTest, ChangedTablesAndTreesAreDownloadedIntoTheirFolders) {
    const std::vector<Listed> files{{"SYS/UPDATE/Param.ini", "table v2"}, {"Top.txt", "top"}};
    Answer("getFileList", FileListJson(files));
    PutFile("patch/SYS/UPDATE/Param.ini", "table v2");
    PutFile("patch/Top.txt", "top");
    Answer("getTree", R"({"code":"00000","ver":"20261202000000","path":"/trees/","list":[)"
                      R"({"treeID":"1","func":"f","type":"1","ver":"t2","fileName":"Stock.tree"}]})");
    PutFile("trees/Stock.tree", "tree v2");
    // A tree the new list does not name goes.
    fs::create_directories(folder / "DAT/TREE");
    folder.Write("DAT/TREE/Old.tree", "old");
    StartServer();

    EXPECT_EQ(RunUpdate(), 1);
    EXPECT_EQ(folder.Read("SYS/UPDATE/Param.ini"), "table v2");
    EXPECT_EQ(folder.Read("Top.txt"), "top");
    EXPECT_EQ(folder.Read("DAT/TREE/Stock.tree"), "tree v2");
    EXPECT_FALSE(fs::exists(folder / "DAT/TREE/Old.tree"));
    EXPECT_EQ(Note("FileListInfo", "SYS/UPDATE/Param.ini"), "v2");
    EXPECT_EQ(Note("VerInfo", "vertimestamp"), "20261201000000");
    EXPECT_EQ(Note("AATreeVerInfo", "Stock.tree"), "t2");
    EXPECT_EQ(Note("AATreeVerInfo", "AATreetimestamp"), "20261202000000");

    // Current files are not fetched again: the second run downloads nothing even with the files gone.
    fs::remove(data / "files/patch/Top.txt");
    EXPECT_EQ(RunUpdate(), 1);
    EXPECT_TRUE(boxes.empty());
}

// A table installed whole and damaged afterwards still has its version recorded; the list's size and digest
// show it is not what was installed, so the next start fetches it again.
TEST_F(UpdateFlowTest, ADamagedInstalledTableIsFetchedAgainAtTheNextStart) {
    const std::string table = "encrypted table bytes, v2";
    Answer("getFileList", FileListJson({{"SYS/UPDATE/Param.ini", table}}));
    PutFile("patch/SYS/UPDATE/Param.ini", table);
    StartServer();
    ASSERT_EQ(RunUpdate(), 1);
    ASSERT_EQ(folder.Read("SYS/UPDATE/Param.ini"), table);

    const std::pair<const char*, std::function<void()>> damages[] = {
        {"cut", [&] { fs::resize_file(folder / "SYS/UPDATE/Param.ini", 7); }},
        {"overwritten, same size", [&] { folder.Write("SYS/UPDATE/Param.ini", std::string(table.size(), 'x')); }},
        {"removed", [&] { fs::remove(folder / "SYS/UPDATE/Param.ini"); }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        damage();
        EXPECT_EQ(RunUpdate(), 1);
        EXPECT_EQ(folder.Read("SYS/UPDATE/Param.ini"), table);
        EXPECT_EQ(Note("FileListInfo", "SYS/UPDATE/Param.ini"), "v2");
    }
    EXPECT_TRUE(boxes.empty());
}

// While another copy updates the folder, the waiting dialog keeps answering: a close the user confirms ends it
// there, with nothing fetched.
TEST_F(UpdateFlowTest, ADialogWaitingForAnotherCopysUpdateClosesWhenAsked) {
    Answer("getFileList", FileListJson({{"Top.txt", "top"}}));
    PutFile("patch/Top.txt", "top");
    StartServer();
    CUpdateFolderLock other(GetRequestIdentity().programFolder);
    ASSERT_EQ(other.TryTake(), CUpdateFolderLock::State::kHeld);
    answers = {IDOK};
    // A few ticks of the walk's timer go by at its waiting step before the user closes the dialog.
    static int waitingTicks = 0;
    waitingTicks = 0;
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
        auto* handler = dialog ? dynamic_cast<CDuiHandlerPatch*>(dialog->GetDuiHandler()) : nullptr;
        if (!handler || !dialog->GetSafeHwnd() || handler->Step() != 0 || waitingTicks < 0)
            return;
        if (++waitingTicks == 5) {
            waitingTicks = -1;
            handler->OnDuiMessage(0, L"Patch.btn.close", 2, 0, 0);
        }
    });
    const int result = RunUpdate();
    ::KillTimer(nullptr, watch);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(waitingTicks, -1) << "the close came while the dialog waited";
    EXPECT_EQ(boxes.size(), 1u) << "the question of the close, and nothing else";
    EXPECT_FALSE(fs::exists(folder / "Top.txt"));
}

// One of the two copies below, in a process of its own on the folder it is given; skipped in an ordinary run.
// It reports into its file when its walk has begun ("walking") and how many files it fetched ("fetched N").
TEST_F(UpdateFlowTest, OneOfTwoCopiesOnOneFolder) {
    const char* shared = std::getenv("QX_TWIN_FOLDER");
    const char* report = std::getenv("QX_TWIN_REPORT");
    if (!shared || !report)
        GTEST_SKIP() << "runs only as one of two copies";
    GetRequestIdentity().programFolder = CString(shared);
    fs::current_path(shared);
    static std::atomic<int> fetched{0};
    static std::mutex urlsLock;
    static std::string urls;
    RequestRoads& roads = GetRequestRoads();
    roads.fetchFile = [fetch = roads.fetchFile](const CString& url, const std::string& path, CString& error,
                                                long long& fileTime, long long maxBytes) {
        ++fetched;
        {
            std::lock_guard<std::mutex> hold(urlsLock);
            urls += reqtest::Utf8(url) + " ";
        }
        return fetch(url, path, error, fileTime, maxBytes);
    };
    const std::string reportPath = report;
    walking = [reportPath] { std::ofstream(reportPath) << "walking\n"; };
    // The copy that waits keeps a picture of its dialog while it waits, for a person to look at.
    UINT_PTR shot = 0;
    if (std::getenv("QX_TWIN_SHOT"))
        shot = ::SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR timer, DWORD) {
            CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
            auto* handler = dialog ? dynamic_cast<CDuiHandlerPatch*>(dialog->GetDuiHandler()) : nullptr;
            const HWND window = dialog ? dialog->GetSafeHwnd() : nullptr;
            if (!handler || !window || handler->Step() != 0 || !::IsWindowVisible(window) ||
                ::GetUpdateRect(window, nullptr, FALSE))
                return;
            platform::headless::SaveWindowPng(window, std::string(QX_TEST_BINARY_DIR) + "/update-dialog-waiting.png");
            ::KillTimer(nullptr, timer);
        });
    const int result = RunUpdate();
    if (shot)
        ::KillTimer(nullptr, shot);
    std::string said;
    for (const Box& box : boxes)
        said += reqtest::Utf8(CString(box.text.c_str())) + "\n";
    EXPECT_EQ(result, 1) << said << urls;
    std::ofstream(reportPath, std::ios::app) << "fetched " << fetched << "\n";
}

// Two copies (two users' sessions, each with its own runtime folder) start on one program folder: the one that
// comes second waits while the first updates, then finds every file current. Every file is whole and was fetched
// once.
TEST_F(UpdateFlowTest, TwoCopiesOnOneFolderRunOneUpdate) {
    const std::vector<Listed> files{{"SYS/UPDATE/Param.ini", std::string(50000, 'p')}, {"Top.txt", "top"}};
    Answer("getFileList", FileListJson(files));
    for (const Listed& file : files)
        PutFile("patch/" + file.name, file.bytes);
    StartServer();
    // The first copy's last download waits until the second copy has started.
    ASSERT_EQ(server->Order("fault http-hold path=/files/patch/Top.txt"), "ok");

    struct Copy {
        std::string runtime, report;
        pid_t pid{-1};
        int status{-1};
    };
    Copy copies[2];
    const auto start = [&](Copy& copy) {
        char runtime[] = "/tmp/qx-twin-XXXXXX";
        ASSERT_NE(::mkdtemp(runtime), nullptr);
        copy.runtime = runtime;
        copy.report = copy.runtime + "/report";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
                env.push_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + copy.runtime);
        env.push_back("QX_TWIN_FOLDER=" + folder.Path());
        env.push_back("QX_TWIN_REPORT=" + copy.report);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=UpdateFlowTest.OneOfTwoCopiesOnOneFolder";
        char* argv[] = {self.data(), filter.data(), nullptr};
        ASSERT_EQ(posix_spawn(&copy.pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
    };
    const auto until = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    const auto reportOf = [](const Copy& copy) {
        std::ifstream in(copy.report);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto ended = [](Copy& copy) {
        return copy.status != -1 || (copy.pid > 0 && ::waitpid(copy.pid, &copy.status, WNOHANG) == copy.pid);
    };

    start(copies[0]);
    EXPECT_TRUE(until([&] { return server->Order("held") == "held 1"; })) << "the first copy's download is held";
    ::setenv("QX_TWIN_SHOT", "1", 1);
    start(copies[1]);
    ::unsetenv("QX_TWIN_SHOT");
    EXPECT_TRUE(until([&] { return reportOf(copies[1]).find("walking") != std::string::npos || ended(copies[1]); }));
    ASSERT_EQ(server->Order("release"), "ok");
    for (Copy& copy : copies) {
        EXPECT_TRUE(until([&] { return ended(copy); }));
        if (copy.status == -1 && copy.pid > 0) {
            ::kill(copy.pid, SIGKILL);
            ::waitpid(copy.pid, &copy.status, 0);
        }
        EXPECT_TRUE(WIFEXITED(copy.status) && WEXITSTATUS(copy.status) == 0) << reportOf(copy);
    }
    EXPECT_EQ(reportOf(copies[0]), "walking\nfetched 2\n");
    EXPECT_EQ(reportOf(copies[1]), "walking\nfetched 0\n");
    for (const Listed& file : files) {
        EXPECT_EQ(folder.Read(file.name), file.bytes) << file.name;
        EXPECT_EQ(Note("FileListInfo", file.name.c_str()), "v2");
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".download") || name.ends_with(".old")) << name;
    }
    for (const Copy& copy : copies)
        fs::remove_all(copy.runtime);
}

TEST_F(UpdateFlowTest, ANewProgramIsVerifiedThenStartedAndTheProcessEnds) {
    const std::string program = "#!/bin/sh\nexit 0\n";
    Answer("getInfo", R"({"code":"00000","app":{"ver":"22","vn":"2.2.0","url":"/prog/QXNew","enforce":"Y"},)"
                      R"("kw":[{"ip":"${https}","sl":"1"}],"quote":[],"cdn":["${https}/files"]})");
    Answer("getFileList", FileListJson({{"QXNew", program}}));
    PutFile("prog/QXNew", program);
    StartServer();

    EXPECT_EQ(RunUpdate(), 7) << "the test's process does not end, so the dialog leaves";
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], folder.W("QXNew"));
    EXPECT_EQ(processEnds, 1);
    EXPECT_EQ(folder.Read("QXNew"), program);
    EXPECT_EQ(Note("VerInfo", "ver"), "22");
}

// The server answers as the protocol has it: an enforced program under the CDN base, lists without a size or a
// digest.
TEST_F(UpdateFlowTest, AnEnforcedProgramListedWithoutADigestIsFetchedExecutableAndStarted) {
    const std::string program = "#!/bin/sh\nexit 0\n";
    PutFile("prog/QXNew", program);
    PutFile("patch/Top.txt", "top");
    StartServer({}, {"--protocol-update", "prog/QXNew"});

    EXPECT_EQ(RunUpdate(), 7);
    EXPECT_FALSE(BoxSaid(L"更新失敗 離開程式"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], folder.W("QXNew"));
    EXPECT_EQ(processEnds, 1);
    EXPECT_EQ(folder.Read("QXNew"), program);
    const fs::perms mode = fs::status(folder / "QXNew").permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none) << "started without a shell, it must be executable";
    EXPECT_EQ(Note("VerInfo", "ver"), "22");
}

// The update at exit against the same server: the program and the list's files are installed whole, and the
// program can start again.
TEST_F(UpdateFlowTest, TheUpdateAtExitInstallsWhatAServerAnsweringAsTheProtocolDoesAnnounces) {
    const std::string program = "#!/bin/sh\nexit 0\n";
    PutFile("prog/qx", program);
    PutFile("patch/SYS/SET/Top.ini", "top");
    StartServer({}, {"--protocol-update", "prog/qx"});
    CString code;
    ASSERT_EQ(GetInfo(code), 1) << code.GetString();
    ASSERT_TRUE(VXP::GetVXPInfo().updateEnforced);
    ASSERT_EQ(VXP::GetVXPInfo().programUrl, L"/prog/qx");
    const auto outsideWindow = OutsideUpdateWindowCheck();
    OutsideUpdateWindowCheck() = [] { return true; };
    ApplyDownloadedPatch();
    OutsideUpdateWindowCheck() = outsideWindow;

    EXPECT_EQ(folder.Read("qx"), program);
    const fs::perms mode = fs::status(folder / "qx").permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(folder.Read("SYS/SET/Top.ini"), "top");
    EXPECT_EQ(ReadFileListInfo(L"SYS/SET/Top.ini").GetLength(), 14) << "the list's version of the file is kept";
}

// A program name the server gives that is not a plain name touches nothing: not even "<name>.old".
TEST_F(UpdateFlowTest, AProgramNameThatLeavesTheFolderTouchesNoFile) {
    // The folder above the program's is shared with other tests: the victim's name is this process's own.
    const fs::path outside = fs::path(folder.Path()).parent_path();
    const std::string victim = "victim-" + std::to_string(::getpid());
    const std::string crafted = "prog/SYS\\..\\..\\" + victim;
    for (const char* file : {crafted.c_str(), "prog/..", "prog/"}) {
        SCOPED_TRACE(file);
        std::ofstream(outside / (victim + ".old")) << "keep";
        std::ofstream(outside / victim) << "keep";
        Answer("getFileList", R"({"code":"80009"})");
        StartServer({}, {"--protocol-update", file});
        boxes.clear();
        started.clear();
        EXPECT_EQ(RunUpdate(), 7);
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(BoxSaid(L"更新失敗 離開程式"));
        std::ifstream kept(outside / (victim + ".old"));
        std::string text;
        kept >> text;
        EXPECT_EQ(text, "keep");
        fs::remove(outside / (victim + ".old"));
        fs::remove(outside / victim);
    }
}

// Each failure leaves the old files whole, no partial file behind, and ends the update with 7.
struct FailureCase {
    const char* name;
    std::vector<Listed> files;
    std::vector<std::string> faults;
    const wchar_t* boxPart;
    long httpTimeoutSeconds{0}; // 0: the usual one
    rlim_t fileSizeLimit{0};    // 0: the disk has room
};

class UpdateFailureTest : public UpdateFlowTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailureTest, NothingIsHalfWrittenAndTheUpdateLeaves) {
    const FailureCase& c = GetParam();
    Answer("getFileList", FileListJson(c.files));
    for (const Listed& file : c.files)
        PutFile("patch/" + file.name, file.bytes);
    folder.Write("Table.dat", "old table");
    StartServer(c.faults);

    {
        std::optional<FileSizeLimit> full;
        if (c.fileSizeLimit) {
            ASSERT_TRUE(full.emplace(c.fileSizeLimit).Active());
        }
        const long timeout = HttpTimeoutSeconds();
        if (c.httpTimeoutSeconds)
            SetHttpTimeoutSeconds(c.httpTimeoutSeconds);
        EXPECT_EQ(RunUpdate(), 7);
        SetHttpTimeoutSeconds(timeout);
    }
    EXPECT_TRUE(BoxSaid(c.boxPart)) << c.name;
    EXPECT_TRUE(BoxSaid(L"更新失敗 離開程式"));
    EXPECT_EQ(folder.Read("Table.dat"), "old table");
    EXPECT_FALSE(fs::exists(fs::path(folder.Path()).parent_path() / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().extension(), ".download") << "a partial download was left";
    EXPECT_EQ(Note("VerInfo", "vertimestamp"), "") << "an unfinished list is not recorded as done";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateFailureTest,
    ::testing::Values(FailureCase{"cut short",
                                  {{"Table.dat", std::string(200000, 'n')}},
                                  {"http-truncate path=/files/patch/Table.dat times=3"},
                                  L"更新 Table.dat失敗"},
                      FailureCase{"stalled",
                                  {{"Table.dat", std::string(200000, 's')}},
                                  {"http-stall-body 60000 path=/files/patch/Table.dat times=3"},
                                  L"更新 Table.dat失敗",
                                  1},
                      FailureCase{"disk full",
                                  {{"Table.dat", std::string(200000, 'f')}},
                                  {},
                                  L"更新 Table.dat失敗",
                                  0,
                                  65536},
                      FailureCase{"wrong digest", {{"Table.dat", "new table", true}}, {}, L"更新 Table.dat失敗"},
                      FailureCase{"hostile name", {{"../evil.txt", "evil"}}, {}, L"更新 evil.txt失敗"},
                      FailureCase{"absolute name", {{"/tmp/evil.txt", "evil"}}, {}, L"更新 evil.txt失敗"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST_F(UpdateFlowTest, ServerDownAsksToReconnectAndLeavesOnCancel) {
    StartServer();
    const int port = server->Port("https");
    server.reset();
    PointAt(port);
    EXPECT_EQ(RunUpdate(), 7);
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find(L"您是否要重新連線？"), std::wstring::npos);
    EXPECT_EQ(boxes[0].type, 0x11u);
    EXPECT_EQ(boxes.back().text, L"更新失敗 離開程式");
}

TEST_F(UpdateFlowTest, AServerInformationFailureAnsweredOkThenAnsweredEndsAsSuccess) {
    StartServer({"http-status 500 path=/v3/getInfo"});
    answers = {IDOK};
    EXPECT_EQ(RunUpdate(), 1);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(UpdateFlowTest, APatchRetryAnsweredYesFetchesTheSameFileAgain) {
    Answer("getFileList", FileListJson({{"A.dat", "a"}, {"B.dat", "b"}}));
    PutFile("patch/A.dat", "a");
    PutFile("patch/B.dat", "b");
    StartServer({"http-status 404 path=/files/patch/B.dat times=3"});
    answers = {IDYES};
    EXPECT_EQ(RunUpdate(), 1);
    EXPECT_EQ(folder.Read("B.dat"), "b");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(L"是否重新下載更新?"), std::wstring::npos);
}

// Another writer of the shared program folder (a stuck copy of the program) holding the update note's lock, until
// the test lets go or its guard runs out. (A lock file of an earlier version that another user holds is replaced
// instead: see ProfileLockTest.)
class HeldUpdateNoteTest : public UpdateFlowTest {
protected:
    void SetUp() override {
        UpdateFlowTest::SetUp();
        for (const char* shared : {"", "USER", "USER/UPDATE"})
            ASSERT_EQ(::chmod((folder / shared).c_str(), 0755), 0);
        const std::string lockPath = folder / "USER/UPDATE/.updatenote.ini.lock";
        // A lock on a file description of its own: the program's flock cannot share it.
        holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(holder.load(), 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        // A run that waits on the lock without end is let go, and fails.
        guard = std::thread([this, finished = done.get_future()] {
            if (finished.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
                waitedWithoutEnd = true;
                LetGo();
            }
        });

        CSingletonManager* registry = CSingletonManager::GetInstance();
        registry->log = CSingletonManager::GetService<CLog_File>();
        ASSERT_EQ(Log_init(folder.W().c_str(), (folder.W() + L"/Log").c_str()), 1);
        Answer("getFileList", FileListJson({{"A.dat", "a"}, {"B.dat", "b"}}));
        PutFile("patch/A.dat", "a");
        PutFile("patch/B.dat", "b");
        StartServer();
    }
    void TearDown() override {
        if (guard.joinable()) {
            done.set_value();
            guard.join();
        }
        EXPECT_FALSE(waitedWithoutEnd) << "the update waited on the lock without end";
        LetGo();
        EXPECT_TRUE(WriteKeptProfileWrites()) << "what the test left kept is made before its folder goes";
        SetProfileWriteFailureFunction(nullptr);
        SetProfileLockWaitFunction(nullptr);
        SetProfileKeptWritesFunction(nullptr);
        UpdateFlowTest::TearDown();
    }

    void LetGo() {
        if (const int fd = holder.exchange(-1); fd >= 0)
            ::close(fd); // closing lets go of the lock
    }

    // The log's error lines, as the files hold them (UTF-16LE).
    std::string ErrorLog() const {
        CSingletonManager::GetInstance()->log->WaitUntilWritten();
        std::string errors;
        for (const auto& entry : fs::directory_iterator(folder / "Log"))
            if (entry.path().string().ends_with("_err.LOG")) {
                std::ifstream in(entry.path(), std::ios::binary);
                errors += std::string(std::istreambuf_iterator<char>(in), {});
            }
        return errors;
    }
    // The line the log has for a note that could not be written while the lock was held.
    std::string NotWritten(const std::wstring& sectionAndKey) const {
        std::string bytes;
        for (const wchar_t c : L"[Profile] could not write " + sectionAndKey + L" of " + folder.W() +
                                   L"/USER/UPDATE/UpdateNote.ini (error 1460)")
            bytes += {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF)}; // all in the first plane
        return bytes;
    }

    std::atomic<int> holder{-1};
    std::promise<void> done;
    std::thread guard;
    std::atomic<bool> waitedWithoutEnd{false};
};

// The update goes on and ends well; each note it could not write is an 'E' line of the log, and is kept: the
// program reads it, and it reaches the file once the other writer lets go.
TEST_F(HeldUpdateNoteTest, TheUpdateGoesOnAndTheLogSaysWhatItCouldNotWrite) {
    EXPECT_EQ(RunUpdate(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(folder.Read("A.dat"), "a");
    EXPECT_EQ(folder.Read("B.dat"), "b");
    EXPECT_EQ(Note("FileListInfo", "A.dat"), "v2");
    EXPECT_EQ(Note("VerInfo", "vertimestamp"), "20261201000000");
    EXPECT_EQ(folder.Read("USER/UPDATE/UpdateNote.ini").find("A.dat"), std::string::npos);
    const std::string errors = ErrorLog();
    for (const wchar_t* note : {L"[FileListInfo] A.dat", L"[FileListInfo] B.dat", L"[VerInfo] vertimestamp"})
        EXPECT_NE(errors.find(NotWritten(note)), std::string::npos) << reqtest::Utf8(CString(note));

    LetGo();
    EXPECT_TRUE(WriteKeptProfileWrites());
    const std::string notes = folder.Read("USER/UPDATE/UpdateNote.ini");
    EXPECT_NE(notes.find("A.dat=v2\r\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("B.dat=v2\r\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("vertimestamp=20261201000000\r\n"), std::string::npos) << notes;
}

// Leaving while a note's write waits on the lock: the worker ends within the wait and the dialog with it, so
// nothing of the update is left running.
TEST_F(HeldUpdateNoteTest, LeavingWhileANoteWaitsEndsTheUpdateWithinSeconds) {
    static std::shared_ptr<PatchTaskCell> cell;
    static std::chrono::steady_clock::time_point closed;
    cell.reset();
    answers = {IDOK};
    // Once the first file is in place its note is being written: the user closes the dialog and confirms.
    static std::string firstFile;
    firstFile = folder / "A.dat";
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
        auto* handler = dialog ? dynamic_cast<CDuiHandlerPatch*>(dialog->GetDuiHandler()) : nullptr;
        if (cell || !handler || !fs::exists(firstFile))
            return;
        cell = handler->Cell();
        closed = std::chrono::steady_clock::now();
        handler->OnDuiMessage(0, L"Patch.btn.close", 2, 0, 0);
    });
    EXPECT_EQ(RunUpdate(), 7);
    const auto took = std::chrono::steady_clock::now() - closed;
    ::KillTimer(nullptr, watch);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->Workers(), 0) << "the worker ended before the dialog's run returned";
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(folder / "B.dat")) << "the stopped update fetched nothing more";
    EXPECT_NE(ErrorLog().find(NotWritten(L"[FileListInfo] A.dat")), std::string::npos);
    cell.reset();
}

TEST_F(UpdateFlowTest, TheDialogNamesTheFileAndItsBarMovesWhileItDownloads) {
    const std::vector<Listed> files{{"One.dat", std::string(1000, '1')}, {"Two.dat", std::string(300000, '2')}};
    Answer("getFileList", FileListJson(files));
    for (const Listed& file : files)
        PutFile("patch/" + file.name, file.bytes);
    StartServer({"http-stall 1500 path=/files/patch/Two.dat"});

    // While the second file is held back by the server, the dialog is drawn and kept.
    static std::wstring shownFile;
    static bool saved = false;
    static std::uint32_t barStart = 0, barEnd = 0;
    shownFile.clear();
    saved = false;
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
        auto* file = dialog ? dynamic_cast<CControlBaseFont*>(dialog->GetControl(L"Patch.file")) : nullptr;
        if (saved || !file || file->title.Find(L"Two.dat") < 0)
            return;
        shownFile = file->title.GetString();
        dialog->UpdateWindow();
        const platform::headless::Image shot = platform::headless::CaptureWindow(dialog->GetSafeHwnd());
        barStart = shot.At(30, 287) & 0xFFFFFF;
        barEnd = shot.At(440, 287) & 0xFFFFFF;
        saved = platform::headless::SaveWindowPng(dialog->GetSafeHwnd(),
                                                  std::string(QX_TEST_BINARY_DIR) + "/update-dialog-downloading.png");
    });
    EXPECT_EQ(RunUpdate(), 1);
    ::KillTimer(nullptr, watch);
    EXPECT_EQ(shownFile, L"下載 Two.dat");
    EXPECT_TRUE(saved);
    EXPECT_EQ(barStart, 0x2E9BE6u) << "one of two files is done: the bar's start is filled";
    EXPECT_NE(barEnd, 0x2E9BE6u) << "and its end is not";
}

TEST_F(UpdateFlowTest, ClosingTheDialogMidDownloadStopsTheDownloadBeforeTheProgramGoesOn) {
    Answer("getFileList", FileListJson({{"Held.dat", std::string(1000, 'h')}}));
    PutFile("patch/Held.dat", std::string(1000, 'h'));
    StartServer({"http-stall 60000 path=/files/patch/Held.dat"});

    // Once the held file is being fetched, the user closes the dialog and confirms.
    static std::shared_ptr<PatchTaskCell> cell;
    cell.reset();
    answers = {IDOK};
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
        auto* handler = dialog ? dynamic_cast<CDuiHandlerPatch*>(dialog->GetDuiHandler()) : nullptr;
        if (cell || !handler || handler->Cell()->ReadProgress().file != L"Held.dat")
            return;
        cell = handler->Cell();
        handler->OnDuiMessage(0, L"Patch.btn.close", 2, 0, 0);
    });
    EXPECT_EQ(RunUpdate(), 7);
    ::KillTimer(nullptr, watch);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->Workers(), 0) << "the download ended before the dialog's run returned";
    EXPECT_EQ(cell->Read().result, PatchTaskCell::kFailed);
    EXPECT_FALSE(fs::exists(folder / "Held.dat"));
    cell.reset();
}

// A worker held inside its step until the test lets it go: it does not see the stop flag meanwhile.
struct HeldWorker {
    std::mutex lock;
    std::condition_variable changed;
    int calls{0};
    bool released{false};

    int Calls() {
        std::lock_guard hold(lock);
        return calls;
    }
    bool Entered() { return Calls() > 0; }
    void Enter() {
        std::unique_lock hold(lock);
        ++calls;
        // Bounded: a test that never gets to release it fails on its checks instead of hanging.
        changed.wait_for(hold, std::chrono::seconds(60), [this] { return released; });
    }
    void Release() {
        {
            std::lock_guard hold(lock);
            released = true;
        }
        changed.notify_all();
    }
};

TEST_F(UpdateFlowTest, AWorkerThatOutlastsItsTickIsFollowedAsSoonAsItsResultArrives) {
    // The first step's worker is held past the tick that would read its result. Once the walk waits for it,
    // the test stops the step timer, so no later tick can take the result: only its arrival moves the walk on
    // (here to the failed connection's box).
    reqtest::SetHttpRoad(false);
    auto worker = std::make_shared<HeldWorker>();
    services.startQueuedConnection = [worker] {
        worker->Enter();
        return false;
    };
    static std::shared_ptr<HeldWorker> held;
    static bool released = false;
    static int guardTicks = 0;
    held = worker;
    released = false;
    guardTicks = 0;
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
        if (!dialog || !dialog->GetSafeHwnd())
            return;
        const bool waiting = std::any_of(dialog->timers.begin(), dialog->timers.end(), [](const CTimer::TimerEntry& t) {
            return t.name == L"CDuiHandlerPatch.Arrival";
        });
        if (!released && held->Entered() && waiting) {
            dialog->KillDuiTimer(L"CDuiHandlerPatch");
            released = true;
            held->Release();
        }
        // A walk that never waited, or never went on: fail now rather than at the worker's own bound.
        if (held->Entered() && ++guardTicks == 500) {
            held->Release();
            dialog->PostMessage(WM_DUI_MODAL_RESULT, 99, 0);
        }
    });
    const int result = RunUpdate();
    ::KillTimer(nullptr, watch);
    worker->Release();
    EXPECT_TRUE(released) << "the walk waited for its late worker";
    EXPECT_EQ(result, 7) << "the failed connection ended the update";
    EXPECT_EQ(boxes.size(), 1u) << "its box came from the worker's result, with no tick after it";
    held.reset();
}

TEST_F(UpdateFlowTest, AConfirmedCloseKeepsTheDialogDrawnUntilItsSlowWorkerHasEnded) {
    // The first step of the TCP road starts the queued connection on the worker: the test holds it there.
    reqtest::SetHttpRoad(false);
    auto worker = std::make_shared<HeldWorker>();
    services.startQueuedConnection = [worker] {
        worker->Enter();
        return false;
    };

    // Once the worker is held, the user closes the dialog and confirms; the dialog is then marked for
    // repainting, and only once that paint was handled is the worker let go.
    static std::shared_ptr<HeldWorker> held;
    static std::shared_ptr<PatchTaskCell> cell;
    static int phase = 0;
    static bool paintedWhileClosing = false;
    static int workersAtPaint = 0;
    static bool saved = false;
    held = worker;
    cell.reset();
    phase = 0;
    paintedWhileClosing = false;
    workersAtPaint = 0;
    saved = false;
    answers = {IDOK};
    const UINT_PTR watch = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialog(0);
        auto* handler = dialog ? dynamic_cast<CDuiHandlerPatch*>(dialog->GetDuiHandler()) : nullptr;
        if (!handler || !dialog->GetSafeHwnd())
            return;
        const HWND window = dialog->GetSafeHwnd();
        if (phase == 0 && held->Entered()) {
            cell = handler->Cell();
            handler->OnDuiMessage(0, L"Patch.btn.close", 2, 0, 0);
            // A second click while the close waits asks nothing more.
            handler->OnDuiMessage(0, L"Patch.btn.close", 2, 0, 0);
            ::InvalidateRect(window, nullptr, FALSE);
            phase = 1;
        } else if (phase == 1 && ::IsWindowVisible(window) && !::GetUpdateRect(window, nullptr, FALSE)) {
            paintedWhileClosing = true;
            workersAtPaint = cell->Workers();
            saved = platform::headless::SaveWindowPng(window, std::string(QX_TEST_BINARY_DIR) +
                                                                  "/update-dialog-closing.png");
            phase = 2;
            held->Release();
        }
    });
    EXPECT_EQ(RunUpdate(), 7);
    ::KillTimer(nullptr, watch);
    ASSERT_TRUE(cell);
    const int workersAtReturn = cell->Workers();
    // Nothing of the test outlives it, whatever the outcome.
    worker->Release();
    for (int waited = 0; cell->Workers() > 0 && waited < 3000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_TRUE(paintedWhileClosing) << "the dialog was painted while its close waited for the worker";
    EXPECT_EQ(workersAtPaint, 1);
    EXPECT_TRUE(saved);
    EXPECT_EQ(workersAtReturn, 0) << "the worker ended before the dialog's run returned";
    EXPECT_EQ(worker->Calls(), 1) << "the stopped worker did not try again";
    EXPECT_EQ(cell->Read().result, PatchTaskCell::kFailed);
    EXPECT_EQ(boxes.size(), 1u) << "one question, asked once";
    held.reset();
    cell.reset();
}

} // namespace

} // namespace update_flow_test
