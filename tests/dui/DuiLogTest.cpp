/*
 * Checks the singleton log: how it takes its folder and base name from a path, which lines it
 * writes, when it rotates and which backups it deletes. Each test gets the instance in SetUp and
 * releases it in TearDown, so one test's settings do not reach the next. The writing tests set the
 * file and its level or limits first, call WriteLog, then read the file back from a temporary
 * folder, where .logbak. in a name marks a backup.
 */
#include "dui/core/DuiLog.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dui_log_test {

namespace {

namespace fs = std::filesystem;

class DuiLogTest : public ::testing::Test {
protected:
    void SetUp() override { log = CDuiLog::GetInstance(); }
    void TearDown() override { CDuiLog::ReleaseInstance(); }

    int Backups() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            count += entry.path().filename().string().find(".logbak.") != std::string::npos;
        return count;
    }

    TempFolder dir;
    CDuiLog* log{nullptr};
};

TEST_F(DuiLogTest, TakesFolderAndBaseNameFromTheFirstPath) {
    // The base name ends at the last dot, so Skin.Trace.log gives Skin.Trace, but a name that only
    // starts with a dot is kept whole. A path without a folder leaves the log disabled.
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* base;
        bool enabled;
    } cases[] = {
        {L"/var/log/qx/dui.log", L"/var/log/qx/", L"dui", true},
        {L"C:\\QX\\Log\\Skin.Trace.log", L"C:\\QX\\Log\\", L"Skin.Trace", true},
        {L"/logs/noext", L"/logs/", L"noext", true},
        {L"/logs/.hidden", L"/logs/", L".hidden", true},
        {L"nofolder.log", L"", L"", false},
    };
    for (const Case& c : cases) {
        // A new instance for each path, since only the first path with a folder sets the folder
        // and base name.
        CDuiLog::ReleaseInstance();
        log = CDuiLog::GetInstance();
        log->SetLogFile(c.path);
        EXPECT_EQ(log->GetFolder(), c.folder) << platform::ToUtf8(c.path).GetString();
        EXPECT_EQ(log->GetBaseName(), c.base) << platform::ToUtf8(c.path).GetString();
        EXPECT_EQ(log->IsEnabled(), c.enabled) << platform::ToUtf8(c.path).GetString();
    }
    // The instance is left from the last case, whose path had no folder, so this path still counts
    // as the first.
    log->SetLogFile(L"/a/b.log");
    log->SetLogFile(L"/c/d.log");
    EXPECT_EQ(log->GetFolder(), L"/a/") << "later paths change the file only";
    EXPECT_EQ(log->GetLogFile(), L"/c/d.log");
}

TEST_F(DuiLogTest, WritesLinesAtOrAboveTheLevel) {
    log->SetLogFile(dir.W("dui.log").c_str());
    log->SetLogLevel(LOG_LEVEL_ERROR);
    log->WriteLog(LOG_LEVEL_DEBUG, L"hidden %d", 1);
    log->WriteLog(LOG_LEVEL_ERROR, L"shown %s", L"text");
    log->WriteLog(LOG_LEVEL_CRITICAL, L"own line feed\n");
    // Level 16 passes the ERROR filter, so this line, not the hidden one, accounts for the DEBUG
    // found below.
    log->WriteLog(16, L"odd level");
    std::string text = dir.Read("dui.log");
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("ERROR "), std::string::npos);
    EXPECT_NE(text.find(" : shown text\n"), std::string::npos);
    EXPECT_NE(text.find("CRITICAL "), std::string::npos);
    EXPECT_NE(text.find(" : own line feed\n"), std::string::npos);
    EXPECT_NE(text.find("DEBUG "), std::string::npos) << "an unknown level prints as DEBUG";
    EXPECT_EQ(text.find("\n\n"), std::string::npos);

    log->WriteLog(LOG_LEVEL_ERROR, L"%s", CString(L'y', 600).GetString());
    text = dir.Read("dui.log");
    EXPECT_NE(text.find(std::string(519, 'y') + "\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(520, 'y')), std::string::npos);
}

TEST_F(DuiLogTest, RotatesOnlyPastTheMaximumSize) {
    log->SetLogFile(dir.W("dui.log").c_str());
    log->SetLogLevel(0);
    log->SetMaxSize(100);
    log->SetBackupCount(5);
    // Exactly 100 bytes is not past the maximum, so the first line is appended; that takes the
    // file over 100, and the second write rotates it before adding its line.
    dir.Write("dui.log", std::string(100, 'x'));
    log->WriteLog(LOG_LEVEL_INFO, L"at the limit");
    EXPECT_EQ(Backups(), 0);
    EXPECT_EQ(dir.Read("dui.log").substr(0, 100), std::string(100, 'x'));
    log->WriteLog(LOG_LEVEL_INFO, L"past the limit");
    EXPECT_EQ(Backups(), 1);
    std::string text = dir.Read("dui.log");
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_NE(text.find("past the limit"), std::string::npos);
}

TEST_F(DuiLogTest, ZeroSizeAndZeroBackupsKeepOnlyTheLastLine) {
    log->SetLogFile(dir.W("dui.log").c_str());
    log->SetLogLevel(0);
    log->SetMaxSize(0);
    log->SetBackupCount(0);
    for (int i = 0; i < 3; ++i)
        log->WriteLog(LOG_LEVEL_DEBUG, L"line %d", i);
    EXPECT_EQ(Backups(), 0);
    std::string text = dir.Read("dui.log");
    EXPECT_EQ(text.find("line 1"), std::string::npos);
    EXPECT_NE(text.find("line 2"), std::string::npos);
}

TEST_F(DuiLogTest, DeletesTheOldestBackupsBeyondTheKeepCount) {
    for (int i = 0; i < 5; ++i) {
        std::string name = "app.logbak.2024-01-0" + std::to_string(i + 1) + ".log";
        dir.Write(name, "x");
        // Ages run from 10 hours for 01 down to 6 for 05, so name order and time order agree and
        // the two kept are 04 and 05.
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    dir.Write("other.log", "x");
    // Matches the pattern but is a directory, and must survive.
    fs::create_directories(dir / "app.logbak.dir");
    log->DeleteOldBackups(CString(dir.W().c_str()), L"app.logbak.*", 2);
    EXPECT_FALSE(fs::exists(dir / "app.logbak.2024-01-01.log"));
    EXPECT_FALSE(fs::exists(dir / "app.logbak.2024-01-03.log"));
    EXPECT_TRUE(fs::exists(dir / "app.logbak.2024-01-04.log"));
    EXPECT_TRUE(fs::exists(dir / "app.logbak.2024-01-05.log"));
    EXPECT_TRUE(fs::exists(dir / "other.log"));
    EXPECT_TRUE(fs::exists(dir / "app.logbak.dir"));
    log->DeleteOldBackups(CString(L'/', 1100), L"*", 0);
}

} // namespace

} // namespace dui_log_test
