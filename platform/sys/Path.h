#pragma once
// Paths as the program writes them ('\' or '/' separators, any ASCII case) and the folders the program runs
// from. Every file function of the layer goes through ResolveFileSystemPath, so a file written as
// "User_Instructions.Ini" finds "User_Instructions.ini" on disk, as it would on a case-insensitive system.

#include "platform/base/WinTypes.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Turns every '\' into '/'.
std::wstring NormalizeSeparators(std::wstring_view path);

// The bytes the Linux file system uses for a name (UTF-8); separators are left as they are. Bytes that are not
// UTF-8 in a name read from disk become U+DC80..U+DCFF, and turn back into the same bytes, so such a file can
// still be opened.
std::string ToFileSystemPath(std::wstring_view path);
std::wstring FromFileSystemPath(std::string_view path);

// The path with '/' separators in which each component that does not exist as written is replaced by the
// existing entry that matches it ignoring ASCII case. From the first component that matches nothing on,
// the rest stays as given, so a new file keeps the name it was given inside the resolved folder.
std::string ResolveFileSystemPath(std::wstring_view path);
std::wstring ResolvePath(std::wstring_view path);

// Names of one folder, each resolved as ResolveFileSystemPath resolves "folder/name", from one listing of
// the folder instead of a look-up and a listing per missing name. `folder` is a path as the file system
// names it (resolved already), read as in "folder/name"; each name is a single component.
struct FolderEntry {
    std::string path;
    bool exists{false};
};
std::vector<FolderEntry> ResolveNamesInFolder(const std::string& folder, std::initializer_list<std::string_view> names);

// Makes a relative path absolute against the current directory (no resolution of case or links).
std::string AbsoluteFileSystemPath(std::string_view path);

// The running executable and its folder (without a trailing separator).
std::wstring GetExecutablePath();
std::wstring GetProgramFolder();

// Test programs only: `hook` runs on the asking thread whenever the process asks for its executable or program
// folder from now on, and once at once if it asked before. A test program's folder is the program folder of all
// its tests, whose settings, logs and user files they write; the hook takes the folder's turn among them.
void SetProgramFolderHook(void (*hook)());

// Makes the program folder the current directory, so that relative and program-folder paths name the same
// files. Returns false when the folder cannot be entered.
bool EnterProgramFolder();

} // namespace platform

// The file name of a module: a null module (or the program's own loader handle) is the executable; other
// modules answer 0 with ERROR_MOD_NOT_FOUND. Cut to size-1 characters when the buffer is too small (the
// result is then size, with ERROR_INSUFFICIENT_BUFFER).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Both return the length without the terminating NUL, or the size needed including it when the buffer is
// too small, or 0 on failure.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);

// Removes "." and ".." components; the result uses '/' separators. The destination holds MAX_PATH
// characters.
BOOL PathCanonicalizeW(LPWSTR dst, LPCWSTR src);
