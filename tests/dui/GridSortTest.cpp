// The grid's sorts over a row list built through the store: the order they leave matches std::stable_sort of the
// same keys (equal keys in their old order, ascending and descending, over all rows or a part), and followed rows
// stay on their rows.

#include "dui/views/grid/GridSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace grid_sort_test {

namespace {

// A row list of one column, its rows put in partly at the front, so that display order and slot order differ.
class Rows {
public:
    explicit Rows(const std::vector<std::wstring>& titles) {
        for (std::size_t k = 0; k < titles.size(); ++k) {
            const std::size_t at = k % 3 == 0 ? 0 : list.size();
            list.Insert(at).strId = CString(std::to_wstring(k).c_str());
            std::uint32_t slot = 0;
            GridCellRun& items = list.Find(at, slot).items;
            items.GrowTo(list.CellPool(), 1, 1, false);
            arena.SetNewTitle(items[0], titles[k], false);
            list.NoteCells(slot, items, false);
        }
    }
    // The rows' ids (their insertion numbers) in display order.
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const GridRowInfo& row : list)
            ids.push_back(std::stoi(std::wstring(row.strId.GetString())));
        return ids;
    }
    std::wstring Title(std::size_t row) const { return std::wstring(list[row].items[0].TitleView()); }

    GridRowList list;
    GridTextArena arena;
};

// The ids of rows first.. first + count - 1 after a stable sort by `key` of each row's title; the others stay.
template <class Key, class Less>
std::vector<int> ExpectedIds(const Rows& rows, std::size_t first, std::size_t count, bool ascending, Key key,
                             Less less) {
    std::vector<int> ids = rows.Ids();
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k)
        order[k] = first + k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ascending ? less(key(rows.Title(a)), key(rows.Title(b))) : less(key(rows.Title(b)), key(rows.Title(a)));
    });
    std::vector<int> sorted = ids;
    for (std::size_t k = 0; k < count; ++k)
        sorted[first + k] = ids[order[k]];
    return sorted;
}

double Number(const std::wstring& title) {
    std::wstring cleaned;
    for (wchar_t c : title)
        if (c != L',' && c != L'%')
            cleaned += c;
    return std::wcstod(cleaned.c_str(), nullptr);
}

// Numbers written as a quote grid shows them: whole, signed, with decimals, thousands marks and percentages, with
// many equal ones (and 0 beside -0) so that stability shows.
std::vector<std::wstring> QuoteTitles(std::size_t count, unsigned seed, bool wide) {
    std::mt19937 random(seed);
    std::vector<std::wstring> titles;
    for (std::size_t k = 0; k < count; ++k) {
        const int pick = static_cast<int>(random() % 40);
        switch (random() % 6) {
        case 0:
            titles.push_back(std::to_wstring(pick));
            break;
        case 1:
            titles.push_back(L"-" + std::to_wstring(pick % 7) + L".5");
            break;
        case 2:
            titles.push_back(std::to_wstring(pick % 5) + L"," + std::to_wstring(100 + pick) + L"%");
            break;
        case 3:
            titles.push_back(k % 2 ? L"-0" : L"0");
            break;
        case 4:
            titles.push_back(L"+" + std::to_wstring(pick) + L".25");
            break;
        default:
            // Numbers far apart use every bit of the key: the sort with the slot beside the key, not packed in.
            titles.push_back(wide ? (pick % 2 ? L"-1234.7" : L"0.1") : std::to_wstring(pick * 1000));
        }
    }
    return titles;
}

struct Range {
    std::size_t first;
    std::size_t count; // 0: to the end
};

TEST(GridSortTest, NumbersSortAsAStableSortOfTheirValues) {
    const auto less = [](double a, double b) { return a < b; };
    for (bool wide : {false, true})
        for (std::size_t size : {std::size_t{2}, std::size_t{40}, std::size_t{3000}})
            for (Range range : {Range{0, 0}, Range{1, size > 3 ? size - 3 : 1}})
                for (bool ascending : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "wide " << wide << " rows " << size << " from " << range.first
                                                    << (ascending ? " ascending" : " descending"));
                    Rows rows(QuoteTitles(size, static_cast<unsigned>(size), wide));
                    const std::size_t count = range.count ? range.count : size - range.first;
                    const auto want = ExpectedIds(rows, range.first, count, ascending, Number, less);
                    GridSortRoom room;
                    GridRowSorter sorter(rows.list, room);
                    double* numbers = sorter.TakeRoom();
                    GridNumberKeyBits bits;
                    ASSERT_TRUE(sorter.ReadNumbersBySlot(0, numbers, true, &bits));
                    sorter.SortNumbers(numbers, bits, ascending, range.first, count, {});
                    EXPECT_EQ(rows.Ids(), want);
                }
}

TEST(GridSortTest, TextsSortAsAStableSortInCodePointOrder) {
    // Texts that differ past the packed first six characters, beyond the packed range, or only in length.
    const std::vector<std::wstring> pool = {
        L"台積電", L"台積電A", L"abcdefgh", L"abcdefg", L"abcdefgi", L"", L"abcdef", L"b", L"\U0010FFFF", L"\U0010FFFE",
        L"2330", L"23300", L"abcdefgh", L"Z", L"a",
        // past the packed range, or below it: the keys clamp alike, the characters themselves decide
        std::wstring(1, static_cast<wchar_t>(0x200001)), std::wstring(1, static_cast<wchar_t>(0x200000)) + L"a",
        std::wstring(1, static_cast<wchar_t>(0x1FFFFF)) + L"z", std::wstring(1, static_cast<wchar_t>(-3)) + L"z",
        std::wstring(1, static_cast<wchar_t>(-5)) + L"a", std::wstring(1, L'\0') + L"a"};
    std::mt19937 random(7);
    std::vector<std::wstring> titles;
    for (int k = 0; k < 500; ++k)
        titles.push_back(pool[random() % pool.size()]);
    const auto key = [](const std::wstring& title) { return title; };
    const auto less = [](const std::wstring& a, const std::wstring& b) { return a < b; };
    for (Range range : {Range{0, 500}, Range{17, 300}})
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << "from " << range.first << (ascending ? " ascending" : " descending"));
            Rows rows(titles);
            const auto want = ExpectedIds(rows, range.first, range.count, ascending, key, less);
            GridSortRoom room;
            GridRowSorter sorter(rows.list, room);
            sorter.SortText(0, ascending, range.first, range.count, {});
            EXPECT_EQ(rows.Ids(), want);
        }
}

TEST(GridSortTest, AColumnOfTextIsNotReadAsNumbers) {
    Rows rows({L"12", L"1,200", L"5%", L"上市", L"7"});
    GridSortRoom room;
    GridRowSorter sorter(rows.list, room);
    GridNumberKeyBits bits;
    EXPECT_FALSE(sorter.ReadNumbersBySlot(0, sorter.TakeRoom(), true, &bits));
    Rows numbers({L"12", L"1,200", L"5%", L"-3.5", L"7"});
    GridRowSorter numberSorter(numbers.list, room);
    EXPECT_TRUE(numberSorter.ReadNumbersBySlot(0, numberSorter.TakeRoom(), true, &bits));
}

// The hover, current and first shown rows of a grid stay on the rows they were on, through each kind of sort;
// a followed row outside the part sorted stays where it is.
TEST(GridSortTest, FollowedRowsStayOnTheirRows) {
    enum class Kind { Numbers, Text, ByKey };
    for (Kind kind : {Kind::Numbers, Kind::Text, Kind::ByKey}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Rows rows(QuoteTitles(600, 3, false));
        const std::vector<int> before = rows.Ids();
        int hover = 5, current = 599, outside = 0, none = -1;
        int* const followed[] = {&hover, &current, nullptr, &outside, &none};
        GridSortRoom room;
        GridRowSorter sorter(rows.list, room);
        const std::size_t first = 1, count = 599;
        if (kind == Kind::Numbers) {
            double* numbers = sorter.TakeRoom();
            GridNumberKeyBits bits;
            sorter.ReadNumbersBySlot(0, numbers, false, &bits);
            sorter.SortNumbers(numbers, bits, false, first, count, followed);
        } else if (kind == Kind::Text) {
            sorter.SortText(0, true, first, count, followed);
        } else {
            // The reverse of the display order, by the slot's own row.
            std::vector<int> keys(rows.list.SlotCount());
            for (std::size_t r = 0; r < rows.list.size(); ++r)
                keys[rows.list.SlotOf(r)] = static_cast<int>(r);
            sorter.SortByKey(
                keys, false, first, count, [](int a, int b) { return a < b; }, followed);
        }
        const std::vector<int> after = rows.Ids();
        ASSERT_NE(after, before);
        EXPECT_EQ(after[static_cast<std::size_t>(hover)], before[5]);
        EXPECT_EQ(after[static_cast<std::size_t>(current)], before[599]);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(none, -1);
    }
}

} // namespace

} // namespace grid_sort_test
