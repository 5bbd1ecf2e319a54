#pragma once
// The grid with sorting and paging ("gridctrl"): a header of titled columns with optional header groups,
// rows of cells (texts, images, links, check boxes, cell controls), hover and current rows, header-click
// sorting and paging with a page-number popup. Rows share one height, so row and cell rectangles are
// computed from the row index and the column layout rather than stored: inserting and sorting never walk
// the rows again, and only the visible rows are drawn. Lives on the UI thread.

#include "dui/core/DuiPanel.h"

#include <algorithm>
#include <array>
#include <climits>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gdi/Gdiplus.h"

class CDuiScroll;
class CPopupPageNum;

struct GridImageDeleter {
    void operator()(Gdiplus::Image* image) const;
};
using GridImagePtr = std::unique_ptr<Gdiplus::Image, GridImageDeleter>;

struct GridColumnInfo {
    CRect rcHeader;
    CString strTitle;
    DWORD clrText{0};
    int nWidth{-1};
    UINT uAlignment{0xFFFF};
    UINT uVAlignment{0xFFFF};
    std::vector<CString> hdGroupKeys;
    bool controlSort{false};
    CString dataSeparator;
};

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

    // Inline in DuiGridCtrl.cpp, whose cell setters are its only callers.
    void SetTitle(GridItemInfo& cell, std::wstring_view text);
    // The same for a cell just made, which has no slot yet, with its underline flag (in the length's word).
    void SetNewTitle(GridItemInfo& cell, std::wstring_view text, bool underline);
    // Characters held by slots no cell uses any more (titles that outgrew their slot).
    std::size_t Abandoned() const { return abandoned; }
    std::size_t Held() const { return memory.Held() / sizeof(wchar_t); }

private:
    GridBlockChain memory;
    std::size_t abandoned{0};
};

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

class CDuiGridCtrl : public CDuiPanel {
public:
    // DUI message from the page-number popup: wParam the chosen page.
    static constexpr UINT PageNumberChosen = 27;
    static constexpr UINT SortDefaultOrder = 2;
    static constexpr int PagerHeight = 60;
    // A compare function of two cells (either may be null): negative, 0 or positive.
    using SortCompare = std::function<int(const GridItemInfo*, const GridItemInfo*)>;

    CDuiGridCtrl(HWND hWnd, CDuiObject* parentObject);
    ~CDuiGridCtrl() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDblClk(UINT flags, CPoint point) override;
    BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    BOOL OnControlScrollEx(BOOL vertical, UINT down, CPoint point) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnControlRButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlRButtonUp(UINT flags, CPoint point) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;

    static LPCWSTR GetClassNameStatic() { return L"gridctrl"; }

    // ---- Data ----
    int InsertColumn(int index, const CString& title, int width = -1, DWORD textColor = 0, UINT align = 0xFFFF,
                     UINT valign = 0xFFFF, const CString& hdGroup = L"", const CString& dataSeparator = L"",
                     bool controlSort = false);
    int InsertRow(int index, CString id, int imageIndex = -1, DWORD textColor = 0, const CString& imageFile = CString(),
                  int rightImageIndex = -1, const CString& rightImageFile = CString(), int check = -1,
                  DWORD backColor = 0);
    // The title is copied into the grid's own text blocks; a character pointer is read in place, without a
    // string made for it. The empty defaults are made without reading a text: a load passes them a million times.
    BOOL SetSubItem(int row, int column, const CString& title, const CString& content = CString(),
                    BOOL titleFont = FALSE, int imageIndex = -1, DWORD color = 0, const CString& imageFile = CString(),
                    BOOL underline = FALSE);
    BOOL SetSubItem(int row, int column, const wchar_t* title, const CString& content = CString(),
                    BOOL titleFont = FALSE, int imageIndex = -1, DWORD color = 0, const CString& imageFile = CString(),
                    BOOL underline = FALSE);
    BOOL SetSubItemLink(int row, int column, const CString& link, const CString& linkAction = CString(),
                        int imageIndex = -1, DWORD color = 0, const CString& imageFile = CString());
    GridItemInfo* GetItemInfo(int row, int column);
    GridRowInfo* GetRowInfo(int row);
    int GetRowCount() const { return static_cast<int>(rows.size()); }
    int GetColumnCount() const { return static_cast<int>(columns.size()); }
    const GridColumnInfo* GetColumnInfo(int column) const;
    int GetTotalColumnWidth() const;
    int SetColumnWidth(int column, int width, int nextWidth);
    void LoadCellControls(int row, int column, DuiXmlNode item);
    // Content rectangles: the row (header excluded, y from the first row) and a cell of it.
    CRect GetRowRect(int row) const;
    CRect GetCellRect(int row, int column) const;

    // ---- Layout and drawing ----
    int CalcRowsLayout();
    void ApplyColumnFormat(int column, Gdiplus::StringFormat& format) const;

    // ---- Interaction ----
    bool HitTestRow(CPoint point, int row) const;
    bool HitTestCheckBox(CPoint point, int row) const;
    int HitTestColumn(CPoint point, int row) const;
    void EnsureRowVisible(int row);
    // Draws one cell again after its data changed (a quote feed): only that cell's pixels are redrawn and
    // only its rectangle is repainted, while the rest of the drawing stays current.
    BOOL RedrawCell(int row, int column);
    void ShowCellTip(int row, int column, const CString& text);
    void HideCellTip();
    // Whether the cell's title or content did not fit the width it was last drawn in.
    bool TitleTruncated(const GridItemInfo& cell) const;
    bool ContentTruncated(const GridItemInfo& cell) const;
    void ResizeColumn(int column, int x);

    // ---- Sorting ----
    int SortColumn(int column, int mode);
    int SortNumeric(int column, int ascending, int first, int last);
    int SortText(int column, int ascending, int first, int last);
    // The column's cells read as sort numbers (missing cells 0); false when one of them is not a number,
    // and then, with stopAtText, the keys are not all read.
    bool ReadNumericKeys(int column, std::vector<double>& keys, bool stopAtText) const;
    int SortRows(const SortCompare& compare, int column, int ascending, int first, int last);
    static CString CleanSortText(const CString& text);
    static bool IsNumericSortText(const CString& cleaned);
    void SetSortCompare(SortCompare compare) { sortCompare = std::move(compare); }
    void SetExcludedSortColumns(std::vector<int> excluded) { excludedSortColumns = std::move(excluded); }

    // ---- Paging ----
    bool IsPaging() const;
    int GetPageCount() const;
    int GetCurrentPage() const { return currentPage; }
    CRect GetPrevPageBox() const { return prevPageBox; }
    CRect GetPageNumBox() const { return pageNumBox; }
    CRect GetNextPageBox() const { return nextPageBox; }
    void OnPagePopupClosed(CPopupPageNum* closed);
    CPopupPageNum* GetPagePopup() const { return pagePopup; }

    // ---- Header groups ----
    static std::vector<CString> BuildHeaderGroupKeys(const CString& hdGroup);
    struct HeaderBox {
        CString text;
        CRect rect; // x, y, width, height as drawn
    };
    // The group titles and column titles of the header, in drawing order (header coordinates).
    std::vector<HeaderBox> LayoutHeader() const;

    CDuiScroll* GetVerticalBar() const { return vScroll; }
    CDuiScroll* GetHorizontalBar() const { return hScroll; }

    // Members with the defaults the skins rely on.
    std::vector<GridColumnInfo> columns;
    GridRowList rows;
    CString titleFontFace;
    int titleFontSize{12};
    int titleFontStyle{0};
    UINT headerAlign{0x4000};
    UINT headerVAlign{0x1000};
    bool useHeaderAlign{false};
    CColor clrHeader{static_cast<DWORD>(0xFF202020)};
    CColor clrHeaderBk{static_cast<DWORD>(0)};
    bool useHeaderBk{false};
    CColor clrText{static_cast<DWORD>(0xE1404040)};
    CColor clrHover{static_cast<DWORD>(0xFF800000)};
    CColor clrPush{static_cast<DWORD>(0xFF0070EB)};
    CColor clrTitle{static_cast<DWORD>(0xFF202020)};
    CColor clrSeperator{static_cast<DWORD>(0)};
    CColor clrRowHover{static_cast<DWORD>(0x00808080)};
    CColor clrRowCurrent{static_cast<DWORD>(0x00808080)};
    DWORD clrRowSeperator{0xFF000000};
    DWORD clrRowOdd{0xFF000000};
    DWORD clrRowEven{0xFF000000};
    int leftPos{0};
    int rowHeight{50};
    int headerHeight{0};
    int bkTransparent{30};
    int headerCheck{-1};
    int pageRowSize{0};
    int fixedColumnCount{0};
    bool textWrap{false};
    bool showColumnSeperator{false};
    bool showDataColumnSeperator{false};
    bool singleCheck{false};
    bool modifyColumnWidth{false};
    bool sortClick{false};
    bool downRow{false};
    bool headerRowSeperator{false};
    bool gridEdge{false};
    bool gridHeaderEdge{false};
    bool gridRowColor{false};
    bool gridTip{true};
    int hoverRow{0};
    int currentRow{-1};
    int sortColumn{-1};
    int sortMode{1};
    bool headerClicked{false};
    int currentPage{1};
    int firstViewRow{0};
    int lastViewRow{0};
    int verticalOffset{0};
    int horizontalOffset{0};
    int firstRowOffset{0};
    int fixedHeaderRight{0};
    int fixedRowsRight{0};
    CRect headerCheckRect;
    bool headerCheckHover{false};
    int resizeState{0};
    bool gripHover{false};
    int resizeColumn{-1};

    GridImagePtr imageHeader, imageHeaderSort, imageColumnSep, imageRowSep, imageCheck, imageDataColumnSep;
    CSize sizeHeader, sizeHeaderSort, sizeColumnSep, sizeRowSep, sizeCheck, sizeDataColumnSep;

private:
    struct CellPaint;
    struct CellFonts {
        explicit CellFonts(const CDuiGridCtrl& grid);
        Gdiplus::Font grid;
        Gdiplus::Font underline;
        Gdiplus::Font title;
    };
    void DrawCell(const CellPaint& paint, int row, int column, int x, int top);
    int RowTextStart(int row) const;
    bool KeepBackground(HDC dc, int width, int height, int roomHeight);
    void PaintBackground(HDC dc, int viewWidth, int drawWidth, int height);
    void ReleaseBackground();
    CRect ShownArea(int viewWidth, int height) const;
    bool DrawStraight(HDC dc, const CRect& area, int viewWidth, int drawWidth, int height);
    void DrawColumnSeparators(void* graphics, int height);
    HRESULT LoadGridImage(const CString& value, GridImagePtr& slot, CSize& size, int cells);
    void LoadRowImage(const CString& reference, int& index, GridImagePtr& image, int& width, int& height);
    // The cell, made with those before it when the row had fewer (`made` says whether it was).
    GridItemInfo* FillUpTo(int row, int column, bool titleFont, bool& made);
    BOOL SetSubItemText(int row, int column, std::wstring_view title, const CString& content, BOOL titleFont,
                        int imageIndex, DWORD color, const CString& imageFile, BOOL underline);
    // What CalcRowsLayout does after a row was inserted, without placing again what did not move.
    void LayoutAfterInsert();
    int ResolvedColumnWidth(int column, int x) const;
    void LayoutColumns();
    void UpdateHorizontalBar();
    void PlaceVerticalBar();
    void LayoutPager();
    int RowsOnPage() const;
    int PageRowOffset() const;
    int PagingPixelOffset() const;
    void ComputeView();
    // The height the rows are seen in, and how far the rows shown (a page's, or all) overrun it: the horizontal
    // bar, while shown, covers the bottom of the control.
    int RowsViewHeight() const;
    int RowsOverflow() const;
    bool PagerClick(CPoint point);
    bool HeaderClickSort(CPoint point);
    int GripHit(CPoint point) const;
    bool InHeaderCheck(CPoint point) const;
    void TakeFocus();
    void Repaint();
    void SendDuiMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void SendDefaultOrder();
    void QueueLinkAction(int row, int column);
    void ApplyPermutation(const std::vector<int>& order, int first);
    template <class Visit> void ForEachCellOfColumn(int column, Visit visit) const;
    // What a numeric sort learns of its keys while reading them: the bits that some keys set and all do (the
    // others need no pass of the sort), and whether one is NaN.
    struct NumberKeyBits {
        std::uint64_t any{0};
        std::uint64_t all{~std::uint64_t{0}};
        bool unordered{false};
        void Add(double number);
    };
    // The column's numbers by slot into `numbers` (SlotCount() of them).
    bool ReadNumbersBySlot(int column, double* numbers, bool stopAtText, NumberKeyBits* bits) const;
    // The sort's room, at the place for the numbers by slot.
    double* TakeSortRoom() const;
    // The room's words (of a double) for the radix sort's counts.
    std::size_t SortCountWords() const;
    int SortNumbers(double* numbers, const NumberKeyBits& bits, int column, int ascending, int first, int last);
    template <class SlotAt> void ApplySortedSlots(int first, int count, SlotAt slotAt);
    template <class Key, class Less>
    int SortByKey(const std::vector<Key>& keys, int column, int ascending, int first, int last, Less less);
    void DrawHeader(void* graphics, int drawWidth);
    void DrawRows(void* graphics, int drawWidth, int fromRow = 0, int toRow = INT_MAX, int fromX = INT_MIN,
                  int toX = INT_MAX);
    void DrawPager(HDC dc);
    void PlaceCellControls(int row, int column, CRect textRect, int top);
    void HideOffscreenControls();

    GridTextArena textArena;
    mutable GridSortRoom sortRoom;
    SortCompare sortCompare;
    std::vector<int> excludedSortColumns;
    CDuiScroll* vScroll{nullptr};
    CDuiScroll* hScroll{nullptr};
    CRect prevPageBox, pageNumBox, nextPageBox;
    CPopupPageNum* pagePopup{nullptr};
    int tipRow{-1};
    int tipColumn{-1};
    int tipOffset{0};
    std::vector<CControlBase*> shownControls;
    std::unique_ptr<CellFonts> cellFonts;
    // The blended background of the last full drawing, restored under a cell that is drawn again.
    HDC backDC{nullptr};
    HBITMAP backBitmap{nullptr};
    HGDIOBJ backOldBitmap{nullptr};
    CSize backSize;
    // The height of the rows and header last drawn into the top of memDC.
    int bandHeight{0};
    // Where the view stood at the last drawing (first row and its offset, horizontal offset, drawn width and
    // height, the grid's rectangle).
    std::array<int, 9> shownView{};
    // The dialog shows the view as last drawn straight (memDC does not): a cell drawn again is painted straight
    // too, over what the dialog paints under it, this many times before the grid asks for a whole painting that
    // brings memDC up to date.
    bool straightShown{false};
    int straightCells{0};
    // Cleared while a part is drawn straight: the cells' controls stay where the whole drawing placed them.
    bool placingControls{true};
};
