#pragma once
// The answers of the TCP message requests: the operation table (api, version, connection, fixed request
// id) and, per operation, the JSON answer from the data folder ("tcp/<api>-<version>.json", else
// "tcp/<api>.json") or the built-in default. The answers of the HTTPS API routes likewise come from
// "https/<route>.json" (the last segment of the route: "getInfo.json") or the built-in default. Answers
// may name "${now}" (the local time) and the variables set by the server ("${https}", "${queued}", ...).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testserver {

enum class ConnectionMode { Queued, Fenwa };

struct TcpOperation {
    std::uint32_t api;
    std::uint16_t version;
    ConnectionMode mode;
    // The fixed request id of a Fenwa operation; queued requests carry the connection's counter.
    std::uint32_t requestId;
    const char* name;
    const char* defaultAnswer;
};

const TcpOperation* FindOperation(std::uint32_t api, std::uint16_t version, ConnectionMode mode);
const char* ModeName(ConnectionMode mode);

class AnswerBook {
public:
    explicit AnswerBook(std::filesystem::path dataFolder) : m_dataFolder(std::move(dataFolder)) {}

    // The answer text for an operation; read from the data folder on every request, so that a test may
    // change it while the server runs.
    std::string Answer(const TcpOperation& operation) const;
    // The answer of an HTTPS API route ("/v3/getInfo"); nothing when the route is not one.
    std::optional<std::string> HttpsAnswer(const std::string& route) const;

    // Answers as the protocol has them, where the data folder has no answer file: the server directory (HTTPS
    // getInfo, TCP 101) announces an enforced update to `programFile` (a path under "files/", given as the
    // protocol gives it, relative to the CDN base "${https}/files"), and the file lists (HTTPS getFileList,
    // TCP 203) name every file under "files/patch/" with its version (its last-write time) and nothing else:
    // no size, no digest. Set before serving.
    void SetProtocolUpdate(std::string programFile) { m_protocolProgram = std::move(programFile); }

    // Set before serving; read by every answer.
    void SetVariable(const std::string& name, const std::string& value) { m_variables[name] = value; }
    bool HasVariable(const std::string& name) const { return m_variables.count(name) != 0; }
    std::string Fill(std::string text) const;

    const std::filesystem::path& DataFolder() const { return m_dataFolder; }

private:
    std::optional<std::string> ReadAnswerFile(const std::string& folder, const std::string& name) const;
    // The built-in answer of a route or operation (its name: "getInfo", "getFileList", "101", "203").
    std::string BuiltIn(const std::string& name, const char* defaultAnswer) const;
    std::string ProtocolFileList() const;

    std::filesystem::path m_dataFolder;
    std::map<std::string, std::string> m_variables;
    std::string m_protocolProgram;
};

} // namespace testserver
