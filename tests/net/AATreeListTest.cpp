// Product trees: the reply, the list on the queued connection, and the bookkeeping in "AATreeVerInfo".

#include <gtest/gtest.h>

#include "net/AATreeList.h"
#include "net/UpdateNote.h"
#include "tests/net/RequestTestSupport.h"

using namespace reqtest;

namespace aa_tree_list_test {

namespace {

// The adjacent raw strings join into one JSON object whose list holds two entries, which is why
// the TCP test below expects a size of 2.
constexpr const char* kTreeReply = R"({"code":"00000","ver":"T20250102","path":"/tree/","list":[)"
                                   R"({"treeID":"1","func":"f","type":"S","ver":"2","fileName":"A.tree"},)"
                                   R"({"treeID":"2","func":"f","type":"F","ver":"5","fileName":"B.tree"}]})";

class TreeTest : public RequestTest {
protected:
    // The stale tree file is planted before each test, so a clean-up that deletes too much shows
    // as a missing file.
    void SetUp() override {
        RequestTest::SetUp();
        std::filesystem::create_directories(folder / "DAT/TREE");
        folder.Write("DAT/TREE/x.tree", "stale");
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(folder / name); }
};

TEST_F(TreeTest, ReplyCasesAndAnEmptyListDeletesNothing) {
    CString code;
    EXPECT_TRUE(ParseTreeReply(R"({"code":"80009"})", code));
    EXPECT_TRUE(ParseTreeReply(R"({"ver":"T9","list":[{"fileName":"A.tree"}]})", code)); // no code: nothing stored
    EXPECT_TRUE(VXP::GetAATreeList().list.empty());
    EXPECT_FALSE(ParseTreeReply(R"({"code":"92000"})", code));
    // A success code is not enough: without a list the reply is refused.
    EXPECT_FALSE(ParseTreeReply(R"({"code":"00000","path":"p"})", code));
    // The replies above stored no entries, so the clean-up runs with an empty list and must leave
    // x.tree alone.
    ClearTreeFiles();
    EXPECT_TRUE(Exists("DAT/TREE/x.tree"));
    // The "T9" of the reply without a code was not stored either, so the timestamp is still
    // fourteen zeros.
    EXPECT_EQ(ReadAATreeTimestamp(), L"00000000000000");
}

TEST_F(TreeTest, TcpRoadAgainstTheServer) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    CString code, error;
    EXPECT_TRUE(TCPVXPGetAATree(code, error));
    // "80009" counts as success although it brings no list.
    EXPECT_EQ(code, L"80009");
    server.Answer(207, 2, kTreeReply);
    EXPECT_TRUE(TCPVXPGetAATree(code, error));
    EXPECT_EQ(VXP::GetAATreeList().list.size(), 2u);
    server.Answer(207, 2, R"({"code":"92000"})");
    EXPECT_FALSE(TCPVXPGetAATree(code, error));
    EXPECT_EQ(error, L"0");
}

} // namespace

} // namespace aa_tree_list_test
