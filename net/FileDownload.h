#pragma once
// File downloads: one URL fetched into memory and written into a folder.

#include "platform/base/String.h"

// True when the file was downloaded and written; otherwise false with the error text of the step that
// failed ("CMyCurl::GetFile => ..." or "CUpdateHttp::Write2FILE ..."). A failed download leaves the
// target as it was.
bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error);

// True when FindFirstFileW finds an entry for the path (a file or a folder; wildcards match any entry).
bool FileExists(const CString& path);

// A "/" or "\" separated path relative to a folder that stays inside it: not empty, not absolute, and
// without an empty, "." or ".." component. Server file lists name their files this way.
bool IsSafeRelativePath(const CString& path);
