#include "net/FileDownload.h"

#include <string>
#include <unistd.h>

#include "net/MyCurl.h"
#include "platform/sys/File.h"

bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error) {
    if (!CUpdateHttp::PrepareTarget(folder, fileName, error))
        return false;
    // Resolved once for the whole download: a run of files pays one listing of the folder each.
    const CUpdateHttp::InstallPaths paths = CUpdateHttp::ResolveInstallPaths(folder, fileName);
    std::int64_t fileTime = -1;
    if (CMyCurl::GetFileToResolved(url, paths.partial, error, fileTime) != CMyCurl::kSuccess) {
        ::unlink(paths.partial.c_str());
        return false;
    }
    return CUpdateHttp::InstallFile(paths, folder, fileName, error, fileTime) == CUpdateHttp::kSuccess;
}

bool IsSafeRelativePath(const CString& path) {
    if (path.IsEmpty() || path[0] == L'/' || path[0] == L'\\' || path.Find(L':') >= 0)
        return false;
    int start = 0;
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
