// The grid's store through its own interface: a title slot keeps its room through shorter and empty titles, the
// row list forgets the row inserted last when a reordering moves it, and a run of cells keeps its cells when it
// grows.

#include "dui/views/grid/GridStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace grid_store_test {

namespace {

// Each title set in turn on one cell: whether it is written into the slot the cell already had, and how many
// characters the arena holds abandoned after it.
struct TitleStep {
    std::wstring_view title;
    bool samePlace;
    std::size_t abandoned;
};

struct TitleCase {
    const char* name;
    std::wstring_view first;
    std::vector<TitleStep> steps;
};

TEST(GridStoreTest, ASlotKeepsItsRoomThroughShorterAndEmptyTitles) {
    const std::vector<TitleCase> cases = {
        {"shorter, then back to the first length",
         L"abcdef",
         {{L"ab", true, 0}, {L"abcdef", true, 0}, {L"abcde", true, 0}}},
        {"empty, then the first length again", L"abcdef", {{L"", true, 0}, {L"abcdef", true, 0}}},
        {"one character, then empty, then the first length",
         L"12345",
         {{L"1", true, 0}, {L"", true, 0}, {L"54321", true, 0}}},
        {"outgrown: the slot is left, the new one has room to grow",
         L"abc",
         {{L"abcd", false, 4}, {L"abcdef", true, 4}, {L"a", true, 4}, {L"abcdef", true, 4}, {L"abcdefg", false, 11}}},
        {"no slot at first: a title takes one just its size", L"", {{L"x", false, 0}, {L"", true, 0}, {L"y", true, 0}}},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridTextArena arena;
        GridItemInfo cell;
        arena.SetNewTitle(cell, c.first, false);
        ASSERT_EQ(cell.TitleView(), c.first);
        for (const TitleStep& step : c.steps) {
            SCOPED_TRACE(std::string(step.title.begin(), step.title.end()));
            const wchar_t* before = cell.TitleChars();
            arena.SetTitle(cell, step.title);
            EXPECT_EQ(cell.TitleView(), step.title);
            EXPECT_EQ(cell.TitleChars()[cell.TitleLength()], L'\0');
            EXPECT_EQ(cell.TitleChars() == before, step.samePlace);
            EXPECT_EQ(arena.Abandoned(), step.abandoned);
        }
    }
}

TEST(GridStoreTest, ATitleSetFromAPartOfItselfIsCopiedWhole) {
    GridTextArena arena;
    GridItemInfo cell;
    arena.SetNewTitle(cell, L"0123456789abcdef", false);
    arena.SetTitle(cell, cell.TitleView().substr(3));
    EXPECT_EQ(cell.TitleView(), L"3456789abcdef");
    arena.SetTitle(cell, cell.TitleView().substr(10, 3));
    EXPECT_EQ(cell.TitleView(), L"def");
}

// Rows put in with each title given by its position: the record Find answers for each row, whether the row was
// inserted last or a reordering moved another row to its index.
TEST(GridStoreTest, TheRowInsertedLastIsForgottenWhenAReorderingMovesIt) {
    enum class Reordering { ByList, ByFunction, None };
    struct Case {
        const char* name;
        std::vector<std::size_t> insertAt; // each row's place when it is put in
        Reordering reorder;
        std::vector<std::uint32_t> slotsAfter; // the slots shown after the reordering, from row 0
    };
    const std::vector<Case> cases = {
        {"appended, then turned over by a list", {0, 1, 2, 3}, Reordering::ByList, {3, 2, 1, 0}},
        {"appended, then turned over by a function", {0, 1, 2, 3}, Reordering::ByFunction, {3, 2, 1, 0}},
        {"the last put in the middle, then turned over", {0, 1, 2, 1}, Reordering::ByList, {2, 1, 3, 0}},
        {"the last put in the middle, no reordering", {0, 1, 2, 1}, Reordering::None, {0, 3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridRowList rows;
        for (std::size_t k = 0; k < c.insertAt.size(); ++k)
            rows.Insert(c.insertAt[k]).strId = CString(std::to_wstring(k).c_str());
        std::vector<std::uint32_t> before(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            before[r] = rows.SlotOf(r);
        if (c.reorder != Reordering::None) {
            // slotsAfter is the order shown before, turned over.
            ASSERT_EQ(std::vector<std::uint32_t>(before.rbegin(), before.rend()), c.slotsAfter);
            if (c.reorder == Reordering::ByList)
                rows.Reorder(0, c.slotsAfter);
            else
                rows.Reorder(0, c.slotsAfter.size(), [&](std::size_t k) { return c.slotsAfter[k]; });
        } else {
            ASSERT_EQ(before, c.slotsAfter);
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            std::uint32_t slot = 99;
            const GridRowInfo& found = rows.Find(r, slot);
            EXPECT_EQ(slot, c.slotsAfter[r]);
            EXPECT_EQ(found.strId, CString(std::to_wstring(c.slotsAfter[r]).c_str()));
            EXPECT_EQ(&found, &rows[r]);
        }
    }
}

TEST(GridStoreTest, ARunKeepsItsCellsWhenItGrowsAndGrowsInPlaceWithinItsRoom) {
    GridCellPool pool;
    GridTextArena arena;
    GridCellRun run;
    run.GrowTo(pool, 2, 2, false);
    arena.SetNewTitle(run[0], L"first", true);
    arena.SetNewTitle(run[1], L"second", false);
    run[1].clrText = 0x123456;
    run[1].MutableExtra().strContent = L"content";
    const std::uint64_t handOvers = GridCellRun::HandOvers();

    // Past its room: the cells move to room for the wanted count, new ones in the font asked for.
    run.GrowTo(pool, 3, 6, true);
    const GridItemInfo* moved = run.data();
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[0].TitleView(), L"first");
    EXPECT_TRUE(run[0].underline);
    EXPECT_FALSE(run[0].useTitleFont);
    EXPECT_EQ(run[1].TitleView(), L"second");
    EXPECT_EQ(run[1].clrText, 0x123456u);
    EXPECT_EQ(run[1].Content(), L"content");
    EXPECT_TRUE(run[2].useTitleFont);
    EXPECT_EQ(run[2].TitleLength(), 0);
    EXPECT_EQ(run[2].nImageIndex, -1);
    EXPECT_EQ(run[2].textSpace, -1);

    // Within the room: in place; a size already reached changes nothing.
    run.GrowTo(pool, 6, 6, false);
    EXPECT_EQ(run.data(), moved);
    ASSERT_EQ(run.size(), 6u);
    EXPECT_FALSE(run[5].useTitleFont);
    run.GrowTo(pool, 4, 4, true);
    EXPECT_EQ(run.size(), 6u);
    EXPECT_EQ(GridCellRun::HandOvers(), handOvers) << "a growth is no hand-over between runs";

    // One more: a title set after the move goes on in the slot it had.
    run.GrowTo(pool, 7, 7, false);
    EXPECT_NE(run.data(), moved);
    EXPECT_EQ(run[1].TitleView(), L"second");
    arena.SetTitle(run[1], L"secon");
    EXPECT_EQ(run[1].TitleView(), L"secon");
    EXPECT_EQ(arena.Abandoned(), 0u);
}

} // namespace

} // namespace grid_store_test
