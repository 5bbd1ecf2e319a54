#pragma once
// The grid's sorts over the store's rows: the numbers a column's titles read as, a stable radix sort of them, a
// stable text sort over packed keys and a stable sort by any key of a row. A sort rewrites only the rows'
// display order and keeps the row indexes it is handed on their rows; it knows nothing of painting, controls
// or messages.

#include "dui/views/grid/GridStore.h"
#include "platform/base/String.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A row in a numeric sort: its number as an unsigned key in the same order, and its slot.
struct GridSortEntry {
    std::uint64_t key;
    std::uint32_t slot;
};

// Room a numeric sort reuses from one sort to the next. Made afresh, a 100,000-row sort's megabytes were
// faulted in page by page every time, which cost several times the sort; a large room is mapped in huge
// pages, so its first sort faults it in by the megabyte.
class GridSortRoom {
public:
    GridSortRoom() = default;
    GridSortRoom(const GridSortRoom&) = delete;
    GridSortRoom& operator=(const GridSortRoom&) = delete;
    ~GridSortRoom() { Release(); }
    // At least `bytes` of room aligned for the sort's arrays; what it held before is not kept.
    std::byte* Take(std::size_t bytes);

private:
    void Release();
    std::byte* base{nullptr};
    std::size_t size{0};
    bool mapped{false};
};

// What a numeric sort learns of its keys while reading them: the bits that some keys set and all do (the
// others need no pass of the sort), and whether one is NaN.
struct GridNumberKeyBits {
    std::uint64_t any{0};
    std::uint64_t all{~std::uint64_t{0}};
    bool unordered{false};
    void Add(double number);
};

// Row indexes that stay on their rows through a reordering (a hover, a current and a first shown row); a null
// entry is passed over.
using GridFollowedRows = std::span<int* const>;

// The sorts of one row list, with the room its numeric sorts reuse. Every sort is stable and takes rows
// first.. first + count - 1 (in range, count of at least two); descending is the ascending order of the keys
// turned over, so equal keys keep their order either way.
class GridRowSorter {
public:
    GridRowSorter(GridRowList& rows, GridSortRoom& room) : rows(rows), room(room) {}
    GridRowSorter(const GridRowSorter&) = delete;
    GridRowSorter& operator=(const GridRowSorter&) = delete;

    // A title without the characters a sort leaves out, and whether such a text reads as a number.
    static CString CleanSortText(const CString& text);
    static bool IsNumericSortText(const CString& cleaned);

    // The sort's room, at the place for the numbers by slot (SlotCount() of them); good until the next take.
    double* TakeRoom() const;
    // The column's cells read as sort numbers by slot into `numbers` (missing cells 0); false when one of them
    // is not a number, and then, with stopAtText, the numbers are not all read.
    bool ReadNumbersBySlot(int column, double* numbers, bool stopAtText, GridNumberKeyBits* bits) const;
    // By the numbers by slot that ReadNumbersBySlot left in the room, with the bits it learnt.
    void SortNumbers(double* numbers, const GridNumberKeyBits& bits, bool ascending, std::size_t first,
                     std::size_t count, GridFollowedRows follow);
    // By the column's titles, in code-point order (a missing cell is an empty title).
    void SortText(int column, bool ascending, std::size_t first, std::size_t count, GridFollowedRows follow);
    // By a key of each slot (`keys` by slot) and `less` over them.
    template <class Key, class Less>
    void SortByKey(const std::vector<Key>& keys, bool ascending, std::size_t first, std::size_t count, Less less,
                   GridFollowedRows follow);

private:
    // order[k] = the row that now sits at first + k.
    void ApplyPermutation(const std::vector<int>& order, int first, GridFollowedRows follow);
    template <class SlotAt>
    void ApplySortedSlots(std::size_t first, std::size_t count, SlotAt slotAt, GridFollowedRows follow);
    template <class Visit> void ForEachCellOfColumn(int column, Visit visit) const;
    // The room's words (of a double) for the radix sort's counts.
    std::size_t SortCountWords() const;

    GridRowList& rows;
    GridSortRoom& room;
};

namespace gridsort {

// A row's sort key beside its index, so that the sort reads keys from one array in order rather than through
// the index into another.
template <class Key> struct SortEntry {
    Key key;
    int row;
};

} // namespace gridsort

template <class Key, class Less>
void GridRowSorter::SortByKey(const std::vector<Key>& keys, bool ascending, std::size_t first, std::size_t count,
                              Less less, GridFollowedRows follow) {
    std::vector<gridsort::SortEntry<Key>> entries(count);
    for (std::size_t k = 0; k < count; ++k)
        entries[k] = {keys[rows.SlotOf(first + k)], static_cast<int>(first + k)};
    // A stable merge sort: equal keys keep their order and the depth stays logarithmic on sorted input.
    if (ascending)
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const auto& a, const auto& b) { return less(a.key, b.key); });
    else
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const auto& a, const auto& b) { return less(b.key, a.key); });
    std::vector<int> order(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        order[k] = entries[k].row;
    ApplyPermutation(order, static_cast<int>(first), follow);
}
