#pragma once
// One test server with its HTTPS side and a data folder of its own, shared by the tests of a suite. The
// client trusts the server's authority only through SSL_CERT_FILE.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/String.h"
#include "tests/net/TestServerProcess.h"

class HttpsServerFixture : public ::testing::Test {
public:
    static void SetUpTestSuite() { StartServer({}); }
    static void TearDownTestSuite() {
        s_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(s_dataFolder, ignored);
        s_dataFolder.clear();
    }

    // Starts the server with an HTTPS listener, a fresh data folder and `more` arguments.
    static void StartServer(std::vector<std::string> more) {
        s_server.reset();
        if (s_dataFolder.empty()) {
            char folder[] = "/tmp/qx-https-data-XXXXXX";
            ASSERT_NE(::mkdtemp(folder), nullptr);
            s_dataFolder = folder;
        }
        std::vector<std::string> arguments = {"--https", "0", "--data", s_dataFolder.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        s_server = std::make_unique<TestServerProcess>(arguments);
        ASSERT_TRUE(s_server->Ready());
        ::setenv("SSL_CERT_FILE", s_server->CaFile().c_str(), 1);
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(s_server && s_server->Ready());
        ASSERT_EQ(s_server->Order("clear"), "ok");
    }

    static TestServerProcess& Server() { return *s_server; }

    static std::string Base(const char* host = "127.0.0.1") {
        return std::string("https://") + host + ":" + std::to_string(s_server->Port("https"));
    }
    static CString WideBase(const char* host = "127.0.0.1") { return CString(Base(host).c_str()); }

    // Puts a file below the data folder's "files" folder.
    static std::filesystem::path PutFile(const std::string& relative, const std::string& content) {
        const std::filesystem::path path = s_dataFolder / "files" / std::filesystem::u8path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Puts the answer of an HTTPS route ("getInfo") into the data folder.
    static void PutAnswer(const std::string& route, const std::string& answer) {
        std::filesystem::create_directories(s_dataFolder / "https");
        std::ofstream(s_dataFolder / "https" / (route + ".json"), std::ios::binary) << answer;
    }
    static void RemoveAnswer(const std::string& route) {
        std::error_code ignored;
        std::filesystem::remove(s_dataFolder / "https" / (route + ".json"), ignored);
    }

    // The server's count of HTTPS requests.
    static long HttpsRequests() {
        const std::string stats = s_server->Order("stats");
        const std::size_t at = stats.find("https=");
        return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + 6);
    }

    static inline std::unique_ptr<TestServerProcess> s_server;
    static inline std::filesystem::path s_dataFolder;
};
