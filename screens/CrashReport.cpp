/*
 * Reports the crashes found in the dump folder and keeps that folder and the dump list within
 * their limits. RunCrashReportStage lets a worker run ReportCrashesOfLastRun while the calling
 * thread handles window messages, and may then open the feedback dialog for the newest crash.
 * DumpCheckThread runs CheckDumpList, which retries uploads not marked as sent and removes what is
 * too old or too many. New reports take the system and version fields from the machine record, so
 * SetCrashMachineRecord has to come first; retries use the values stored in the dump's own record.
 */
#include "screens/CrashReport.h"

#include "app/Log_File.h"
#include "net/MyCurl.h"
#include "net/RequestIdentity.h"
#include "platform/base/CodePage.h"
#include "platform/sys/ReplaceFile.h"
#include "platform/sys/Thread.h"
#include "platform/win/WinUser.h"
#include "screens/CrashFeedback.h"
#include "screens/CrashHandler.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// Never destroyed: the dump-list check thread reads it and may outlive main.
struct MachineRecord {
    std::mutex lock;
    DumpCheckParams params;
};
// The first call creates the record, and C++ makes other threads wait until that is done.
MachineRecord& Machine() {
    static auto* held = new MachineRecord;
    return *held;
}

std::string Escape(const std::string& utf8) {
    return CMyCurl::EscapeFormValue(utf8);
}

std::string Utf8(const CString& text) {
    return platform::ToUtf8(text).Str();
}

std::string AdapterAddress() {
    return Utf8(GetRequestIdentity().hardwareId);
}

// The local calendar day as one number, so that days compare as integers: 5 March 2024 is
// 20240305.
int DateOf(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The same form as DateOf, but as text. The remainders hold each field to its width, so the result
// has eight characters and fits the buffer.
std::string DateText(const SYSTEMTIME& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.wYear % 10000, t.wMonth % 100, t.wDay % 100);
    return text;
}

// Both the first report and a later retry build their text here, so the two have the same form.
std::string Stamp(const std::string& loginId, int signal) {
    return "LoginID: " + loginId + "\n\n" + Utf8(CrashErrorText(signal));
}

// False when the file cannot be opened or reading breaks down. An empty file gives true and no
// bytes: the insertion then marks only content as failed, which is not asked.
bool ReadWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return !in.bad();
}

bool IsDumpName(const std::filesystem::path& path) {
    // Only the last extension counts, so "a.dmp.damaged" is no dump here and is not read as one
    // again.
    return path.extension() == ".dmp";
}

constexpr char kDamagedSuffix[] = ".damaged";

// A dump the reader refused, kept aside: "<name>.damaged[-n]".
bool IsDamagedDumpName(const std::filesystem::path& path) {
    // Searches within the name rather than at its end, because a counter may follow the suffix.
    return path.filename().string().find(std::string(".dmp") + kDamagedSuffix) != std::string::npos;
}

// A dump the reader refuses is said once, in an 'E' line with the reason, and renamed so that no start reads
// it again; it stays for a person to look at until the check's age and number limits remove it.
void KeepDamagedDumpAside(const std::filesystem::path& path, const std::string& problem) {
    std::error_code error;
    std::string aside = path.string() + kDamagedSuffix;
    // Looks for a free name, since a rename would replace a file already there: "a.dmp.damaged",
    // then "a.dmp.damaged-1", "-2" and so on.
    for (int n = 1; std::filesystem::exists(aside, error); ++n)
        aside = path.string() + kDamagedSuffix + "-" + std::to_string(n);
    // rename clears error when it succeeds, so the log line below tells the outcome of the rename
    // and not of the search before it.
    std::filesystem::rename(path, aside, error);
    std::string line = "crash dump " + path.string() + " cannot be read: " + problem + "; ";
    line += error ? "it could not be kept aside (" + error.message() + ")" : "kept as " + aside;
    WriteLog(platform::ToWide(line.c_str(), CP_UTF8), L'E');
}

} // namespace

void SetCrashMachineRecord(const DumpCheckParams& params) {
    std::lock_guard lock(Machine().lock);
    Machine().params = params;
}

DumpCheckParams GetCrashMachineRecord() {
    // Returns a copy taken under the lock, so the caller can build a whole request while another
    // thread sets new values.
    std::lock_guard lock(Machine().lock);
    return Machine().params;
}

std::string BuildCrashExceptionBody(const std::string& st, const std::string& md5) {
    const DumpCheckParams machine = GetCrashMachineRecord();
    // Values are escaped one by one before joining; the fixed texts PC need no escaping. The
    // result is a finished form body.
    return "id=" + Escape(kCrashEditionCode) + "&pl=PC&pn=" + Escape(machine.pn) + "&vc=" + Escape(machine.vc) +
           "&vn=" + Escape(machine.vn) + "&pm=" + Escape(md5) + "&os=" + Escape(machine.os) + "&st=" + Escape(st) +
           "&im=" + Escape(AdapterAddress()) + "&dev=PC";
}

std::string PostCrashException(const std::string& st, const std::string& md5) {
    const std::string body = BuildCrashExceptionBody(st, md5);
    const std::string base = DumpFolderPaths().reportBase;
    // The body is returned even when nothing can be posted, because the feedback dialog sends it
    // along with the user's text.
    if (base.empty())
        return body;
    // Reply and error are not looked at. Whether a crash counts as sent depends on UploadCrashDump
    // alone.
    CStringA response;
    CString error;
    CMyCurl::RequestJSON(CStringA((base + "/exception").c_str()), platform::ToWide(body.c_str(), CP_UTF8), response,
                         error);
    return body;
}

bool UploadCrashDump(const CrashReportInfo& report) {
    const std::string base = DumpFolderPaths().reportBase;
    if (base.empty())
        return false;
    CStringA response;
    CString error;
    auto a = [](const std::string& text) { return CStringA(text.c_str()); };
    if (CMyCurl::RequestJSON(a(base + "/upload"), a(report.md5), a(report.dumpPath), a(report.id), a(report.im),
                             a(report.st), a(report.os), a(report.cpu), a(report.memory), a(report.screen),
                             a(report.pn), a(report.vc), a(report.vn), response, error) != CMyCurl::kSuccess)
        return false;
    rapidjson::Document reply;
    // The length is passed along, so the parser does not depend on a closing zero.
    reply.Parse(response.View().data(), response.View().size());
    if (reply.HasParseError() || !reply.IsObject())
        return false;
    // A completed request is not enough: the reply must be an object whose code is the text
    // "0000". A missing code or the number 0 counts as not uploaded, and the dump stays open for a
    // retry.
    const auto code = reply.FindMember("code");
    return code != reply.MemberEnd() && code->value.IsString() && std::string(code->value.GetString()) == "0000";
}

std::string BuildCrashFeedbackBody(const std::string& md5, const CString& feedback, const CString& name,
                                   const CString& phone, const CString& mail, const std::string& exceptionBody) {
    // exceptionBody is already escaped and joined, so it goes in as it is. Escaping it again would
    // turn its separators into data.
    return "MD5=" + Escape(md5) + "&feedback=" + Escape(Utf8(feedback)) + "&username=" + Escape(Utf8(name)) +
           "&phoneNo=" + Escape(Utf8(phone)) + "&email=" + Escape(Utf8(mail)) + "&" + exceptionBody;
}

void PostCrashFeedback(const std::string& body) {
    const std::string base = DumpFolderPaths().reportBase;
    if (base.empty())
        return;
    CStringA response;
    CString error;
    CMyCurl::RequestJSON(CStringA((base + "/feedback").c_str()), platform::ToWide(body.c_str(), CP_UTF8), response,
                         error);
}

int CrashThresholdDate(int days) {
    // Seven days back from noon on 10 March 2024 gives 20240303. Callers test with "less than", so
    // the threshold day itself is still kept.
    return DateOf(std::time(nullptr) - static_cast<std::time_t>(days) * 86400);
}

// Removes dumps by age, then by number, and returns true when it had any file deleted, which makes
// CheckDumpList write the list again. Age is the file's last write time, not the date in its name.
bool ScanDumpFolder(int thresholdDate) {
    const std::string folder = DumpFolderPaths().folder;
    struct Entry {
        std::string name;
        std::time_t written;
    };
    std::vector<Entry> kept;
    bool deleted = false;
    std::error_code error;
    // A folder that cannot be opened yields an empty walk, and nothing is deleted.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // Damaged dumps kept aside count as dumps here, so that they go as the others do.
        if (!(IsDumpName(entry.path()) || IsDamagedDumpName(entry.path())) || !entry.is_regular_file(error))
            continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0)
            continue;
        const std::string name = entry.path().filename().string();
        if (DateOf(info.st_mtime) < thresholdDate) {
            DeleteDumpFile(name);
            deleted = true;
        } else {
            kept.push_back({name, info.st_mtime});
        }
    }
    if (kept.size() > kMaxDumpFiles) {
        // Oldest first, so the loop removes just the surplus from the front: with two files above
        // the limit, the two written longest ago go.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Entry& a, const Entry& b) { return a.written < b.written; });
        for (std::size_t i = 0; i < kept.size() - kMaxDumpFiles; ++i)
            DeleteDumpFile(kept[i].name);
        deleted = true;
    }
    return deleted;
}

// Goes through the recorded dumps first, then the files. A stop is noticed between records and
// around the folder scan, not during an upload, and returns without writing the list.
void CheckDumpList(const DumpCheckParams& params, const std::atomic<bool>& stop) {
    SetCrashMachineRecord(params);
    const int threshold = CrashThresholdDate();
    const DumpPaths paths = DumpFolderPaths();
    const bool loaded = LoadDumpList();
    bool changed = false;
    std::vector<std::string> removals;
    // Without a loaded list the records are skipped, but the folder limits are still applied.
    if (loaded) {
        for (const std::string& name : DumpRecordNames()) {
            if (stop)
                return;
            bool complete = false;
            const std::optional<DumpRecord> record = FindDumpRecord(name, &complete);
            if (!record) {
                RemoveDumpRecord(name);
                changed = true;
                continue;
            }
            // Only dumps not yet marked as sent come in here. An incomplete record is dropped,
            // since a retry draws its fields from it.
            if (!record->state) {
                if (!complete) {
                    RemoveDumpRecord(name);
                    changed = true;
                    continue;
                }
                const std::string path = paths.folder + "/" + name;
                std::string bytes;
                const std::optional<CrashDumpInfo> dump = ReadCrashDump(path);
                // The retry needs a plain file name, so that the path stays in the folder, a dump
                // that reads as a crash, and contents that still match the recorded MD5. If one of
                // these fails, the record stays until its date passes the limit.
                if (name.find('/') == std::string::npos && dump && ReadWhole(path, bytes) &&
                    Md5OfBuffer(bytes.data(), bytes.size()) == record->code) {
                    // Filled by position. The three empty texts stand where a new report has cpu,
                    // memory and screen; qx, quote and ombrix take the places of pn, vc and vn.
                    const CrashReportInfo report{record->code,
                                                 path,
                                                 kCrashEditionCode,
                                                 record->mac,
                                                 Stamp(record->loginid, dump->signal),
                                                 record->os,
                                                 "",
                                                 "",
                                                 "",
                                                 record->qx,
                                                 record->quote,
                                                 record->ombrix};
                    if (UploadCrashDump(report)) {
                        MarkDumpSent(name);
                        changed = true;
                    }
                }
            }
            // Checked after the retry, so an old dump still gets one more upload attempt. The date
            // reads as a number: with threshold 20240303, "20240302" goes. Text without a leading
            // number reads as 0 and goes too.
            if (std::atoi(record->date.c_str()) < threshold)
                removals.push_back(name);
        }
    }
    if (stop)
        return;
    for (const std::string& name : removals) {
        if (HasDumpRecord(name)) {
            RemoveDumpRecord(name);
            changed = true;
        }
    }
    const bool deleted = ScanDumpFolder(threshold);
    if (stop)
        return;
    // The list is written once at the end, and only if a record or a file changed.
    if (deleted || changed)
        WriteDumpList();
}

// Owned jointly by DumpCheckThread and the running thread. stop is atomic because the check reads
// it without the lock; done is guarded by lock, and ended announces it.
struct DumpCheckThread::Shared {
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable ended;
    bool done{false};
    std::thread thread;
};

DumpCheckThread::~DumpCheckThread() {
    // Waits up to two seconds for the check to end; a longer upload is left to run on by itself.
    Stop(std::chrono::milliseconds(2000));
}

bool DumpCheckThread::Start(const DumpCheckParams& params) {
    // Refuses a second start until Stop has been called, even if the first check has already
    // finished.
    if (m_shared)
        return false;
    m_shared = std::make_shared<Shared>();
    // The thread holds the shared state, so an overrun that outlives this object still finds its flag.
    m_shared->thread = platform::sys::StartThread([shared = m_shared, params] {
        CheckDumpList(params, shared->stop);
        std::lock_guard lock(shared->lock);
        shared->done = true;
        shared->ended.notify_all();
    });
    return true;
}

bool DumpCheckThread::Running() const {
    if (!m_shared)
        return false;
    std::lock_guard lock(m_shared->lock);
    return !m_shared->done;
}

bool DumpCheckThread::Stop(std::chrono::milliseconds bound) {
    if (!m_shared)
        return true;
    // The move empties m_shared, so a second Stop returns true at once and Start can be used
    // again.
    std::shared_ptr<Shared> shared = std::move(m_shared);
    shared->stop = true;
    bool ended = false;
    {
        std::unique_lock lock(shared->lock);
        // The condition is tested before waiting, so a check that ended earlier is not missed.
        ended = shared->ended.wait_for(lock, bound, [&] { return shared->done; });
    }
    // The thread must be joined or detached either way: destroying a std::thread that is still
    // joinable ends the program.
    if (ended)
        shared->thread.join();
    else
        shared->thread.detach();
    return ended;
}

namespace {

// How long after its last write a dump the reader refuses may still be one a crash handler is writing.
constexpr auto kDumpWriteWindow = std::chrono::minutes(1);

bool StillBeingWritten(const std::filesystem::path& dump) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(dump, error);
    if (error)
        return false;
    // A time ahead of the clock was set while the clock ran ahead (or was set back since): no write is under
    // way, or every start would leave the file alone until the clock caught up.
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    // An age of 59 seconds still counts as being written, 60 seconds no longer.
    return age >= decltype(age)::zero() && age < kDumpWriteWindow;
}

} // namespace

// Gathers the dumps that have no record yet, then reports them from oldest to newest.
// RunCrashReportStage relies on that order when it takes the last one as the newest.
std::vector<ReportedCrash> ReportCrashesOfLastRun() {
    const DumpPaths paths = DumpFolderPaths();
    LoadDumpList();
    const int threshold = CrashThresholdDate();
    struct Found {
        std::string name;
        CrashDumpInfo info;
    };
    std::vector<Found> found;
    // Collected here and renamed after the walk, so that the folder's entries do not change while
    // they are being read.
    std::vector<std::pair<std::filesystem::path, std::string>> refused;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(paths.folder, error)) {
        if (!IsDumpName(entry.path()) || !entry.is_regular_file(error))
            continue;
        const std::string name = entry.path().filename().string();
        // A recorded dump was taken up by an earlier run; if its upload is still open,
        // CheckDumpList retries it.
        if (HasDumpRecord(name))
            continue;
        std::string problem;
        std::optional<CrashDumpInfo> info = ReadCrashDump(entry.path().string(), &problem);
        if (!info) {
            // Another copy on this folder may still be writing it: it is judged at a later start.
            if (!StillBeingWritten(entry.path()))
                refused.emplace_back(entry.path(), problem);
            continue;
        }
        // Too old to report. It gets no record, and its file is left to ScanDumpFolder.
        if (std::atoi(DateText(info->time).c_str()) < threshold)
            continue;
        found.push_back({name, *info});
    }
    for (const auto& [path, problem] : refused)
        KeepDamagedDumpAside(path, problem);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // The name decides between crashes of the same second, which keeps the order fixed.
        return std::make_tuple(a.info.time.wYear, a.info.time.wMonth, a.info.time.wDay, a.info.time.wHour,
                               a.info.time.wMinute, a.info.time.wSecond, a.name) <
               std::make_tuple(b.info.time.wYear, b.info.time.wMonth, b.info.time.wDay, b.info.time.wHour,
                               b.info.time.wMinute, b.info.time.wSecond, b.name);
    });

    const DumpCheckParams machine = GetCrashMachineRecord();
    std::vector<ReportedCrash> reported;
    for (const Found& dump : found) {
        const std::string path = paths.folder + "/" + dump.name;
        std::string bytes;
        // A file that can no longer be read is passed over without a record, so a later start can
        // find it again.
        if (!ReadWhole(path, bytes))
            continue;
        ReportedCrash crash;
        crash.name = dump.name;
        crash.time = dump.info.time;
        crash.md5 = Md5OfBuffer(bytes.data(), bytes.size());
        const CrashReportInfo report{
            crash.md5,  path,        kCrashEditionCode, AdapterAddress(), Stamp(dump.info.loginId, dump.info.signal),
            machine.os, machine.cpu, machine.memory,    machine.screen,   machine.pn,
            machine.vc, machine.vn};
        // Recorded before anything is sent, so a failed upload leaves an unsent record that
        // CheckDumpList can retry.
        AddDumpRecord(DateText(dump.info.time), report, dump.name);
        crash.exceptionBody = PostCrashException(report.st, crash.md5);
        crash.uploaded = UploadCrashDump(report);
        if (crash.uploaded)
            MarkDumpSent(dump.name);
        // Recorded before the next is sent: a run that ends half-way reports none of these again.
        WriteDumpList();
        reported.push_back(std::move(crash));
    }
    return reported;
}

// True only if the name is not in the marker file, and then adds it. With "a.dmp" and "b.dmp"
// listed, b's file gone and "c.dmp" asked for, the file becomes "a.dmp" and "c.dmp". A name
// already listed returns false and leaves the file as it was.
bool TakeCrashFeedbackOffer(const std::string& name) {
    const std::string folder = DumpFolderPaths().folder;
    const std::string marker = folder + "/dmp.offered";
    std::string text;
    // A missing marker file leaves the text empty, which means that nothing has been offered yet.
    ReadWhole(marker, text);
    // The names offered for, one a line; not their order, which a clock set back would turn over.
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line == name)
            return false;
        std::error_code error;
        // A dump that is gone is reported no more: its name is dropped.
        if (!line.empty() && line.find('/') == std::string::npos && std::filesystem::exists(folder + "/" + line, error))
            kept += line + "\n";
    }
    // A record that cannot be written leaves the dialog offered, and offered again next time.
    platform::sys::ReplaceFileContents(marker, kept + name + "\n");
    return true;
}

void RunCrashReportStage(const std::function<void(const SYSTEMTIME&)>& saveUsageTime) {
    // Set after reported has been filled. The worker uses both variables by reference, so it is
    // joined before this function can return, and reported is read only after the join.
    std::atomic<bool> done{false};
    std::vector<ReportedCrash> reported;
    std::thread worker = platform::sys::StartThread([&] {
        reported = ReportCrashesOfLastRun();
        done = true;
    });
    // Messages are handled during the wait so that open windows keep responding while the worker
    // uses the network.
    while (!done) {
        MSG msg{};
        // A quit is kept for the loops after the wait, which it ends.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                // Without leaving the loop, the quit just posted would be fetched again at once,
                // over and over.
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A short pause keeps the wait from using a whole processor; the end of the worker is
        // noticed about 10 ms later at most, unless a message takes longer.
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    if (reported.empty())
        return;
    const ReportedCrash& newest = reported.back();
    CString line;
    // %hs because the name is a narrow string inside a wide format.
    line.Format(L"crash of the last run reported: %hs (%s)", newest.name.c_str(),
                newest.uploaded ? L"uploaded" : L"upload pending");
    WriteLog(line, L'E');
    // Dumps reported again after the list was lost were offered before, and their run's usage was closed.
    if (!TakeCrashFeedbackOffer(newest.name))
        return;
    // Calling an empty std::function would throw. The callback gets the time of the crash, not the
    // present time.
    if (saveUsageTime)
        saveUsageTime(newest.time);
    RunCrashFeedbackDialog(newest.md5, newest.exceptionBody, newest.time);
}
