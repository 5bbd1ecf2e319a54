#include "net/FileDownload.h"

#include <string>

#include "net/MyCurl.h"
#include "platform/sys/File.h"

bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error) {
    if (!CUpdateHttp::PrepareTarget(folder, fileName, error))
        return false;
    const CString partial = CUpdateHttp::PartialPath(folder, fileName);
    std::int64_t fileTime = -1;
    if (CMyCurl::GetFileTo(url, partial, error, fileTime) != CMyCurl::kSuccess) {
        DeleteFileW(partial);
        return false;
    }
    return CUpdateHttp::InstallFile(folder, fileName, partial, error, fileTime) == CUpdateHttp::kSuccess;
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
