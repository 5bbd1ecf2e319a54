/*
 * Checks that a document saved as JSON loads back equal, that a save replaces the target whole or
 * leaves it untouched, and that failures are returned as false. Each test works in its own
 * temporary folder and reads the raw bytes back, so an outcome is judged by what is on disk as
 * well as by the return value.
 */
#include "app/JsonFile.h"

#include "platform/sys/File.h"
#include "tests/platform/FileSizeLimit.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

namespace json_file_test {

namespace {

TEST(JsonFileTest, SavedDocumentLoadsEqual) {
    TempFolder folder;
    rapidjson::Document document;
    document.Parse(R"({"a":[1,2.5,"報價"],"b":{"c":true,"d":null}})");
    ASSERT_FALSE(document.HasParseError());
    const CString path = (folder.W() + L"/new/file.json").c_str(); // one missing level is created
    ASSERT_TRUE(SaveJsonFile(document, path));
    EXPECT_EQ(folder.Read("new/file.json"), R"({"a":[1,2.5,"報價"],"b":{"c":true,"d":null}})");
    rapidjson::Document loaded;
    ASSERT_TRUE(LoadJsonFile(loaded, path));
    EXPECT_TRUE(loaded == document);
}

TEST(JsonFileTest, SaveReplacesWholeFileAndLeavesNoTemporary) {
    TempFolder folder;
    // The old content is 4098 bytes and the new one 7, so an overwrite in place without truncation
    // would leave a tail behind.
    folder.Write("file.json", std::string(4096, ' ') + "{}");
    rapidjson::Document document;
    document.Parse(R"({"v":1})");
    const CString path = (folder.W() + L"/file.json").c_str();
    ASSERT_TRUE(SaveJsonFile(document, path));
    EXPECT_EQ(folder.Read("file.json"), R"({"v":1})");
    EXPECT_FALSE(PathFileExistsW(path + L".tmp"));
}

TEST(JsonFileTest, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
    TempFolder folder;
    folder.Write("file.json", R"({"v":1})");
    const CString path = (folder.W() + L"/file.json").c_str();
    rapidjson::Document document;
    document.SetObject();
    const std::string big(20000, 'x');
    document.AddMember("big", rapidjson::Value(big.c_str(), document.GetAllocator()), document.GetAllocator());
    {
        FileSizeLimit full(4096);
        // Without a working limit the save would succeed, and the expectation below would fail for
        // an unrelated reason.
        ASSERT_TRUE(full.Active());
        EXPECT_FALSE(SaveJsonFile(document, path));
    }
    EXPECT_EQ(folder.Read("file.json"), R"({"v":1})");
    EXPECT_FALSE(PathFileExistsW(path + L".tmp"));
}

TEST(JsonFileTest, FailuresAreReported) {
    TempFolder folder;
    rapidjson::Document document;
    EXPECT_FALSE(LoadJsonFile(document, (folder.W() + L"/missing.json").c_str()));
    folder.Write("bad.json", "{\"a\":");
    EXPECT_FALSE(LoadJsonFile(document, (folder.W() + L"/bad.json").c_str()));
    document.SetObject();
    // Two levels are missing here; only one missing level is created, as the first test shows.
    EXPECT_FALSE(SaveJsonFile(document, (folder.W() + L"/two/levels/file.json").c_str()));
}

} // namespace

} // namespace json_file_test
