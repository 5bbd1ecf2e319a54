// The cross-process broadcast: a second program instance hands a text to the running one, whose main
// dialog passes it to the handlers.

#include "dui/core/DuiBroadcast.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/sys/SharedMemory.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace dui_broadcast_test {

namespace {

struct Delivered {
    UINT id;
    UINT msg;
    WPARAM wParam;
    std::int32_t value;
    CString text;
};

class BroadcastHandler : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT id, CString, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (id != 100 || !lParam)
            return 0;
        const auto* record = reinterpret_cast<const DuiShareMemoryData*>(lParam);
        std::size_t length = 0;
        while (length < 10240 && record->text[length])
            ++length;
        delivered =
            Delivered{id, msg, wParam, record->value, platform::FromUtf16(std::u16string_view(record->text, length))};
        return 0;
    }
    std::optional<Delivered> delivered;
};

// Runs the second instance while this one keeps handling its messages; answers its exit code.
int RunSecondInstance(const std::string& target, WPARAM wParam, int length) {
    std::vector<std::string> args{QX_DUI_BROADCAST_CHILD, target, std::to_string(wParam), std::to_string(length)};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        platform::headless::PumpMessages();
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class DuiBroadcastTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml",
                         IndexXml("  <res type=\"cfg\" name=\"appMutex\" value=\"" + appName + "\"/>\n"));
        system = std::make_unique<SystemScope>(L"");
        main = (*system)->CreateDuiDialog(L"<?xml version=\"1.0\"?><dlg width=\"50\" height=\"50\"/>", nullptr, L"",
                                          FALSE);
        handler = new BroadcastHandler;
        (*system)->AddDuiHandler(handler);
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // Every announcement reaches every program of the user: this run's own name keeps others' tests out.
    std::string appName = "TestApp-" + std::to_string(::getpid());
    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
    CDlgBase* main{nullptr};
    BroadcastHandler* handler{nullptr};
};

// One test: the shared block is the user's, so the cases must not run side by side.
TEST_F(DuiBroadcastTest, ASecondInstanceHandsItsTextToTheMainDialog) {
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(RunSecondInstance(appName, 1116, 12), 0);
    platform::headless::PumpMessages();
    ASSERT_TRUE(handler->delivered.has_value());
    EXPECT_EQ(handler->delivered->msg, 0u);
    EXPECT_EQ(handler->delivered->wParam, 1116u);
    EXPECT_EQ(handler->delivered->value, 1);
    EXPECT_EQ(handler->delivered->text, CString(L'訊', 9) + L"END");

    handler->delivered.reset();
    ASSERT_EQ(RunSecondInstance(appName, 1116, 10300), 0);
    platform::headless::PumpMessages();
    ASSERT_TRUE(handler->delivered.has_value());
    EXPECT_EQ(handler->delivered->text.GetLength(), 10239) << "a long text arrives cut";

    handler->delivered.reset();
    ASSERT_EQ(RunSecondInstance(appName + "-other", 1116, 5), 0);
    ASSERT_EQ(RunSecondInstance(appName, 1117, 5), 0);
    platform::headless::PumpMessages();
    EXPECT_FALSE(handler->delivered.has_value()) << "other applications and message ids are ignored";

    // A character beyond U+FFFF takes two UTF-16 units: the cut never leaves half of one. The block lives while
    // a handle names it: this one keeps it for reading back.
    HANDLE kept =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DuiShareMemorySize, DuiShareMemoryName);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE((*system)->SendInterprocessMessage(0, 1117, 1, CString((appName + "-cut").c_str()),
                                                   CString(L'訊', 10238) + L"\U00020000END"));
    std::unique_ptr<DuiShareMemoryData> record = DuiBroadcast::ReadRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(DuiBroadcast::FieldText(record->text, 10240), CString(L'訊', 10238));
    CloseHandle(kept);

    // A block of that name made smaller than the record by some other program is refused on both sides.
    HANDLE small = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, DuiShareMemoryName);
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE((*system)->SendInterprocessMessage(0, 1116, 1, L"TestApp", L"text"));
    EXPECT_EQ(main->SendMessage(DuiSystem::GetBroadcastMessage(), static_cast<WPARAM>((*system)->GetAppMessageId()), 0),
              0);
    EXPECT_FALSE(handler->delivered.has_value());
    CloseHandle(small);
}

} // namespace

} // namespace dui_broadcast_test
