/*
 * Writes a minidump of a crashed process with raw system calls and fixed buffers.
 * MinidumpWriter::Write clones a helper process, permits it to trace this one and waits; the
 * helper stops the other threads, reads registers and memory from outside and reports success
 * through a pipe. When that yields no finished dump, WriteSelf does the work inside the crashed
 * process, without the other threads' registers. Both run WriteDump, which fills the shared g_
 * tables in a fixed order: mappings, threads, stacks, the memory they point at, modules, then
 * system streams. The header is written last.
 */
#include "screens/MinidumpWriter.h"

#include "screens/MinidumpFormat.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

using namespace minidump;

// The most that is copied of the stack of a thread other than the crashing one, which gets
// kCrashStackBytes.
constexpr std::size_t kStackBytes = 64 * 1024;
constexpr std::size_t kCrashStackBytes = 256 * 1024;
constexpr std::size_t kAroundBytes = 256;
constexpr int kMaxIndirect = 256;
// Two regions for each thread (its stack and the code at its rip), the snippets found through the
// crashing stack, and 32 spare for the snippets its registers point at.
constexpr int kMaxRegions = kMaxDumpThreads * 2 + kMaxIndirect + 32;
constexpr int kMaxMappings = 8192;
constexpr int kMaxModules = 1024;
constexpr std::size_t kMapsBytes = 1024 * 1024;
constexpr std::size_t kFileBytes = 64 * 1024;
// Set as an alarm in the helper, so it also bounds how long the crashed process waits for it.
constexpr unsigned kHelperSeconds = 20;
// How long the threads have, all together, to stop once asked.
constexpr std::int64_t kStopMilliseconds = 3000;
// Has to equal the number of add calls in WriteDump: it sizes g_directory, goes into the header,
// and is compared with the streams really added.
constexpr int kStreams = 13;

// ---- raw system calls: no interceptor of a sanitizer or library runs, and none takes a lock ----

long Sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    // A call broken off by a signal is repeated, so callers see a negative result only for other
    // errors.
    long result;
    do {
        result = ::syscall(number, a, b, c, d, e);
    } while (result < 0 && errno == EINTR);
    return result;
}

int OpenRead(const char* path) {
    return static_cast<int>(Sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_RDONLY | O_CLOEXEC));
}

// Not repeated after EINTR: Linux has released the descriptor by then, and a second close could
// hit another file that got the same number.
void Close(int fd) {
    if (fd >= 0)
        ::syscall(SYS_close, fd);
}

// Reads a whole file up to `capacity` bytes; the count read.
std::size_t ReadFile(const char* path, char* buffer, std::size_t capacity) {
    const int fd = OpenRead(path);
    // A file that cannot be opened gives 0, just as an empty one does; callers treat both as
    // nothing to store.
    if (fd < 0)
        return 0;
    std::size_t used = 0;
    // Files under /proc hand out their text in pieces, so a short read is not the end; only 0 or
    // an error is. What was read before an error is kept.
    while (used < capacity) {
        const long n = Sys(SYS_read, fd, reinterpret_cast<long>(buffer + used), static_cast<long>(capacity - used));
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    Close(fd);
    return used;
}

// ---- text without the C library's formatting ----

struct Text {
    // `capacity` counts the terminating zero, so at most capacity - 1 characters are held. Longer
    // text is cut without an error, and `data` ends in a zero after each call.
    char* data;
    std::size_t capacity;
    std::size_t used{0};

    void Add(const char* text) {
        while (*text && used + 1 < capacity)
            data[used++] = *text++;
        data[used] = 0;
    }
    void Number(unsigned long value) {
        // A 64-bit number has at most 20 digits. They come out lowest first and are added in
        // reverse: 407 is stored as 7, 0, 4. The do loop makes 0 give one digit.
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (n && used + 1 < capacity)
            data[used++] = digits[--n];
        data[used] = 0;
    }
};

// Moves `p` to the first character that is no lower-case hex digit: from "7f00-7f20" it returns
// 0x7f00 and leaves `p` at the dash. Without any digit the result is 0 and `p` stays.
unsigned long ParseHex(const char*& p, const char* end) {
    unsigned long value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<unsigned long>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<unsigned long>(c - 'a' + 10);
        else
            break;
    }
    return value;
}

// Has no end pointer, so the text must be followed by some character that is no digit, such as its
// terminating zero.
unsigned long ParseDecimal(const char*& p) {
    unsigned long value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10 + static_cast<unsigned long>(*p++ - '0');
    return value;
}

// "/proc/<pid>/<leaf>" into `path`.
struct ProcPath {
    char path[64];
    ProcPath(pid_t pid, const char* leaf) {
        Text p{path, sizeof path};
        p.Add("/proc/");
        p.Number(static_cast<unsigned long>(pid));
        p.Add("/");
        p.Add(leaf);
    }
};

// ---- fixed state: filled only during a crash ----

struct Mapping {
    // The range is half open: `end` is the first address after the mapping. `offset` is where it
    // starts in the mapped file.
    std::uint64_t start, end, offset;
    bool readable;
    const char* name; // into g_maps, zero-terminated; "" for none
};

// A thread other than the crashing one. The registers are valid only in the first g_threadCount
// slots, and only once CollectThreads has returned.
struct ThreadSlot {
    pid_t tid;
    bool attached;
    user_regs_struct regs;
    user_fpregs_struct fpregs;
};

// Kept uncut, since it goes into the dump as a stream of its own; the parser cuts up the copy in
// g_names. The extra byte is for the terminating zero.
char g_maps[kMapsBytes + 1];
std::size_t g_mapsLength;
char g_names[kMapsBytes + 1]; // the maps text cut into zero-terminated lines
Mapping g_mappings[kMaxMappings];
int g_mappingCount;
ThreadSlot g_threads[kMaxDumpThreads];
int g_threadCount;
char g_unread[8192];
Text g_unreadText{g_unread, sizeof g_unread};
// The memory list of the dump. Its entries do not overlap: a range is tested with Overlaps before
// it is added.
MemoryDescriptor g_regions[kMaxRegions];
int g_regionCount;
Thread g_threadRecords[kMaxDumpThreads];
Module g_modules[kMaxModules];
Directory g_directory[kStreams];
// The registers of the thread being written: a ContextFrom function fills it and the WriteThread
// call that follows reads it, so the two must stay paired.
ContextAmd64 g_context;
unsigned char g_chunk[64 * 1024];
unsigned char g_scan[64 * 1024]; // the crashing stack, scanned for pointers while g_chunk copies
// Shared by the system files, one after the other: its content has to be appended to the dump
// before the next file is read into it.
char g_file[kFileBytes];
// Two units for the 32-bit length, up to 1024 for the text and one for the terminating zero.
char16_t g_utf16[1024 + 3];
char g_dents[16 * 1024];
int g_memFd = -1;
// The environment block [start, end) that no copy reaches into.
std::uint64_t g_skippedEnvironmentStart;
std::uint64_t g_skippedEnvironmentEnd;

// ---- memory of the crashed process ----

// Reads through /proc/<pid>/mem, which answers an unmapped or unreadable address with an error instead of a
// fault. The count read.
std::size_t ReadMemory(std::uint64_t address, void* buffer, std::size_t length) {
    if (g_memFd < 0)
        return 0;
    std::size_t done = 0;
    // A range that runs into unreadable memory gives the bytes before it, and the next read fails,
    // so the caller gets the readable beginning.
    while (done < length) {
        const long n = Sys(SYS_pread64, g_memFd, reinterpret_cast<long>(static_cast<char*>(buffer) + done),
                           static_cast<long>(length - done), static_cast<long>(address + done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Fills g_maps with the raw text and g_mappings with its parsed lines. The line "7f00-7f20 r-xp
// 1000 08:01 42 /lib/x" gives start 0x7f00, end 0x7f20, readable, offset 0x1000 and the name
// "/lib/x". Lines beyond kMaxMappings remain only in the raw text.
void ReadMaps(pid_t pid) {
    g_mapsLength = ReadFile(ProcPath(pid, "maps").path, g_maps, kMapsBytes);
    g_maps[g_mapsLength] = 0;
    // The zero is copied along, so a last line without a newline still ends inside g_names.
    std::memcpy(g_names, g_maps, g_mapsLength + 1);
    g_mappingCount = 0;
    char* line = g_names;
    char* const end = g_names + g_mapsLength;
    while (line < end && g_mappingCount < kMaxMappings) {
        char* eol = line;
        while (eol < end && *eol != '\n')
            ++eol;
        *eol = 0;
        // "start-end perms offset dev inode   name"
        const char* q = line;
        Mapping m{};
        m.start = ParseHex(q, eol);
        if (q < eol && *q == '-')
            ++q;
        m.end = ParseHex(q, eol);
        // Here `q` stands on the space before the permissions, so q[1] is the read flag.
        m.readable = q + 1 < eol && q[1] == 'r';
        while (q < eol && *q == ' ')
            ++q;
        while (q < eol && *q != ' ')
            ++q; // the permissions
        while (q < eol && *q == ' ')
            ++q;
        m.offset = ParseHex(q, eol);
        for (int field = 0; field < 2; ++field) { // dev, inode
            while (q < eol && *q == ' ')
                ++q;
            while (q < eol && *q != ' ')
                ++q;
        }
        while (q < eol && *q == ' ')
            ++q;
        // The name is the rest of the line, spaces included. Without one, `q` stands at `eol`,
        // where a zero was put, and the name is "".
        m.name = q;
        // Drops lines that did not parse to a range, as the binary search in MappingFrom needs
        // ranges in order.
        if (m.end > m.start)
            g_mappings[g_mappingCount++] = m;
        line = eol + 1;
    }
}

// The first mapping that ends above `address`; the maps are sorted by address.
const Mapping* MappingFrom(std::uint64_t address) {
    // Binary search on the exclusive ends. With mappings [10, 20) and [30, 40), the addresses 20
    // and 25 both give the second, and 40 gives null.
    int low = 0;
    int high = g_mappingCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (g_mappings[middle].end <= address)
            low = middle + 1;
        else
            high = middle;
    }
    return low < g_mappingCount ? &g_mappings[low] : nullptr;
}

// The mapping that holds `address`.
const Mapping* FindMapping(std::uint64_t address) {
    const Mapping* m = MappingFrom(address);
    // MappingFrom may return a mapping above a gap; the test of its start turns that into null.
    return m && m->start <= address ? m : nullptr;
}

// ---- the file ----

struct Output {
    // Places in the file are given out by Reserve and filled by Put, in any order, which lets a
    // table be written after the data it refers to. `end` is the first offset not given out.
    // `failed` stays set once an error occurs, later Puts then write nothing, and WriteDump
    // reports failure.
    int fd;
    std::uint64_t end;
    bool failed{false};

    void Put(std::uint64_t at, const void* data, std::size_t length) {
        std::size_t done = 0;
        while (done < length && !failed) {
            const long n = Sys(SYS_pwrite64, fd, reinterpret_cast<long>(static_cast<const char*>(data) + done),
                               static_cast<long>(length - done), static_cast<long>(at + done));
            // A write of 0 bytes counts as an error too, or the loop might not end.
            if (n <= 0)
                failed = true;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    std::uint32_t Reserve(std::size_t length) {
        // Starts each part at a multiple of 8: with `end` at 13, a part of 10 bytes is put at 16
        // and `end` becomes 26.
        const std::uint64_t at = (end + 7) & ~std::uint64_t{7};
        end = at + length;
        // Locations in a minidump are 32-bit offsets, so a file that grows beyond them is given
        // up.
        if (end > 0xffffffffu)
            failed = true;
        return static_cast<std::uint32_t>(at);
    }
    LocationDescriptor Append(const void* data, std::size_t length) {
        const std::uint32_t at = Reserve(length);
        Put(at, data, length);
        return {static_cast<std::uint32_t>(length), at};
    }
};

// Ranges that only touch do not overlap. The environment counts as if it were held already, which
// keeps AddAround out of it; with both its bounds 0 the first test is false.
bool Overlaps(std::uint64_t start, std::uint64_t end) {
    if (start < g_skippedEnvironmentEnd && g_skippedEnvironmentStart < end)
        return true;
    for (int i = 0; i < g_regionCount; ++i) {
        const std::uint64_t s = g_regions[i].startOfMemoryRange;
        if (start < s + g_regions[i].memory.dataSize && s < end)
            return true;
    }
    return false;
}

// Copies [start, end) of the process into the file, as far as it can be read.
MemoryDescriptor CopyMemory(Output& out, std::uint64_t start, std::uint64_t end) {
    // Reserves only the aligned start, because the length is known after reading. Nothing else may
    // reserve space until `end` is set below.
    MemoryDescriptor descriptor{start, {0, out.Reserve(0)}};
    for (std::uint64_t at = start; at < end;) {
        const std::size_t want = end - at < sizeof g_chunk ? static_cast<std::size_t>(end - at) : sizeof g_chunk;
        const std::size_t got = ReadMemory(at, g_chunk, want);
        out.Put(descriptor.memory.rva + descriptor.memory.dataSize, g_chunk, got);
        descriptor.memory.dataSize += static_cast<std::uint32_t>(got);
        // Fewer bytes than asked for means the next address cannot be read, so the copy ends here
        // and the descriptor tells how much there is.
        if (got < want)
            break;
        at += got;
    }
    out.end = descriptor.memory.rva + descriptor.memory.dataSize;
    return descriptor;
}

// Adds the readable memory around `address` to the memory list, unless it is held already.
void AddAround(Output& out, std::uint64_t address) {
    const Mapping* m = FindMapping(address);
    if (!m || !m->readable || g_regionCount >= kMaxRegions || std::strcmp(m->name, "[vvar]") == 0)
        return;
    // Centred on the address and rounded down to 16: 0x1234 gives the range 0x11b0 to 0x12b0,
    // which is then clipped to the mapping.
    std::uint64_t start = address > kAroundBytes / 2 ? (address - kAroundBytes / 2) & ~std::uint64_t{15} : 0;
    if (start < m->start)
        start = m->start;
    std::uint64_t end = start + kAroundBytes;
    if (end > m->end)
        end = m->end;
    // One shared byte is enough to leave the snippet out, which keeps the memory list free of
    // overlaps.
    if (Overlaps(start, end))
        return;
    const MemoryDescriptor region = CopyMemory(out, start, end);
    if (region.memory.dataSize)
        g_regions[g_regionCount++] = region;
}

// ---- registers ----

void ContextFromSignal(const CrashState& state) {
    // Clears what the last thread left behind. The signal context has no ds, es or ss here, so
    // these stay 0.
    std::memset(&g_context, 0, sizeof g_context);
#if defined(__x86_64__)
    const greg_t* r = state.context.uc_mcontext.gregs;
    g_context.contextFlags = kContextAmd64Full;
    g_context.rax = static_cast<std::uint64_t>(r[REG_RAX]);
    g_context.rbx = static_cast<std::uint64_t>(r[REG_RBX]);
    g_context.rcx = static_cast<std::uint64_t>(r[REG_RCX]);
    g_context.rdx = static_cast<std::uint64_t>(r[REG_RDX]);
    g_context.rsi = static_cast<std::uint64_t>(r[REG_RSI]);
    g_context.rdi = static_cast<std::uint64_t>(r[REG_RDI]);
    g_context.rbp = static_cast<std::uint64_t>(r[REG_RBP]);
    g_context.rsp = static_cast<std::uint64_t>(r[REG_RSP]);
    g_context.r8 = static_cast<std::uint64_t>(r[REG_R8]);
    g_context.r9 = static_cast<std::uint64_t>(r[REG_R9]);
    g_context.r10 = static_cast<std::uint64_t>(r[REG_R10]);
    g_context.r11 = static_cast<std::uint64_t>(r[REG_R11]);
    g_context.r12 = static_cast<std::uint64_t>(r[REG_R12]);
    g_context.r13 = static_cast<std::uint64_t>(r[REG_R13]);
    g_context.r14 = static_cast<std::uint64_t>(r[REG_R14]);
    g_context.r15 = static_cast<std::uint64_t>(r[REG_R15]);
    g_context.rip = static_cast<std::uint64_t>(r[REG_RIP]);
    g_context.eflags = static_cast<std::uint32_t>(r[REG_EFL]);
    // One 64-bit slot packs the selectors, 16 bits each: cs lowest, then gs, then fs.
    const auto segments = static_cast<std::uint64_t>(r[REG_CSGSFS]);
    g_context.segCs = static_cast<std::uint16_t>(segments);
    g_context.segGs = static_cast<std::uint16_t>(segments >> 16);
    g_context.segFs = static_cast<std::uint16_t>(segments >> 32);
    if (state.haveFloat) {
        std::memcpy(g_context.floatSave, state.floatSave, sizeof g_context.floatSave);
        // MXCSR lies at byte 24 of the FXSAVE area, and the context also holds it in a field of
        // its own.
        std::memcpy(&g_context.mxCsr, state.floatSave + 24, sizeof g_context.mxCsr);
    }
#else
    (void)state;
#endif
}

// The counterpart of ContextFromSignal for a thread stopped by ptrace. It must run before the
// WriteThread call for the same slot.
void ContextFromTrace(const ThreadSlot& slot) {
    std::memset(&g_context, 0, sizeof g_context);
#if defined(__x86_64__)
    const user_regs_struct& r = slot.regs;
    g_context.contextFlags = kContextAmd64Full;
    g_context.rax = r.rax;
    g_context.rbx = r.rbx;
    g_context.rcx = r.rcx;
    g_context.rdx = r.rdx;
    g_context.rsi = r.rsi;
    g_context.rdi = r.rdi;
    g_context.rbp = r.rbp;
    g_context.rsp = r.rsp;
    g_context.r8 = r.r8;
    g_context.r9 = r.r9;
    g_context.r10 = r.r10;
    g_context.r11 = r.r11;
    g_context.r12 = r.r12;
    g_context.r13 = r.r13;
    g_context.r14 = r.r14;
    g_context.r15 = r.r15;
    g_context.rip = r.rip;
    g_context.eflags = static_cast<std::uint32_t>(r.eflags);
    g_context.segCs = static_cast<std::uint16_t>(r.cs);
    g_context.segDs = static_cast<std::uint16_t>(r.ds);
    g_context.segEs = static_cast<std::uint16_t>(r.es);
    g_context.segFs = static_cast<std::uint16_t>(r.fs);
    g_context.segGs = static_cast<std::uint16_t>(r.gs);
    g_context.segSs = static_cast<std::uint16_t>(r.ss);
    // Both sides have to be the same FXSAVE image, as the copy below is made byte for byte.
    static_assert(sizeof slot.fpregs == sizeof g_context.floatSave);
    std::memcpy(g_context.floatSave, &slot.fpregs, sizeof g_context.floatSave);
    g_context.mxCsr = slot.fpregs.mxcsr;
#else
    (void)slot;
#endif
}

// One thread: its registers (in g_context) and its stack from the stack pointer, less the red zone, up to
// the end of the stack's mapping or `limit` bytes.
Thread WriteThread(Output& out, pid_t tid, std::size_t limit) {
    Thread record{};
    record.threadId = static_cast<std::uint32_t>(tid);
    record.threadContext = out.Append(&g_context, sizeof g_context);
    const std::uint64_t sp = g_context.rsp;
    // The x86-64 ABI lets a function use the 128 bytes below its stack pointer, so they belong to
    // the stack. For sp 0x7ffe1008 the copy starts at 0x7ffe0f80.
    std::uint64_t start = (sp > 128 ? sp - 128 : 0) & ~std::uint64_t{15};
    const Mapping* m = MappingFrom(start);
    // A thread whose stack ran out has its stack pointer in the guard page or gap below its stack: the copy
    // begins where the stack does.
    auto near = [&](const Mapping* x) { return x->start <= start || x->start - start < limit; };
    // Steps over unreadable mappings, such as a guard page, as long as the next one starts less
    // than `limit` above.
    while (m && !m->readable && m + 1 < g_mappings + g_mappingCount && near(m + 1))
        ++m;
    if (m && m->readable && near(m)) {
        if (start < m->start)
            start = m->start;
        std::uint64_t end = m->end - start > limit ? start + limit : m->end;
        // The main thread's stack mapping also holds the environment, above the frames; the copy
        // ends where that begins.
        if (g_skippedEnvironmentStart > start && g_skippedEnvironmentStart < end)
            end = g_skippedEnvironmentStart;
        record.stack = CopyMemory(out, start, end);
        // The thread record keeps its stack even when the range is not listed: only the shared
        // memory list must be free of overlaps.
        if (record.stack.memory.dataSize && g_regionCount < kMaxRegions && !Overlaps(start, end))
            g_regions[g_regionCount++] = record.stack;
    } else {
        // No stack was found: the location stays 0 with size 0, which MinidumpReader accepts as an
        // empty part.
        record.stack.startOfMemoryRange = sp;
    }
    AddAround(out, g_context.rip);
    return record;
}

// The memory around each value of the crashing thread's stack that points into readable memory.
void AddIndirect(Output& out, const MemoryDescriptor& stack) {
    int added = 0;
    // Goes through the stack in pieces the size of g_scan and looks at each 8-byte word. The cap
    // counts snippets added, not values looked at.
    for (std::uint32_t offset = 0; offset + 8 <= stack.memory.dataSize && added < kMaxIndirect;
         offset += sizeof g_scan) {
        const std::uint32_t length =
            stack.memory.dataSize - offset < sizeof g_scan ? stack.memory.dataSize - offset : sizeof g_scan;
        const std::size_t got = ReadMemory(stack.startOfMemoryRange + offset, g_scan, length);
        for (std::size_t at = 0; at + 8 <= got && added < kMaxIndirect; at += 8) {
            std::uint64_t value;
            std::memcpy(&value, g_scan + at, sizeof value);
            // Small numbers and null are common on a stack and are no pointers, so they are passed
            // over without a search of the mappings.
            if (value < 4096)
                continue;
            // AddAround does not tell whether it added anything; the change in the region count
            // does.
            const int before = g_regionCount;
            AddAround(out, value);
            added += g_regionCount - before;
        }
    }
}

// ---- threads ----

void AddUnread(pid_t tid, const char* reason) {
    // Adds a line such as "812 did not stop". Once the buffer is full the text is cut, and the
    // dump goes on.
    g_unreadText.Number(static_cast<unsigned long>(tid));
    g_unreadText.Add(" ");
    g_unreadText.Add(reason);
    g_unreadText.Add("\n");
}

std::int64_t NowMilliseconds() {
    // The monotonic clock does not jump when the system time is set, so a deadline keeps its
    // length.
    timespec now{};
    ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the thread asked to stop has stopped, or `deadline` passes.
bool WaitStopped(pid_t tid, std::int64_t deadline) {
    for (;;) {
        int status = 0;
        // __WALL is needed because threads are clone children that send no SIGCHLD, which a plain
        // wait passes over. With WNOHANG, 0 means no change yet.
        const long waited = Sys(SYS_wait4, tid, reinterpret_cast<long>(&status), __WALL | WNOHANG, 0);
        // A thread may also have exited instead of stopping; it then has no registers to read, and
        // the result is false.
        if (waited == tid)
            return WIFSTOPPED(status);
        // Tested after the wait, so a thread that has already stopped is found even when earlier
        // ones used up the time.
        if (waited != 0 || NowMilliseconds() >= deadline)
            return false;
        const timespec pause{0, 1000000};
        ::syscall(SYS_nanosleep, &pause, nullptr);
    }
}

// Lists the process's threads other than the crashing one; with `trace`, stops each and reads its registers.
// All are asked to stop first, then waited for together: a thread waiting in the kernel where no trace stop
// reaches it (a vfork parent, an uninterruptible read) is left out instead of holding up the dump.
void CollectThreads(const CrashState& state, bool trace) {
    const ProcPath tasks(state.pid, "task");
    g_threadCount = 0;
    const int dir = static_cast<int>(
        Sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(tasks.path), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir < 0)
        return;
    for (;;) {
        const long n = Sys(SYS_getdents64, dir, reinterpret_cast<long>(g_dents), sizeof g_dents);
        if (n <= 0)
            break;
        // One call returns many entries of varying size; each record's own length leads to the
        // next.
        for (long at = 0; at < n;) {
            // linux_dirent64: inode (8), offset (8), record length (2), type (1), name
            unsigned short length;
            std::memcpy(&length, g_dents + at + 16, sizeof length);
            const char* name = g_dents + at + 19;
            at += length;
            // Passes over "." and "..".
            if (*name < '0' || *name > '9')
                continue;
            const auto tid = static_cast<pid_t>(ParseDecimal(name));
            if (tid == state.tid)
                continue;
            // One record less than the limit, because g_threadRecords also has to hold the
            // crashing thread.
            if (g_threadCount >= kMaxDumpThreads - 1) {
                AddUnread(tid, "beyond the thread limit");
                continue;
            }
            // A process cannot trace its own threads, so WriteSelf only lists them as unread.
            if (!trace) {
                AddUnread(tid, "not stopped: no helper process");
                continue;
            }
            ThreadSlot& slot = g_threads[g_threadCount];
            slot.tid = tid;
            // Seized and interrupted rather than attached: no SIGSTOP is left pending to stop the whole
            // process should this helper end before it waited for the stop.
            slot.attached =
                Sys(SYS_ptrace, PTRACE_SEIZE, tid, 0, 0) == 0 && Sys(SYS_ptrace, PTRACE_INTERRUPT, tid, 0, 0) == 0;
            if (!slot.attached) {
                // The seize may have worked and only the interrupt failed, so the thread is let go
                // here. The slot is used again, as the count has not moved.
                Sys(SYS_ptrace, PTRACE_DETACH, tid, 0, 0);
                AddUnread(tid, "cannot be traced");
                continue;
            }
            ++g_threadCount;
        }
    }
    Close(dir);

    // One deadline for all of them: many stuck threads cost no more time than one does.
    const std::int64_t deadline = NowMilliseconds() + kStopMilliseconds;
    int stopped = 0;
    for (int i = 0; i < g_threadCount; ++i) {
        ThreadSlot& slot = g_threads[i];
        // One that does not stop stays seized until this helper ends, which lets it go.
        if (!WaitStopped(slot.tid, deadline)) {
            AddUnread(slot.tid, "did not stop");
            continue;
        }
        if (Sys(SYS_ptrace, PTRACE_GETREGS, slot.tid, 0, reinterpret_cast<long>(&slot.regs)) != 0) {
            Sys(SYS_ptrace, PTRACE_DETACH, slot.tid, 0, 0);
            AddUnread(slot.tid, "registers not read");
            continue;
        }
        // Missing floating-point registers do not cost the thread its place; they are written as
        // zeros.
        if (Sys(SYS_ptrace, PTRACE_GETFPREGS, slot.tid, 0, reinterpret_cast<long>(&slot.fpregs)) != 0)
            std::memset(&slot.fpregs, 0, sizeof slot.fpregs);
        // Closes the gaps that dropped threads leave: if the second of three does not stop, the
        // third moves to slot 1 and the count becomes 2. `stopped` never passes `i`, so no slot is
        // overwritten before it was handled.
        if (stopped != i)
            g_threads[stopped] = slot;
        ++stopped;
    }
    g_threadCount = stopped;
}

// Detaches only the threads CollectThreads kept, which are stopped, as PTRACE_DETACH requires.
void ReleaseThreads() {
    for (int i = 0; i < g_threadCount; ++i)
        Sys(SYS_ptrace, PTRACE_DETACH, g_threads[i].tid, 0, 0);
}

// ---- modules ----

// The GNU build id from the notes of the ELF image loaded at `base`; its length, 0 for none.
std::size_t ReadBuildId(std::uint64_t base, unsigned char* id, std::size_t capacity) {
    unsigned char header[64];
    if (ReadMemory(base, header, sizeof header) != sizeof header || std::memcmp(header, "\177ELF", 4) != 0 ||
        header[4] != 2 /* 64-bit */)
        return 0;
    std::uint64_t phoff;
    std::uint16_t phentsize, phnum;
    std::memcpy(&phoff, header + 32, 8);
    std::memcpy(&phentsize, header + 54, 2);
    std::memcpy(&phnum, header + 56, 2);
    // 56 is the size of a 64-bit ELF program header, and 64 headers are what `phdrs` holds, so
    // both tests guard the read below.
    if (phentsize != 56 || phnum > 64)
        return 0;
    unsigned char phdrs[64 * 56];
    if (ReadMemory(base + phoff, phdrs, phnum * 56u) != phnum * 56u)
        return 0;
    // The load bias: the first loadable segment is mapped at `base`.
    std::uint64_t bias = base;
    for (int i = 0; i < phnum; ++i) {
        std::uint32_t type;
        std::memcpy(&type, phdrs + i * 56, 4);
        if (type == 1 /* PT_LOAD */) {
            std::uint64_t vaddr;
            std::memcpy(&vaddr, phdrs + i * 56 + 16, 8);
            // Segments are mapped from a page boundary, so the address is rounded down first. An
            // executable linked at 0x400000 and loaded there has bias 0; a library linked at 0 has
            // its base as bias.
            bias = base - (vaddr & ~std::uint64_t{4095});
            break;
        }
    }
    for (int i = 0; i < phnum; ++i) {
        std::uint32_t type;
        std::memcpy(&type, phdrs + i * 56, 4);
        if (type != 4 /* PT_NOTE */)
            continue;
        std::uint64_t vaddr, size;
        std::memcpy(&vaddr, phdrs + i * 56 + 16, 8);
        std::memcpy(&size, phdrs + i * 56 + 40, 8);
        unsigned char notes[2048];
        // Only the first 2048 bytes of the note segment are searched.
        const std::size_t got = ReadMemory(bias + vaddr, notes, size < sizeof notes ? size : sizeof notes);
        for (std::size_t at = 0; at + 12 <= got;) {
            std::uint32_t nameSize, descSize, noteType;
            std::memcpy(&nameSize, notes + at, 4);
            std::memcpy(&descSize, notes + at + 4, 4);
            std::memcpy(&noteType, notes + at + 8, 4);
            // A note is a 12-byte header, then name and descriptor, each padded to 4 bytes. A name
            // of 4 and an id of 20 bytes put the id at 16 and the next note at 36.
            const std::size_t name = at + 12;
            const std::size_t desc = name + ((nameSize + 3u) & ~3u);
            const std::size_t next = desc + ((descSize + 3u) & ~3u);
            // The sizes are tested one by one because rounding up a value near 2^32 wraps to a
            // small number, which would pass the test of `next` alone.
            if (nameSize > got || descSize > got || next > got)
                break;
            if (noteType == 3 /* NT_GNU_BUILD_ID */ && nameSize == 4 && std::memcmp(notes + name, "GNU", 4) == 0 &&
                descSize <= capacity) {
                std::memcpy(id, notes + desc, descSize);
                return descSize;
            }
            at = next;
        }
    }
    return 0;
}

// A string record: its length in bytes, UTF-16 text and a terminating zero.
std::uint32_t WriteString(Output& out, const char* utf8) {
    std::size_t units = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    // Leaves room for a surrogate pair in each round; longer text is cut.
    while (*p && units + 2 < 1024) {
        std::uint32_t c = *p++;
        // The first byte tells how many more follow: C3 A9 has one, and its bits join to 3 << 6 |
        // 0x29 = 0xe9.
        int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        c &= more == 3 ? 0x07 : more == 2 ? 0x0f : more == 1 ? 0x1f : 0x7f;
        // A zero is no continuation byte, so a sequence broken off at the end of the text does not
        // lead past it.
        while (more-- && (*p & 0xc0) == 0x80)
            c = (c << 6) | (*p++ & 0x3f);
        if (c >= 0x10000) {
            // Characters beyond 16 bits become a surrogate pair: 0x1f600 less 0x10000 is 0xf600,
            // which gives d83d and de00.
            c -= 0x10000;
            g_utf16[2 + units++] = static_cast<char16_t>(0xd800 + (c >> 10));
            g_utf16[2 + units++] = static_cast<char16_t>(0xdc00 + (c & 0x3ff));
        } else {
            g_utf16[2 + units++] = static_cast<char16_t>(c);
        }
    }
    // The length counts neither itself nor the terminating zero: "ab" has length 4 and takes 10
    // bytes in the file.
    const auto bytes = static_cast<std::uint32_t>(units * 2);
    std::memcpy(g_utf16, &bytes, sizeof bytes);
    g_utf16[2 + units] = 0;
    return out.Append(g_utf16, 4 + units * 2 + 2).rva;
}

LocationDescriptor WriteModules(Output& out) {
    std::uint32_t count = 0;
    for (int i = 0; i < g_mappingCount && count < kMaxModules; ++i) {
        const Mapping& m = g_mappings[i];
        // A module is recognised by the mapping of its file's beginning, where the ELF header is;
        // the magic bytes below rule out other mapped files.
        if (m.offset != 0 || m.name[0] != '/' || !m.readable)
            continue;
        unsigned char magic[4];
        if (ReadMemory(m.start, magic, sizeof magic) != sizeof magic || std::memcmp(magic, "\177ELF", 4) != 0)
            continue;
        std::uint64_t end = m.end;
        // Extends the image over the mappings that follow directly in the table under the same
        // name. The first with another name ends it.
        for (int j = i + 1; j < g_mappingCount && std::strcmp(g_mappings[j].name, m.name) == 0; ++j)
            end = g_mappings[j].end;
        Module& module = g_modules[count++];
        std::memset(&module, 0, sizeof module);
        module.baseOfImage = m.start;
        module.sizeOfImage = end - m.start > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(end - m.start);
        module.moduleNameRva = WriteString(out, m.name);
        unsigned char cv[4 + 64];
        const std::uint32_t signature = kCvSignatureElf;
        std::memcpy(cv, &signature, 4);
        const std::size_t idLength = ReadBuildId(m.start, cv + 4, 64);
        // Without a build id the record's location stays zero from the memset.
        if (idLength)
            module.cvRecord = out.Append(cv, 4 + idLength);
    }
    // The list comes after the names and build ids because its entries hold their offsets.
    const std::uint32_t at = out.Reserve(4 + count * sizeof(Module));
    out.Put(at, &count, 4);
    out.Put(at + 4, g_modules, count * sizeof(Module));
    return {static_cast<std::uint32_t>(4 + count * sizeof(Module)), at};
}

// ---- system ----

LocationDescriptor WriteSystemInfo(Output& out, std::size_t cpuInfoLength) {
    SystemInfo info{};
    info.processorArchitecture = kArchitectureAmd64;
    info.platformId = kPlatformLinux;
    int processors = 0;
    // Counts the lines of /proc/cpuinfo that begin with "processor", so g_file must still hold
    // that file when this is called.
    for (std::size_t i = 0; i + 9 < cpuInfoLength; ++i) {
        if ((i == 0 || g_file[i - 1] == '\n') && std::memcmp(g_file + i, "processor", 9) == 0)
            ++processors;
    }
    info.numberOfProcessors = static_cast<std::uint8_t>(processors > 255 ? 255 : processors);
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // CPUID returns the vendor text in the order ebx, edx, ecx.
        info.vendorId[0] = b;
        info.vendorId[1] = d;
        info.vendorId[2] = c;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        info.versionInformation = a;
        info.featureInformation = d;
        // Family and model are spread over several bit fields: 0x906ea gives family 6, model 0xe +
        // 0x90 = 0x9e and stepping 0xa, so the revision is 0x9e0a.
        std::uint32_t family = (a >> 8) & 0xf;
        std::uint32_t model = (a >> 4) & 0xf;
        if (family == 0xf)
            family += (a >> 20) & 0xff;
        if (family == 6 || family >= 0xf)
            model += ((a >> 16) & 0xf) << 4;
        info.processorLevel = static_cast<std::uint16_t>(family);
        info.processorRevision = static_cast<std::uint16_t>((model << 8) | (a & 0xf));
    }
#endif
    struct utsname name {};
    char version[sizeof name.release + sizeof name.version + sizeof name.machine + 16] = {};
    if (::syscall(SYS_uname, &name) == 0) {
        // Reads up to three numbers separated by dots. A missing one becomes 0, and what follows
        // them appears only in the version text.
        const char* p = name.release;
        info.majorVersion = static_cast<std::uint32_t>(ParseDecimal(p));
        if (*p == '.')
            ++p;
        info.minorVersion = static_cast<std::uint32_t>(ParseDecimal(p));
        if (*p == '.')
            ++p;
        info.buildNumber = static_cast<std::uint32_t>(ParseDecimal(p));
        Text t{version, sizeof version};
        t.Add(name.sysname);
        t.Add(" ");
        t.Add(name.release);
        t.Add(" ");
        t.Add(name.version);
        t.Add(" ");
        t.Add(name.machine);
    }
    info.csdVersionRva = WriteString(out, version);
    return out.Append(&info, sizeof info);
}

// Overwrites g_file and stores at most its size. A file that cannot be read gives size 0, which
// WriteDump lists as an unused stream.
LocationDescriptor WriteProcFile(Output& out, pid_t pid, const char* leaf) {
    return out.Append(g_file, ReadFile(ProcPath(pid, leaf).path, g_file, sizeof g_file));
}

bool WriteDump(int fd, const CrashState& state, bool trace) {
    g_unreadText.used = 0;
    g_unread[0] = 0;
    g_regionCount = 0;
    ReadMaps(state.pid);
    // Needs the mappings and must precede the first memory copy. The block runs from the given
    // start to the end of its mapping; with no start or no mapping, nothing is skipped.
    const Mapping* environment = state.environmentStart ? FindMapping(state.environmentStart) : nullptr;
    g_skippedEnvironmentStart = environment ? state.environmentStart : 0;
    g_skippedEnvironmentEnd = environment ? environment->end : 0;
    CollectThreads(state, trace);

    Output out{fd, 0};
    // The first reservation, so the header is at offset 0, where a reader looks for it.
    const std::uint32_t headerAt = out.Reserve(sizeof(Header));
    const std::uint32_t directoryAt = out.Reserve(sizeof g_directory);
    int stream = 0;
    auto add = [&](std::uint32_t type, LocationDescriptor location) {
        // An empty stream is listed as unused, at no location: readers refuse a location past the file's end.
        g_directory[stream++] = location.dataSize ? Directory{type, location} : Directory{kUnusedStream, {0, 0}};
    };

    // Threads, the crashing one first; the stacks open the memory list.
    const std::uint32_t threadCount = static_cast<std::uint32_t>(g_threadCount + 1);
    // Only the place is taken here: the records hold the offsets of contexts and stacks that are
    // written further down.
    const std::uint32_t threadsAt = out.Reserve(4 + threadCount * sizeof(Thread));
    ContextFromSignal(state);
    g_threadRecords[0] = WriteThread(out, state.tid, kCrashStackBytes);
    const LocationDescriptor crashContext = g_threadRecords[0].threadContext;
    for (int i = 0; i < g_threadCount; ++i) {
        ContextFromTrace(g_threads[i]);
        g_threadRecords[i + 1] = WriteThread(out, g_threads[i].tid, kStackBytes);
    }
    out.Put(threadsAt, &threadCount, 4);
    out.Put(threadsAt + 4, g_threadRecords, threadCount * sizeof(Thread));
    add(kThreadListStream, {static_cast<std::uint32_t>(4 + threadCount * sizeof(Thread)), threadsAt});
    // The memory the crashing thread's registers point at, then what its stack points at.
#if defined(__x86_64__)
    for (int r = 0; r < NGREG; ++r)
        AddAround(out, static_cast<std::uint64_t>(state.context.uc_mcontext.gregs[r]));
#endif
    // Comes after the registers, so that the many values on the stack cannot use up the room for
    // what the registers point at.
    AddIndirect(out, g_threadRecords[0].stack);

    // The count is final from here on: nothing below adds to g_regions.
    const std::uint32_t regionCount = static_cast<std::uint32_t>(g_regionCount);
    const std::uint32_t regionsAt = out.Reserve(4 + regionCount * sizeof(MemoryDescriptor));
    out.Put(regionsAt, &regionCount, 4);
    out.Put(regionsAt + 4, g_regions, regionCount * sizeof(MemoryDescriptor));
    add(kMemoryListStream, {static_cast<std::uint32_t>(4 + regionCount * sizeof(MemoryDescriptor)), regionsAt});
    add(kModuleListStream, WriteModules(out));

    ExceptionStream exception{};
    exception.threadId = static_cast<std::uint32_t>(state.tid);
    // The signal number takes the place of the exception code, and the signal's own code that of
    // the flags.
    exception.exceptionRecord.exceptionCode = static_cast<std::uint32_t>(state.signal);
    exception.exceptionRecord.exceptionFlags = static_cast<std::uint32_t>(state.code);
    exception.exceptionRecord.exceptionAddress = state.faultAddress;
    exception.threadContext = crashContext;
    add(kExceptionStream, out.Append(&exception, sizeof exception));

    // The text serves twice, for the processor count and as a stream, so nothing may read into
    // g_file between these lines.
    const std::size_t cpuInfoLength = ReadFile("/proc/cpuinfo", g_file, sizeof g_file);
    add(kSystemInfoStream, WriteSystemInfo(out, cpuInfoLength));
    add(kLinuxCpuInfo, out.Append(g_file, cpuInfoLength));
    add(kLinuxProcStatus, WriteProcFile(out, state.pid, "status"));
    std::size_t release = ReadFile("/etc/lsb-release", g_file, sizeof g_file);
    if (!release)
        release = ReadFile("/etc/os-release", g_file, sizeof g_file);
    add(kLinuxLsbRelease, out.Append(g_file, release));
    add(kLinuxCmdLine, WriteProcFile(out, state.pid, "cmdline"));
    add(kLinuxAuxv, WriteProcFile(out, state.pid, "auxv"));
    add(kLinuxMaps, out.Append(g_maps, g_mapsLength));
    // Stored without a terminating zero; the reader takes the stream's size as the length. A null
    // id becomes an unused stream.
    add(kQxLoginId, out.Append(state.loginId ? state.loginId : "", state.loginId ? std::strlen(state.loginId) : 0));
    add(kQxUnreadThreads, out.Append(g_unread, g_unreadText.used));

    // The header last: a dump cut short by a fault on the way has none and is not read.
    Header header{};
    header.signature = kSignature;
    header.version = kVersion;
    header.numberOfStreams = kStreams;
    header.streamDirectoryRva = directoryAt;
    header.timeDateStamp = static_cast<std::uint32_t>(state.time);
    out.Put(directoryAt, g_directory, sizeof g_directory);
    out.Put(headerAt, &header, sizeof header);
    // Fails when any write failed, or when the number of streams does not match the one given in
    // the header.
    return !out.failed && stream == kStreams;
}

void OpenMemory(pid_t pid) {
    g_memFd = OpenRead(ProcPath(pid, "mem").path);
}

// The C library's struct and the kernel's differ in layout, but all fields are zero, as SIG_DFL
// is, so the raw call reads the same from both. The last argument is the size of the kernel's
// signal set.
void ResetSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof(std::uint64_t));
}

// The helper process: stops the crashed one's threads and writes the dump. Any fault or overrun ends it.
[[noreturn]] void RunHelper(int fd, const CrashState& state, int go, int done) {
    // The clone inherits the crashed process's handlers; a fault in the helper must end it and not
    // run them again.
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
        ResetSignal(signal);
    // The signal mask is inherited as well, and a blocked SIGALRM would leave the helper without
    // its time limit.
    std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_alarm, kHelperSeconds);
    char byte = 0;
    // Waits until the parent has named this process as its tracer; seizing threads earlier could
    // be denied. The alarm already runs and bounds this wait too.
    Sys(SYS_read, go, reinterpret_cast<long>(&byte), 1);
    OpenMemory(state.pid);
    const bool written = g_memFd >= 0 && WriteDump(fd, state, true);
    ReleaseThreads();
    // Sent only for a complete dump, so the parent takes a missing byte as failure, whatever ended
    // the helper.
    if (written)
        Sys(SYS_write, done, reinterpret_cast<long>("k"), 1);
    ::syscall(SYS_exit_group, written ? 0 : 1);
    // Not reached, but the compiler does not know that the raw call does not return, and a
    // [[noreturn]] function must not fall off its end.
    for (;;) {
    }
}

} // namespace

bool MinidumpWriter::WriteSelf(int fd, const CrashState& state) {
    // Removes what a failed helper may have left, which could otherwise remain beyond the end of a
    // shorter dump.
    Sys(SYS_ftruncate, fd, 0);
    OpenMemory(state.pid);
    const bool written = g_memFd >= 0 && WriteDump(fd, state, false);
    Close(g_memFd);
    g_memFd = -1;
    return written;
}

bool MinidumpWriter::Write(int fd, const CrashState& state) {
    int go[2];
    int done[2];
    if (Sys(SYS_pipe2, reinterpret_cast<long>(go), O_CLOEXEC) != 0)
        return WriteSelf(fd, state);
    // The parent keeps its own write end open, so a blocking read of `done` would hang when the
    // helper sent nothing; O_NONBLOCK makes it fail at once.
    if (Sys(SYS_pipe2, reinterpret_cast<long>(done), O_CLOEXEC | O_NONBLOCK) != 0) {
        Close(go[0]);
        Close(go[1]);
        return WriteSelf(fd, state);
    }
    // A copy of this process that shares nothing with it but the open files it had; its stack is the copy
    // of this thread's.
    const long helper = ::syscall(SYS_clone, CLONE_UNTRACED | SIGCHLD, 0, 0, 0, 0);
    // RunHelper does not return, so only the parent goes on from here.
    if (helper == 0)
        RunHelper(fd, state, go[0], done[1]);
    bool written = false;
    if (helper > 0) {
        ::syscall(SYS_prctl, PR_SET_PTRACER, helper, 0, 0, 0);
        // Sent after the prctl call, as systems that restrict ptrace let a child trace its parent
        // only once the parent has named it.
        Sys(SYS_write, go[1], reinterpret_cast<long>("g"), 1);
        int status = 0;
        // Returns when the helper has ended, at the latest through its alarm. Only then is the
        // pipe read, so the byte is there if it was ever sent.
        Sys(SYS_wait4, helper, reinterpret_cast<long>(&status), __WALL, 0);
        char byte = 0;
        written = Sys(SYS_read, done[0], reinterpret_cast<long>(&byte), 1) == 1;
        ::syscall(SYS_prctl, PR_SET_PTRACER, 0, 0, 0, 0);
    }
    for (int end : {go[0], go[1], done[0], done[1]})
        Close(end);
    // Also covers a failed clone, which leaves `written` false.
    return written || WriteSelf(fd, state);
}
