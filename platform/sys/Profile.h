#pragma once
// Ini ("profile") files with the Windows rules: section and key names ignore case, values are trimmed and
// lose one pair of surrounding quotes, a missing file or key reads as the default, results are cut to the
// caller's buffer. Files are read as UTF-8 or UTF-16LE when they start with that byte-order mark, else in
// the ANSI code page; they are written back in the encoding they were read in (new files in ANSI), with
// CRLF line ends. A write replaces the file atomically under a lock held across threads and processes, so
// concurrent writers of one file lose nothing and readers never see half a file. Reads take no lock. A write
// that cannot take the lock within a few seconds (another process holds it) fails with ERROR_TIMEOUT; once a
// file's lock was waited for long, its writes wait only briefly for as long as they keep finding it held. A lock
// file that others may open beyond the folder's rule (an earlier version's) is replaced by one of the rule.
//
// A write that failed for the lock (ERROR_TIMEOUT) is kept in memory, so that a holder that lets go now and then
// costs no setting: reads of the file see it at once, and it is made, before any later write of the file, by the
// file's next write that takes the lock or by the layer's retry thread, which tries the lock every few
// milliseconds while anything is kept. WriteKeptProfileWrites makes what is left at leaving. A kept write is given
// up when its file fails for another reason than the lock.

#include "platform/base/WinTypes.h"

#include <string>
#include <vector>

// A null section lists every section name, a null key every key of the section, each followed by a NUL and
// the list by one more. A value or default is cut to size-1 characters, a list to size-2. Returns the
// number of characters copied without the final NUL.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);

// The decimal value of the key (an optional sign, then digits; text after them is ignored, no digits read
// as 0), or the default when the key is missing or empty.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);

// Every "key=value" line of the section, each followed by a NUL and the list by one more, cut to size-2.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName);

// Every section name, as GetPrivateProfileStringW with a null section.
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName);

// Sets a key, creating the file and the section when missing. A null value deletes the key, a null key
// deletes the whole section. The folder must exist.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

// Replaces the keys of a section with "key=value" lines given as a NUL-separated list ending in two NULs;
// a null list deletes the section.
BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR fileName);

// Called on the writing thread after either write above failed, with its file, section and key (null as given)
// and the error it set, which stays set (ERROR_TIMEOUT: the write was kept); the program installs one that says what
// it could not write. No lock of the layer is held meanwhile. Null (the default): nothing is called.
using ProfileWriteFailureFunction = void (*)(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, DWORD error);
void SetProfileWriteFailureFunction(ProfileWriteFailureFunction function);
// The one installed, so that another can pass each failure on to it.
ProfileWriteFailureFunction GetProfileWriteFailureFunction();

// Called on the writing thread after a write waited long (half a second or more) for another process to let go
// of its file's lock, whether it then wrote or gave up, with the file as given and the wait in milliseconds. No
// lock of the layer is held meanwhile. Null (the default): nothing is called.
using ProfileLockWaitFunction = void (*)(LPCWSTR fileName, DWORD waitedMs);
void SetProfileLockWaitFunction(ProfileLockWaitFunction function);

// Called after a file's kept writes were made (`written` of them, with a write of the file that took its lock) or
// given up (`lost` of them, for `error`: ERROR_TIMEOUT when the lock was still held at leaving), on the thread
// that did so, once it let go of the lock: a write's, the retry thread's or the leaving one's. Null (the default):
// nothing is called.
using ProfileKeptWritesFunction = void (*)(LPCWSTR fileName, DWORD written, DWORD lost, DWORD error);
void SetProfileKeptWritesFunction(ProfileKeptWritesFunction function);
// The one installed, so that another can pass each call on to it.
ProfileKeptWritesFunction GetProfileKeptWritesFunction();

// The files that have kept writes now, each as its first kept write named it, in the order they were first kept.
std::vector<std::wstring> FilesWithKeptProfileWrites();

// At leaving: waits for the lock of each file with kept writes as one write would (a few seconds, for all of them
// at once), makes them as each lock frees, and gives up what is left. TRUE when nothing was given up.
BOOL WriteKeptProfileWrites();
