#pragma once
// File downloads: one URL streamed into a temporary file of the target folder, then put in place.

#include "net/UpdateHttp.h"
#include "platform/base/String.h"

// True when the file was downloaded and written; otherwise false with the error text of the step that
// failed ("CMyCurl::GetFile => ..." or "CUpdateHttp::Write2FILE ..."). A failed download leaves the
// target as it was.
bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error);

// A "/" or "\" separated path relative to a folder that stays inside it: not empty, not absolute, and
// without an empty, "." or ".." component. Server file lists name their files this way.
bool IsSafeRelativePath(const CString& path);
