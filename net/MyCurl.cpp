/*
 * Runs the program's posts and downloads on HttpSession objects and turns each outcome into a
 * result code and an error text. Posts use either a session created for the call or the shared
 * one, which is locked for the whole exchange. Downloads use the session of the thread's innermost
 * ScopedDownloadSession, or one of their own when there is none; GetFile does not look for a
 * scoped one. Replies and file times are written only on success, so on failure the caller's
 * values stay as they were.
 */
#include "net/MyCurl.h"

#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "app/Log_File.h"
#include "net/HttpSession.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"

namespace {

CString PostError(const std::string& libraryText) {
    CString error;
    error.Format(L"CMyCurl::RequestJSON => %s", platform::ToWide(libraryText).GetString());
    return error;
}

// Runs a post prepared on `session` and hands out its outcome.
int FinishPost(HttpSession& session, bool transferred, CStringA& response, CString& error) {
    if (!transferred) {
        error = PostError(session.LastResultText());
        return CMyCurl::kFailure;
    }
    // The size is passed along so that a body containing zero bytes is not cut short.
    response = CStringA(session.responseBody.data(), static_cast<int>(session.responseBody.size()));
    error.Empty();
    return CMyCurl::kSuccess;
}

// A request that does not get out says so in the error log; its caller keeps it pending.
void LogUnsent(const std::string& url, const CString& error) {
    // The log gets the URL only up to the "?", so query values stay out of it: "/list?id=7" is
    // logged as "/list". Without a "?" the position is npos and substr keeps the whole URL.
    const std::size_t query = url.find('?');
    WriteLog(L"[CMyCurl] " + platform::FromUtf8(url.substr(0, query)) + L": " + error, L'E');
}

int PostOnShared(const std::string& url, const std::string& body, CStringA& response, CString& error) {
    // The shared session exists once a request first needs it, whichever stage that request comes from.
    CreateSharedHttpSession();
    // The lock is held until the function returns, because FinishPost and LastResultText still
    // read the session's reply and error after the transfer. Another thread's post in between
    // would overwrite them.
    std::lock_guard<std::mutex> guard(SharedHttpSessionLock());
    HttpSession* session = GetSharedHttpSession();
    if (!session || !session->handle) {
        error = PostError(curl_easy_strerror(CURLE_FAILED_INIT));
        LogUnsent(url, error);
        return CMyCurl::kFailure;
    }
    session->url = url;
    const bool transferred = session->Post(body);
    const int result = FinishPost(*session, transferred, response, error);
    if (!transferred)
        LogUnsent(url, error);
    return result;
}

std::string Utf8(const CString& text) {
    return platform::ToUtf8(text).Str();
}

} // namespace

// The type of `url` picks the overload: a wide CString lands here and posts with the default
// content type, while a CStringA with the same body selects the form post below. Changing a
// caller's string type changes the request.
int CMyCurl::RequestJSON(const CString& url, const CString& body, CStringA& response, CString& error) {
    HttpSession session;
    session.url = Utf8(url);
    const bool transferred = session.Post(Utf8(body));
    return FinishPost(session, transferred, response, error);
}

int CMyCurl::RequestJSON(SharedSession, const CString& url, const CString& body, CStringA& response, CString& error) {
    return PostOnShared(Utf8(url), Utf8(body), response, error);
}

int CMyCurl::RequestJSON(SharedSession, const std::string& url, const std::string& body, CStringA& response,
                         CString& error) {
    return PostOnShared(url, body, response, error);
}

int CMyCurl::RequestJSON(const CStringA& url, const CString& body, CStringA& response, CString& error) {
    HttpSession session;
    session.url = url.Str();
    session.AddHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    const bool transferred = session.Post(Utf8(body));
    return FinishPost(session, transferred, response, error);
}

int CMyCurl::RequestJSON(const CStringA& url, const CStringA& md5, const CStringA& filePath, const CStringA& id,
                         const CStringA& im, const CStringA& st, const CStringA& os, const CStringA& /*cpu*/,
                         const CStringA& /*memory*/, const CStringA& /*screen*/, const CStringA& pn, const CStringA& vc,
                         const CStringA& vn, CStringA& response, CString& error) {
    HttpSession session;
    session.url = url.Str();
    session.AddFormField("MD5", md5.Str());
    session.AddFormFile("uploadfile", filePath.Str(), "", "");
    session.AddFormField("pl", "PC");
    session.AddFormField("id", id.Str());
    session.AddFormField("pn", pn.Str());
    session.AddFormField("vc", vc.Str());
    session.AddFormField("vn", vn.Str());
    session.AddFormField("pm", md5.Str());
    session.AddFormField("os", os.Str());
    session.AddFormField("im", im.Str());
    session.AddFormField("st", st.Str());
    session.AddFormField("dev", "PC");
    // The library adds the boundary to this type.
    session.AddHeader("Content-Type", "multipart/form-data");
    const bool transferred = session.PostMultipart();
    return FinishPost(session, transferred, response, error);
}

// Each byte outside the unreserved characters becomes a percent code, so "a&b=1" turns into
// "a%26b%3D1". Escape one value at a time, since the separators of a whole form body would be
// encoded too.
std::string CMyCurl::EscapeFormValue(const std::string& utf8) {
    char* escaped = curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size()));
    // curl_easy_escape returns null on failure, which gives an empty text here. The result is
    // copied before curl_free releases the library's buffer.
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

// Expects a URL that is not encoded yet: "dir/a b.txt" becomes "dir/a%20b.txt", but
// "dir/a%20b.txt" would become "dir/a%2520b.txt". A "?" after the last slash is encoded as well,
// so a query cannot be passed this way.
std::string CMyCurl::EncodeFileUrl(const CString& url) {
    const std::string text = Utf8(url);
    const std::size_t slash = text.rfind('/');
    const std::string head = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string tail = slash == std::string::npos ? text : text.substr(slash + 1);
    char* escaped = curl_easy_escape(nullptr, tail.data(), static_cast<int>(tail.size()));
    std::string result = head + (escaped ? escaped : "");
    curl_free(escaped);
    return result;
}

int CMyCurl::GetFile(const CString& url, std::string& data, CString& error, std::int64_t& fileTime) {
    HttpSession session;
    if (!session.Get(EncodeFileUrl(url))) {
        error.Format(L"CMyCurl::GetFile => %s", platform::ToWide(session.LastResultText()).GetString());
        return kFailure;
    }
    data = std::move(session.responseBody);
    fileTime = session.fileTime;
    error.Empty();
    return kSuccess;
}

namespace {
// Points to a session owned by a ScopedDownloadSession on this thread's stack of scopes; null
// outside such a scope.
thread_local HttpSession* t_downloadSession = nullptr;
}

// Remembers the session that was current, so scopes can nest: the inner one takes over and its end
// brings the outer one back.
ScopedDownloadSession::ScopedDownloadSession()
    : m_session(std::make_unique<HttpSession>()), m_outer(t_downloadSession) {
    t_downloadSession = m_session.get();
}

// Must run on the thread that made the object, and in reverse order of nesting, because it
// restores that thread's pointer. The pointer is moved away before m_session is destroyed with the
// members.
ScopedDownloadSession::~ScopedDownloadSession() {
    t_downloadSession = m_outer;
}

HttpSession* ScopedDownloadSession::Current() {
    return t_downloadSession;
}

int CMyCurl::GetFileTo(const CString& url, const CString& path, CString& error, std::int64_t& fileTime,
                       long long maxBytes) {
    return GetFileToResolved(url, platform::ResolveFileSystemPath(path.View()), error, fileTime, maxBytes);
}

int CMyCurl::GetFileToResolved(const CString& url, const std::string& path, CString& error, std::int64_t& fileTime,
                               long long maxBytes) {
    // Stays empty when a scoped session exists, so no second session is built; otherwise emplace
    // creates one that lives until this function returns.
    std::optional<HttpSession> own;
    HttpSession& session = t_downloadSession ? *t_downloadSession : own.emplace();
    if (!session.GetToFile(EncodeFileUrl(url), path, maxBytes)) {
        error.Format(L"CMyCurl::GetFile => %s", platform::ToWide(session.LastResultText()).GetString());
        return kFailure;
    }
    fileTime = session.fileTime;
    error.Empty();
    return kSuccess;
}
