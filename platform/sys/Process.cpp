/*
 * Starts programs and opens documents or links behind Win32-style calls. The callers prepare UTF-8
 * arguments and resolved paths, then pass them to one replaceable launcher, which returns a
 * process id or a negative value with the reason in errno. A started id goes to Watch, whose
 * detached thread collects the child and marks a shared Child record as ended. The handles made by
 * CreateProcessW wait on that record and never on the process itself, so they can be closed or
 * waited on in any order.
 */
#include "platform/sys/Process.h"

#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// A started child. A reaper thread waits for its end, so no zombie is left whether or not anybody
// waits for it through a handle.
struct Child {
    std::mutex lock;
    std::condition_variable ended;
    bool exited{false};

    // The flag changes under the lock, so a waiter cannot test it, miss the notification and then
    // sleep for good.
    void MarkExited() {
        std::lock_guard guard(lock);
        exited = true;
        ended.notify_all();
    }
};

// Call this once for each started process, since a child can be collected only once. The thread
// holds its own reference to the record, which therefore outlives handles closed early.
std::shared_ptr<Child> Watch(long pid) {
    auto child = std::make_shared<Child>();
    // waitpid treats zero and negative ids as groups of children and could collect one that
    // belongs to another watcher. A launcher that returns 0 thus yields a process that has already
    // ended.
    if (pid <= 0) {
        child->MarkExited();
        return child;
    }
    platform::sys::StartThread([child, pid] {
        int status = 0;
        // Only an interrupted wait is repeated; any other failure also counts as the end, so
        // nobody waits forever. The exit status is not kept.
        while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
        }
        child->MarkExited();
    }).detach();
    return child;
}

class ProcessObject : public platform::KernelObject {
public:
    explicit ProcessObject(std::shared_ptr<Child> child) : m_child(std::move(child)) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock held(m_child->lock);
        auto exited = [&] { return m_child->exited; };
        // INFINITE is an ordinary DWORD value and would otherwise be a timeout of about 49.7 days.
        // Once the child has ended, each later wait succeeds at once, and a timeout of 0 just
        // polls.
        if (milliseconds == INFINITE) {
            m_child->ended.wait(held, exited);
            return WAIT_OBJECT_0;
        }
        return m_child->ended.wait_for(held, std::chrono::milliseconds(milliseconds), exited) ? WAIT_OBJECT_0
                                                                                              : WAIT_TIMEOUT;
    }

private:
    std::shared_ptr<Child> m_child;
};

class SpawnLauncher : public platform::IProcessLauncher {
public:
    long Start(const std::string& program, const std::vector<std::string>& argv, const std::string& folder) override {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Nothing of ours leaks into the child: no descriptors but the standard three, no blocked or
        // ignored signals.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (!folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // The mask and the default signals set above take effect only with these flags.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // The pointers refer to the strings in `argv`, which stay alive through the call, and the
        // list has to end with a null pointer.
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        // Only a name without '/' is searched for in PATH.
        bool search = program.find('/') == std::string::npos;
        int error =
            (search ? posix_spawnp : posix_spawn)(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error instead of setting errno. It is stored after the clean-up
        // calls, so they cannot overwrite what the callers read.
        if (error != 0) {
            errno = error;
            return -1;
        }
        return pid;
    }

    // True means that the opener was started, not that it managed to open the target. The child is
    // watched here, so callers have no id to look after.
    bool Open(const std::string& target) override {
        long pid = Start("xdg-open", {"xdg-open", target}, "");
        if (pid < 0)
            return false;
        Watch(pid);
        return true;
    }
};

struct LauncherSlot {
    std::mutex lock;
    std::shared_ptr<platform::IProcessLauncher> launcher;
};

// Never destroyed, so threads still running while the process exits can go on using it.
LauncherSlot& Slot() {
    static auto* slot = new LauncherSlot;
    return *slot;
}

// Returns a shared reference and drops the lock before the launcher is used. A slow start blocks
// nobody, and a launcher replaced in the meantime lives until its call returns.
std::shared_ptr<platform::IProcessLauncher> Launcher() {
    auto& slot = Slot();
    std::lock_guard guard(slot.lock);
    if (!slot.launcher)
        slot.launcher = std::make_shared<SpawnLauncher>();
    return slot.launcher;
}

DWORD ProcessErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    // Covers a file the kernel cannot run, but also every error not listed above.
    default:
        return ERROR_BAD_EXE_FORMAT;
    }
}

bool ProcessEqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    auto fold = [](wchar_t ch) { return ch >= L'A' && ch <= L'Z' ? static_cast<wchar_t>(ch - L'A' + L'a') : ch; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

bool StartsWithIgnoringAsciiCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && ProcessEqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// "scheme:" with a scheme of two or more letters (one letter is a drive, "C:").
bool LooksLikeUrl(std::wstring_view target) {
    size_t colon = target.find(L':');
    if (colon == std::wstring_view::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        wchar_t ch = target[i];
        bool schemeChar = (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') ||
                          (i > 0 && ((ch >= L'0' && ch <= L'9') || ch == L'+' || ch == L'-' || ch == L'.'));
        if (!schemeChar)
            return false;
    }
    return true;
}

HINSTANCE ShellResult(INT_PTR code) {
    return reinterpret_cast<HINSTANCE>(code);
}

// ShellExecuteW callers take any value above 32 as success, and the SE_ERR codes lie below that.
constexpr INT_PTR kShellSuccess = 42;

} // namespace

namespace platform {

// A null launcher brings the default one back, created at the next use.
void SetProcessLauncher(std::shared_ptr<IProcessLauncher> launcher) {
    auto& slot = Slot();
    std::lock_guard guard(slot.lock);
    slot.launcher = std::move(launcher);
}

bool StartProcess(std::wstring_view program, const std::vector<std::wstring>& args) {
    std::string path = platform::ResolveFileSystemPath(program);
    std::vector<std::string> argv{path};
    for (const auto& arg : args)
        argv.push_back(std::string(platform::ToUtf8(arg).View()));
    // The program is also the first argument, as a child expects. A name without '/' is left to
    // the launcher's search, unlike in CreateProcessW.
    long pid = Launcher()->Start(path, argv, "");
    if (pid < 0) {
        SetLastError(ProcessErrorFromErrno(errno));
        return false;
    }
    Watch(pid);
    return true;
}

// Follows the quoting rules of Windows programs. An empty or blank line gives no tokens at all,
// which CreateProcessW relies on to detect a missing program.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> args;
    size_t i = 0;
    // The program name ends at the next quote or blank; backslashes in it are path separators.
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t'))
        ++i;
    if (i < line.size()) {
        std::wstring program;
        bool quoted = false;
        // Quotes are dropped and only protect blanks: "C:\My App\x.exe" in quotes is one token
        // with its backslashes intact.
        for (; i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t')); ++i) {
            if (line[i] == L'"')
                quoted = !quoted;
            else
                program += line[i];
        }
        args.push_back(std::move(program));
    }
    while (i < line.size()) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t'))
            ++i;
        if (i == line.size())
            break;
        std::wstring arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
            if (line[i] == L'\\') {
                size_t slashes = 0;
                while (i < line.size() && line[i] == L'\\')
                    ++slashes, ++i;
                // Backslashes are special only in front of a quote, where each pair stands for
                // one. Three and a quote give one backslash and a literal quote; two and a quote
                // give one backslash, and the quote is left for the next pass to open or close a
                // section.
                if (i < line.size() && line[i] == L'"') {
                    arg.append(slashes / 2, L'\\');
                    if (slashes % 2) {
                        arg += L'"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, L'\\');
                }
            } else if (line[i] == L'"') {
                // Inside a quoted section, two quotes in a row add one literal quote and the
                // section goes on.
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        // Pushed even when empty, so a pair of quotes alone passes an empty argument. A quote that
        // is never closed runs to the end of the line.
        args.push_back(std::move(arg));
    }
    return args;
}

bool IsOpenableUrl(std::wstring_view target) {
    static constexpr std::wstring_view kAllowed[] = {L"http://", L"https://", L"mailto:"};
    bool allowed = false;
    for (auto prefix : kAllowed)
        allowed = allowed || (StartsWithIgnoringAsciiCase(target, prefix) && target.size() > prefix.size());
    if (!allowed)
        return false;
    return std::none_of(target.begin(), target.end(), [](wchar_t ch) { return ch < 0x20 || ch == 0x7F; });
}

} // namespace platform

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation) {
    constexpr DWORD kCreateSuspended = 0x00000004;
    auto tokens = platform::SplitCommandLine(commandLine ? commandLine : L"");
    // A suspended start and a custom environment are refused because the launcher has no way to
    // pass them on. The security attributes, handle inheritance and startup information are
    // ignored without an error.
    if (!processInformation || environment || (creationFlags & kCreateSuspended) ||
        (!applicationName && tokens.empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string program =
        platform::ResolveFileSystemPath(applicationName ? std::wstring_view(applicationName) : tokens.front());
    // A named program file is taken from the current folder, never searched for.
    if (applicationName && program.find('/') == std::string::npos)
        program = "./" + program;
    // The tokens are passed as written, so the child's first argument is the command line's own
    // spelling and not the resolved path. With no command line, the program stands in for it.
    std::vector<std::string> argv;
    for (const auto& token : tokens)
        argv.push_back(std::string(platform::ToUtf8(token).View()));
    if (argv.empty())
        argv.push_back(program);
    std::string folder = currentDirectory ? platform::ResolveFileSystemPath(currentDirectory) : std::string();
    long pid = Launcher()->Start(program, argv, folder);
    if (pid < 0) {
        SetLastError(ProcessErrorFromErrno(errno));
        return FALSE;
    }
    auto child = Watch(pid);
    // Two separate objects share one Child, so waiting on the thread handle also waits for the
    // whole process. The caller owns both handles.
    processInformation->hProcess = platform::RegisterHandle(std::make_shared<ProcessObject>(child));
    processInformation->hThread = platform::RegisterHandle(std::make_shared<ProcessObject>(child));
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the first thread of a process has the process id as its thread id.
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    if (operation && !ProcessEqualsIgnoringAsciiCase(operation, L"open"))
        return ShellResult(SE_ERR_NOASSOC);
    if (!file || !*file)
        return ShellResult(SE_ERR_FNF);
    std::wstring_view target(file);
    // Decided before any file look-up, so a target with an unsupported scheme is refused and never
    // tried as a file name.
    if (LooksLikeUrl(target)) {
        if (!platform::IsOpenableUrl(target))
            return ShellResult(SE_ERR_NOASSOC);
        return ShellResult(Launcher()->Open(std::string(platform::ToUtf8(target).View())) ? kShellSuccess
                                                                                          : SE_ERR_ACCESSDENIED);
    }
    namespace fs = std::filesystem;
    std::wstring path = platform::NormalizeSeparators(target);
    std::wstring folder = directory && *directory ? platform::NormalizeSeparators(directory) : std::wstring();
    // A relative name is taken from `directory` when one is given, otherwise from the current
    // folder.
    if (!path.starts_with(L'/') && !folder.empty())
        path = folder + L"/" + path;
    std::string found = platform::ResolveFileSystemPath(path);
    struct stat st {};
    // stat follows links, so a link whose target is gone is reported as not found even though the
    // look-up above accepts it.
    if (stat(found.c_str(), &st) != 0)
        return ShellResult(SE_ERR_FNF);
    // Absolute, so that a file name starting with '-' cannot read as an option of the opener.
    std::error_code ec;
    std::string absolute = fs::absolute(found, ec).lexically_normal().string();
    if (ec)
        return ShellResult(SE_ERR_FNF);
    // Folders usually carry the execute bit too, hence the test for a regular file. Folders and
    // documents go to the opener, and `parameters` is then unused.
    bool executable = S_ISREG(st.st_mode) && access(absolute.c_str(), X_OK) == 0;
    if (!executable)
        return ShellResult(Launcher()->Open(absolute) ? kShellSuccess : SE_ERR_ACCESSDENIED);
    std::vector<std::string> argv{absolute};
    for (const auto& arg : platform::SplitCommandLine(parameters ? parameters : L""))
        argv.push_back(std::string(platform::ToUtf8(arg).View()));
    // `absolute` does not depend on the current folder, so the change to `folder` in the child
    // cannot alter which file is run.
    long pid =
        Launcher()->Start(absolute, argv, folder.empty() ? std::string() : platform::ResolveFileSystemPath(folder));
    if (pid < 0)
        return ShellResult(SE_ERR_ACCESSDENIED);
    Watch(pid);
    return ShellResult(kShellSuccess);
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
DWORD GetCurrentThreadId() {
    // The kernel's thread id, which on the main thread equals GetCurrentProcessId.
    return static_cast<DWORD>(gettid());
}
