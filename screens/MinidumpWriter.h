#pragma once
// Writes a minidump of the crashed process from inside its crash signal handler: every thread's registers
// and stack, the memory around the instruction pointers and around the pointers found in the crashing
// thread's registers and on its stack, the module list with each module's ELF build id, the exception (signal number as
// the code, si_code as the flags, the fault address), the system info, copies of the process's /proc files (cpuinfo,
// status, cmdline, auxv, maps) and the OS release, and the login id of the run.
//
// Other threads: a helper process cloned in the handler, allowed to trace the crashed one (PR_SET_PTRACER),
// stops each thread with ptrace and reads its registers and memory while the crashing thread waits. A
// thread cannot refuse that as it could refuse a signal (many library threads block every signal), and
// the crashed process runs no code on the other threads' behalf; a thread that has not stopped 3 s after it
// was asked (one waiting in vfork, say) is left out. When no helper can run, or it fails or
// overruns its time, the crashing thread writes the dump itself with its own registers only. The
// threads left out are named, with the reason, in the dump's unread-threads stream.
//
// Everything here is async-signal-safe: raw system calls only, fixed buffers, no allocation, no lock.
//
// Size bound: at most kMaxDumpThreads threads, each with at most 64 KB of stack (the crashing one 256 KB)
// and 256 bytes around its instruction pointer; 256 bytes around each register of the crashing thread and
// 256 regions of 256 bytes of indirectly referenced memory;
// at most 1024 modules; the maps copy at most 1 MB and each other file copy at most 64 KB: under 13 MB.

#include <csignal>
#include <cstdint>
#include <sys/types.h>
#include <ucontext.h>

inline constexpr int kMaxDumpThreads = 128;

// What the handler knows of the crash; filled on the crashing thread before the dump is written.
struct CrashState {
    int signal{0};
    int code{0};
    std::uint64_t faultAddress{0};
    pid_t pid{0};
    pid_t tid{0};
    std::int64_t time{0};
    ucontext_t context{};
    bool haveFloat{false};
    std::uint8_t floatSave[512]{};
    const char* loginId{nullptr};
    // Where the environment strings begin at the top of the main thread's stack: no copy of memory reaches
    // from there to the stack's end (the environment may hold secrets). 0 when unknown.
    std::uint64_t environmentStart{0};
};

class MinidumpWriter {
public:
    // Writes the dump into `fd` (empty, opened for writing), by the helper process when it can, else by
    // the calling thread alone. True when a whole dump was written.
    static bool Write(int fd, const CrashState& state);
    // The calling thread alone: its own registers, the others named as unread.
    static bool WriteSelf(int fd, const CrashState& state);
};
