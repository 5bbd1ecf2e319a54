/*
 * Holds a thin wrapper around the updater's download, and a purely textual path check that never
 * touches the disk.
 */
#include "net/FileDownload.h"

#include "net/RequestRoads.h"

bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error) {
    // The updater's download with nothing to check beyond the transfer.
    return DownloadVerifiedFile(url, folder, fileName, -1, CString(), error);
}

bool IsSafeRelativePath(const CString& path) {
    if (path.IsEmpty() || path[0] == L'/' || path[0] == L'\\' || path.Find(L':') >= 0)
        return false;
    int start = 0;
    // The bound includes the length itself, so a trailing separator is caught: "a/" leaves an
    // empty part at position 2.
    while (start <= path.GetLength()) {
        const CString rest = path.Mid(start);
        const int end = rest.FindOneOf(L"/\\");
        const CString part = end < 0 ? rest : rest.Left(end);
        if (part.IsEmpty() || part == L"." || part == L"..")
            return false;
        if (end < 0)
            break;
        start += end + 1;
    }
    return true;
}
