// The file list: its reply, the version it sends, both roads (HTTPS through a recorder, TCP against the
// test server), and the update-note keys.

#include <gtest/gtest.h>

#include "net/PatchFileList.h"
#include "net/UpdateNote.h"
#include "tests/net/RequestTestSupport.h"

using namespace reqtest;

namespace patch_file_list_test {

namespace {

class FileListTest : public RequestTest {};

TEST_F(FileListTest, ReplyCases) {
    // A reference to the live record, so each check below sees what the latest parse stored
    // without fetching it again.
    const VXP::PatchFileList& record = VXP::GetPatchFileList();
    CString code;
    EXPECT_FALSE(ParseFileListReply("", code));
    // "80009" counts as success, but the ver, path and list that came with it are not stored.
    EXPECT_TRUE(ParseFileListReply(R"({"code":"80009","ver":"X","path":"p","list":[{"name":"a"}]})", code));
    EXPECT_EQ(code, L"80009");
    EXPECT_TRUE(record.list.empty());
    EXPECT_TRUE(record.ver.IsEmpty());
    EXPECT_FALSE(ParseFileListReply(R"({"code":"91000"})", code));
    // No "code": success with nothing stored.
    EXPECT_TRUE(ParseFileListReply(R"({"ver":"X","path":"p","list":[{"name":"a","ver":"1"}]})", code));
    // The code is reset by each parse; here the value of an earlier reply is gone, not left
    // standing.
    EXPECT_TRUE(code.IsEmpty());
    EXPECT_TRUE(record.list.empty());
    EXPECT_TRUE(record.ver.IsEmpty());
    // "00000" without "path": false, but the version is already stored.
    EXPECT_FALSE(ParseFileListReply(R"({"code":"00000","ver":"V1"})", code));
    EXPECT_EQ(record.ver, L"V1");

    // The list holds two objects and the bare number 7, which is skipped. Two parses therefore
    // give 2 + 2 = 4 entries, and indexes 0 and 1 belong to the first parse.
    const char* full = R"({"code":"00000","ver":"V2","path":"/patch/","list":[{"name":"SYS/a.dll","ver":"3",)"
                       R"("size":12,"sha256":"ab"},{"name":"b.txt"},7]})";
    EXPECT_TRUE(ParseFileListReply(full, code));
    EXPECT_TRUE(ParseFileListReply(full, code));
    ASSERT_EQ(record.list.size(), 4u); // a second parse appends
    EXPECT_EQ(record.path, L"/patch/");
    EXPECT_EQ(record.list[0].name, L"SYS/a.dll");
    EXPECT_EQ(record.list[0].size, 12);
    EXPECT_EQ(record.list[0].sha256, L"ab");
    EXPECT_EQ(record.list[1].ver, L"");
    // A missing size is stored as -1, which keeps it apart from a file of 0 bytes.
    EXPECT_EQ(record.list[1].size, -1);
}

TEST_F(FileListTest, HttpsPostsTheStoredVersionOrZero) {
    HttpRecorder http;
    http.Install();
    CString code;
    EXPECT_FALSE(GetFileList(code));
    EXPECT_TRUE(http.posts.empty()); // no base URL, nothing sent

    VXP::GetVXPInfo().baseUrls = {L"https://a.test", L"https://b.test"};
    // The index counts from zero, so 1 picks b.test, as the posted URL shows.
    VXP::GetVXPInfo().selectedBaseUrl = 1;
    http.replies["/v1/getFileList"] = {R"({"code":"80009"})"};
    EXPECT_TRUE(GetFileList(code));
    // Written between the two posts: the first body carries "0" because no version is stored yet,
    // the second carries this stamp.
    WriteVerTimestamp(L"20250101");
    EXPECT_TRUE(GetFileList(code));
    ASSERT_EQ(http.posts.size(), 2u);
    EXPECT_EQ(http.posts[0].url, "https://b.test/v1/getFileList");
    EXPECT_EQ(http.posts[0].body,
              R"({"pid":"ZLM","app_key":"tw.example.qx","app_ver":"21","file_ver":"0",)"
              R"("platform":"WINDOWS","device":"PC","hid":"0A1B2C3D4E5F","uid":"100000000000021"})");
    EXPECT_NE(http.posts[1].body.find(R"("file_ver":"20250101")"), std::string::npos);

    http.failWith = 899;
    EXPECT_FALSE(GetFileList(code));
    // The code of the earlier call does not survive a failed post, so a caller cannot take an old
    // "80009" for the answer.
    EXPECT_TRUE(code.IsEmpty());
}

TEST_F(FileListTest, TcpRoadAgainstTheServer) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    CString code, error;
    EXPECT_FALSE(TCPGetFileList(code, error)); // no queued connection yet
    // The error text tells the failures apart: "1" without a connection, "0" for a reply that is
    // refused and, further down, "7" for a damaged packet.
    EXPECT_EQ(error, L"1");
    ASSERT_TRUE(server.Connect());

    EXPECT_TRUE(TCPGetFileList(code, error)); // the server's "nothing new"
    EXPECT_EQ(code, L"80009");
    EXPECT_TRUE(VXP::GetPatchFileList().list.empty());

    server.Answer(203, 2, R"({"code":"00000","ver":"V3","path":"/p/","list":[{"name":"a/b/c.dll","ver":"9"}]})");
    EXPECT_TRUE(TCPGetFileList(code, error));
    // One entry only, since the "80009" reply before it added none; parsing appends, so anything
    // left over would be counted here.
    ASSERT_EQ(VXP::GetPatchFileList().list.size(), 1u);
    EXPECT_EQ(VXP::GetPatchFileList().list[0].name, L"a/b/c.dll");

    server.Answer(203, 2, R"({"code":"91000","message":"no"})");
    // Emptied first, so that the "0" checked below can only come from this call.
    error.Empty();
    EXPECT_FALSE(TCPGetFileList(code, error));
    EXPECT_EQ(error, L"0");
    // On the queued road the code must say what the reply is.
    server.Answer(203, 2, R"({"ver":"V4","path":"/p/","list":[]})");
    error.Empty();
    EXPECT_FALSE(TCPGetFileList(code, error));
    EXPECT_EQ(error, L"0");

    ASSERT_EQ(server.server->Order("fault bad-magic api=203"), "ok");
    EXPECT_FALSE(TCPGetFileList(code, error));
    EXPECT_EQ(error, L"7");
}

TEST_F(FileListTest, UpdateNoteKeys) {
    AppendAnnouncementReadId(L"12", L"ReadIDList");
    AppendAnnouncementReadId(L"15", L"ReadIDList");
    // Each id is appended behind a comma, even the first, so the stored list starts with one.
    EXPECT_EQ(ReadAnnouncementValue(L"ReadIDList"), L",12,15");
    EXPECT_EQ(ReadFileListInfo(L"a/b.dll"), L"");
    WriteFileListInfo(L"a/b.dll", L"4");
    EXPECT_EQ(ReadFileListInfo(L"a/b.dll"), L"4");
    WriteUseTime(L"2025-01-02 09:00:00", L"LoginTime");
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"2025-01-02 09:00:00");
    EXPECT_NE(Ini().find("[UseTime]"), std::string::npos);
}

} // namespace

} // namespace patch_file_list_test
