/*
 * Turns action strings into typed commands and starts the programs or links they name.
 * ParseDuiAction splits the prefix from its argument; a run command then goes from RunDuiCommand
 * through ParseRunCommand, which works out program, arguments and flags, to ExecuteProcess. The
 * parser gets the string lookup and the platform folder as parameters and does not ask DuiSystem
 * itself.
 */
#include "dui/core/DuiAction.h"

#include "dui/core/DuiSystem.h"
#include "platform/base/Crt.h"
#include "platform/sys/KernelObject.h"
#include "platform/sys/Path.h"
#include "platform/sys/Process.h"

#include <vector>

#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif

namespace {

bool StartsWith(const CString& text, const wchar_t* prefix) {
    return text.Find(prefix) == 0;
}

bool StartsWithNoCase(const CString& text, const wchar_t* prefix) {
    int length = static_cast<int>(std::wcslen(prefix));
    return text.GetLength() >= length && _wcsnicmp(text, prefix, static_cast<std::size_t>(length)) == 0;
}

bool ContainsNoCase(const CString& text, const wchar_t* part) {
    // Lowered on copies, since MakeLower changes the string it is called on.
    CString lower = text;
    CString lowerPart = part;
    return lower.MakeLower().Find(lowerPart.MakeLower()) >= 0;
}

} // namespace

DuiAction ParseDuiAction(const CString& action) {
    static const struct {
        const wchar_t* prefix;
        DuiAction::Kind kind;
    } prefixes[] = {{L"dlg:", DuiAction::Dialog},
                    {L"win:", DuiAction::Window},
                    {L"menu:", DuiAction::Menu},
                    {L"link:", DuiAction::Link},
                    {L"run:", DuiAction::Run},
                    {L"close-window:", DuiAction::CloseWindow},
                    {L"show-window:", DuiAction::ShowWindow}};
    DuiAction parsed;
    for (const auto& entry : prefixes) {
        if (!StartsWith(action, entry.prefix))
            continue;
        parsed.kind = entry.kind;
        parsed.argument = action.Mid(static_cast<int>(std::wcslen(entry.prefix)));
        // "win:settings -nop" gives the argument "settings" and sets noParent; the switch is five
        // characters long with its space.
        if (entry.kind == DuiAction::Window && action.Find(L" -nop") >= 0) {
            parsed.noParent = true;
            parsed.argument = parsed.argument.Left(parsed.argument.GetLength() - 5);
        }
        return parsed;
    }
    return parsed;
}

bool ParseRunCommand(const CString& command, const std::function<CString(const CString&)>& getString,
                     const CString& platformPath, DuiRunCommand& run) {
    run = DuiRunCommand{};
    CString text = command;
    if (text.IsEmpty())
        return false;
    // The marks come off from the outside in. "admin@{platpath}\tool.exe|-x&" sets elevated, then
    // wait, then puts the platform folder in front of "\tool.exe" and leaves "-x" as the
    // arguments.
    if (StartsWithNoCase(text, L"admin@")) {
        run.elevated = true;
        text = text.Mid(6);
    }
    int ampersand = text.Find(L'&');
    if (ampersand >= 0 && ampersand == text.GetLength() - 1) {
        run.wait = true;
        text.Truncate(ampersand);
    }
    // The lookup comes before "{platpath}" and "|" are read, so a string resource may hold both.
    // "admin@" and a closing "&" are already dealt with and are not interpreted in it.
    if (!ContainsNoCase(text, L".exe"))
        text = getString ? getString(text) : CString();
    if (StartsWithNoCase(text, L"{platpath}"))
        text = platformPath + text.Mid(10);
    int bar = text.Find(L'|');
    if (bar >= 0) {
        run.arguments = text.Mid(bar + 1);
        text = text.Left(bar);
    }
    wchar_t canonical[MAX_PATH] = {};
    // Resolves "." and ".." steps; when that fails, the path is used as it stands.
    run.program = PathCanonicalizeW(canonical, text) ? CString(canonical) : text;
    return !run.program.IsEmpty();
}

bool ExecuteProcess(const CString& program, const CString& arguments, bool, bool wait) {
    if (program.IsEmpty())
        return false;
    // The program sees its own path first and then the arguments, as a started program expects.
    CString commandLine = L"\"" + program + L"\"";
    if (!arguments.IsEmpty())
        commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it needs the writable buffer and not a
    // constant string.
    if (!CreateProcessW(program, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hThread)
        CloseHandle(process.hThread);
    // Blocks the calling thread until the program ends, and needs the process handle open until
    // then. The exit code is not read: true means started, not succeeded.
    if (wait && process.hProcess)
        WaitForSingleObject(process.hProcess, INFINITE);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    return true;
}

bool RunDuiCommand(const CString& command) {
    DuiSystem* system = DuiSystem::Instance();
    DuiRunCommand run;
    if (!ParseRunCommand(
            command, [system](const CString& name) { return system->GetString(name); }, DuiSystem::GetPlatformPath(),
            run))
        return false;
    return ExecuteProcess(run.program, run.arguments, run.elevated, run.wait);
}

bool OpenDuiLink(const CString& target) {
    if (target.IsEmpty())
        return false;
    HINSTANCE result = ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a status in the shape of a handle; values up to 32 are errors.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
