#include "net/FileDownload.h"

#include <string>

#include "net/MyCurl.h"
#include "net/UpdateHttp.h"
#include "platform/sys/File.h"

bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error) {
    std::string data;
    std::int64_t fileTime = -1;
    if (CMyCurl::GetFile(url, data, error, fileTime) != CMyCurl::kSuccess)
        return false;
    return CUpdateHttp::Write2FILE(folder, fileName, data.data(), data.size(), error, fileTime) ==
           CUpdateHttp::kSuccess;
}

bool FileExists(const CString& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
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
