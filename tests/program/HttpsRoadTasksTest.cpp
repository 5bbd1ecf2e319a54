// The tasks on the HTTPS road end to end: the tree files and the patch files downloaded from the test
// server.

#include <gtest/gtest.h>

#include "net/AATreeList.h"
#include "net/AlertCondition.h"
#include "net/JumpPoint.h"
#include "net/PatchFileList.h"
#include "net/UpdateNote.h"
#include "net/UsageTimeRequests.h"
#include "net/VXPHelper.h"
#include "program/BackgroundTasks.h"
#include "program/ShutdownTask.h"
#include "tests/program/TaskTestSupport.h"

using namespace reqtest;

namespace https_road_tasks_test {

namespace {

// Each test gets a server of its own, connected, with the tasks put on the HTTP road. The ASSERT
// lines end the set-up at the first failure, and googletest then skips the test body.
class HttpsRoadTaskTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        ASSERT_TRUE(server.Ready());
        ASSERT_TRUE(server.Connect());
        SetHttpRoad(true);
    }
    ServerConnections server;
};

TEST_F(HttpsRoadTaskTest, TreeRefreshDownloadsTheListedTrees) {
    std::filesystem::create_directories(folder / "DAT/TREE");
    // Not in the list answered below, so the refresh has to delete it.
    folder.Write("DAT/TREE/old.tree", "stale");
    server.HttpsAnswer("getTree", R"({"code":"00000","ver":"T9","path":"/tree/","list":[)"
                                  R"({"treeID":"1","ver":"3","fileName":"S01.tree"}]})");
    server.PutFile("tree/S01.tree", "stock tree");
    bool result = false;
    // The result is read right after the call, so the callback must have run by the time it
    // returns.
    UpdateOrderProducts(new ProductReloadCallback([&](bool ok) { result = ok; }));
    EXPECT_TRUE(result);
    EXPECT_EQ(folder.Read("DAT/TREE/S01.tree"), "stock tree");
    EXPECT_FALSE(std::filesystem::exists(folder / "DAT/TREE/old.tree"));
    EXPECT_EQ(ReadAATreeTimestamp(), L"T9");
}

TEST_F(HttpsRoadTaskTest, UpdateAtExitDownloadsTheProgramAndTheChangedFiles) {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    vxp.updateEnforced = true;
    vxp.programVersion = L"22";
    vxp.programUrl = L"/app/qx";
    // The check is a replaceable function that outlives this call, so it is set again, to answer
    // false, once the update has run.
    OutsideUpdateWindowCheck() = [] { return true; };
    server.PutFile("app/qx", "new program");
    server.PutFile("p/a/b/c.dll", "library");
    // The size 7 is the length of "library", and the hash is taken from the same text, so the
    // download matches its entry. Nothing was put for gone.dll, so that one file fails while c.dll
    // is still saved and recorded.
    server.HttpsAnswer("getFileList", R"({"code":"00000","ver":"L2","path":"/p/","list":[)"
                                      R"({"name":"a/b/c.dll","ver":"2","size":7,"sha256":")" +
                                          Utf8(Sha256Hex("library")) + R"("},{"name":"gone.dll","ver":"1"}]})");
    ApplyDownloadedPatch();
    OutsideUpdateWindowCheck() = [] { return false; };
    EXPECT_EQ(folder.Read("qx"), "new program");
    EXPECT_EQ(folder.Read("a/b/c.dll"), "library");
    EXPECT_EQ(ReadFileListInfo(L"a/b/c.dll"), L"2");
    EXPECT_EQ(ReadFileListInfo(L"gone.dll"), L""); // 404: not recorded, list version kept
    EXPECT_EQ(ReadVerTimestamp(), L"");
    // The version of the downloaded program becomes the one that requests report.
    EXPECT_EQ(GetRequestIdentity().applicationVersion, L"22");
}

} // namespace

} // namespace https_road_tasks_test
