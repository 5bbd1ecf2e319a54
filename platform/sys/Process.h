#pragma once
// Starting programs and opening documents. Programs start without a shell (their arguments are never
// parsed by one) and inherit no handles; the desktop's opener is given only http, https and mailto URLs
// and files that exist. Both go through a replaceable launcher, so tests can record instead of start.

#include "platform/sys/KernelObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193u
#endif

#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_NO_WINDOW 0x08000000u

// ShellExecuteW's answers at or below 32 are errors.
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

struct STARTUPINFOW {
    DWORD cb{};
    LPWSTR lpReserved{};
    LPWSTR lpDesktop{};
    LPWSTR lpTitle{};
    DWORD dwX{};
    DWORD dwY{};
    DWORD dwXSize{};
    DWORD dwYSize{};
    DWORD dwXCountChars{};
    DWORD dwYCountChars{};
    DWORD dwFillAttribute{};
    DWORD dwFlags{};
    WORD wShowWindow{};
    WORD cbReserved2{};
    LPBYTE lpReserved2{};
    HANDLE hStdInput{};
    HANDLE hStdOutput{};
    HANDLE hStdError{};
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess{};
    HANDLE hThread{};
    DWORD dwProcessId{};
    DWORD dwThreadId{};
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

namespace platform {

// Does the starting. Arguments and paths are UTF-8; argv[0] is the name the program sees for itself.
class IProcessLauncher {
public:
    virtual ~IProcessLauncher() = default;

    // Starts `program` (a path) in `folder` (empty: the current one). Answers the new process's id,
    // 0 for a start that made no process (a recorder), or -1 with errno set.
    virtual long Start(const std::string& program, const std::vector<std::string>& argv, const std::string& folder) = 0;

    // Hands a checked URL or an absolute file path to the desktop's opener.
    virtual bool Open(const std::string& target) = 0;
};

// Replaces the launcher for the whole process; null puts the real one back.
void SetProcessLauncher(std::shared_ptr<IProcessLauncher> launcher);

// Starts a program with the given arguments (not counting the program itself). Nothing waits for it.
bool StartProcess(std::wstring_view program, const std::vector<std::wstring>& args);

// A command line split into arguments the way Windows programs split theirs: the program name runs to
// the next blank outside quotes; after it quotes group, backslashes escape only quotes, and "" inside
// quotes is a quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);

// Whether the desktop opener may be given this text as a URL: http, https or mailto, no control chars.
bool IsOpenableUrl(std::wstring_view target);

} // namespace platform

// Starts `applicationName` (or, when null, the first argument of the command line) with the command
// line's arguments; the command line stands whole for the program's argument list, its first argument
// included, as on Windows. Handles are never inherited and the child gets this process's environment;
// an environment block or CREATE_SUSPENDED fails with ERROR_INVALID_PARAMETER, other flags are ignored.
// The process handle can be waited for with WaitForSingleObject.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);

// Verb "open" (or null): an existing executable file is started with `parameters`; another existing
// file or an allowed URL goes to the desktop's opener. Answers a value above 32 on success, else
// SE_ERR_FNF (no such file), SE_ERR_NOASSOC (a verb or URL kind that is not allowed) or
// SE_ERR_ACCESSDENIED (the start failed).
HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
