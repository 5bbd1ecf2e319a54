// The product-tree refresh: it downloads the listed trees, keeps them and deletes only the ones the server
// no longer lists; and the reload notices.

#include <gtest/gtest.h>

#include "net/AATreeList.h"
#include "net/UpdateNote.h"
#include "program/BackgroundTasks.h"
#include "tests/program/TaskTestSupport.h"

using namespace reqtest;

namespace product_tree_tasks_test {

namespace {

constexpr const char* kTreeReply = R"({"code":"00000","ver":"T20250102","path":"/tree/","list":[)"
                                   R"({"treeID":"1","func":"f","type":"S","ver":"2","fileName":"A.tree"},)"
                                   R"({"treeID":"2","func":"f","type":"F","ver":"5","fileName":"B.tree"}]})";

// Sets up a tree folder with listed, unlisted and unrelated entries, and recorders in place of the
// HTTP posts, the downloads and the main window. Tests change the replies or files before they
// call the refresh.
class TreeTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        // A folder whose name ends like a tree's and, below, a text file: the clean-up of unlisted
        // trees must leave both.
        std::filesystem::create_directories(folder / "DAT/TREE/dir.tree");
        folder.Write("DAT/TREE/A.tree", "old A");
        folder.Write("DAT/TREE/B.tree", "old B");
        folder.Write("DAT/TREE/x.tree", "stale");
        folder.Write("DAT/TREE/notes.txt", "kept");
        // B.tree is recorded at 4 and listed at 5, and A.tree has no record, so both are due for
        // download. x.tree is recorded but not listed, so its record must go along with its file.
        WriteUpdateNote(L"AATreeVerInfo", L"B.tree", L"4");
        WriteUpdateNote(L"AATreeVerInfo", L"x.tree", L"1");
        VXP::GetVXPInfo().baseUrls = {L"https://api.test"};
        VXP::GetVXPInfo().cdnUrls = {L"https://cdn.test"};
        http.Install();
        downloads.Install();
        http.replies["/v1/getTree"] = {kTreeReply};
        downloads.files[L"https://cdn.test/tree/A.tree"] = "new A";
        downloads.files[L"https://cdn.test/tree/B.tree"] = "new B";
        GetBackgroundTaskState().productTreeHost = &host;
        SetHttpRoad(true);
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(folder / name); }

    HttpRecorder http;
    DownloadRecorder downloads;
    ProductTreeHostRecorder host;
};

TEST_F(TreeTest, RefreshKeepsCurrentTreesAndDeletesOnlyUnlistedOnes) {
    // Counts the calls, since the callback must run once for the whole refresh and not once for
    // each tree.
    int calls = 0;
    bool result = false;
    UpdateOrderProducts(new ProductReloadCallback([&](bool ok) {
        ++calls;
        result = ok;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(result);
    EXPECT_EQ(folder.Read("DAT/TREE/A.tree"), "new A");
    EXPECT_EQ(folder.Read("DAT/TREE/B.tree"), "new B");
    EXPECT_FALSE(Exists("DAT/TREE/x.tree"));
    EXPECT_TRUE(Exists("DAT/TREE/notes.txt"));
    EXPECT_TRUE(Exists("DAT/TREE/dir.tree"));
    EXPECT_EQ(ReadUpdateNote(L"AATreeVerInfo", L"A.tree"), L"2");
    EXPECT_EQ(ReadUpdateNote(L"AATreeVerInfo", L"B.tree"), L"5");
    EXPECT_EQ(ReadUpdateNote(L"AATreeVerInfo", L"x.tree"), L"");
    EXPECT_EQ(ReadAATreeTimestamp(), L"T20250102");
    EXPECT_EQ(host.notified, 1);
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), L"更新多筆下單商品成功"), host.log.end());
    // The request sent the stored list version, fourteen zeros the first time.
    ASSERT_EQ(http.posts.size(), 1u);
    EXPECT_NE(http.posts[0].body.find(R"("uid":"0A1B2C3D4E5F","tree_ver":"00000000000000")"), std::string::npos);
}

TEST_F(TreeTest, AFailedDownloadKeepsTheOldStateForTheNextRefresh) {
    // B.tree stays in the list but can no longer be downloaded. One such failure fails the whole
    // refresh: the unlisted x.tree is not deleted and the list version stays at its zeros, so the
    // next request does not claim to have this list.
    downloads.files.erase(L"https://cdn.test/tree/B.tree");
    bool result = true;
    UpdateOrderProducts(new ProductReloadCallback([&](bool ok) { result = ok; }));
    EXPECT_FALSE(result);
    EXPECT_EQ(folder.Read("DAT/TREE/B.tree"), "old B");
    EXPECT_EQ(ReadUpdateNote(L"AATreeVerInfo", L"B.tree"), L"4");
    EXPECT_TRUE(Exists("DAT/TREE/x.tree"));
    EXPECT_EQ(ReadAATreeTimestamp(), L"00000000000000");
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), L"下載B.tree失敗"), host.log.end());
}

TEST_F(TreeTest, WithoutACdnOnlyAListToDownloadFails) {
    VXP::GetVXPInfo().cdnUrls.clear();
    // This reply carries no list, so the missing CDN does not matter and the refresh succeeds. The
    // full list further down needs a CDN, fails without one and leaves the old file.
    http.replies["/v1/getTree"] = {R"({"code":"80009"})"};
    bool result = false;
    UpdateOrderProducts(new ProductReloadCallback([&](bool ok) { result = ok; }));
    EXPECT_TRUE(result) << "the list is unchanged: nothing was to be downloaded";

    http.replies["/v1/getTree"] = {kTreeReply};
    UpdateOrderProducts(new ProductReloadCallback([&](bool ok) { result = ok; }));
    EXPECT_FALSE(result);
    EXPECT_EQ(folder.Read("DAT/TREE/A.tree"), "old A");
}

// The folder part counts for the download address and the version record, both under sub/A.tree,
// but the file is saved as plain A.tree. The clean-up has to compare by that last part, or it
// would delete the tree just fetched. B.tree is not in this list and goes.
TEST_F(TreeTest, AListedNameWithAFolderKeepsItsFile) {
    http.replies["/v1/getTree"] = {
        R"({"code":"00000","ver":"T2","path":"/tree/","list":[{"ver":"2","fileName":"sub/A.tree"}]})"};
    downloads.files[L"https://cdn.test/tree/sub/A.tree"] = "new A";
    // A refresh may be started without a callback.
    UpdateOrderProducts(nullptr);
    EXPECT_EQ(folder.Read("DAT/TREE/A.tree"), "new A");
    EXPECT_FALSE(Exists("DAT/TREE/B.tree"));
    EXPECT_EQ(ReadUpdateNote(L"AATreeVerInfo", L"sub/A.tree"), L"2");
}

TEST_F(TreeTest, TcpRoadHandsTheCallbackToTheMainWindow) {
    SetHttpRoad(false);
    UpdateOrderProducts(new ProductReloadCallback([](bool) {}));
    EXPECT_EQ(host.tcpRequests.size(), 1u);
    EXPECT_TRUE(http.posts.empty());
    // When the post to the main window fails, nobody there takes the callback over, and the count
    // of requests stays at 1.
    host.postSucceeds = false;
    UpdateOrderProducts(new ProductReloadCallback([](bool) {})); // freed here, not leaked
    EXPECT_EQ(host.tcpRequests.size(), 1u);
}

TEST_F(TreeTest, ReloadNoticesAndBookkeeping) {
    WriteAATreeTimestamp(L"T1");
    // A failed reload puts the stored list version back from T1 to fourteen zeros and shows a
    // message.
    ReloadProductTree(false);
    EXPECT_EQ(ReadUpdateNote(L"AATreeVerInfo", L"AATreetimestamp"), L"00000000000000");
    EXPECT_TRUE(host.reloadFlagCleared);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(L"商品重載失敗"), std::wstring::npos);

    ReloadProductTree(true); // B.tree=4 exists, x.tree=1 exists
    EXPECT_EQ(host.messages.size(), 1u);
    // A record without a file in the tree folder makes the data incomplete, so this reload adds a
    // second message. The one before it found a file for each record and added none; A.tree, a
    // file without a record, did not matter.
    WriteUpdateNote(L"AATreeVerInfo", L"gone.tree", L"3");
    ReloadProductTree(true);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_NE(host.messages[1].find(L"商品資料尚不齊全"), std::wstring::npos);

    std::vector<std::pair<CString, CString>> entries;
    ReadAATreeVerInfo(entries);
    EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(CString(L"B.tree"), CString(L"4"))),
              entries.end());
}

} // namespace

} // namespace product_tree_tasks_test
