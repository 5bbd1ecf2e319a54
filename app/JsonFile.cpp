/*
 * Reads and writes whole JSON files, replacing an existing file only after the new text has been
 * written completely.
 */
#include "app/JsonFile.h"

#include "platform/sys/File.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// ReverseFind gives -1 when nothing is found, so the larger result is the last separator of either
// kind, or -1 for a bare file name.
int LastSeparator(const CString& path) {
    return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
}

} // namespace

bool LoadJsonFile(rapidjson::Document& document, const CString& path) {
    FilePtr file(_wfopen(path, L"rb"));
    // The document is untouched in this case, unlike after a failed parse. An empty file does
    // reach the parser, which reports it as an error.
    if (!file)
        return false;
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, n);
    document.Parse(text.c_str(), text.size());
    return !document.HasParseError();
}

bool SaveJsonFile(const rapidjson::Document& document, const CString& path) {
    const int separator = LastSeparator(path);
    if (separator > 0) {
        const CString folder = path.Left(separator);
        if (!PathIsDirectoryW(folder))
            CreateDirectoryW(folder, nullptr);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    // Written beside the target and renamed over it, so that a failed or cut-short write leaves the old
    // file whole.
    const CString temporary = path + L".tmp";
    FILE* file = _wfopen(temporary, L"wb");
    if (!file)
        return false;
    bool ok = std::fwrite(buffer.GetString(), 1, buffer.GetSize(), file) == buffer.GetSize();
    // Closing flushes buffered bytes and can fail by itself, so its result counts too. It stands
    // first in the condition so that the file is closed even after a failed write.
    ok = std::fclose(file) == 0 && ok;
    ok = ok && MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING);
    if (!ok)
        DeleteFileW(temporary);
    return ok;
}
