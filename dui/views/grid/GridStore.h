#pragma once
// The grid's store: cells, rows in display order, and the memory they live in (block chains kept across grids,
// a text arena whose slots keep their room, a cell pool). It knows nothing of painting, controls or messages:
// the control fills and reads it, the sorts reorder it.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace Gdiplus {
class Image;
}
class CControlBase;

struct GridImageDeleter {
    void operator()(Gdiplus::Image* image) const;
};
using GridImagePtr = std::unique_ptr<Gdiplus::Image, GridImageDeleter>;

// The rarer parts of a cell, made only for the cells that use them: most cells of a large grid are one text,
// and a cell small enough keeps a 100,000-row grid's load from being dominated by first-touch page faults.
struct GridItemExtra {
    CString strContent;
    CString strLink;
    CString strLinkAction;
    GridImagePtr image;
    int imageWidth{0};
    int imageHeight{0};
    std::vector<CControlBase*> controls;
};

// A cell. Its title lives in the grid's text arena (GridTextArena) and is read through Title() and its
// kin; it is set only through the grid (SetSubItem), which owns the arena.
struct GridItemInfo {
    GridItemInfo() = default;
    explicit GridItemInfo(bool titleFont) : useTitleFont(titleFont) {}
    // A moved-from cell gives up its arena slot, so that setting its title cannot write into the new owner's.
    GridItemInfo(GridItemInfo&& other) noexcept { *this = std::move(other); }
    GridItemInfo& operator=(GridItemInfo&& other) noexcept;
    // A copy would share the arena slot that an edit of either overwrites.
    GridItemInfo(const GridItemInfo&) = delete;
    GridItemInfo& operator=(const GridItemInfo&) = delete;

    // The longest title a cell keeps (a longer one is cut): its length shares a word with the cell's flags.
    static constexpr std::size_t MostTitleLength = (std::size_t{1} << 29) - 1;

    std::wstring_view TitleView() const { return {titleChars, titleLength}; }
    // Zero-terminated, valid until the title is set again.
    const wchar_t* TitleChars() const { return titleChars; }
    int TitleLength() const { return static_cast<int>(titleLength); }
    CString Title() const { return CString(TitleView()); }

    DWORD clrText{0};
    int nImageIndex{-1};
    // The width its text had at the last drawing (-1 before): whether the text was cut is measured only when
    // a tip asks, not for every cell of every frame.
    int textSpace{-1};
    // The flags and the title's length share one word: a cell of 32 bytes rather than 40 is a fifth less memory
    // written by a large grid's load.
    bool useTitleFont : 1 {false};
    bool underline : 1 {false};

private:
    std::uint32_t titleLength : 29 {0};
    // Set when the title's arena slot has more room than the title: the room is kept in the slot, in the
    // character after the title's end mark. Otherwise the room is the title's length.
    std::uint32_t titleSpare : 1 {0};

public:
    std::unique_ptr<GridItemExtra> extra;

    // Read access without making the extra part (an empty one stands in).
    const GridItemExtra& Extra() const;
    GridItemExtra& MutableExtra();
    const CString& Content() const { return Extra().strContent; }
    const CString& Link() const { return Extra().strLink; }
    const CString& LinkAction() const { return Extra().strLinkAction; }
    const std::vector<CControlBase*>& Controls() const { return Extra().controls; }

private:
    friend class GridTextArena;
    // The room of the title's arena slot (0 for none): a new title that fits is written over the old one.
    std::size_t TitleRoom() const {
        return titleSpare ? static_cast<std::size_t>(titleChars[titleLength + 1]) : std::size_t{titleLength};
    }
    const wchar_t* titleChars{L""};
};

// Memory handed out in pieces and freed only with its owner. Blocks grow from a few pages to megabytes, and
// those of 2 MB and more are aligned for the kernel's huge pages: a 100,000-row grid faults its memory in by
// the dozen instead of by the tens of thousands of pages, and the blocks it frees go back whole rather than
// through the heap's top, whose trimming made the next grid fault the same pages in again.
class GridBlockChain {
public:
    explicit GridBlockChain(std::size_t firstBlock = 32 * 1024) : firstBlock(firstBlock) {}
    GridBlockChain(const GridBlockChain&) = delete;
    GridBlockChain& operator=(const GridBlockChain&) = delete;
    ~GridBlockChain();
    // Room for `bytes` at a multiple of `align` (a power of two, at most that of any object); it never moves.
    void* Take(std::size_t bytes, std::size_t align) {
        // A block's start is aligned for any object; within it a piece skips to its own alignment (a mask: a
        // division on every cell and title was a tenth of the grid's own share of a load).
        const std::size_t skip = (0 - reinterpret_cast<std::uintptr_t>(next)) & (align - 1);
        if (skip + bytes > left)
            return TakeFromNewBlock(bytes);
        std::byte* piece = next + skip;
        next = piece + bytes;
        left -= skip + bytes;
        return piece;
    }
    // Bytes of room asked for from the system.
    std::size_t Held() const { return held; }
    static constexpr std::size_t HugePage = 2 * 1024 * 1024;
    // Room of `bytes` (a multiple of HugePage) aligned to a huge page and mapped for huge pages; null when it
    // cannot be mapped. Given back with UnmapHuge.
    static void* MapHugeAligned(std::size_t bytes);
    static void UnmapHuge(void* base, std::size_t bytes);
    // Bytes left unused at the ends of blocks that a piece did not fit in.
    std::size_t Abandoned() const { return abandoned; }
    // Bytes of huge blocks mapped anew by every chain so far: blocks that an earlier chain gave back are
    // taken first.
    static std::uint64_t BytesMapped() { return bytesMapped.load(std::memory_order_relaxed); }

private:
    struct Block {
        void* base;
        std::size_t bytes;
        bool mapped;
    };
    void* TakeFromNewBlock(std::size_t bytes);
    void* NewBlock(std::size_t bytes);
    static inline std::atomic<std::uint64_t> bytesMapped{0};
    std::vector<Block> blocks;
    std::size_t firstBlock;
    std::byte* next{nullptr};
    std::size_t left{0};
    std::size_t nextBlockBytes{0};
    std::size_t held{0};
    std::size_t abandoned{0};
};

// The cells' titles, packed one after another in large blocks that never move: a 100,000-row grid makes a
// handful of allocations for its texts instead of one per cell, and a column read for a sort walks memory
// in the order the cells were filled.
class GridTextArena {
public:
    GridTextArena() = default;
    GridTextArena(const GridTextArena&) = delete;
    GridTextArena& operator=(const GridTextArena&) = delete;

    // Inline below: the grid's cell setters call it for every cell of a load.
    void SetTitle(GridItemInfo& cell, std::wstring_view text);
    // The same for a cell just made, which has no slot yet, with its underline flag (in the length's word).
    void SetNewTitle(GridItemInfo& cell, std::wstring_view text, bool underline);
    // Characters held by slots no cell uses any more (titles that outgrew their slot).
    std::size_t Abandoned() const { return abandoned; }
    std::size_t Held() const { return memory.Held() / sizeof(wchar_t); }

private:
    static void CopyTitle(std::wstring_view text, wchar_t* slot);
    GridBlockChain memory;
    std::size_t abandoned{0};
};

// A title with its end mark. Most cell texts are a few characters, which a library copy spends more on calling
// than on copying: those are copied here.
[[gnu::always_inline]] inline void GridTextArena::CopyTitle(std::wstring_view text, wchar_t* slot) {
    const std::size_t length = text.size();
    const wchar_t* from = text.data();
    // A caller may set a title to a later part of itself: the cases below write the last character first.
    if (from > slot && from <= slot + length) {
        std::copy(text.begin(), text.end(), slot);
        slot[length] = L'\0';
        return;
    }
    switch (length) {
    case 8: slot[7] = from[7]; [[fallthrough]];
    case 7: slot[6] = from[6]; [[fallthrough]];
    case 6: slot[5] = from[5]; [[fallthrough]];
    case 5: slot[4] = from[4]; [[fallthrough]];
    case 4: slot[3] = from[3]; [[fallthrough]];
    case 3: slot[2] = from[2]; [[fallthrough]];
    case 2: slot[1] = from[1]; [[fallthrough]];
    case 1: slot[0] = from[0]; [[fallthrough]];
    case 0: break;
    default: std::copy(text.begin(), text.end(), slot);
    }
    slot[length] = L'\0';
}

// Inline in the grid's cell setters: a 100,000-row load calls them a million times.
[[gnu::always_inline]] inline void GridTextArena::SetTitle(GridItemInfo& cell, std::wstring_view text) {
    if (text.size() > GridItemInfo::MostTitleLength) [[unlikely]]
        text = text.substr(0, GridItemInfo::MostTitleLength);
    const std::size_t length = text.size();
    const std::size_t had = cell.TitleRoom();
    if (length <= had || length == 0) {
        if (had == 0) {
            cell.titleChars = L"";
        } else {
            auto* slot = const_cast<wchar_t*>(cell.titleChars);
            CopyTitle(text, slot);
            // After the copy: the text may have been read from this slot.
            if (length < had)
                slot[length + 1] = static_cast<wchar_t>(had);
        }
        cell.titleLength = static_cast<std::uint32_t>(length);
        cell.titleSpare = length < had;
        return;
    }
    // A title that outgrows its slot leaves it behind; one set again (a feed) gets some room to grow in place.
    std::size_t room = length;
    if (had > 0) {
        abandoned += had + 1;
        room = std::min(length + length / 2, GridItemInfo::MostTitleLength);
    }
    auto* slot = static_cast<wchar_t*>(memory.Take((room + 1) * sizeof(wchar_t), alignof(wchar_t)));
    CopyTitle(text, slot);
    if (length < room)
        slot[length + 1] = static_cast<wchar_t>(room);
    cell.titleChars = slot;
    cell.titleLength = static_cast<std::uint32_t>(length);
    cell.titleSpare = length < room;
}

// As SetTitle with no room: the title's length read from the cell's flags' word would wait for the word's store.
// The flag is written with the length, in one change of their word.
[[gnu::always_inline]] inline void GridTextArena::SetNewTitle(GridItemInfo& cell, std::wstring_view text,
                                                              bool underline) {
    if (text.size() > GridItemInfo::MostTitleLength) [[unlikely]]
        text = text.substr(0, GridItemInfo::MostTitleLength);
    const std::size_t length = text.size();
    if (length > 0) {
        auto* slot = static_cast<wchar_t*>(memory.Take((length + 1) * sizeof(wchar_t), alignof(wchar_t)));
        CopyTitle(text, slot);
        cell.titleChars = slot;
    }
    cell.titleLength = static_cast<std::uint32_t>(length);
    cell.underline = underline;
}

// Room for cells, taken in runs from the pool's blocks and freed only with the grid: a 100,000-row grid
// makes a handful of allocations for its cells instead of one per row.
class GridCellPool {
public:
    GridCellPool() = default;
    GridCellPool(const GridCellPool&) = delete;
    GridCellPool& operator=(const GridCellPool&) = delete;
    // Unconstructed room for `cells` cells.
    GridItemInfo* Take(std::size_t cells);

private:
    GridBlockChain memory;
};

// A row's cells, in room taken from the grid's cell pool. Reads like a vector; grows only through the grid.
class GridCellRun {
public:
    GridCellRun() = default;
    GridCellRun(GridCellRun&& other) noexcept
        : cells(std::exchange(other.cells, nullptr)), count(std::exchange(other.count, 0u)),
          room(std::exchange(other.room, 0u)) {
        if (cells)
            NoteHandOver();
    }
    GridCellRun& operator=(GridCellRun&& other) noexcept;
    GridCellRun(const GridCellRun&) = delete;
    GridCellRun& operator=(const GridCellRun&) = delete;
    ~GridCellRun() { Destroy(); }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    GridItemInfo& operator[](std::size_t i) { return cells[i]; }
    const GridItemInfo& operator[](std::size_t i) const { return cells[i]; }
    GridItemInfo* data() { return cells; }
    const GridItemInfo* data() const { return cells; }
    GridItemInfo* begin() { return cells; }
    GridItemInfo* end() { return cells + count; }
    const GridItemInfo* begin() const { return cells; }
    const GridItemInfo* end() const { return cells + count; }

    // Adds default cells up to `size`, in the title font or not; when the room runs out, the cells move to
    // `room` cells from the pool (the old room stays with the pool until the grid goes). The caller notes where
    // the cells now lie (GridRowList::NoteCells).
    void GrowTo(GridCellPool& pool, std::size_t size, std::size_t wanted, bool titleFont) {
        if (size <= count)
            return;
        if (size > room)
            MoveTo(pool, std::max(wanted, size));
        // Each made whole, its flags' word in one store: the font set after was a store that the title's length
        // then had to wait for.
        for (GridItemInfo *cell = cells + count, *end = cells + size; cell != end; ++cell)
            ::new (static_cast<void*>(cell)) GridItemInfo(titleFont);
        count = static_cast<std::uint32_t>(size);
    }

    // Counts the hand-overs of cells between any runs (rare: rows are made with none): a copy of where runs lie
    // is good while it stands still (a growth notes where its run's cells lie itself).
    static std::uint64_t HandOvers() { return handOvers.load(std::memory_order_relaxed); }

private:
    static void NoteHandOver() { handOvers.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<std::uint64_t> handOvers{0};
    void Destroy();
    void MoveTo(GridCellPool& pool, std::size_t wanted);
    GridItemInfo* cells{nullptr};
    std::uint32_t count{0};
    std::uint32_t room{0};
};

struct GridRowInfo {
    CString strId;
    int nCheck{-1};
    CRect rcCheck;
    int nImageIndex{-1};
    GridImagePtr image;
    int imageWidth{0};
    int imageHeight{0};
    int nRightImageIndex{-1};
    GridImagePtr rightImage;
    int rightImageWidth{0};
    int rightImageHeight{0};
    bool hasTextColor{false};
    DWORD clrText{0};
    bool hasBackColor{false};
    DWORD clrBack{0};
    int nHoverItem{-1};
    GridCellRun items;
};

// The rows in display order. Records sit in blocks that never move, in the order they were inserted (their
// slots); the display order is a list of slot numbers. Sorting rewrites only that list, an inserted row never
// moves the others' records, and a column can be read in slot order, the order its memory was filled.
class GridRowList {
public:
    template <class Row, class List> class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = GridRowInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = Row*;
        using reference = Row&;
        Iterator(List* list, std::size_t at) : list(list), at(at) {}
        Row& operator*() const { return (*list)[at]; }
        Row* operator->() const { return &(*list)[at]; }
        Iterator& operator++() { return ++at, *this; }
        Iterator operator++(int) { Iterator old = *this; ++at; return old; }
        bool operator==(const Iterator& other) const { return at == other.at; }
        bool operator!=(const Iterator& other) const { return at != other.at; }

    private:
        List* list;
        std::size_t at;
    };
    using iterator = Iterator<GridRowInfo, GridRowList>;
    using const_iterator = Iterator<const GridRowInfo, const GridRowList>;

    GridRowList() = default;
    GridRowList(const GridRowList&) = delete;
    GridRowList& operator=(const GridRowList&) = delete;
    ~GridRowList();

    std::size_t size() const { return order.size(); }
    bool empty() const { return order.empty(); }
    GridRowInfo& operator[](std::size_t row) { return Slot(order[row]); }
    const GridRowInfo& operator[](std::size_t row) const { return Slot(order[row]); }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Puts an empty row before `at` (at == size() appends) and returns its record to fill.
    GridRowInfo& Insert(std::size_t at);
    void Reserve(std::size_t rows);

    // Records in slot order, for reading a column in memory order.
    std::size_t SlotCount() const { return slots; }
    GridRowInfo& Slot(std::size_t slot) { return blocks[slot / BlockRows][slot % BlockRows]; }
    const GridRowInfo& Slot(std::size_t slot) const { return blocks[slot / BlockRows][slot % BlockRows]; }
    std::uint32_t SlotOf(std::size_t row) const { return order[row]; }
    // The record of row `row` (in range) and its slot. The row inserted last is known without reading the order
    // and the blocks: a load fills each row's cells right after inserting it.
    GridRowInfo& Find(std::size_t row, std::uint32_t& slot) {
        if (row == lastAt) {
            slot = lastSlot;
            return *lastRecord;
        }
        slot = order[row];
        return Slot(slot);
    }
    // Rows first.. take the slots `slots` in that order (a permutation of their own).
    void Reorder(std::size_t first, const std::vector<std::uint32_t>& slotsInOrder);
    // The same from `count` items: row first + k takes slotOf(k).
    template <class SlotOf> void Reorder(std::size_t first, std::size_t count, SlotOf slotOf) {
        lastAt = SIZE_MAX;
        std::uint32_t* to = order.data() + first;
        for (std::size_t k = 0; k < count; ++k)
            to[k] = slotOf(k);
    }
    // The row among first.. first + count - 1 that shows `slot` (first + count when none does).
    std::size_t FindSlot(std::size_t first, std::size_t count, std::uint32_t slot) const;
    GridCellPool& CellPool() { return cellPool; }

    // Each slot's cells, copied beside the records: a column read for a sort walks these instead of the
    // records, whose lines (136 bytes a row) cost more memory traffic than the cells and texts together. Good
    // while CellsCurrent(); the grid notes each slot whose cells it changed, and a walk of the records for a
    // column read renews them all.
    struct SlotCells {
        const GridItemInfo* cells{nullptr};
        std::uint32_t count{0};
    };
    struct CellChanges {
        std::uint64_t handOvers{~std::uint64_t{0}};
        bool operator==(const CellChanges&) const = default;
    };
    CellChanges CellChangesNow() const { return {GridCellRun::HandOvers()}; }
    bool CellsCurrent() const { return cellsAsOf == CellChangesNow(); }
    const SlotCells& CellsOf(std::size_t slot) const { return cellBlocks[slot / BlockRows][slot % BlockRows]; }
    // The slot's cells (`items`, its record's) changed, and only they (kept current when they were).
    void NoteCells(std::size_t slot, const GridCellRun& items, bool wereCurrent) const {
        cellBlocks[slot / BlockRows][slot % BlockRows] = {items.data(), static_cast<std::uint32_t>(items.size())};
        if (wereCurrent)
            cellsAsOf = CellChangesNow();
    }
    // The copy renewed from a walk of every record, as of the changes counted before the walk.
    void CellsRenewed(CellChanges before) const { cellsAsOf = before; }

private:
    // Declared before the records: the records' cells are destroyed before the pool frees their room.
    GridCellPool cellPool;
    // A power of two, so that finding a slot's record is a shift and a mask.
    static constexpr std::size_t BlockRows = 256;
    // The records' room (and that of their cells' copies); a record is constructed when its slot is taken.
    GridBlockChain rowMemory{4 * BlockRows * sizeof(GridRowInfo)};
    std::vector<GridRowInfo*> blocks;
    std::vector<SlotCells*> cellBlocks;
    mutable CellChanges cellsAsOf;
    std::vector<std::uint32_t> order;
    std::size_t slots{0};
    // The row inserted last, while no reordering moved it.
    std::size_t lastAt{SIZE_MAX};
    std::uint32_t lastSlot{0};
    GridRowInfo* lastRecord{nullptr};
};
