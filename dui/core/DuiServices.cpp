#include "dui/core/DuiServices.h"

#include <utility>

namespace DuiSkin {
namespace {

std::function<bool(const CString&)>& VersionSource() {
    static std::function<bool(const CString&)> source;
    return source;
}
std::function<void(const CString&, wchar_t)>& LogSink() {
    static std::function<void(const CString&, wchar_t)> sink;
    return sink;
}
std::function<CString()>& FontFaceSource() {
    static std::function<CString()> source;
    return source;
}

} // namespace

bool IsVersionEnabled(const CString& name) {
    return VersionSource() ? VersionSource()(name) : false;
}

void SetVersionSwitchSource(std::function<bool(const CString&)> source) {
    VersionSource() = std::move(source);
}

void WriteAppLog(const CString& text, wchar_t level) {
    if (LogSink())
        LogSink()(text, level);
}

void SetAppLogSink(std::function<void(const CString&, wchar_t)> sink) {
    LogSink() = std::move(sink);
}

CString AppFontFace() {
    return FontFaceSource() ? FontFaceSource()() : CString(L"微軟正黑體");
}

void SetAppFontFaceSource(std::function<CString()> source) {
    FontFaceSource() = std::move(source);
}

} // namespace DuiSkin
