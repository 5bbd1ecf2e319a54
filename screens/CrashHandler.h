#pragma once
// The crash handler: signal handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, run on an alternate
// stack, that write a minidump of the process into the dump folder (MinidumpWriter.h) and end the process
// by the signal. The dump's name is "YYYYMMDD_HHMMSS_<pid>.dmp" of the local time, created new. The
// report, the dump list and the feedback dialog follow at the next start (CrashReport.h).

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <optional>
#include <string>

// Installs the handlers and gives the calling thread its alternate stack; called on the main thread, whose
// stack holds the environment strings that dumps leave out. The program's other threads take theirs as they
// start (platform/sys/Thread.h); a thread a library starts has none, and its stack overflow leaves no dump.
// `dumpFolder` is created when missing. The local-time offset is taken now, as the handler cannot read the
// time zone.
bool InstallCrashHandler(const std::string& dumpFolder);
// The login id written into a dump (the member's verified number once signed in).
void SetCrashLoginId(const CString& loginId);
// Tests: runs inside the handler after the dump file was opened, to prove that a crash there ends the
// process without looping.
void SetCrashHandlerTestHook(void (*hook)());
// Tests: false makes the crashing thread write the dump alone, as when no helper process can run.
void SetCrashDumpHelperForTests(bool enabled);

// What the next start reads back from a dump.
struct CrashDumpInfo {
    int signal{0};
    SYSTEMTIME time{};
    std::string loginId;
};
// Nothing for a file that is no whole minidump of a crash; `problem`, when given, then says why.
std::optional<CrashDumpInfo> ReadCrashDump(const std::string& path, std::string* problem = nullptr);
// The dump's exception as CrashErrorText gives it; nothing for a file that is no whole minidump of a crash.
std::optional<CString> ReadDumpErrorCode(const std::string& path);
// "ErrorCode: 0x%x" of the signal, then "\n" and the signal's description.
CString CrashErrorText(int signal);
