#include "tools/testserver/AnswerBook.h"

#include <array>
#include <fstream>
#include <sstream>

namespace testserver {

namespace {

constexpr const char* kLoginAnswer =
    R"({"code":"00000","message":"","mem":"M000001","token":"test-member-token","uid":"U000001",)"
    R"("tavrin_token":"test-service-token","authority":[{"mid":"3","push":"Y"}]})";

const std::array<TcpOperation, 24> kOperations = {{
    {1, 2, ConnectionMode::Queued, 0, "key exchange", R"({"code":"00000"})"},
    {1, 1, ConnectionMode::Fenwa, 1001, "key exchange", R"({"code":"00000"})"},
    {2, 1, ConnectionMode::Queued, 0, "heartbeat", R"({"code":"00000"})"},
    {2, 1, ConnectionMode::Fenwa, 1002, "heartbeat", R"({"code":"00000"})"},
    {101, 5, ConnectionMode::Queued, 0, "server directory", R"({"code":"00000"})"},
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

const TcpOperation* FindOperation(std::uint32_t api, std::uint16_t version, ConnectionMode mode) {
    for (const TcpOperation& operation : kOperations) {
        if (operation.api == api && operation.version == version && operation.mode == mode)
            return &operation;
    }
    return nullptr;
}

const char* ModeName(ConnectionMode mode) {
    return mode == ConnectionMode::Queued ? "queued" : "fenwa";
}

std::optional<std::string> AnswerBook::ReadAnswerFile(const std::string& name) const {
    std::ifstream in(m_dataFolder / "tcp" / name, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string AnswerBook::Answer(const TcpOperation& operation) const {
    const std::string api = std::to_string(operation.api);
    if (auto text = ReadAnswerFile(api + "-" + std::to_string(operation.version) + ".json"))
        return *text;
    if (auto text = ReadAnswerFile(api + ".json"))
        return *text;
    return operation.defaultAnswer;
}

} // namespace testserver
