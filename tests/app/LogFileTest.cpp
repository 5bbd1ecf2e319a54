/*
 * Runs CLog_File against real files in a temporary folder and checks what reaches the disk. A test
 * usually sets a clock before Start so that file names and time stamps are known, writes lines
 * with a level letter, waits for the writer thread or destroys the log, and then decodes the
 * UTF-16LE files. Lines at E or W go to both the message and the error file, those at M or D to
 * the message file alone. The Log_init tests use the registry's shared log and process-wide hooks,
 * which they clear at the end.
 */
#include "app/Log_File.h"
#include "app/SingletonManager.h"
#include "platform/sys/Profile.h"

#include "tests/platform/FileSizeLimit.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace log_file_test {

namespace {

// Takes plain ints and narrows them to WORD unchecked. The day of the week is not set and stays 0
// from the initialisation.
SYSTEMTIME MakeTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

// The file's UTF-16LE text; `bom` tells whether it starts with FF FE (which is not part of the text).
std::wstring ReadUtf16(const std::string& path, bool* bom = nullptr) {
    // A file that cannot be opened reads as no bytes, so the result is an empty text and bom
    // becomes false.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::size_t start = 0;
    const bool hasBom = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    if (bom)
        *bom = hasBom;
    if (hasBom)
        start = 2;
    std::u16string units;
    // Joins two bytes with the low one first: 31 58 becomes 0x5831. The casts to unsigned char
    // stop bytes from 0x80 up from being sign-extended, and an odd byte at the end is left out.
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
        units +=
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    std::wstring text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Joins a surrogate pair into one code point, as wchar_t is 32 bits wide here: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment of i skips the second
        // unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        text += static_cast<wchar_t>(c);
    }
    return text;
}

// Gives each test its own folder. The folder is a member of the fixture, so it outlives the logs
// declared in a test body, whose writer threads may still use it while they end.
class LogFileTest : public ::testing::Test {
protected:
    std::string MessageFile(const std::string& date) const { return m_folder / ("Log/" + date + "_msg.LOG"); }
    std::string ErrorFile(const std::string& date) const { return m_folder / ("Log/" + date + "_err.LOG"); }

    // The clock has to be set before Start, so that no line or file name can depend on the real
    // time. A failed ASSERT leaves only this helper; the calling test goes on.
    void Start(CLog_File& log, SYSTEMTIME now) {
        log.SetClock([now](SYSTEMTIME& t) { t = now; });
        ASSERT_EQ(log.Start(m_folder.W().c_str(), (m_folder.W() + L"/Log").c_str()), 1);
    }

    TempFolder m_folder;
};

TEST_F(LogFileTest, LevelsChooseTheFilesAndLinesKeepTheirOrder) {
    {
        // The inner block destroys the log before the files are read.
        CLog_File log;
        Start(log, MakeTime(2025, 1, 2, 9, 5, 3, 7));
        log.Write(L"first", L'M');
        log.Write(L"error", L'E');
        // The lower-case letter is sorted like its capital, into the error file too, but is
        // written out as it was given.
        log.Write(L"warning", L'w');
        // The percent signs must come out unchanged, which shows that the text is not used as a
        // format string.
        log.Write(L"100% %s %d", L'D');
        log.WaitUntilWritten();
    }
    bool bom = false;
    EXPECT_EQ(ReadUtf16(MessageFile("20250102"), &bom), L"2025/01/02 09:05:03 007 = M = first\r\n"
                                                        L"2025/01/02 09:05:03 007 = E = error\r\n"
                                                        L"2025/01/02 09:05:03 007 = w = warning\r\n"
                                                        L"2025/01/02 09:05:03 007 = D = 100% %s %d\r\n");
    EXPECT_TRUE(bom);
    EXPECT_EQ(ReadUtf16(ErrorFile("20250102"), &bom), L"2025/01/02 09:05:03 007 = E = error\r\n"
                                                      L"2025/01/02 09:05:03 007 = w = warning\r\n");
    EXPECT_TRUE(bom);
}

TEST_F(LogFileTest, SecondStartOnTheSameDayAppendsWithoutSecondByteOrderMark) {
    for (const wchar_t* text : {L"run one", L"run two"}) {
        CLog_File log;
        Start(log, MakeTime(2025, 3, 4, 10, 0, 0, 0));
        log.Write(text, L'E');
        log.WaitUntilWritten();
    }
    // Reads raw bytes because the search below needs the mark itself, which ReadUtf16 strips from
    // the start.
    std::ifstream in(MessageFile("20250304"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("\xFF\xFE"), 0u);
    // Starting at offset 2 skips the mark at the front, so a hit could only be a second one
    // written by the later run.
    EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos);
    EXPECT_EQ(ReadUtf16(ErrorFile("20250304")), L"2025/03/04 10:00:00 000 = E = run one\r\n"
                                                L"2025/03/04 10:00:00 000 = E = run two\r\n");
}

TEST_F(LogFileTest, SecondStartOfTheSameLogChangesNothing) {
    {
        CLog_File log;
        Start(log, MakeTime(2025, 3, 5, 10, 0, 0, 0));
        log.Write(L"before", L'M');
        TempFolder other;
        // A repeated Start still reports success with 1, but ignores its arguments: the other
        // folder gets no Log directory, and the next line goes to the first folder.
        EXPECT_EQ(log.Start(other.W().c_str(), (other.W() + L"/Log").c_str()), 1);
        EXPECT_FALSE(std::filesystem::exists(other / "Log"));
        log.Write(L"after", L'M');
        log.WaitUntilWritten();
        EXPECT_TRUE(log.IsRunning());
    }
    EXPECT_EQ(ReadUtf16(MessageFile("20250305")), L"2025/03/05 10:00:00 000 = M = before\r\n"
                                                  L"2025/03/05 10:00:00 000 = M = after\r\n");
}

TEST_F(LogFileTest, LinesQueuedBeforeMidnightGoToTheNewDaysFiles) {
    CLog_File log;
    // Callers see the last second of the day, the writer already the next day.
    const std::thread::id caller = std::this_thread::get_id();
    // Telling the threads apart inside the clock makes the day change fall exactly between queuing
    // and writing, with no need to wait for midnight.
    log.SetClock([caller](SYSTEMTIME& t) {
        t = std::this_thread::get_id() == caller ? MakeTime(2024, 12, 31, 23, 59, 59, 999)
                                                 : MakeTime(2025, 1, 1, 0, 0, 0, 1);
    });
    ASSERT_EQ(log.Start(m_folder.W().c_str(), (m_folder.W() + L"/Log").c_str()), 1);
    log.Write(L"late", L'M');
    log.WaitUntilWritten();
    bool bom = false;
    // The stamp is taken in the thread that calls Write, while the file name comes from the
    // writer's time. The line therefore keeps 2024/12/31 inside the file of 20250101.
    EXPECT_EQ(ReadUtf16(MessageFile("20250101"), &bom), L"2024/12/31 23:59:59 999 = M = late\r\n");
    EXPECT_TRUE(bom);
    // The old day's file does not exist either, so starting the log and queuing a line did not
    // create it.
    EXPECT_FALSE(std::filesystem::exists(MessageFile("20241231")));
}

TEST_F(LogFileTest, SecretsAreMaskedAndCharactersBeyondTheBmpSurvive) {
    {
        CLog_File log;
        Start(log, MakeTime(2025, 5, 6, 7, 8, 9, 10));
        log.Write(L"Send data:{\"acc\":\"a\",\"upw\":\"SECRETDIGEST\",\"token\":\"TOK\"}", L'M');
        // The last character needs two UTF-16 units, so this covers the writer's splitting as well
        // as the joining in ReadUtf16.
        log.Write(L"報價 \U0001F600", L'M');
        log.WaitUntilWritten();
    }
    const std::wstring text = ReadUtf16(MessageFile("20250506"));
    EXPECT_EQ(text.find(L"SECRETDIGEST"), std::wstring::npos);
    // The search is case-sensitive, so the lower-case key \"token\" cannot match; only the value
    // with its closing quote could.
    EXPECT_EQ(text.find(L"TOK\""), std::wstring::npos);
    EXPECT_NE(text.find(L"\"upw\":\"***\""), std::wstring::npos);
    EXPECT_NE(text.find(L"報價 \U0001F600\r\n"), std::wstring::npos);
}

TEST_F(LogFileTest, StoppingWritesEveryQueuedLineFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    {
        CLog_File log;
        Start(log, MakeTime(2025, 2, 2, 2, 2, 2, 2));
        std::vector<std::thread> writers;
        // No WaitUntilWritten follows these threads, so the 4 * 5000 = 20000 lines depend on the
        // log's destructor alone.
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    CString line;
                    line.Format(L"t%d n%d", t, i);
                    log.Write(line, L'M');
                }
            });
        for (auto& writer : writers)
            writer.join();
    } // destroyed at once: the writer must still write what was queued
    const std::wstring text = ReadUtf16(MessageFile("20250202"));
    std::size_t lines = 0;
    // Counts line ends, stepping over both characters of each one found so that the next search
    // starts behind it.
    for (std::size_t pos = 0; (pos = text.find(L"\r\n", pos)) != std::wstring::npos; pos += 2)
        ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
    // Each thread's lines stay in their order.
    EXPECT_LT(text.find(L"= t0 n0\r\n"), text.find(L"= t0 n4999\r\n"));
}

// Callers copy their lines into the queue side by side: every line arrives whole, in both files, in its
// thread's order, also across block boundaries and past a line longer than a block.
TEST_F(LogFileTest, LinesOfManyThreadsStayWholeAndInTheirThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;
    const std::wstring huge(70000, L'x');
    {
        CLog_File log;
        Start(log, MakeTime(2025, 2, 3, 4, 5, 6, 7));
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&log, &huge, t] {
                for (int i = 0; i < kLines; ++i) {
                    // Each thread fills its lines with its own letter, 'a' for thread 0 up to 'd'
                    // for thread 3, so text mixed in from another thread shows. The filler is i %
                    // 97 characters long, from 0 to 96.
                    CString line;
                    // Lengths vary so that lines straddle the ends of blocks.
                    line.Format(L"t%d n%d %s", t, i, std::wstring(i % 97, L'a' + t).c_str());
                    // This happens once, at i = 1500. As 1500 is divisible by 3, the huge line has
                    // level E and must pass through both files.
                    if (t == 0 && i == kLines / 2)
                        line += huge.c_str();
                    // Every third line goes to both files and the others to the message file
                    // alone, so the two files receive different sequences from the same calls.
                    log.Write(line, i % 3 == 0 ? L'E' : L'M');
                }
            });
        for (auto& writer : writers)
            writer.join();
        log.WaitUntilWritten();
    }
    for (const bool errorFile : {false, true}) {
        const std::wstring text = ReadUtf16(errorFile ? ErrorFile("20250203") : MessageFile("20250203"));
        // Holds, for each thread, the number its next line must carry. Lines of different threads
        // may interleave freely; only the order within a thread is checked.
        std::vector<int> next(kThreads, 0);
        std::size_t lines = 0;
        for (std::size_t pos = 0; pos < text.size(); ++lines) {
            const std::size_t end = text.find(L"\r\n", pos);
            ASSERT_NE(end, std::wstring::npos) << "a line without its end";
            const std::wstring line = text.substr(pos, end - pos);
            pos = end + 2;
            int t = -1;
            int i = -1;
            wchar_t level = 0;
            // The scan stops behind the line number, so the filler does not matter here; it is
            // compared separately below. All three conversions must succeed, which also checks the
            // fixed time stamp.
            ASSERT_EQ(std::swscanf(line.c_str(), L"2025/02/03 04:05:06 007 = %lc = t%d n%d", &level, &t, &i), 3) << line;
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            if (errorFile)
                while (next[t] % 3 != 0)
                    ++next[t];
            ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
            ++next[t];
            std::wstring expected = L" " + std::wstring(i % 97, L'a' + t);
            if (t == 0 && i == kLines / 2)
                expected += huge;
            // Cuts the line behind its number: the position of \" n\", plus 2, plus the count of
            // digits. The first \" n\" is the right one, because neither the stamp nor the level
            // holds an n.
            ASSERT_EQ(line.substr(line.find(L" n") + 2 + std::to_wstring(i).size()), expected);
            EXPECT_EQ(level, i % 3 == 0 ? L'E' : L'M');
        }
        // Rounds up to count the multiples of 3 from 0 to 2999: (3000 + 2) / 3 = 1000 for each
        // thread, so 4000 lines in the error file and 12000 in the message file.
        EXPECT_EQ(lines, errorFile ? static_cast<std::size_t>(kThreads * ((kLines + 2) / 3))
                                   : static_cast<std::size_t>(kThreads * kLines));
    }
}

TEST_F(LogFileTest, WriteAfterStoppingIsDropped) {
    CLog_File log;
    // Sets the flag directly, without Start, so no writer thread exists that could empty the queue
    // and hide a line that was accepted.
    log.stopping = 1;
    log.Write(L"dropped", L'M');
    EXPECT_TRUE(log.queuedMessageBlocks.empty());
}

TEST(LogInitTest, RegistryLogDropsLinesBeforeLogInit) {
    CSingletonManager* registry = CSingletonManager::GetInstance();
    // GetService returns the same object throughout the process, so this test needs a registry log
    // that has not been started before it.
    registry->log = CSingletonManager::GetService<CLog_File>();
    WriteLog(L"too early", L'M');
    EXPECT_TRUE(registry->log->queuedMessageBlocks.empty());
    EXPECT_FALSE(registry->log->IsRunning());
}

// A settings write that fails leaves its file as it was and the program going on; the log says what it could
// not write.
TEST_F(LogFileTest, LogInitHasEveryFailedSettingsWriteLoggedAtE) {
    CSingletonManager* registry = CSingletonManager::GetInstance();
    registry->log = CSingletonManager::GetService<CLog_File>();
    // The clock is set on the shared log before Log_init starts it; otherwise the error file would
    // carry today's date.
    registry->log->SetClock([](SYSTEMTIME& t) { t = MakeTime(2025, 1, 2, 3, 4, 5, 6); });
    ASSERT_EQ(Log_init(m_folder.W().c_str(), (m_folder.W() + L"/Log").c_str()), 1);
    // The folder \"missing\" is not created, so the write fails with ERROR_PATH_NOT_FOUND, the
    // error 3 in the expected log lines.
    const std::wstring file = m_folder.W("missing/Settings.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << "the error stays the caller's to read";
    // A null text stands for removing the whole section, so there is no key to name and the log
    // says \"(the section)\" instead.
    EXPECT_FALSE(WritePrivateProfileSectionW(L"T", nullptr, file.c_str()));
    registry->log->WaitUntilWritten();
    const std::wstring errors = ReadUtf16(ErrorFile("20250102"));
    EXPECT_NE(errors.find(L" = E = [Profile] could not write [S] k of " + file + L" (error 3)\r\n"), std::wstring::npos)
        << std::string(errors.begin(), errors.end());
    EXPECT_NE(errors.find(L" = E = [Profile] could not write [T] (the section) of " + file + L" (error 3)\r\n"),
              std::wstring::npos);
    // These hooks are process-wide. Clearing them keeps later settings writes in this process from
    // being reported to the log.
    SetProfileWriteFailureFunction(nullptr);
    SetProfileLockWaitFunction(nullptr);
    SetProfileKeptWritesFunction(nullptr);
}

// A settings file whose lock another process holds past the wait: the log names the file and the wait ('W') as
// well as the write it could not make ('E'), and once the lock is let go, the kept write made ('M'); a kept write
// whose file is held to the end is said given up ('E').
TEST_F(LogFileTest, LogInitHasALongWaitForASettingsLockLoggedAtW) {
    CSingletonManager* registry = CSingletonManager::GetInstance();
    registry->log = CSingletonManager::GetService<CLog_File>();
    registry->log->SetClock([](SYSTEMTIME& t) { t = MakeTime(2025, 1, 2, 3, 4, 5, 6); });
    ASSERT_EQ(Log_init(m_folder.W().c_str(), (m_folder.W() + L"/Log").c_str()), 1);
    const std::wstring file = m_folder.W("Held.ini");
    // A lock of its own open file: the write's flock is refused as if another process held it.
    const int holder = ::open((m_folder / ".held.ini.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
    // ERROR_TIMEOUT is 1460, the number that the log lines checked below must show.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    ::close(holder);
    // Closing the descriptor released the lock, so the change to k, kept after its timeout, can
    // now be written.
    EXPECT_TRUE(WriteKeptProfileWrites());
    const int toTheEnd = ::open((m_folder / ".held.ini.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(toTheEnd, 0);
    ASSERT_EQ(::flock(toTheEnd, LOCK_EX), 0);
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k2", L"v", file.c_str()));
    // The lock is still held here, so the kept change to k2 cannot be made and is counted as lost.
    EXPECT_FALSE(WriteKeptProfileWrites());
    ::close(toTheEnd);
    registry->log->WaitUntilWritten();
    const std::wstring errors = ReadUtf16(ErrorFile("20250102"));
    const std::wstring said = L" = W = [Profile] waited ";
    // The waited time differs from run to run, so the line is checked in two parts around the
    // number, the second searched from where the first was found.
    const std::size_t at = errors.find(said);
    ASSERT_NE(at, std::wstring::npos) << std::string(errors.begin(), errors.end());
    EXPECT_NE(errors.find(L" ms for the lock of " + file + L", which another process held\r\n", at),
              std::wstring::npos);
    EXPECT_NE(errors.find(L" = E = [Profile] could not write [S] k of " + file + L" (error 1460)\r\n"),
              std::wstring::npos);
    EXPECT_NE(errors.find(L" = E = [Profile] lost 1 kept changes of " + file + L" (error 1460)\r\n"),
              std::wstring::npos);
    // This report has level M, so it is looked for in the message file and not among the errors.
    EXPECT_NE(ReadUtf16(MessageFile("20250102")).find(L" = M = [Profile] wrote 1 kept changes of " + file + L"\r\n"),
              std::wstring::npos);
    SetProfileWriteFailureFunction(nullptr);
    SetProfileLockWaitFunction(nullptr);
    SetProfileKeptWritesFunction(nullptr);
}

// A parent sees only the low eight bits of an exit code: 899 is 3 * 256 + 131, so the status reads
// 131.
bool ExitedWith899(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == (899 & 0xFF);
}

TEST(LogInitDeathTest, MissingFolderEndsTheProcess) {
    // The threadsafe style starts the test program anew for the child instead of only forking,
    // which matters because the log runs a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CLog_File log;
            log.Start(L"", L"");
        },
        ExitedWith899, "Log_init Err");
}

TEST(LogInitDeathTest, FileThatCannotBeOpenedEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    std::filesystem::create_directories(folder / "Log/20250102_msg.LOG"); // a folder where the file should be
    // The child runs the test again from its beginning and makes its own temporary folder, so the
    // pattern leaves the path open and fixes only the file name.
    EXPECT_EXIT(
        {
            CLog_File log;
            log.SetClock([](SYSTEMTIME& t) { t = MakeTime(2025, 1, 2, 3, 4, 5, 6); });
            log.Start(folder.W().c_str(), (folder.W() + L"/Log").c_str());
            log.Write(L"x", L'M');
            log.WaitUntilWritten();
        },
        ExitedWith899, "無法開檔案 .*20250102_msg.LOG");
}

// Atomic because the writer thread raises it while the test thread reads it.
std::atomic<int> g_alerts{0};
CString g_alertText;
// Stores the text before raising the count, so a thread that has seen the new count can also read
// the text.
void RecordAlert(const CString& text) {
    g_alertText = text;
    ++g_alerts;
}

// The application ends the process from its own thread: the writer that met the failure only reports it and
// ends, the log takes no more lines, and nobody waiting for the log waits forever.
TEST_F(LogFileTest, AnInstalledAlertTakesTheEndOverAndTheLogStopsTakingLines) {
    g_alerts = 0;
    SetLogAlertFunction(&RecordAlert);
    // A directory in the file's place makes opening fail whatever rights the user has, which file
    // permissions would not do for root.
    std::filesystem::create_directories(m_folder / "Log/20250102_msg.LOG");
    {
        CLog_File log;
        Start(log, MakeTime(2025, 1, 2, 3, 4, 5, 6));
        log.Write(L"x", L'M');
        // Must return although the line was never written, or a caller would wait on a writer
        // thread that has ended.
        log.WaitUntilWritten();
        EXPECT_EQ(g_alerts, 1);
        EXPECT_EQ(g_alertText, CString((L"無法開檔案 " + m_folder.W() + L"/Log/20250102_msg.LOG").c_str()));
        EXPECT_FALSE(log.IsRunning());
        log.Write(L"y", L'E');
        log.WaitUntilWritten();
        // Level E would have used both queues, so both are checked: a line left in either would
        // never be taken out.
        EXPECT_TRUE(log.queuedMessageBlocks.empty() && log.queuedErrorBlocks.empty());

        CLog_File second;
        EXPECT_EQ(second.Start(L"", L""), 0) << "Log_init Err is reported, not ended here";
        EXPECT_EQ(g_alertText, L"Log_init Err");
    }
    // The refused line y had level E, so this file would exist if it had been accepted after all.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "Log/20250102_err.LOG"));
    SetLogAlertFunction(nullptr);
}

} // namespace

namespace {

// Whether this process holds the file open.
bool HeldOpen(const std::string& path) {
    // The entries of /proc/self/fd are links to the resolved paths of open files, so the path is
    // made canonical before comparing. Errors are ignored because another thread may close a
    // descriptor between the listing and the reading of its link.
    std::error_code ignored;
    const auto target = std::filesystem::canonical(path, ignored);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ignored))
        if (std::filesystem::read_symlink(fd.path(), ignored) == target)
            return true;
    return false;
}

} // namespace

TEST_F(LogFileTest, AnIdleWriterHoldsNoFileItWroteTo) {
    CLog_File log;
    Start(log, MakeTime(2025, 5, 6, 8, 0, 0, 0));
    log.Write(L"one line", L'M');
    log.WaitUntilWritten();
    // A return from WaitUntilWritten is not taken to mean that the file is closed already, so this
    // polls, for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HeldOpen(MessageFile("20250506")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(HeldOpen(MessageFile("20250506")));
    // A line after the pause opens the file again.
    log.Write(L"another", L'M');
    log.WaitUntilWritten();
    // Reopening must append without a new byte order mark; ReadUtf16 strips only the first, so a
    // second would show up in the text.
    EXPECT_EQ(ReadUtf16(MessageFile("20250506")), L"2025/05/06 08:00:00 000 = M = one line\r\n"
                                                  L"2025/05/06 08:00:00 000 = M = another\r\n");
}

// The disk fills while lines wait (no file of the process may grow past a limit, which fails writes as a full
// disk does, cutting the first line after an odd byte): the lines it did not take are counted, and once there
// is room again the cut line is ended and a line says how many were lost, in each file.
TEST_F(LogFileTest, ADiskThatFillsLosesLinesWithAWordAndTheCutLineIsEnded) {
    CLog_File log;
    Start(log, MakeTime(2025, 6, 7, 8, 0, 0, 0));
    // Level E puts the same bytes into both files, so they are equally long and a single limit
    // cuts both at the same place.
    log.Write(L"before the disk filled", L'E');
    log.WaitUntilWritten();
    const auto sizeBefore = std::filesystem::file_size(MessageFile("20250607"));
    ASSERT_EQ(sizeBefore, std::filesystem::file_size(ErrorFile("20250607")));
    const std::wstring filler(60, L'x');
    {
        FileSizeLimit full(sizeBefore + 101);
        ASSERT_TRUE(full.Active());
        for (int i = 0; i < 5; ++i)
            log.Write((L"lost " + std::to_wstring(i) + L" " + filler).c_str(), L'E');
        // Waits while the limit still holds, so that all five lines fail; lines still queued when
        // it is lifted could be written after all.
        log.WaitUntilWritten();
    }
    log.Write(L"after the disk was freed", L'E');
    log.WaitUntilWritten();
    const std::wstring prefix = L"2025/06/07 08:00:00 000 = ";
    for (const std::string& file : {MessageFile("20250607"), ErrorFile("20250607")}) {
        SCOPED_TRACE(file);
        const std::wstring text = ReadUtf16(file);
        std::vector<std::wstring> lines;
        for (std::size_t at = 0, end; (end = text.find(L"\r\n", at)) != std::wstring::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        // Adds up the lines with two characters for each line end. Equality means that nothing
        // follows the last line end.
        ASSERT_EQ(text.size(), [&] {
            std::size_t total = 0;
            for (const auto& line : lines)
                total += line.size() + 2;
            return total;
        }()) << "the file ends with a whole line";
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], prefix + L"E = before the disk filled");
        // 101 bytes of the first lost line reached the disk: its first 50 characters and half of the next.
        const std::wstring first = prefix + L"E = lost 0 " + filler;
        // The stamp takes 26 characters and \"E = lost 0 \" another 11, so 14 of the 60 x remain.
        // Only the low byte 0x78 of the last x was written; a zero byte completes it.
        EXPECT_EQ(lines[1], first.substr(0, 51)) << "the cut line is ended, its last unit completed";
        // The count of 5 includes the line that was partly written.
        EXPECT_EQ(lines[2],
                  prefix + L"W = [Log] 5 lines could not be written (the disk was full or failed) and are lost");
        EXPECT_EQ(lines[3], prefix + L"E = after the disk was freed");
    }
}

} // namespace log_file_test
