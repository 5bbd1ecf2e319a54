// The grid's storage at size: a grid loaded after another of the same size takes the memory the first gave
// back, and reads back what was written into it.

#include "dui/views/DuiGridCtrl.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace grid_storage_test {

namespace {

class GridStorageTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    static constexpr int Rows = 30000;
    static constexpr int Columns = 10;

    static std::wstring Text(int row, int column) { return std::to_wstring(row * 31 + column) + L"x"; }

    static std::unique_ptr<CDuiGridCtrl> Load() {
        auto grid = std::make_unique<CDuiGridCtrl>(nullptr, nullptr);
        grid->SetControlRect(0, 0, 600, 400);
        for (int c = 0; c < Columns; ++c)
            grid->InsertColumn(-1, L"c", 60);
        for (int r = 0; r < Rows; ++r) {
            const int row = grid->InsertRow(-1, L"");
            // Every other row leaves its first column unwritten.
            for (int c = r % 2; c < Columns; ++c)
                grid->SetSubItem(row, c, Text(r, c).c_str());
        }
        return grid;
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

TEST_F(GridStorageTest, AGridLoadedAgainTakesTheMemoryTheLastOneGaveBack) {
    Load().reset();
    const auto mapped = GridBlockChain::BytesMapped();
    auto grid = Load();
    EXPECT_EQ(GridBlockChain::BytesMapped(), mapped) << "no huge block mapped anew";

    ASSERT_EQ(grid->GetRowCount(), Rows);
    for (int r : {0, 1, 255, 256, 257, Rows / 2, Rows - 1}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(grid->GetRowInfo(r)->items.size(), static_cast<size_t>(Columns));
        EXPECT_EQ(grid->GetItemInfo(r, 0)->Title(), r % 2 ? CString(L"") : CString(Text(r, 0).c_str()));
        EXPECT_EQ(grid->GetItemInfo(r, Columns - 1)->Title(), CString(Text(r, Columns - 1).c_str()));
        EXPECT_EQ(grid->GetRowInfo(r)->nCheck, -1);
    }
}

} // namespace

} // namespace grid_storage_test
