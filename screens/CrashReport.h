#pragma once
// Crash reports to the crash-report service and the dump-list check. A crash leaves only its dump file
// (CrashHandler.h); the next start reports each dump the list does not know yet (exception post, upload,
// list record) and shows the feedback dialog for the newest, and the check thread then retries uploads that
// failed, drops old records and deletes old or surplus dumps. Form values are percent-encoded.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"
#include "screens/DumpList.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The machine record: system description, processor, memory, screen (UTF-8) and the three versions.
struct DumpCheckParams {
    std::string os, cpu, memory, screen, pn, vc, vn;
};
void SetCrashMachineRecord(const DumpCheckParams& params);
DumpCheckParams GetCrashMachineRecord();

inline constexpr char kCrashEditionCode[] = "ZLM";
// Dumps older than this many days are dropped with their records.
inline constexpr int kDumpKeepDays = 3;
// At most this many dumps stay in the folder.
inline constexpr std::size_t kMaxDumpFiles = 30;

// The exception form body, every value percent-encoded.
std::string BuildCrashExceptionBody(const std::string& st, const std::string& md5);
// Posts the exception body to base + "/exception" (the reply is not judged) and returns the body.
std::string PostCrashException(const std::string& st, const std::string& md5);
// Multipart upload of the dump to base + "/upload"; true when the service answers "code" "0000".
bool UploadCrashDump(const CrashReportInfo& report);
// The feedback form body, every value percent-encoded; `exceptionBody` is appended as it was sent.
std::string BuildCrashFeedbackBody(const std::string& md5, const CString& feedback, const CString& name,
                                   const CString& phone, const CString& mail, const std::string& exceptionBody);
void PostCrashFeedback(const std::string& body);

// YYYYMMDD of the local date `days` days before now.
int CrashThresholdDate(int days = kDumpKeepDays);
// Deletes dumps last written before `thresholdDate` and the oldest beyond kMaxDumpFiles; true when it
// deleted one.
bool ScanDumpFolder(int thresholdDate);
// The check thread's work; `stop` is read between steps and between records.
void CheckDumpList(const DumpCheckParams& params, const std::atomic<bool>& stop);

// The check thread: started once, stoppable between steps, joined with a bound.
class DumpCheckThread {
public:
    ~DumpCheckThread();
    // False when one was started already.
    bool Start(const DumpCheckParams& params);
    bool Running() const;
    // Asks the thread to stop and waits at most `bound`; true when it ended. A thread that overruns is
    // left to end by itself at its next step and writes nothing after it.
    bool Stop(std::chrono::milliseconds bound);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// One dump of the last run reported at this start.
struct ReportedCrash {
    std::string name;
    std::string md5;
    std::string exceptionBody;
    SYSTEMTIME time{};
    bool uploaded{false};
};
// Reports every dump the list does not know yet and that is not older than the keep days; the list is
// loaded first and written after. Newest last.
std::vector<ReportedCrash> ReportCrashesOfLastRun();

// True, and recorded, when the feedback dialog may be offered for the dump `name`: it was not offered for it
// before. The record ("dmp.offered" beside the list, the names of the dumps still in the folder) survives a
// list that was lost.
bool TakeCrashFeedbackOffer(const std::string& name);

// The next start's crash stage, on the UI thread: the reports run on a worker while this thread keeps its
// messages going; `saveUsageTime` receives the newest crash's time (the usage period's end) and the
// feedback dialog is shown for the newest crash, unless it was offered before.
void RunCrashReportStage(const std::function<void(const SYSTEMTIME&)>& saveUsageTime);
