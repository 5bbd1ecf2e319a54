/*
 * Turns a TCP operation or an HTTPS route into the JSON text the server sends back. A file in the
 * data folder wins over the built-in literal, and a set protocol update changes some of the
 * literals on the way. Both paths end in Fill, which puts values in place of the "${name}" marks.
 * The methods are const and read the variables and the program path without a lock, which is why
 * both have to be set before serving starts.
 */
#include "tools/testserver/AnswerBook.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace testserver {

namespace {

constexpr const char* kLoginAnswer =
    R"({"code":"00000","message":"","mem":"M000001","token":"test-member-token","uid":"U000001",)"
    R"("tavrin_token":"test-service-token","authority":[{"mid":"3","push":"Y"}]})";

// The server directory names the server's own listeners, so that a client can go on from it.
constexpr const char* kTcpDirectoryAnswer =
    R"({"code":"00000","server_location":"1","app":{"ver":"21","vn":"1.0.0","url":"${https}/files/QX.exe",)"
    R"("enforce":"N","desc":""},"kw":[{"ip":"${https}","sl":"1"}],"kwq":[{"ip":"${queued}","sl":"1"}],)"
    R"("fenwa":["${fenwa}"],"quote":[{"name":"PEXO","ip":["127.0.0.1:9"]}],"cdn":["${https}/files"],)"
    R"("trade":[{"name":"T","ip":"127.0.0.1:9","ct":"1"}],"ai":[],"drv":[],"ulma":[],"ex":["${https}"]})";

constexpr const char* kHttpsDirectoryAnswer =
    R"({"code":"00000","app":{"ver":"21","vn":"1.0.0","url":"${https}/files/QX.exe","enforce":"N","desc":""},)"
    R"("disclaimer":{"id":"1","title":"Disclaimer","content":"test%20disclaimer"},"ann":[],)"
    R"("trade":[{"name":"T","ip":["127.0.0.1:9"]}],"quote":[{"name":"PEXO","ip":["127.0.0.1:9"]}],)"
    R"("server_location":"1","kw":[{"ip":"${https}","sl":"1"}],"kwq":[{"ip":"${queued}","sl":"1"}],)"
    R"("cdn":["${https}/files"],"ai":[],"drv":[],"fenwa":["${fenwa}"],"ulma":[],"ex":["${https}"]})";

struct HttpsRoute {
    const char* route;
    const char* defaultAnswer;
};

// The route must match in full, version segment included. The size is spelled out, so it has to
// change with the entries: a larger size would leave null routes, which the string comparison in
// HttpsAnswer cannot take.
const std::array<HttpsRoute, 7> kHttpsRoutes = {{
    {"/v3/getInfo", kHttpsDirectoryAnswer},
    {"/v1/getFileList", R"({"code":"80009"})"},
    {"/v2/login", kLoginAnswer},
    {"/v1/getTree", R"({"code":"80009"})"},
    {"/v2/getJumpPoint", R"({"code":"00000","ver":"20250101000000","data":[]})"},
    {"/v1/getAlert", R"({"code":"80009"})"},
    {"/v1/useTimeLog", R"({"code":"00000"})"},
}};

// The program announced by both server directories, as the answers above spell it.
constexpr const char* kAnnouncedApp =
    R"("app":{"ver":"21","vn":"1.0.0","url":"${https}/files/QX.exe","enforce":"N","desc":""})";

// A file's last-write time as the lists' version text ("YYYYMMDDhhmmss", UTC).
std::string VersionOf(const std::filesystem::path& file) {
    struct stat status{};
    // A file that cannot be examined gets all zeros, which sorts below every real time and so
    // never raises the list's version.
    if (::stat(file.c_str(), &status) != 0)
        return "00000000000000";
    const std::time_t t = status.st_mtime;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    // Fixed width with the largest unit first makes text order equal to time order, and
    // ProtocolFileList relies on that. 2 January 2025, 03:04:05 UTC gives "20250102030405".
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
}

// Puts a backslash before each quote and backslash, so that a"b becomes a\"b and cannot end the
// JSON string early.
std::string JsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Local time, unlike the UTC of VersionOf.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Api, version and mode together form the key, since one api number may serve both connections:
// api 1 is version 2 on Queued but version 1 on Fenwa. Queued rows hold 0 as request id because it
// is not used there.
const std::array<TcpOperation, 24> kOperations = {{
    {1, 2, ConnectionMode::Queued, 0, "key exchange", R"({"code":"00000"})"},
    {1, 1, ConnectionMode::Fenwa, 1001, "key exchange", R"({"code":"00000"})"},
    {2, 1, ConnectionMode::Queued, 0, "heartbeat", R"({"code":"00000"})"},
    {2, 1, ConnectionMode::Fenwa, 1002, "heartbeat", R"({"code":"00000"})"},
    {101, 5, ConnectionMode::Queued, 0, "server directory", kTcpDirectoryAnswer},
    {203, 2, ConnectionMode::Queued, 0, "file list", R"({"code":"80009"})"},
    {207, 2, ConnectionMode::Queued, 0, "product tree list", R"({"code":"80009"})"},
    {168, 1, ConnectionMode::Queued, 0, "set main-force common use", R"({"code":"00000"})"},
    {169, 1, ConnectionMode::Queued, 0, "get main-force common use", R"({"code":"00000","list":[]})"},
    {214, 3, ConnectionMode::Queued, 0, "public notice", R"({"code":"00000","pub":{"t":"","d":""}})"},
    {228, 1, ConnectionMode::Queued, 0, "announcement list", R"({"code":"00000","list":[]})"},
    {229, 1, ConnectionMode::Queued, 0, "member information",
     R"({"code":"00000","t":"","d":"","k":"","sdt":"","url":""})"},
    {208, 4, ConnectionMode::Queued, 0, "jump points", R"({"code":"00000"})"},
    {206, 2, ConnectionMode::Queued, 0, "alert conditions", R"({"code":"00000"})"},
    {139, 4, ConnectionMode::Fenwa, 1004, "account login", kLoginAnswer},
    {102, 2, ConnectionMode::Fenwa, 1005, "send verification code", R"({"code":"00000"})"},
    {142, 1, ConnectionMode::Fenwa, 1006, "verification-code login", kLoginAnswer},
    {140, 1, ConnectionMode::Fenwa, 1008, "device login confirmation", kLoginAnswer},
    {141, 1, ConnectionMode::Fenwa, 1009, "device trial login", kLoginAnswer},
    {104, 6, ConnectionMode::Fenwa, 1015, "trade-side login", kLoginAnswer},
    {138, 1, ConnectionMode::Fenwa, 1016, "login retry with key", kLoginAnswer},
    {127, 2, ConnectionMode::Fenwa, 1012, "usage time", R"({"code":"00000"})"},
    {105, 5, ConnectionMode::Fenwa, 1013, "get portfolio", R"({"code":"00000","list":[]})"},
    {106, 5, ConnectionMode::Fenwa, 1014, "set portfolio", R"({"code":"00000"})"},
}};

} // namespace

// The pointer leads into the static table, so it stays valid and must not be freed. A known api
// with another version or mode gives null: api 1, version 1 is found on Fenwa but not on Queued.
const TcpOperation* FindOperation(std::uint32_t api, std::uint16_t version, ConnectionMode mode) {
    for (const TcpOperation& operation : kOperations) {
        if (operation.api == api && operation.version == version && operation.mode == mode)
            return &operation;
    }
    return nullptr;
}

const char* ModeName(ConnectionMode mode) {
    // A mode added to the enum would be reported as "fenwa" until it gets its own case here.
    return mode == ConnectionMode::Queued ? "queued" : "fenwa";
}

std::optional<std::string> AnswerBook::ReadAnswerFile(const std::string& folder, const std::string& name) const {
    std::ifstream in(m_dataFolder / folder / name, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // An empty file still counts as an answer: the optional then holds an empty string, and the
    // callers do not fall back to the default.
    text << in.rdbuf();
    return text.str();
}

std::string AnswerBook::Answer(const TcpOperation& operation) const {
    const std::string api = std::to_string(operation.api);
    // The file for the exact version goes first. Login 139 version 4 tries "139-4.json", then
    // "139.json", then the default. The mode is not part of the name, so "2-1.json" answers the
    // heartbeat on both connections.
    if (auto text = ReadAnswerFile("tcp", api + "-" + std::to_string(operation.version) + ".json"))
        return Fill(*text);
    if (auto text = ReadAnswerFile("tcp", api + ".json"))
        return Fill(*text);
    return BuiltIn(api, operation.defaultAnswer);
}

std::string AnswerBook::BuiltIn(const std::string& name, const char* defaultAnswer) const {
    std::string text = defaultAnswer;
    // Without a program path the literals go out with only their variables filled in.
    if (!m_protocolProgram.empty()) {
        if (name == "getInfo" || name == "101") {
            // The search is byte for byte and must run before Fill, because the searched text
            // still holds "${https}". An edit to the app object in either directory literal needs
            // the same edit in kAnnouncedApp, or nothing is found and the directory goes out
            // without the update.
            const std::size_t at = text.find(kAnnouncedApp);
            if (at != std::string::npos)
                text.replace(at, std::string(kAnnouncedApp).size(),
                             R"("app":{"ver":"22","vn":"2.2.0","url":"/)" + JsonEscaped(m_protocolProgram) +
                                 R"(","enforce":"Y","desc":""})");
        } else if (name == "getFileList" || name == "203") {
            // The default is dropped altogether; the list is built anew from the disk on each
            // request.
            text = ProtocolFileList();
        }
    }
    return Fill(text);
}

std::string AnswerBook::ProtocolFileList() const {
    const std::filesystem::path root = m_dataFolder / "files/patch";
    std::vector<std::pair<std::string, std::string>> files; // name, version
    std::error_code error;
    // The error code keeps a missing folder from throwing: the loop does not run, and the answer
    // has an empty list with an all-zero version. An error while advancing ends the list with the
    // files found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Directories get no entry of their own; their files appear with forward-slash paths
        // relative to the root, such as "sub/a.dat".
        if (it->is_regular_file())
            files.emplace_back(std::filesystem::relative(it->path(), root).generic_string(), VersionOf(it->path()));
    }
    // Directory order is unspecified, so sorting keeps the answer the same for the same files.
    std::sort(files.begin(), files.end());
    std::string listVersion = "00000000000000";
    std::string list;
    for (const auto& [name, version] : files) {
        // The list takes the version of its newest file: "20250102030405" and "20250301000000"
        // give the latter.
        listVersion = std::max(listVersion, version);
        if (!list.empty())
            list += ',';
        list += R"({"name":")" + JsonEscaped(name) + R"(","ver":")" + version + R"("})";
    }
    return R"({"code":"00000","ver":")" + listVersion + R"(","path":"/patch/","list":[)" + list + "]}";
}

std::optional<std::string> AnswerBook::HttpsAnswer(const std::string& route) const {
    // Only routes in the table are answered; a file in the "https" folder cannot add a new one.
    for (const HttpsRoute& known : kHttpsRoutes) {
        if (route != known.route)
            continue;
        // For "/v3/getInfo" the last slash is at 3, so the name starts at 4 and is "getInfo". The
        // version segment plays no part in the file name.
        const std::string name = route.substr(route.rfind('/') + 1);
        if (auto text = ReadAnswerFile("https", name + ".json"))
            return Fill(*text);
        return BuiltIn(name, known.defaultAnswer);
    }
    return std::nullopt;
}

std::string AnswerBook::Fill(std::string text) const {
    // Working on a copy lets "now" replace a variable of that name without touching the shared
    // map.
    std::map<std::string, std::string> values = m_variables;
    values["now"] = Now();
    for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at)) {
        const std::size_t end = text.find('}', at);
        // An opening mark with no closing brace leaves the rest of the text as it is.
        if (end == std::string::npos)
            break;
        // In "a ${https} b" the mark starts at 2 and the brace is at 9, so the name is the 5
        // characters from 4.
        const auto value = values.find(text.substr(at + 2, end - at - 2));
        if (value == values.end()) {
            // An unknown name stays in the text as written, and the search moves on past it.
            at = end;
            continue;
        }
        text.replace(at, end - at + 1, value->second);
        // Skipping the inserted value means that a "${" inside it is not expanded, so a value that
        // names itself cannot loop forever.
        at += value->second.size();
    }
    return text;
}

} // namespace testserver
