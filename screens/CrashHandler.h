#pragma once
// The crash handler: signal handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, run on an alternate
// stack, that write the program's own dump file into the dump folder and end the process. Only
// async-signal-safe calls run inside the handler (open, write, close, time, backtrace after warming it,
// raise); the report, the dump list and the feedback dialog follow at the next start (CrashReport.h).
//
// Dump file (text, one "key value" per line):
//   QXDUMP 1
//   signal <n> / code <si_code> / address 0x<fault address> / time YYYY-MM-DD HH:MM:SS (local)
//   pid <n> / tid <n> / loginid <text>
//   registers   then "<name> 0x<value>" lines
//   modules     then the executable mappings of /proc/self/maps
//   stack 0x<sp> then hex lines of the crashing thread's stack above the stack pointer
//   backtrace   then one line per frame (last: unwinding from a wild address may fault)
//   end

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <optional>
#include <string>

// Installs the handlers and gives the calling thread its alternate stack. `dumpFolder` is created when
// missing. The local-time offset is taken now, as the handler cannot read the time zone.
bool InstallCrashHandler(const std::string& dumpFolder);
// Gives the calling thread an alternate signal stack of its own (a thread without one handles a crash on
// its own stack, which fails only on a stack overflow).
void InstallCrashAltStackForThread();
// The login id written into a dump (the member's verified number once signed in).
void SetCrashLoginId(const CString& loginId);
// Tests: runs inside the handler after the dump file was opened, to prove that a crash there ends the
// process without looping.
void SetCrashHandlerTestHook(void (*hook)());

// What the next start reads back from a dump.
struct CrashDumpInfo {
    int signal{0};
    SYSTEMTIME time{};
    std::string loginId;
};
std::optional<CrashDumpInfo> ReadCrashDump(const std::string& path);
// "ErrorCode: 0x%x" of the signal, then "\n" and the signal's description.
CString CrashErrorText(int signal);
