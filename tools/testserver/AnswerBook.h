#pragma once
// The answers of the TCP message requests: the operation table (api, version, connection, fixed request
// id) and, per operation, the JSON answer from the data folder ("tcp/<api>-<version>.json", else
// "tcp/<api>.json") or the built-in default.

#include <cstdint>
#include <filesystem>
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

private:
    std::optional<std::string> ReadAnswerFile(const std::string& name) const;

    std::filesystem::path m_dataFolder;
};

} // namespace testserver
