#pragma once
// Files and folders with the Windows calls the program makes. Every path may use '\' or '/' and any ASCII
// case (see Path.h); a file that is created keeps the name it was given inside the resolved folder.

#include "platform/base/WinTypes.h"
#include "platform/sys/KernelObject.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifndef FILE_ATTRIBUTE_READONLY
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif
#ifndef INVALID_FILE_ATTRIBUTES
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#endif
#ifndef MOVEFILE_REPLACE_EXISTING
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u
#endif
#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18u
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145u
#endif

// The CRT's file attribute bits and share flags.
#define _A_NORMAL 0x00u
#define _A_RDONLY 0x01u
#define _A_HIDDEN 0x02u
#define _A_SYSTEM 0x04u
#define _A_SUBDIR 0x10u
#define _A_ARCH 0x20u
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

struct _wfinddata64i32_t {
    unsigned attrib;
    std::int64_t time_create;
    std::int64_t time_access;
    std::int64_t time_write;
    std::uint32_t size;
    wchar_t name[MAX_PATH];
};

// The security argument is accepted and ignored.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES securityAttributes);

// Files.
BOOL DeleteFileW(LPCWSTR path);
int _wremove(const wchar_t* path);
int _wrename(const wchar_t* from, const wchar_t* to);
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
DWORD GetFileAttributesW(LPCWSTR path);
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);

// Modes as the CRT takes them ("rb", "wb+", "ab+", "rt", "w, ccs=UTF-8"); text and binary mode are the
// same here. Share flags are accepted and ignored.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
FILE* _wfsopen(const wchar_t* path, const wchar_t* mode, int shareFlag);

// Enumeration: a path whose last component may hold '*' and '?' (matched ignoring ASCII case), or a plain
// path that names one file or folder. "." and ".." are listed like Windows lists them.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);
intptr_t _wfindfirst64i32(const wchar_t* pattern, _wfinddata64i32_t* data);
int _wfindnext64i32(intptr_t find, _wfinddata64i32_t* data);
int _findclose(intptr_t find);

// What CFile::GetStatus reports of a file or folder; times are seconds since 1970-01-01 UTC.
struct CFileStatus {
    std::int64_t m_ctime{0};
    std::int64_t m_mtime{0};
    std::int64_t m_atime{0};
    ULONGLONG m_size{0};
    BYTE m_attribute{0};
    WCHAR m_szFullName[MAX_PATH]{};
};

class CFile {
public:
    enum Attribute {
        normal = 0x00,
        readOnly = 0x01,
        hidden = 0x02,
        system = 0x04,
        volume = 0x08,
        directory = 0x10,
        archive = 0x20
    };

    // FALSE when the path names nothing.
    static BOOL GetStatus(LPCWSTR path, CFileStatus& status);
};

namespace platform {

// Creates the folder and every missing folder above it. True when the folder exists afterwards.
bool CreateDirectories(LPCWSTR path);

// Sets a file's last-write time to the given seconds since 1970-01-01 UTC.
bool SetFileModifiedTime(LPCWSTR path, std::int64_t unixSeconds);
// The same for a path as the file system names it, resolved already.
bool SetFileModifiedTime(const std::string& fileSystemPath, std::int64_t unixSeconds);

// One entry of a folder listing.
struct FileEntry {
    std::wstring name;
    DWORD attributes{0};
    std::uint64_t size{0};
    std::int64_t createdNs{0}; // nanoseconds since 1970-01-01 UTC
    std::int64_t accessedNs{0};
    std::int64_t modifiedNs{0};
};

// The entries that FindFirstFileW would list for a pattern, in the order it lists them, and the resolved
// folder they are in. False when the folder does not exist or nothing matches.
bool ListMatchingEntries(std::wstring_view pattern, std::wstring& folder, std::vector<FileEntry>& entries);

// Matches a name against a pattern of '*' and '?' ignoring ASCII case; "*.*" matches every name.
bool MatchesPattern(std::wstring_view pattern, std::wstring_view name);

} // namespace platform
