// The grid's storage at size: a grid loaded after another of the same size takes the memory the first gave
// back, and reads back what was written into it.

#include "dui/views/DuiGridCtrl.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// Rows put anywhere, past the blocks their records sit in: each keeps the state it was inserted with and the
// cells written into it, before and after rows were put in front of it.
TEST_F(GridStorageTest, RowsInsertedAnywhereKeepTheirOwnStateAndCells) {
    struct Row {
        CString id;
        int check;
        DWORD textColor;
        DWORD backColor;
        int imageIndex;
        int rightImageIndex;
        int cells; // written from the first column on
    };
    auto grid = std::make_unique<CDuiGridCtrl>(nullptr, nullptr);
    grid->SetControlRect(0, 0, 600, 400);
    for (int c = 0; c < Columns; ++c)
        grid->InsertColumn(-1, L"c", 60);
    std::vector<Row> model;
    auto insert = [&](int at, int n) {
        const Row row{CString(std::to_wstring(n).c_str()),
                      n % 3 - 1,
                      n % 2 ? 0x112233u * n : 0u,
                      n % 5 ? 0u : 0x445566u + n,
                      n % 7 - 1,
                      n % 4 - 1,
                      n % (Columns + 1)};
        const int placed = grid->InsertRow(at, row.id, row.imageIndex, row.textColor, L"", row.rightImageIndex, L"",
                                           row.check, row.backColor);
        for (int c = 0; c < row.cells; ++c)
            grid->SetSubItem(placed, c, Text(n, c).c_str());
        model.insert(model.begin() + placed, row);
    };
    int n = 0;
    // Appends past two blocks of records, then inserts at the front, in the middle, at a block's edge and past
    // the end, then appends again.
    for (; n < 600; ++n)
        insert(-1, n);
    for (int at : {0, 300, 256, 255, 1, 599, 100000, -1, 0})
        for (int k = 0; k < 40; ++k, ++n)
            insert(at, n);
    for (; n < 1200; ++n)
        insert(-1, n);

    ASSERT_EQ(grid->GetRowCount(), static_cast<int>(model.size()));
    for (int r = 0; r < grid->GetRowCount(); ++r) {
        const Row& want = model[static_cast<size_t>(r)];
        const GridRowInfo& got = *grid->GetRowInfo(r);
        SCOPED_TRACE(testing::Message() << "row " << r << " id " << want.id.GetString());
        ASSERT_EQ(got.strId, want.id);
        EXPECT_EQ(got.nCheck, want.check);
        EXPECT_EQ(got.hasTextColor, want.textColor != 0);
        EXPECT_EQ(got.clrText, want.textColor);
        EXPECT_EQ(got.hasBackColor, want.backColor != 0);
        EXPECT_EQ(got.clrBack, want.backColor);
        EXPECT_EQ(got.nImageIndex, want.imageIndex);
        EXPECT_EQ(got.nRightImageIndex, want.rightImageIndex);
        ASSERT_EQ(got.items.size(), static_cast<size_t>(want.cells));
        const int id = std::stoi(std::wstring(want.id.GetString()));
        for (int c = 0; c < want.cells; ++c)
            ASSERT_EQ(grid->GetItemInfo(r, c)->TitleView(), Text(id, c)) << "column " << c;
    }
}

} // namespace

} // namespace grid_storage_test
