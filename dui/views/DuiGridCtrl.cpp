#include "dui/views/DuiGridCtrl.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/controls/DuiScrollHorizontal.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiLog.h"
#include "dui/core/DuiSystem.h"
#include "dui/views/PopupPageNum.h"
#include "dui/views/RowViewShared.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiBlend.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include <sys/mman.h>

void GridImageDeleter::operator()(Gdiplus::Image* image) const {
    delete image;
}

namespace {

constexpr UINT VerticalBarId = 1;
constexpr UINT HorizontalBarId = 2;
constexpr UINT PopupOpenerId = 1031;

UINT AlignFromWord(const CString& word) {
    if (word == L"left")
        return 0;
    if (word == L"center")
        return 0x4000;
    if (word == L"right")
        return 0x8000;
    return 0xFFFF;
}

UINT VAlignFromWord(const CString& word) {
    if (word == L"top")
        return 0;
    if (word == L"middle")
        return 0x1000;
    if (word == L"bottom")
        return 0x2000;
    return 0xFFFF;
}

Gdiplus::StringAlignment GridStringAlignment(UINT value, UINT centre, UINT far) {
    if (value == centre)
        return Gdiplus::StringAlignmentCenter;
    if (value == far)
        return Gdiplus::StringAlignmentFar;
    return Gdiplus::StringAlignmentNear;
}

} // namespace

CDuiGridCtrl::CDuiGridCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    dblClick = TRUE;
    titleFontFace = fontFace;
    vScroll = new CDuiScrollVertical(hWnd, this, VerticalBarId, CRect(0, 0, 0, 0), FALSE);
    hScroll = new CDuiScrollHorizontal(hWnd, this, HorizontalBarId, CRect(0, 0, 0, 0), FALSE);
    controls.push_back(vScroll);
    controls.push_back(hScroll);
}

CDuiGridCtrl::~CDuiGridCtrl() {
    if (pagePopup)
        pagePopup->DetachGrid();
    ReleaseBackground();
}

CDuiGridCtrl::CellFonts::CellFonts(const CDuiGridCtrl& owner)
    : grid(owner.fontFace.GetString(), static_cast<Gdiplus::REAL>(owner.fontSize), owner.fontStyle, Gdiplus::UnitPixel),
      underline(owner.fontFace.GetString(), static_cast<Gdiplus::REAL>(owner.fontSize),
                owner.fontStyle | Gdiplus::FontStyleUnderline, Gdiplus::UnitPixel),
      title(owner.titleFontFace.GetString(), static_cast<Gdiplus::REAL>(owner.titleFontSize), owner.titleFontStyle,
            Gdiplus::UnitPixel) {}

void CDuiGridCtrl::ReleaseBackground() {
    if (backDC) {
        SelectObject(backDC, backOldBitmap);
        DeleteDC(backDC);
        DeleteObject(backBitmap);
    }
    backDC = nullptr;
    backBitmap = nullptr;
    backOldBitmap = nullptr;
    backSize = CSize(0, 0);
}

bool CDuiGridCtrl::KeepBackground(HDC dc, int width, int height, int roomHeight) {
    const int tallest = std::max(height, roomHeight);
    if (!backDC || backSize.cx != width || backSize.cy < height || backSize.cy > tallest) {
        ReleaseBackground();
        backDC = CreateCompatibleDC(dc);
        backBitmap = CreateDIBSection32(CRect(0, 0, width, tallest));
        if (!backDC || !backBitmap) {
            ReleaseBackground();
            return false;
        }
        backOldBitmap = SelectObject(backDC, backBitmap);
        backSize = CSize(width, tallest);
    }
    return true;
}

namespace {

// The alpha DrawVerticalTransition blends at between two equal percentages.
BYTE GridBlendAlpha(int percent) {
    return static_cast<BYTE>(static_cast<int>((100 - percent) * 255 / 100.0) & 0xFF);
}

} // namespace

// White, with what lies under the grid showing through at bkTransparent, into memDC and backDC (which RedrawCell
// takes a cell's background from). The shown bands are blended into both bitmaps in one pass that reads the
// dialog once; the rest of memDC is copied to backDC as it is.
void CDuiGridCtrl::PaintBackground(HDC dc, int viewWidth, int drawWidth, int height) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    const int percent = bkTransparent;
    // The scrolled band, and with fixed columns scrolled aside also the part they are drawn on: both are shown
    // from the grid's left edge, so both take the background there.
    struct Band {
        int left;
        int right;
        // The fixed columns' white reaches to the scrolled band even where the view is narrower than the offset.
        int whiteRight;
    };
    std::vector<Band> bands{{horizontalOffset, horizontalOffset + viewWidth, horizontalOffset + viewWidth}};
    if (fixedColumnCount > 0 && horizontalOffset > 0)
        bands.push_back({0, std::min(horizontalOffset, viewWidth), horizontalOffset});
    HRGN blended = backDC ? CreateRectRgn(0, 0, 0, 0) : nullptr;
    for (auto [left, right, whiteRight] : bands) {
        const CRect fill(left, 0, right, height);
        struct Blend {
            CRect area;
            CPoint from;
        };
        std::vector<Blend> blends;
        if (headerHeight > 0)
            blends.push_back({CRect(left, 0, right, headerHeight), CPoint(rect.left, rect.top)});
        blends.push_back(
            {CRect(left, headerHeight + firstRowOffset, right, std::min(height, rect.Height() + firstRowOffset)),
             CPoint(rect.left, rect.top + headerHeight)});
        std::erase_if(blends, [](const Blend& blend) { return blend.area.Height() <= 0; });
        const bool inside = std::all_of(blends.begin(), blends.end(), [&](const Blend& blend) {
            return blend.area.top >= fill.top && blend.area.bottom <= fill.bottom;
        });
        if (!blended || fill.IsRectEmpty() || !inside) {
            const CRect whole(left, 0, whiteRight, height);
            FillRect(memDC, &whole, white);
            for (const Blend& blend : blends)
                DrawVerticalTransition(memDC, dc, blend.area, blend.from, percent, percent);
            continue;
        }
        // White where nothing shows through: the rows between the header and the partly scrolled first row, and
        // below the last shown row.
        std::sort(blends.begin(), blends.end(), [](const Blend& a, const Blend& b) { return a.area.top < b.area.top; });
        int y = fill.top;
        for (const Blend& blend : blends) {
            if (blend.area.top > y) {
                CRect strip(left, y, right, blend.area.top);
                FillRect(memDC, &strip, white);
            }
            y = std::max(y, blend.area.bottom);
        }
        if (y < fill.bottom) {
            CRect strip(left, y, right, fill.bottom);
            FillRect(memDC, &strip, white);
        }
        if (whiteRight > right) {
            CRect aside(right, 0, whiteRight, height);
            FillRect(memDC, &aside, white);
        }
        for (const Blend& blend : blends) {
            const CRect& area = blend.area;
            if (BlendOverColor(memDC, backDC, area.left, area.top, area.Width(), area.Height(), dc, blend.from.x,
                               blend.from.y, RGB(255, 255, 255), GridBlendAlpha(percent))) {
                HRGN part = CreateRectRgn(area.left, area.top, area.right, area.bottom);
                CombineRgn(blended, blended, part, RGN_OR);
                DeleteObject(part);
            } else {
                FillRect(memDC, &area, white);
                DrawVerticalTransition(memDC, dc, area, blend.from, percent, percent);
            }
        }
    }
    DeleteObject(white);
    if (!backDC)
        return;
    HRGN rest = CreateRectRgn(0, 0, drawWidth, height);
    CombineRgn(rest, rest, blended, RGN_DIFF);
    SelectClipRgn(backDC, rest);
    BitBlt(backDC, 0, 0, drawWidth, height, memDC, 0, 0, SRCCOPY);
    SelectClipRgn(backDC, nullptr);
    DeleteObject(rest);
    DeleteObject(blended);
}

namespace {

// A name compared in line: IsClass is asked for "control" by the grid's bar at every row inserted.
bool GridNameIs(const wchar_t* name, std::wstring_view wanted) {
    for (const wchar_t c : wanted)
        if (*name++ != c)
            return false;
    return *name == L'\0';
}

} // namespace

BOOL CDuiGridCtrl::IsClass(LPCWSTR className) const {
    if (!className)
        return FALSE;
    // The names a grid answers most are settled here, without the chain of calls and comparisons of its bases.
    if (GridNameIs(className, GetClassNameStatic()) || GridNameIs(className, L"control"))
        return TRUE;
    return CDuiPanel::IsClass(className);
}

LPCWSTR CDuiGridCtrl::GetClassName() const {
    return GetClassNameStatic();
}

// ---- Attributes ---------------------------------------------------------------------------------------------

HRESULT CDuiGridCtrl::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiPanel::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"valign-header" || n == L"align-header") {
        UINT parsed = n == L"align-header" ? AlignFromWord(value) : VAlignFromWord(value);
        if (parsed == 0xFFFF)
            return E_FAIL;
        (n == L"align-header" ? headerAlign : headerVAlign) = parsed;
        return 1;
    }
    struct ImageSlot {
        const wchar_t* name;
        GridImagePtr CDuiGridCtrl::*image;
        CSize CDuiGridCtrl::*size;
        int cells;
    };
    static const ImageSlot images[] = {
        {L"img-header", &CDuiGridCtrl::imageHeader, &CDuiGridCtrl::sizeHeader, 1},
        {L"img-header-sort", &CDuiGridCtrl::imageHeaderSort, &CDuiGridCtrl::sizeHeaderSort, 8},
        {L"img-colsep", &CDuiGridCtrl::imageColumnSep, &CDuiGridCtrl::sizeColumnSep, 1},
        {L"img-sep", &CDuiGridCtrl::imageRowSep, &CDuiGridCtrl::sizeRowSep, 1},
        {L"img-colsep-data", &CDuiGridCtrl::imageDataColumnSep, &CDuiGridCtrl::sizeDataColumnSep, 1},
        {L"img-check", &CDuiGridCtrl::imageCheck, &CDuiGridCtrl::sizeCheck, 6},
    };
    for (const ImageSlot& slot : images)
        if (n == slot.name)
            return LoadGridImage(value, this->*slot.image, this->*slot.size, slot.cells);
    if (n == L"font-title") {
        duiview::LoadTitleFont(value, titleFontFace, titleFontSize, titleFontStyle);
        return 1;
    }
    static const std::pair<const wchar_t*, CColor CDuiGridCtrl::*> handles[] = {
        {L"crheader", &CDuiGridCtrl::clrHeader},     {L"crtext", &CDuiGridCtrl::clrText},
        {L"crhover", &CDuiGridCtrl::clrHover},       {L"crpush", &CDuiGridCtrl::clrPush},
        {L"crtitle", &CDuiGridCtrl::clrTitle},       {L"crsep", &CDuiGridCtrl::clrSeperator},
        {L"crrowhover", &CDuiGridCtrl::clrRowHover}, {L"crrowcurrent", &CDuiGridCtrl::clrRowCurrent},
        {L"crheader-bk", &CDuiGridCtrl::clrHeaderBk},
    };
    for (const auto& [name, member] : handles)
        if (n == name) {
            this->*member = ParseColor(value, 0xFF000000);
            if (n == L"crheader-bk")
                useHeaderBk = true;
            return 1;
        }
    static const std::pair<const wchar_t*, DWORD CDuiGridCtrl::*> fixedColors[] = {
        {L"rowcrsep", &CDuiGridCtrl::clrRowSeperator},
        {L"rowodd", &CDuiGridCtrl::clrRowOdd},
        {L"roweven", &CDuiGridCtrl::clrRowEven},
    };
    for (const auto& [name, member] : fixedColors)
        if (n == name) {
            this->*member = ParseColor(value, 0xFF000000).GetValue();
            return 1;
        }
    static const std::pair<const wchar_t*, int CDuiGridCtrl::*> integers[] = {
        {L"row-height", &CDuiGridCtrl::rowHeight},       {L"header-height", &CDuiGridCtrl::headerHeight},
        {L"header-check", &CDuiGridCtrl::headerCheck},   {L"left-pos", &CDuiGridCtrl::leftPos},
        {L"bk-transparent", &CDuiGridCtrl::bkTransparent}, {L"page-row-size", &CDuiGridCtrl::pageRowSize},
        {L"fixed-column-count", &CDuiGridCtrl::fixedColumnCount},
    };
    for (const auto& [name, member] : integers)
        if (n == name) {
            this->*member = DuiParseInt(value);
            // A row height below one pixel would divide by zero in every row computation.
            if (n == L"row-height" && rowHeight < 1)
                rowHeight = 1;
            return 1;
        }
    static const std::pair<const wchar_t*, bool CDuiGridCtrl::*> flags[] = {
        {L"wrap", &CDuiGridCtrl::textWrap},
        {L"down-row", &CDuiGridCtrl::downRow},
        {L"grid-tip", &CDuiGridCtrl::gridTip},
        {L"column-sep", &CDuiGridCtrl::showColumnSeperator},
        {L"data-column-sep", &CDuiGridCtrl::showDataColumnSeperator},
        {L"modify-column-width", &CDuiGridCtrl::modifyColumnWidth},
        {L"sort-click", &CDuiGridCtrl::sortClick},
        {L"use-header-aligh", &CDuiGridCtrl::useHeaderAlign},
        {L"single-check", &CDuiGridCtrl::singleCheck},
        {L"header-row-sep", &CDuiGridCtrl::headerRowSeperator},
        {L"grid-edge", &CDuiGridCtrl::gridEdge},
        {L"grid-row-color", &CDuiGridCtrl::gridRowColor},
        {L"grid-header-edge", &CDuiGridCtrl::gridHeaderEdge},
    };
    for (const auto& [name, member] : flags)
        if (n == name) {
            this->*member = DuiParseFlag(value);
            return 1;
        }
    return E_FAIL;
}

HRESULT CDuiGridCtrl::LoadGridImage(const CString& value, GridImagePtr& slot, CSize& size, int cells) {
    // A failed load keeps the image the grid had: a typo in a skin must not blank a working strip.
    duiview::LoadStripImage(value, imgEcm, slot, size, cells);
    return 1;
}

void CDuiGridCtrl::LoadRowImage(const CString& value, int& index, GridImagePtr& target, int& width, int& height) {
    duiview::LoadRowImage(*this, value, index, target, width, height);
}

// ---- Loading ------------------------------------------------------------------------------------------------

BOOL CDuiGridCtrl::Load(DuiXmlNode node) {
    if (!CDuiPanel::Load(node))
        return FALSE;
    for (DuiXmlNode column = node.child(L"column"); column; column = column.next_sibling(L"column")) {
        CString width = column.attr(L"width");
        InsertColumn(-1, duiview::Substituted(column.attr(L"title")), width.IsEmpty() ? -1 : DuiParseInt(width),
                     duiview::ResolveColor(column.attr(L"crtext")), AlignFromWord(column.attr(L"align")),
                     VAlignFromWord(column.attr(L"valign")), column.attr(L"hdgroup"), column.attr(L"clumnsepdraw"),
                     column.attr(L"controlSort") == L"1");
    }
    size_t rowCount = rows.size();
    for (DuiXmlNode rowNode = node.child(L"row"); rowNode; rowNode = rowNode.next_sibling(L"row"))
        ++rowCount;
    rows.Reserve(rowCount);
    for (DuiXmlNode rowNode = node.child(L"row"); rowNode; rowNode = rowNode.next_sibling(L"row")) {
        CString check = rowNode.attr(L"check");
        int row = InsertRow(-1, rowNode.attr(L"id"), -1, duiview::ResolveColor(rowNode.attr(L"crtext")), L"", -1, L"",
                            check.IsEmpty() ? -1 : DuiParseInt(check), duiview::ResolveColor(rowNode.attr(L"crback")));
        GridRowInfo& info = rows[static_cast<size_t>(row)];
        LoadRowImage(rowNode.attr(L"image"), info.nImageIndex, info.image, info.imageWidth, info.imageHeight);
        LoadRowImage(rowNode.attr(L"right-img"), info.nRightImageIndex, info.rightImage, info.rightImageWidth,
                     info.rightImageHeight);
        int column = 0;
        for (DuiXmlNode item = rowNode.child(L"item"); item; item = item.next_sibling(L"item"), ++column) {
            CString link = duiview::Substituted(item.attr(L"link"));
            DWORD color = duiview::ResolveColor(item.attr(L"crtext"));
            int imageIndex = -1;
            CString imageFile;
            CString reference = item.attr(L"image");
            if (reference.Find(L"skin:") == 0)
                reference = DuiSystem::Instance()->GetSkin(reference);
            if (reference.Find(L'.') >= 0)
                imageFile = reference;
            else if (!reference.IsEmpty())
                imageIndex = DuiParseInt(reference);
            if (!link.IsEmpty())
                SetSubItemLink(row, column, link, duiview::Substituted(item.attr(L"linkaction")), imageIndex, color,
                               imageFile);
            else
                SetSubItem(row, column, duiview::Substituted(item.attr(L"title")),
                           duiview::Substituted(item.attr(L"content")), item.attr(L"font-title") == L"1", imageIndex,
                           color, imageFile, FALSE);
            LoadCellControls(row, column, item);
        }
    }
    UpdateHorizontalBar();
    CalcRowsLayout();
    return TRUE;
}

void CDuiGridCtrl::LoadCellControls(int row, int column, DuiXmlNode item) {
    DuiSystem::LoadVersionCtrlNode(item, [this, row, column](DuiXmlNode element) {
        GridItemInfo* cell = GetItemInfo(row, column);
        if (!cell)
            return;
        CString tag = element.name();
        CControlBase* control = CreateControlByName(tag.GetString());
        if (!control)
            return;
        control->Load(element);
        control->SetVisible(FALSE);
        controls.push_back(control);
        cell->MutableExtra().controls.push_back(control);
    });
}

// ---- Data ---------------------------------------------------------------------------------------------------

std::vector<CString> CDuiGridCtrl::BuildHeaderGroupKeys(const CString& hdGroup) {
    std::vector<CString> pieces;
    int start = 0;
    while (start <= hdGroup.GetLength()) {
        int comma = hdGroup.Find(L',', start);
        CString piece = hdGroup.Mid(start, comma < 0 ? hdGroup.GetLength() - start : comma - start);
        piece.Trim();
        if (piece.IsEmpty())
            break;
        pieces.push_back(piece);
        if (comma < 0)
            break;
        start = comma + 1;
    }
    std::vector<CString> keys(pieces.size());
    for (int k = static_cast<int>(pieces.size()) - 1; k >= 0; --k)
        keys[static_cast<size_t>(k)] = k == static_cast<int>(pieces.size()) - 1
                                           ? pieces[static_cast<size_t>(k)]
                                           : keys[static_cast<size_t>(k) + 1] + L"," + pieces[static_cast<size_t>(k)];
    return keys;
}

// The flags packed beside the title's length keep a cell at four words.
static_assert(sizeof(void*) != 8 || sizeof(GridItemInfo) == 32);
// A slot's spare room, kept in the character after the title's end, holds any title length.
static_assert(sizeof(wchar_t) >= 4 && GridItemInfo::MostTitleLength <= WCHAR_MAX);

GridItemInfo& GridItemInfo::operator=(GridItemInfo&& other) noexcept {
    if (this == &other)
        return *this;
    titleChars = std::exchange(other.titleChars, L"");
    titleLength = other.titleLength;
    titleSpare = other.titleSpare;
    other.titleLength = 0;
    other.titleSpare = 0;
    clrText = other.clrText;
    nImageIndex = other.nImageIndex;
    textSpace = other.textSpace;
    useTitleFont = other.useTitleFont;
    underline = other.underline;
    extra = std::move(other.extra);
    return *this;
}

namespace {

constexpr std::size_t HugePage = 2 * 1024 * 1024;

// Room aligned to a huge page with the kernel asked to back it with huge pages; null when it cannot be mapped.
void* MapHugeAligned(std::size_t bytes) {
    const std::size_t span = bytes + HugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HugePage - 1) & ~(HugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + span, used = aligned + bytes; end > used)
        munmap(reinterpret_cast<void*>(used), end - used);
    // Only advice: without huge pages the block is faulted in page by page like any other.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

// Huge blocks that grids gave back, kept for the next grid: a grid loaded again (a new query, the next day's
// list) writes into pages already in place instead of pages the kernel must find and clear first. What passes
// the bound goes back to the system.
class KeptHugeBlocks {
public:
    static constexpr std::size_t MostBytes = 128 * 1024 * 1024;

    static KeptHugeBlocks& Instance() {
        // Never destroyed: a grid that outlives the statics still gives its blocks back.
        static auto* kept = new KeptHugeBlocks;
        return *kept;
    }
    void* Take(std::size_t bytes) {
        std::lock_guard lock(mutex);
        auto found =
            std::find_if(blocks.begin(), blocks.end(), [&](const auto& block) { return block.second == bytes; });
        if (found == blocks.end())
            return nullptr;
        void* base = found->first;
        total -= bytes;
        blocks.erase(found);
        return base;
    }
    bool Keep(void* base, std::size_t bytes) {
        std::lock_guard lock(mutex);
        if (total + bytes > MostBytes)
            return false;
        blocks.emplace_back(base, bytes);
        total += bytes;
        return true;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<void*, std::size_t>> blocks;
    std::size_t total{0};
};

} // namespace

GridBlockChain::~GridBlockChain() {
    for (const Block& block : blocks) {
        if (block.mapped) {
            if (!KeptHugeBlocks::Instance().Keep(block.base, block.bytes))
                munmap(block.base, block.bytes);
        } else {
            ::operator delete(block.base);
        }
    }
}

void* GridBlockChain::NewBlock(std::size_t bytes) {
    // The entry first, so that a failed allocation leaves nothing to free.
    Block& block = blocks.emplace_back(Block{nullptr, bytes, false});
    if (bytes >= HugePage && bytes % HugePage == 0) {
        block.base = KeptHugeBlocks::Instance().Take(bytes);
        if (!block.base) {
            block.base = MapHugeAligned(bytes);
            if (block.base)
                bytesMapped.fetch_add(bytes, std::memory_order_relaxed);
        }
        block.mapped = block.base != nullptr;
    }
    if (!block.base) {
        try {
            block.base = ::operator new(bytes);
        } catch (...) {
            blocks.pop_back();
            throw;
        }
    }
    held += bytes;
    return block.base;
}

std::byte* GridSortRoom::Take(std::size_t bytes) {
    if (base && bytes <= size)
        return base;
    Release();
    // Half a huge page and more goes in whole huge pages: a smaller room comes from the heap, so that a small
    // grid's sort does not take a huge page.
    if (bytes >= HugePage / 2) {
        const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        if (void* room = MapHugeAligned(rounded)) {
            base = static_cast<std::byte*>(room);
            size = rounded;
            mapped = true;
            return base;
        }
    }
    base = static_cast<std::byte*>(::operator new(bytes));
    size = bytes;
    mapped = false;
    return base;
}

void GridSortRoom::Release() {
    if (mapped)
        munmap(base, size);
    else
        ::operator delete(base);
    base = nullptr;
    size = 0;
    mapped = false;
}

void* GridBlockChain::TakeFromNewBlock(std::size_t bytes) {
    // Blocks grow by eight up to huge pages, then double up to 8 MB: a small grid keeps to a few heap pages,
    // a large one is soon in blocks the kernel maps whole.
    constexpr std::size_t LargestBlock = 8 * 1024 * 1024;
    const std::size_t nominal = nextBlockBytes == 0 ? firstBlock : nextBlockBytes;
    // A piece too large for the spare room of a block gets a block of its own rather than ending the current one.
    if (bytes > nominal / 4)
        return NewBlock(bytes);
    nextBlockBytes = nominal < HugePage ? (nominal * 8 >= HugePage / 2 ? HugePage : nominal * 8)
                                        : std::min(nominal * 2, LargestBlock);
    abandoned += left;
    next = static_cast<std::byte*>(NewBlock(nominal));
    left = nominal - bytes;
    std::byte* piece = next;
    next += bytes;
    return piece;
}

namespace {

// A title with its end mark. Most cell texts are a few characters, which a library copy spends more on calling
// than on copying: those are copied here.
[[gnu::always_inline]] inline void CopyTitle(std::wstring_view text, wchar_t* slot) {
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

} // namespace

// Inline in the cell setters, as FillUpTo: a 100,000-row load calls both a million times.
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

GridItemInfo* GridCellPool::Take(std::size_t cells) {
    return static_cast<GridItemInfo*>(memory.Take(cells * sizeof(GridItemInfo), alignof(GridItemInfo)));
}

GridCellRun& GridCellRun::operator=(GridCellRun&& other) noexcept {
    if (this != &other) {
        if (cells || other.cells)
            NoteHandOver();
        Destroy();
        cells = std::exchange(other.cells, nullptr);
        count = std::exchange(other.count, 0u);
        room = std::exchange(other.room, 0u);
    }
    return *this;
}

void GridCellRun::Destroy() {
    std::destroy_n(cells, count);
    cells = nullptr;
    count = 0;
    room = 0;
}

void GridCellRun::MoveTo(GridCellPool& pool, std::size_t wanted) {
    GridItemInfo* moved = pool.Take(wanted);
    std::uninitialized_move_n(cells, count, moved);
    std::destroy_n(cells, count);
    cells = moved;
    room = static_cast<std::uint32_t>(wanted);
}

GridRowList::~GridRowList() {
    for (std::size_t b = 0; b < blocks.size(); ++b)
        std::destroy_n(blocks[b], std::min(BlockRows, slots - b * BlockRows));
}

GridRowInfo& GridRowList::Insert(std::size_t at) {
    if (slots == blocks.size() * BlockRows) {
        // Room in the list first, so that a block whose records are made is always listed (and destroyed).
        if (blocks.size() == blocks.capacity())
            blocks.reserve(blocks.size() * 2 + 8);
        if (cellBlocks.size() == cellBlocks.capacity())
            cellBlocks.reserve(cellBlocks.size() * 2 + 8);
        auto* cellBlock = static_cast<SlotCells*>(rowMemory.Take(BlockRows * sizeof(SlotCells), alignof(SlotCells)));
        std::uninitialized_value_construct_n(cellBlock, BlockRows);
        cellBlocks.push_back(cellBlock);
        blocks.push_back(
            static_cast<GridRowInfo*>(rowMemory.Take(BlockRows * sizeof(GridRowInfo), alignof(GridRowInfo))));
    }
    // A record is made where it goes, when its row comes: not made for the whole block first. The order first,
    // so that a failed growth of it leaves no record made.
    const std::size_t slot = slots;
    const bool current = CellsCurrent() || slot == 0;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(at, order.size())),
                 static_cast<std::uint32_t>(slot));
    GridRowInfo& record = *new (&Slot(slot)) GridRowInfo;
    ++slots;
    NoteCells(slot, record.items, current);
    lastAt = std::min(at, order.size() - 1);
    lastSlot = static_cast<std::uint32_t>(slot);
    lastRecord = &record;
    return record;
}

void GridRowList::Reserve(std::size_t rows) {
    order.reserve(rows);
    blocks.reserve((rows + BlockRows - 1) / BlockRows);
}

void GridRowList::Reorder(std::size_t first, const std::vector<std::uint32_t>& slotsInOrder) {
    lastAt = SIZE_MAX;
    std::copy(slotsInOrder.begin(), slotsInOrder.end(), order.begin() + static_cast<std::ptrdiff_t>(first));
}

std::size_t GridRowList::FindSlot(std::size_t first, std::size_t count, std::uint32_t slot) const {
    const std::uint32_t* from = order.data() + first;
    return first + static_cast<std::size_t>(std::find(from, from + count, slot) - from);
}

const GridItemExtra& GridItemInfo::Extra() const {
    static const GridItemExtra none;
    return extra ? *extra : none;
}

GridItemExtra& GridItemInfo::MutableExtra() {
    if (!extra)
        extra = std::make_unique<GridItemExtra>();
    return *extra;
}

int CDuiGridCtrl::InsertColumn(int index, const CString& title, int width, DWORD textColor, UINT align, UINT valign,
                               const CString& hdGroup, const CString& dataSeparator, bool controlSort) {
    GridColumnInfo column;
    column.strTitle = title;
    column.nWidth = width;
    column.clrText = textColor;
    column.uAlignment = align;
    column.uVAlignment = valign;
    column.hdGroupKeys = BuildHeaderGroupKeys(hdGroup);
    column.controlSort = controlSort;
    if (!dataSeparator.IsEmpty())
        column.dataSeparator = dataSeparator;
    if (index < 0 || index >= GetColumnCount())
        columns.push_back(std::move(column));
    else
        columns.insert(columns.begin() + index, std::move(column));
    LayoutColumns();
    UpdateHorizontalBar();
    Repaint();
    return 1;
}

int CDuiGridCtrl::InsertRow(int index, CString id, int imageIndex, DWORD textColor, const CString& imageFile,
                            int rightImageIndex, const CString& rightImageFile, int check, DWORD backColor) {
    // Images are loaded before the row is listed, so that a failed load leaves no half-made row.
    GridImagePtr leftImage, rightImage;
    int leftWidth = 0, leftHeight = 0, rightWidth = 0, rightHeight = 0, dummy = -1;
    if (!imageFile.IsEmpty())
        LoadRowImage(imageFile, dummy, leftImage, leftWidth, leftHeight);
    if (imageIndex != -1 && !leftImage && image && image->GetLastStatus() == Gdiplus::Ok) {
        leftWidth = imageWidth;
        leftHeight = imageHeight;
    }
    if (!rightImageFile.IsEmpty())
        LoadRowImage(rightImageFile, dummy, rightImage, rightWidth, rightHeight);
    const int at = index < 0 || index >= GetRowCount() ? GetRowCount() : index;
    // Made in its slot: a record made on the stack, moved in and destroyed cost a row's load as much again.
    GridRowInfo& row = rows.Insert(static_cast<size_t>(at));
    row.strId = std::move(id);
    row.nCheck = check;
    row.nImageIndex = imageIndex;
    row.image = std::move(leftImage);
    row.imageWidth = leftWidth;
    row.imageHeight = leftHeight;
    row.nRightImageIndex = rightImageIndex;
    row.rightImage = std::move(rightImage);
    row.rightImageWidth = rightWidth;
    row.rightImageHeight = rightHeight;
    row.hasTextColor = textColor != 0;
    row.clrText = textColor;
    row.hasBackColor = backColor != 0;
    row.clrBack = backColor;
    LayoutAfterInsert();
    Repaint();
    return at;
}

[[gnu::always_inline]] inline GridItemInfo* CDuiGridCtrl::FillUpTo(int row, int column, bool titleFont, bool& made) {
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount())
        return nullptr;
    std::uint32_t slot = 0;
    GridCellRun& items = rows.Find(static_cast<size_t>(row), slot).items;
    const size_t had = items.size();
    const size_t size = static_cast<size_t>(column) + 1;
    if (size <= had)
        return &items[static_cast<size_t>(column)];
    items.GrowTo(rows.CellPool(), size, std::max(columns.size(), size), titleFont);
    // Where the cells lie is noted with their growth, which leaves the copy as current as it was.
    rows.NoteCells(slot, items, false);
    made = true;
    return &items[static_cast<size_t>(column)];
}

BOOL CDuiGridCtrl::SetSubItem(int row, int column, const CString& title, const CString& content, BOOL titleFont,
                              int imageIndex, DWORD color, const CString& imageFile, BOOL underline) {
    return SetSubItemText(row, column, title.View(), content, titleFont, imageIndex, color, imageFile, underline);
}

BOOL CDuiGridCtrl::SetSubItem(int row, int column, const wchar_t* title, const CString& content, BOOL titleFont,
                              int imageIndex, DWORD color, const CString& imageFile, BOOL underline) {
    return SetSubItemText(row, column, title ? std::wstring_view(title) : std::wstring_view(), content, titleFont,
                          imageIndex, color, imageFile, underline);
}

// Inline in the two setters, as FillUpTo.
[[gnu::always_inline]] inline BOOL CDuiGridCtrl::SetSubItemText(int row, int column, std::wstring_view title,
                                                                const CString& content, BOOL titleFont, int imageIndex,
                                                                DWORD color, const CString& imageFile, BOOL underline) {
    bool made = false;
    GridItemInfo* cell = FillUpTo(row, column, titleFont != FALSE, made);
    if (!cell)
        return FALSE;
    if (made) {
        textArena.SetNewTitle(*cell, title, underline != FALSE);
    } else {
        textArena.SetTitle(*cell, title);
        cell->underline = underline != FALSE;
    }
    // A cell just made has no extra part.
    if ((!made && cell->extra) || !content.IsEmpty())
        cell->MutableExtra().strContent = content;
    cell->nImageIndex = imageIndex;
    cell->clrText = color;
    int dummy = -1;
    if (!imageFile.IsEmpty()) {
        GridItemExtra& extra = cell->MutableExtra();
        LoadRowImage(imageFile, dummy, extra.image, extra.imageWidth, extra.imageHeight);
    }
    return TRUE;
}

BOOL CDuiGridCtrl::SetSubItemLink(int row, int column, const CString& link, const CString& linkAction,
                                  int imageIndex, DWORD color, const CString& imageFile) {
    bool made = false;
    GridItemInfo* cell = FillUpTo(row, column, false, made);
    if (!cell)
        return FALSE;
    GridItemExtra& extra = cell->MutableExtra();
    extra.strLink = link;
    extra.strLinkAction = linkAction;
    cell->nImageIndex = imageIndex;
    cell->clrText = color;
    int dummy = -1;
    if (!imageFile.IsEmpty())
        LoadRowImage(imageFile, dummy, extra.image, extra.imageWidth, extra.imageHeight);
    return TRUE;
}

GridItemInfo* CDuiGridCtrl::GetItemInfo(int row, int column) {
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount())
        return nullptr;
    auto& items = rows[static_cast<size_t>(row)].items;
    return column < static_cast<int>(items.size()) ? &items[static_cast<size_t>(column)] : nullptr;
}

GridRowInfo* CDuiGridCtrl::GetRowInfo(int row) {
    return row < 0 || row >= GetRowCount() ? nullptr : &rows[static_cast<size_t>(row)];
}

const GridColumnInfo* CDuiGridCtrl::GetColumnInfo(int column) const {
    return column < 0 || column >= GetColumnCount() ? nullptr : &columns[static_cast<size_t>(column)];
}

int CDuiGridCtrl::ResolvedColumnWidth(int column, int x) const {
    int width = columns[static_cast<size_t>(column)].nWidth;
    if (width != -1)
        return width;
    width = rect.Width() - x;
    return width < 0 ? 100 : width;
}

int CDuiGridCtrl::GetTotalColumnWidth() const {
    int x = 0;
    for (int i = 0; i < GetColumnCount(); ++i)
        x += ResolvedColumnWidth(i, x);
    return x;
}

void CDuiGridCtrl::LayoutColumns() {
    int x = 0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int width = ResolvedColumnWidth(i, x);
        columns[static_cast<size_t>(i)].rcHeader = CRect(x, 0, x + width, headerHeight);
        x += width;
    }
}

void CDuiGridCtrl::UpdateHorizontalBar() {
    duiview::PlaceHorizontalBar(*hScroll, rect, scrollWidth, GetTotalColumnWidth());
}

int CDuiGridCtrl::SetColumnWidth(int column, int width, int nextWidth) {
    if (column < 0 || column >= GetColumnCount())
        return 0;
    columns[static_cast<size_t>(column)].nWidth = width;
    int next = 0;
    if (column + 1 < GetColumnCount()) {
        if (nextWidth != -1)
            columns[static_cast<size_t>(column) + 1].nWidth = nextWidth;
        LayoutColumns();
        next = columns[static_cast<size_t>(column) + 1].rcHeader.Width();
    } else {
        LayoutColumns();
    }
    UpdateHorizontalBar();
    CalcRowsLayout();
    Repaint();
    return next;
}

CRect CDuiGridCtrl::GetRowRect(int row) const {
    return CRect(0, row * rowHeight, rect.Width() - scrollWidth, (row + 1) * rowHeight);
}

CRect CDuiGridCtrl::GetCellRect(int row, int column) const {
    const CRect& header = columns[static_cast<size_t>(column)].rcHeader;
    return CRect(header.left, row * rowHeight, header.right, (row + 1) * rowHeight);
}

// ---- Layout -------------------------------------------------------------------------------------------------

void CDuiGridCtrl::PlaceVerticalBar() {
    vScroll->SetRect(rect.right - scrollWidth, rect.top + headerHeight, rect.right, rect.bottom);
}

int CDuiGridCtrl::CalcRowsLayout() {
    // Row and cell rectangles follow from the index (GetRowRect, GetCellRect); only the bars need placing.
    PlaceVerticalBar();
    int content = GetRowCount() * rowHeight;
    vScroll->SetVisible(rect.Height() - headerHeight < content);
    vScroll->SetScrollMaxRange(content);
    if (IsPaging())
        LayoutPager();
    return 1;
}

void CDuiGridCtrl::LayoutAfterInsert() {
    // A row more changes only the bar's range and whether it shows; the bar is placed again only when the
    // paging layout or a resize moved it. The range's setter refreshes the thumb and arrows as placing would.
    const CRect placed(rect.right - scrollWidth, rect.top + headerHeight, rect.right, rect.bottom);
    if (IsPaging() || vScroll->GetRect() != placed) {
        CalcRowsLayout();
        return;
    }
    int content = GetRowCount() * rowHeight;
    const BOOL shown = rect.Height() - headerHeight < content;
    if (!vScroll->GetVisible() != !shown)
        vScroll->SetVisible(shown);
    vScroll->SetScrollMaxRange(content);
}

void CDuiGridCtrl::SetControlRect(int left, int top, int right, int bottom) {
    rect = CRect(left, top, right, bottom);
    // Column rectangles are recomputed here too, so that -1 columns, separators, cells and grips agree with
    // the header after a resize.
    LayoutColumns();
    PlaceVerticalBar();
    UpdateHorizontalBar();
    CalcRowsLayout();
    updated = FALSE;
}

bool CDuiGridCtrl::IsPaging() const {
    return pageRowSize >= 1 && pageRowSize < GetRowCount();
}

int CDuiGridCtrl::GetPageCount() const {
    if (!IsPaging())
        return 1;
    return GetRowCount() / pageRowSize + (GetRowCount() % pageRowSize ? 1 : 0);
}

int CDuiGridCtrl::RowsOnPage() const {
    return std::max(0, std::min(pageRowSize, GetRowCount() - pageRowSize * (currentPage - 1)));
}

int CDuiGridCtrl::PageRowOffset() const {
    return IsPaging() ? pageRowSize * (currentPage - 1) : 0;
}

int CDuiGridCtrl::PagingPixelOffset() const {
    return pageRowSize > 0 && currentPage > 1 ? (currentPage - 1) * pageRowSize * rowHeight : 0;
}

void CDuiGridCtrl::LayoutPager() {
    int w = scrollWidth;
    vScroll->SetRect(rect.right - w, rect.top + headerHeight, rect.right, rect.bottom - PagerHeight);
    vScroll->SetVisible(TRUE);
    prevPageBox = CRect(rect.right - w, rect.bottom - 60, rect.right, rect.bottom - 45);
    pageNumBox = CRect(rect.right - w, rect.bottom - 45, rect.right, rect.bottom - 15);
    nextPageBox = CRect(rect.right - w, rect.bottom - 15, rect.right, rect.bottom);
    int n = RowsOnPage();
    if (rect.Height() - headerHeight >= n * rowHeight) {
        vScroll->SetScrollMaxRange(0);
    } else {
        vScroll->SetScrollMaxRange(n * rowHeight);
        if (n * rowHeight < vScroll->currentPos)
            vScroll->SetScrollCurrentPos(n * rowHeight);
    }
}

int CDuiGridCtrl::RowsViewHeight() const {
    return rect.Height() - headerHeight - (GetTotalColumnWidth() > rect.Width() ? scrollWidth : 0);
}

int CDuiGridCtrl::RowsOverflow() const {
    return (IsPaging() ? RowsOnPage() : GetRowCount()) * rowHeight - RowsViewHeight();
}

void CDuiGridCtrl::ComputeView() {
    int total = GetTotalColumnWidth();
    int viewWidth = rect.Width() - scrollWidth;
    int drawWidth = std::max(total, viewWidth);
    horizontalOffset = duiview::ScrollOffset(*hScroll, drawWidth - viewWidth);
    bool paging = IsPaging();
    int pageBase = PageRowOffset();
    verticalOffset = duiview::VerticalScrollOffset(*vScroll, RowsOverflow());
    firstViewRow = verticalOffset / rowHeight + pageBase;
    lastViewRow = pageBase + (rect.Height() + verticalOffset - headerHeight) / rowHeight;
    if (paging)
        lastViewRow = std::min(lastViewRow, pageRowSize * currentPage - 1);
    lastViewRow = std::max(0, std::min(lastViewRow, GetRowCount() - 1));
    firstRowOffset = std::max(0, verticalOffset - (firstViewRow - pageBase) * rowHeight);
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void CDuiGridCtrl::ApplyColumnFormat(int column, Gdiplus::StringFormat& format) const {
    const GridColumnInfo* info = GetColumnInfo(column);
    if (!info)
        return;
    if (info->uAlignment != 0xFFFF)
        format.SetAlignment(GridStringAlignment(info->uAlignment, 0x4000, 0x8000));
    if (info->uVAlignment != 0xFFFF)
        format.SetLineAlignment(GridStringAlignment(info->uVAlignment, 0x1000, 0x2000));
}

std::vector<CDuiGridCtrl::HeaderBox> CDuiGridCtrl::LayoutHeader() const {
    std::vector<HeaderBox> boxes;
    int x0 = headerCheck != -1 && imageCheck ? sizeCheck.cx + 3 : 0;
    auto widthAt = [&](int i, int x) {
        int width = columns[static_cast<size_t>(i)].nWidth;
        if (width == -1)
            return rect.Width() - x;
        return i == 0 ? width - x0 : width;
    };
    std::map<CString, std::pair<int, int>> span;
    std::map<CString, int> depth;
    int x = x0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = widthAt(i, x);
        const auto& keys = columns[static_cast<size_t>(i)].hdGroupKeys;
        for (size_t j = 0; j < keys.size(); ++j) {
            auto found = span.find(keys[j]);
            if (found == span.end())
                span[keys[j]] = {x, x + w};
            else
                found->second.second = x + w;
            depth[keys[j]] = std::max(depth[keys[j]], static_cast<int>(j) + 1);
        }
        x += w;
    }
    x = x0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = widthAt(i, x);
        const GridColumnInfo& column = columns[static_cast<size_t>(i)];
        int n = static_cast<int>(column.hdGroupKeys.size());
        if (n > 0) {
            int levels = depth[column.hdGroupKeys.back()];
            int band = headerHeight / (levels + 1);
            for (int j = n - 1; j >= 0; --j) {
                const CString& key = column.hdGroupKeys[static_cast<size_t>(j)];
                const auto& [start, end] = span[key];
                if (x + w == end) {
                    int comma = key.ReverseFind(L',');
                    boxes.push_back({comma < 0 ? key : key.Mid(comma + 1),
                                     CRect(start, band * (n - j - 1), end - start, band - 1)});
                }
            }
            boxes.push_back({column.strTitle, CRect(x, band * n, w, band * (levels - n + 1) - 1)});
        } else {
            boxes.push_back({column.strTitle, CRect(x, 0, w, headerHeight - 1)});
        }
        x += w;
    }
    return boxes;
}

void CDuiGridCtrl::DrawHeader(void* graphicsPtr, int drawWidth) {
    auto& graphics = *static_cast<Gdiplus::Graphics*>(graphicsPtr);
    Gdiplus::StringFormat headerFormat;
    headerFormat.SetAlignment(GridStringAlignment(headerAlign, 0x4000, 0x8000));
    headerFormat.SetLineAlignment(GridStringAlignment(headerVAlign, 0x1000, 0x2000));
    if (!textWrap)
        headerFormat.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    Gdiplus::Font titleFont(titleFontFace.GetString(), static_cast<Gdiplus::REAL>(titleFontSize), titleFontStyle,
                            Gdiplus::UnitPixel);
    Gdiplus::SolidBrush headerBrush{Gdiplus::Color(clrHeader.GetValue())};

    if (useHeaderBk) {
        Gdiplus::SolidBrush back{Gdiplus::Color(clrHeaderBk.GetValue())};
        graphics.FillRectangle(&back, 0, 0, drawWidth, headerHeight);
    } else if (imageHeader) {
        DrawImageFrame(graphics, imageHeader.get(), CRect(0, 0, drawWidth, headerHeight), 0, 0, sizeHeader.cx,
                       sizeHeader.cy, 0);
    }
    int x0 = 0;
    headerCheckRect.SetRectEmpty();
    if (headerCheck != -1 && imageCheck) {
        int dy = headerHeight < 2 * sizeCheck.cy || vAlign == 1 ? (headerHeight - sizeCheck.cy) / 2 + 1 : 3;
        int cell = headerCheck == 1 ? (headerCheckHover ? 4 : 2) : (headerCheckHover ? 1 : 0);
        duiview::DrawStripCell(graphics, imageCheck.get(), cell, sizeCheck.cx, 0, dy, sizeCheck.cy);
        headerCheckRect = CRect(0, dy, sizeCheck.cx, dy + sizeCheck.cy);
        x0 = sizeCheck.cx + 3;
    }

    std::map<CString, std::pair<int, int>> span;
    std::map<CString, int> depth;
    auto widthAt = [&](int i, int x) {
        int width = columns[static_cast<size_t>(i)].nWidth;
        if (width == -1)
            return rect.Width() - x;
        return i == 0 ? width - x0 : width;
    };
    int x = x0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = widthAt(i, x);
        const auto& keys = columns[static_cast<size_t>(i)].hdGroupKeys;
        for (size_t j = 0; j < keys.size(); ++j) {
            auto found = span.find(keys[j]);
            if (found == span.end())
                span[keys[j]] = {x, x + w};
            else
                found->second.second = x + w;
            depth[keys[j]] = std::max(depth[keys[j]], static_cast<int>(j) + 1);
        }
        x += w;
    }
    Gdiplus::SolidBrush sepBrush{Gdiplus::Color(clrSeperator.GetValue())};
    bool rowLines = headerRowSeperator && clrSeperator.GetValue() != 0;
    x = x0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = widthAt(i, x);
        const GridColumnInfo& column = columns[static_cast<size_t>(i)];
        bool last = i == GetColumnCount() - 1;
        int n = static_cast<int>(column.hdGroupKeys.size());
        int levels = n > 0 ? depth[column.hdGroupKeys.back()] : 0;
        int band = headerHeight / (levels + 1);
        if (n > 0) {
            for (int j = n - 1; j >= 0; --j) {
                const CString& key = column.hdGroupKeys[static_cast<size_t>(j)];
                const auto& [start, end] = span[key];
                if (x + w != end)
                    continue;
                int comma = key.ReverseFind(L',');
                CString text = comma < 0 ? key : key.Mid(comma + 1);
                graphics.DrawString(text.GetString(), text.GetLength(), &titleFont,
                                    duictl::RectF(start, band * (n - j - 1), end - start, band - 1), &headerFormat,
                                    &headerBrush);
                if (imageColumnSep && !last)
                    graphics.DrawImage(imageColumnSep.get(),
                                       duictl::RectF(x + w - 1, band * (n - j - 1), sizeColumnSep.cx, band - 1));
            }
        }
        if (imageColumnSep && !last) {
            if (n > 0)
                graphics.DrawImage(imageColumnSep.get(),
                                   duictl::RectF(x + w - 1, band * n, sizeColumnSep.cx, band * (levels - n + 1) - 1));
            else
                graphics.DrawImage(imageColumnSep.get(),
                                   duictl::RectF(x + w - 1, 0, sizeColumnSep.cx, headerHeight - 1));
        }
        if (rowLines) {
            if (n > 0) {
                int d = levels + 1;
                for (const CString& key : column.hdGroupKeys)
                    graphics.FillRectangle(&sepBrush, x, headerHeight / d * (d - depth[key]) - 1, w, 1);
                graphics.FillRectangle(&sepBrush, x, headerHeight - headerHeight % d - 1, w, 1);
            } else {
                graphics.FillRectangle(&sepBrush, x, headerHeight - 1, w, 1);
            }
        }
        int titleX = x;
        if (imageHeaderSort && i == sortColumn) {
            int cell = sortMode == 1 ? 4 : (sortMode == 0 ? 0 : 8);
            int y = n > 0 ? band * n + (band * (levels - n + 1) - sizeHeaderSort.cy) / 2 + 1
                          : (headerHeight - sizeHeaderSort.cy) / 2 + 1;
            // Cell 8 lies past the strip: the default order shows no mark, and nothing is read past the strip.
            duiview::DrawStripCell(graphics, imageHeaderSort.get(), cell, sizeHeaderSort.cx, x + w - sizeHeaderSort.cx,
                                   y, sizeHeaderSort.cy);
            if (sortMode == 0 || sortMode == 1)
                titleX = x - 20;
        }
        if (n > 0) {
            graphics.DrawString(column.strTitle.GetString(), column.strTitle.GetLength(), &titleFont,
                                duictl::RectF(titleX, band * n, w, band * (levels - n + 1) - 1), &headerFormat,
                                &headerBrush);
        } else {
            Gdiplus::SolidBrush brush{Gdiplus::Color(column.clrText ? column.clrText : clrHeader.GetValue())};
            Gdiplus::StringFormat columnFormat;
            columnFormat.SetAlignment(duiview::FromFontAlign(hAlign));
            columnFormat.SetLineAlignment(duiview::FromFontAlign(vAlign));
            ApplyColumnFormat(i, columnFormat);
            graphics.DrawString(column.strTitle.GetString(), column.strTitle.GetLength(), &titleFont,
                                duictl::RectF(titleX, 0, w, headerHeight - 1),
                                useHeaderAlign ? &columnFormat : &headerFormat, &brush);
        }
        x += w;
        if (fixedColumnCount > 0 && horizontalOffset > 0 && i == fixedColumnCount - 1)
            fixedHeaderRight = x;
    }
}

void CDuiGridCtrl::PlaceCellControls(int row, int column, CRect textRect, int top) {
    GridItemInfo& cell = rows[static_cast<size_t>(row)].items[static_cast<size_t>(column)];
    int viewWidth = rect.Width() - scrollWidth;
    int drawWidth = std::max(GetTotalColumnWidth(), viewWidth);
    for (CControlBase* control : cell.Controls()) {
        CRect area(textRect.left, top + 1, textRect.right, top + rowHeight - 1);
        if (area.right > drawWidth)
            area.right -= scrollWidth;
        bool fixed = column < fixedColumnCount;
        area.OffsetRect(rect.left - (fixed ? 0 : horizontalOffset), rect.top - firstRowOffset);
        if (!control->GetPosText().IsEmpty())
            control->SetPositionWithParent(area.left, area.top, area.right, area.bottom);
        const CRect& placed = control->rect;
        bool inside = placed.left >= rect.left && placed.top >= rect.top + headerHeight &&
                      placed.right <= rect.right && placed.bottom <= rect.bottom;
        if (inside && placed.left < rect.left + fixedHeaderRight && fixedColumnCount > 0 && !fixed)
            inside = false;
        control->SetVisible(inside);
        if (inside)
            shownControls.push_back(control);
    }
}

void CDuiGridCtrl::HideOffscreenControls() {
    // Only controls shown by an earlier pass can be visible: hiding those keeps a pass proportional to the
    // visible rows.
    std::vector<CControlBase*> previous;
    previous.swap(shownControls);
    for (int row = firstViewRow; row <= lastViewRow && row < GetRowCount(); ++row)
        for (GridItemInfo& cell : rows[static_cast<size_t>(row)].items)
            for (CControlBase* control : cell.Controls())
                if (control->GetVisible())
                    shownControls.push_back(control);
    for (CControlBase* control : previous)
        if (std::find(shownControls.begin(), shownControls.end(), control) == shownControls.end())
            control->SetVisible(FALSE);
}

struct CDuiGridCtrl::CellPaint {
    Gdiplus::Graphics& graphics;
    const Gdiplus::Font& gridFont;
    const Gdiplus::Font& underlineFont;
    const Gdiplus::Font& titleFont;
    int drawWidth;
    bool stripOk;
};

void CDuiGridCtrl::DrawCell(const CellPaint& paint, int row, int i, int x, int top) {
    Gdiplus::Graphics& graphics = paint.graphics;
    GridRowInfo& info = rows[static_cast<size_t>(row)];
    GridItemInfo& cell = info.items[static_cast<size_t>(i)];
    bool hover = row == hoverRow;
    auto imageDy = [&](int h) { return rowHeight < 2 * h || vAlign == 1 ? (rowHeight - h) / 2 + 1 : 3; };
    CRect cellRect = GetCellRect(row, i);
    const GridItemExtra& extra = cell.Extra();
    bool isLink = !extra.strLink.IsEmpty();
    int lineHeight = extra.strContent.IsEmpty() || isLink ? rowHeight : rowHeight / 2;
    int width = cellRect.Width() - (i == 0 ? x - cellRect.left : 0);
    if (x + width > paint.drawWidth)
        width -= scrollWidth;
    CRect text(x, top + 1, x + width, top + lineHeight - 1);
    int shift = 0;
    if (extra.image) {
        graphics.DrawImage(extra.image.get(), x, top + imageDy(extra.imageHeight), extra.imageWidth, extra.imageHeight);
        shift = extra.imageWidth + 3;
    } else if (cell.nImageIndex != -1 && paint.stripOk) {
        duiview::DrawStripCell(graphics, image, cell.nImageIndex, imageWidth, x, top + imageDy(imageHeight),
                               imageHeight);
        shift = imageWidth + 3;
    }
    text.left += shift;
    DWORD color = clrText.GetValue();
    if (hover && clrHover.GetValue() != 0)
        color = clrHover.GetValue();
    else if (row == currentRow && clrPush.GetValue() != 0)
        color = clrPush.GetValue();
    else if (cell.clrText != 0)
        color = cell.clrText;
    else if (info.hasTextColor)
        color = info.clrText;
    int available = text.Width();
    cell.textSpace = available;
    const std::wstring_view shown = isLink ? extra.strLink.View() : cell.TitleView();
    if (isLink) {
        color = hover && info.nHoverItem == i ? clrHover.GetValue()
                                              : (cell.clrText != 0 ? cell.clrText : clrText.GetValue());
    }
    Gdiplus::StringFormat format;
    const GridColumnInfo& column = columns[static_cast<size_t>(i)];
    format.SetAlignment(column.uAlignment != 0xFFFF ? GridStringAlignment(column.uAlignment, 0x4000, 0x8000)
                                                    : duiview::FromFontAlign(hAlign));
    format.SetLineAlignment(column.uVAlignment != 0xFFFF ? GridStringAlignment(column.uVAlignment, 0x1000, 0x2000)
                                                         : duiview::FromFontAlign(vAlign));
    if (!textWrap)
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    Gdiplus::SolidBrush textBrush{Gdiplus::Color(color)};
    Gdiplus::SolidBrush titleBrush{Gdiplus::Color(clrTitle.GetValue())};
    const Gdiplus::Font* font =
        cell.useTitleFont ? &paint.titleFont : (cell.underline ? &paint.underlineFont : &paint.gridFont);
    graphics.DrawString(shown.data(), static_cast<int>(shown.size()), font,
                        duictl::RectF(text.left, text.top, text.Width(), text.Height()), &format,
                        cell.useTitleFont ? &titleBrush : &textBrush);
    if (!extra.strContent.IsEmpty() && !isLink)
        graphics.DrawString(extra.strContent.GetString(), extra.strContent.GetLength(), &paint.gridFont,
                            duictl::RectF(text.left, text.top + rowHeight / 2 + 2, text.Width(), rowHeight / 2 - 4),
                            &format, &textBrush);
    if (!extra.controls.empty() && placingControls)
        PlaceCellControls(row, i, text, top);
}

int CDuiGridCtrl::RowTextStart(int row) const {
    const GridRowInfo& info = rows[static_cast<size_t>(row)];
    if (leftPos != 0)
        return leftPos;
    int x = 0;
    if (info.nCheck != -1 && imageCheck)
        x = sizeCheck.cx + 3;
    if (info.image)
        x += info.imageWidth + 3;
    else if (info.nImageIndex != -1 && image && image->GetLastStatus() == Gdiplus::Ok)
        x += imageWidth + 3;
    return x;
}

BOOL CDuiGridCtrl::RedrawCell(int row, int column) {
    if (!GetItemInfo(row, column))
        return FALSE;
    CRect cellRect = GetCellRect(row, column);
    int top = (row - firstViewRow) * rowHeight + headerHeight;
    int x = column == 0 ? RowTextStart(row) : cellRect.left;
    int right = cellRect.right - (showColumnSeperator || showDataColumnSeperator ? 1 : 0);
    // The row's top line may hold the previous row's separator: it is left as drawn.
    CRect area(x, top + 1, right, top + rowHeight);
    // Only the cell's rectangle on screen is painted again.
    CRect screen(area.left - (column < fixedColumnCount ? 0 : horizontalOffset) + rect.left,
                 area.top - headerHeight - firstRowOffset + rect.top + headerHeight, 0, 0);
    screen.right = screen.left + area.Width();
    screen.bottom = screen.top + area.Height();
    screen.IntersectRect(&screen, &rect);
    const bool inView = row >= firstViewRow && row <= lastViewRow;
    // Over a view drawn straight, the cell is painted straight as well: it asks the dialog for its rectangle only.
    // After a number of cells so, it asks for the whole grid, which brings the bitmaps up to date for the cheaper
    // way through them.
    constexpr int kStraightCells = 16;
    if (!updated && straightShown && inView && (screen.IsRectEmpty() || ++straightCells <= kStraightCells)) {
        if (!screen.IsRectEmpty())
            InvalidateRect(&screen, FALSE);
        return TRUE;
    }
    // Outside the drawn rows, or before a first drawing, the next full drawing shows the cell.
    if (!updated || !memDC || !backDC || !inView) {
        if (inView)
            Repaint();
        return TRUE;
    }
    BitBlt(memDC, area.left, area.top, area.Width(), area.Height(), backDC, area.left, area.top, SRCCOPY);
    const GridRowInfo& info = rows[static_cast<size_t>(row)];
    DWORD back = 0;
    if (row == hoverRow && clrRowHover.GetValue() != 0)
        back = clrRowHover.GetValue();
    else if (row == currentRow && clrRowCurrent.GetValue() != 0)
        back = clrRowCurrent.GetValue();
    else if (info.hasBackColor)
        back = info.clrBack;
    Gdiplus::Graphics graphics(memDC);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    graphics.SetClip(Gdiplus::Rect(area.left, area.top, area.Width(), area.Height()));
    if (back != 0) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(back)};
        graphics.FillRectangle(&brush, area.left, area.top, area.Width(), area.Height());
    }
    if (!cellFonts)
        cellFonts = std::make_unique<CellFonts>(*this);
    int viewWidth = rect.Width() - scrollWidth;
    CellPaint paint{graphics,
                    cellFonts->grid,
                    cellFonts->underline,
                    cellFonts->title,
                    std::max(GetTotalColumnWidth(), viewWidth),
                    image && image->GetLastStatus() == Gdiplus::Ok};
    DrawCell(paint, row, column, x, top);
    // The drawing copies from the still-current bitmap.
    if (!screen.IsRectEmpty())
        InvalidateRect(&screen, FALSE);
    return TRUE;
}

void CDuiGridCtrl::DrawRows(void* graphicsPtr, int drawWidth, int fromRow, int toRow, int fromX, int toX) {
    auto& graphics = *static_cast<Gdiplus::Graphics*>(graphicsPtr);
    Gdiplus::Font gridFont(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    Gdiplus::Font underlineFont(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize),
                                fontStyle | Gdiplus::FontStyleUnderline, Gdiplus::UnitPixel);
    Gdiplus::Font titleFont(titleFontFace.GetString(), static_cast<Gdiplus::REAL>(titleFontSize), titleFontStyle,
                            Gdiplus::UnitPixel);
    auto imageDy = [&](int h) { return rowHeight < 2 * h || vAlign == 1 ? (rowHeight - h) / 2 + 1 : 3; };
    bool stripOk = image && image->GetLastStatus() == Gdiplus::Ok;
    CellPaint paint{graphics, gridFont, underlineFont, titleFont, drawWidth, stripOk};
    if (placingControls)
        shownControls.clear();
    for (int row = std::max(firstViewRow, fromRow); row <= std::min(lastViewRow, toRow) && row < GetRowCount();
         ++row) {
        GridRowInfo& info = rows[static_cast<size_t>(row)];
        int v = row - firstViewRow;
        int top = v * rowHeight + headerHeight;
        bool hover = row == hoverRow;
        if (hover && clrRowHover.GetValue() != 0) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(clrRowHover.GetValue())};
            graphics.FillRectangle(&brush, 0, top, drawWidth, rowHeight);
        } else if (row == currentRow && clrRowCurrent.GetValue() != 0) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(clrRowCurrent.GetValue())};
            graphics.FillRectangle(&brush, 0, top, drawWidth, rowHeight);
        } else if (info.hasBackColor) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(info.clrBack)};
            graphics.FillRectangle(&brush, 0, top, drawWidth, rowHeight);
        }
        int x = 0;
        info.rcCheck.SetRectEmpty();
        if (info.nCheck != -1 && imageCheck) {
            int dy = imageDy(sizeCheck.cy);
            int cell = info.nCheck == 1 ? (hover ? 4 : 2) : (hover ? 1 : 0);
            duiview::DrawStripCell(graphics, imageCheck.get(), cell, sizeCheck.cx, 0, top + dy, sizeCheck.cy);
            info.rcCheck =
                CRect(0, dy + row * rowHeight, sizeCheck.cx, dy + sizeCheck.cy + row * rowHeight);
            x = sizeCheck.cx + 3;
        }
        if (info.image) {
            graphics.DrawImage(info.image.get(), x, top + imageDy(info.imageHeight), info.imageWidth,
                               info.imageHeight);
            x += info.imageWidth + 3;
        } else if (info.nImageIndex != -1 && stripOk) {
            duiview::DrawStripCell(graphics, image, info.nImageIndex, imageWidth, x, top + imageDy(imageHeight),
                                   imageHeight);
            x += imageWidth + 3;
        }
        if (info.rightImage)
            graphics.DrawImage(info.rightImage.get(), drawWidth - info.rightImageWidth - 1,
                               top + imageDy(info.rightImageHeight), info.rightImageWidth, info.rightImageHeight);
        else if (info.nRightImageIndex != -1 && stripOk)
            duiview::DrawStripCell(graphics, image, info.nRightImageIndex, imageWidth, drawWidth - imageWidth - 1,
                                   top + imageDy(imageHeight), imageHeight);
        if (leftPos != 0)
            x = leftPos;
        const int cells = std::min(static_cast<int>(info.items.size()), GetColumnCount());
        // Within [fromX, toX): the cells crossing it, and their neighbours for what a cell draws past its edges.
        auto crosses = [&](int i) {
            if (i < 0 || i >= cells)
                return false;
            const CRect r = GetCellRect(row, i);
            return r.right > fromX && r.left < toX;
        };
        const bool allCells = fromX == INT_MIN && toX == INT_MAX;
        for (int i = 0; i < cells; ++i) {
            CRect cellRect = GetCellRect(row, i);
            if (allCells || crosses(i - 1) || crosses(i) || crosses(i + 1))
                DrawCell(paint, row, i, x, top);
            x = cellRect.right;
            if (fixedColumnCount > 0 && horizontalOffset > 0 && i == fixedColumnCount - 1)
                fixedRowsRight = x;
        }
        int separatorY = (v + 1) * rowHeight + headerHeight;
        if (imageRowSep) {
            graphics.DrawImage(imageRowSep.get(), 0, separatorY, drawWidth - 2, sizeRowSep.cy);
        } else if (clrSeperator.GetValue() != 0) {
            DWORD lineColor = gridRowColor && clrRowSeperator != 0 ? clrRowSeperator : clrSeperator.GetValue();
            Gdiplus::SolidBrush brush{Gdiplus::Color(lineColor)};
            graphics.FillRectangle(&brush, 0, separatorY, drawWidth - 2, 1);
        }
    }
}

void CDuiGridCtrl::DrawControl(HDC dc, CRect updateRect) {
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    int total = GetTotalColumnWidth();
    int viewWidth = rect.Width() - scrollWidth;
    int drawWidth = std::max(total, viewWidth);
    ComputeView();
    int height = (lastViewRow - firstViewRow + 1) * rowHeight + headerHeight;
    if (GetRowCount() == 0)
        height = headerHeight + rowHeight;
    // The band holds a row more or less as the view scrolls: its bitmaps are as tall as the most rows the view
    // can show, so that scrolling makes none.
    const int viewRows = std::max(0, rect.Height() - headerHeight) / rowHeight + 2;
    const int roomHeight = std::max(height, headerHeight + rowHeight * std::min(viewRows, GetRowCount()));
    const std::array<int, 9> view{firstViewRow, firstRowOffset, horizontalOffset, drawWidth,    height,
                                  rect.left,    rect.top,       rect.Width(),     rect.Height()};
    const bool moved = view != shownView;
    const bool redraw =
        moved || !updated || memWidth != drawWidth || memHeight != roomHeight || bandHeight != height;
    const CRect shown = ShownArea(viewWidth, height);
    CRect asked;
    const bool anyAsked = asked.IntersectRect(&shown, &updateRect) != FALSE;
    // The update's rectangle only bounds the region the dialog painted under the grid: the grid counts as
    // painted whole where the paint's region takes all of it.
    const bool wholeAsked = anyAsked && asked == shown && DrawsWholeRect(dc, shown);
    if (anyAsked)
        shownView = view;
    // A view that moved (a scroll, a new page) is drawn once and replaced: straight into the dialog, without the
    // grid's own bitmaps and their copy; so are the cells drawn again over it, for a while. A view painted whole
    // again unmoved, and the cells drawn again after that, go through the bitmaps as before.
    bool straight = false;
    if (redraw && anyAsked && (moved ? wholeAsked : straightShown && !wholeAsked)) {
        straight = DrawStraight(dc, asked, viewWidth, drawWidth, height);
        if (straight && moved) {
            straightShown = true;
            straightCells = 0;
        }
        // A part that cannot be drawn straight (a region of several rectangles) ends the straight cells: the next
        // cell asks for the whole grid.
        if (!straight && !moved)
            straightShown = false;
    }
    if (straight) {
        updated = FALSE; // memDC holds an older view
    } else if (redraw && anyAsked) {
        // An update beside what the grid shows (its scroll bar's) draws nothing.
        if (wholeAsked)
            straightShown = false;
        PrepareMemDC(dc, drawWidth, roomHeight);
        bandHeight = height;
        KeepBackground(dc, drawWidth, height, roomHeight);
        PaintBackground(dc, viewWidth, drawWidth, height);
        cellFonts.reset();
        Gdiplus::Graphics graphics(memDC);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        if (headerHeight > 0 && GetColumnCount() > 0)
            DrawHeader(&graphics, drawWidth);
        if (GetRowCount() > 0)
            DrawRows(&graphics, drawWidth);
        DrawColumnSeparators(&graphics, height);
        HideOffscreenControls();
        // Outside a part painted again the dialog holds the grid, not what lies under it: what the bitmaps
        // blended there is wrong, and they serve only this paint.
        updated = wholeAsked ? TRUE : FALSE;
    }
    // Only what the update asks for is copied: a quote cell repainted does not copy the whole grid.
    auto blit = [&](int x, int y, int width, int height, int fromX, int fromY) {
        if (straight || (redraw && !anyAsked))
            return;
        // Nothing past the band: the bitmap may be taller than what was drawn into it.
        CRect target(x, y, x + width, y + std::min(height, bandHeight - fromY));
        CRect part;
        if (!part.IntersectRect(&target, &updateRect))
            return;
        BitBlt(dc, part.left, part.top, part.Width(), part.Height(), memDC, fromX + part.left - x,
               fromY + part.top - y, SRCCOPY);
    };
    if (headerHeight > 0) {
        blit(rect.left, rect.top, viewWidth, headerHeight, horizontalOffset, 0);
        if (fixedColumnCount > 0 && fixedHeaderRight > 0)
            blit(rect.left, rect.top, fixedHeaderRight, headerHeight, 0, 0);
    }
    int rowsHeight = rect.Height() - headerHeight - (total > rect.Width() ? scrollWidth : 0);
    blit(rect.left, rect.top + headerHeight, viewWidth, rowsHeight, horizontalOffset, headerHeight + firstRowOffset);
    if (fixedRowsRight > 0)
        blit(rect.left, rect.top + headerHeight, fixedRowsRight, rowsHeight, 0, headerHeight + firstRowOffset);
    if (gridEdge || gridHeaderEdge) {
        int right = rect.left + (total > rect.Width() ? viewWidth : total);
        int contentBottom = headerHeight + GetRowCount() * rowHeight;
        int bottom = gridEdge ? (contentBottom < rect.Height() ? rect.top + contentBottom : rect.bottom)
                              : rect.top + headerHeight;
        CRect edge(rect.left, rect.top, right, bottom);
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    }
    if (IsPaging())
        DrawPager(dc);
}

void CDuiGridCtrl::DrawColumnSeparators(void* graphicsPtr, int height) {
    auto& graphics = *static_cast<Gdiplus::Graphics*>(graphicsPtr);
    int x = 0;
    for (int i = 0; i + 1 < GetColumnCount(); ++i) {
        x += ResolvedColumnWidth(i, x);
        if (showColumnSeperator && imageColumnSep)
            graphics.DrawImage(imageColumnSep.get(), x - 1, headerHeight, sizeColumnSep.cx, height - headerHeight);
        if (showDataColumnSeperator && imageDataColumnSep && columns[static_cast<size_t>(i)].dataSeparator == L"1")
            graphics.DrawImage(imageDataColumnSep.get(), x - 1, headerHeight, sizeDataColumnSep.cx,
                               height - headerHeight);
    }
}

// What the copies from memDC cover in the dialog: the header and the rows the view shows, in the band drawn.
CRect CDuiGridCtrl::ShownArea(int viewWidth, int height) const {
    const int rowsHeight =
        std::min(rect.Height() - headerHeight - (GetTotalColumnWidth() > rect.Width() ? scrollWidth : 0),
                 height - headerHeight - firstRowOffset);
    if (viewWidth <= 0)
        return CRect();
    return CRect(rect.left, rect.top, rect.left + viewWidth, rect.top + headerHeight + std::max(0, rowsHeight));
}

// The pixels the way through memDC leaves in the dialog, drawn there directly in `area` (a part of what the grid
// shows, where the dialog has just painted what lies under it): those pixels blended in place, then the header
// and the rows crossing the area, each moved to where the copy would put them and cut to the area. Nothing is
// kept. False, with nothing drawn, where fixed columns stand aside a scrolled band (two copies from one bitmap)
// or the dialog's pixels cannot be blended in place (a clip cutting the area, among others).
bool CDuiGridCtrl::DrawStraight(HDC dc, const CRect& area, int viewWidth, int drawWidth, int height) {
    if (fixedColumnCount > 0 && horizontalOffset > 0)
        return false;
    const CRect shown = ShownArea(viewWidth, height);
    if (area.IsRectEmpty() ||
        !BlendOverColor(dc, nullptr, area.left, area.top, area.Width(), area.Height(), dc, area.left, area.top,
                        RGB(255, 255, 255), GridBlendAlpha(bkTransparent)))
        return false;
    CRect header(shown.left, shown.top, shown.right, std::min(shown.bottom, rect.top + headerHeight));
    CRect body(shown.left, header.bottom, shown.right, shown.bottom);
    header.IntersectRect(&header, &area);
    body.IntersectRect(&body, &area);
    const bool whole = area == shown;
    if (whole)
        cellFonts.reset();
    auto pass = [&](const CRect& cut, int dy, auto&& draw) {
        if (cut.IsRectEmpty())
            return;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, cut.left, cut.top, cut.right, cut.bottom);
        Gdiplus::Graphics graphics(dc);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        graphics.TranslateTransform(static_cast<Gdiplus::REAL>(rect.left - horizontalOffset),
                                    static_cast<Gdiplus::REAL>(dy));
        draw(graphics);
        RestoreDC(dc, saved);
    };
    if (headerHeight > 0 && GetColumnCount() > 0)
        pass(header, rect.top, [&](Gdiplus::Graphics& graphics) { DrawHeader(&graphics, drawWidth); });
    // The rows crossing the body's part, and one more each side for what a row draws past its own band (its
    // separator, an image taller than the row).
    const int firstY = body.top - rect.top + firstRowOffset - headerHeight;
    const int lastY = body.bottom - 1 - rect.top + firstRowOffset - headerHeight;
    const int fromRow = whole ? 0 : firstViewRow + std::max(0, firstY) / rowHeight - 1;
    const int toRow = whole ? INT_MAX : firstViewRow + std::max(0, lastY) / rowHeight + 1;
    const int fromX = whole ? INT_MIN : body.left - rect.left + horizontalOffset;
    const int toX = whole ? INT_MAX : body.right - rect.left + horizontalOffset;
    placingControls = whole;
    pass(body, rect.top - firstRowOffset, [&](Gdiplus::Graphics& graphics) {
        if (GetRowCount() > 0)
            DrawRows(&graphics, drawWidth, fromRow, toRow, fromX, toX);
        DrawColumnSeparators(&graphics, height);
    });
    placingControls = true;
    if (whole)
        HideOffscreenControls();
    return true;
}

void CDuiGridCtrl::DrawPager(HDC dc) {
    auto triangle = [dc](const CRect& box, bool enabled, bool up) {
        HBRUSH grey = CreateSolidBrush(0x808080);
        FillRect(dc, &box, grey);
        DeleteObject(grey);
        HPEN pen = CreatePen(PS_SOLID, 1, enabled ? 0 : 0xC0C0C0);
        HBRUSH brush = CreateSolidBrush(enabled ? 0 : 0x808080);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        int mid = (box.left + box.right) / 2;
        int base = up ? box.bottom - 3 : box.top + 3;
        int tip = up ? box.top + 3 : box.bottom - 3;
        POINT points[3] = {{box.left + 1, base}, {box.right - 1, base}, {mid, tip}};
        Polygon(dc, points, 3);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    };
    triangle(prevPageBox, currentPage >= 2, true);
    triangle(nextPageBox, GetRowCount() - pageRowSize * currentPage >= 1, false);
    HBRUSH blue = CreateSolidBrush(0xFF0000);
    FillRect(dc, &pageNumBox, blue);
    DeleteObject(blue);
    HFONT font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微軟正黑體");
    HGDIOBJ oldFont = SelectObject(dc, font);
    COLORREF oldColor = SetTextColor(dc, 0x00FF00);
    CString number;
    number.Format(L"%d", currentPage);
    int middle = (pageNumBox.top + pageNumBox.bottom) / 2;
    CRect upper(pageNumBox.left, pageNumBox.top, pageNumBox.right, middle);
    CRect lower(pageNumBox.left, middle, pageNumBox.right, pageNumBox.bottom);
    DrawTextW(dc, number.GetString(), number.GetLength(), &upper, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawTextW(dc, L"頁", 1, &lower, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, oldColor);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// ---- Hit tests ----------------------------------------------------------------------------------------------

bool CDuiGridCtrl::HitTestRow(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    CRect area = GetRowRect(row);
    area.OffsetRect(rect.left, rect.top + headerHeight - verticalOffset - PagingPixelOffset());
    return area.PtInRect(point) != FALSE;
}

bool CDuiGridCtrl::HitTestCheckBox(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    CRect box = rows[static_cast<size_t>(row)].rcCheck;
    box.OffsetRect(rect.left - horizontalOffset, rect.top + headerHeight - verticalOffset - PagingPixelOffset());
    if (fixedColumnCount > 0 && horizontalOffset > 0)
        box.OffsetRect(horizontalOffset, 0);
    return box.PtInRect(point) != FALSE;
}

int CDuiGridCtrl::HitTestColumn(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return -1;
    int cells = std::min(static_cast<int>(rows[static_cast<size_t>(row)].items.size()), GetColumnCount());
    for (int i = 0; i < cells; ++i) {
        CRect cell = GetCellRect(row, i);
        cell.OffsetRect(rect.left - horizontalOffset, rect.top + headerHeight - verticalOffset - PagingPixelOffset());
        if (i < fixedColumnCount && horizontalOffset > 0)
            cell.OffsetRect(horizontalOffset, 0);
        if (i == 0)
            cell.left += leftPos;
        if (cell.PtInRect(point))
            return i;
    }
    return -1;
}

int CDuiGridCtrl::GripHit(CPoint point) const {
    int sepWidth = imageColumnSep ? sizeColumnSep.cx : 0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int right = columns[static_cast<size_t>(i)].rcHeader.right;
        CRect grip(right - 2, 0, right + sepWidth + 2, headerHeight);
        grip.OffsetRect(rect.left - horizontalOffset, rect.top);
        if (grip.PtInRect(point))
            return i;
    }
    return -1;
}

bool CDuiGridCtrl::InHeaderCheck(CPoint point) const {
    if (headerCheck == -1 || headerHeight <= 0 || !rect.PtInRect(point))
        return false;
    CRect box = headerCheckRect;
    box.OffsetRect(rect.left, rect.top);
    return box.PtInRect(point) != FALSE;
}

// ---- Mouse and keys -----------------------------------------------------------------------------------------

void CDuiGridCtrl::TakeFocus() {
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        host->SetFocusControl(this);
}

void CDuiGridCtrl::Repaint() {
    updated = FALSE;
    UpdateControl(TRUE, FALSE);
}

void CDuiGridCtrl::SendDuiMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    SendMessage(msg, wParam, lParam);
}

BOOL CDuiGridCtrl::OnControlMouseMove(UINT, CPoint point) {
    if (rows.empty())
        return FALSE;
    int oldHover = hoverRow;
    int oldHoverColumn = hoverRow >= 0 && hoverRow < GetRowCount() ? rows[static_cast<size_t>(hoverRow)].nHoverItem : -2;
    bool columnChanged = false;
    auto tipFor = [this](int row, int column) {
        if (!gridTip)
            return;
        GridItemInfo* cell = GetItemInfo(row, column);
        if (cell && TitleTruncated(*cell))
            ShowCellTip(row, column, cell->Title());
        else if (cell && ContentTruncated(*cell))
            ShowCellTip(row, column, cell->Content());
        else
            HideCellTip();
    };
    if (rect.PtInRect(point)) {
        if (hoverRow >= 0 && hoverRow < GetRowCount() && HitTestRow(point, hoverRow)) {
            int column = HitTestColumn(point, hoverRow);
            GridRowInfo& row = rows[static_cast<size_t>(hoverRow)];
            if (row.nHoverItem != column) {
                row.nHoverItem = column;
                Repaint();
            }
            tipFor(hoverRow, column);
            return FALSE;
        }
        hoverRow = -1;
        if (currentRow >= 0 && currentRow < GetRowCount() && HitTestRow(point, currentRow)) {
            int column = HitTestColumn(point, currentRow);
            GridRowInfo& row = rows[static_cast<size_t>(currentRow)];
            columnChanged = row.nHoverItem != column;
            row.nHoverItem = column;
            tipFor(currentRow, column);
        } else {
            // Rows share one height, so the row under the point follows from y.
            int y = point.y - rect.top - headerHeight + verticalOffset + PagingPixelOffset();
            int candidate = y >= 0 ? y / rowHeight : -1;
            if (candidate >= 0 && candidate < GetRowCount() && HitTestRow(point, candidate)) {
                hoverRow = candidate;
                int column = HitTestColumn(point, candidate);
                GridRowInfo& row = rows[static_cast<size_t>(candidate)];
                columnChanged = row.nHoverItem != column;
                row.nHoverItem = column;
            }
        }
    } else {
        hoverRow = -1;
    }
    bool oldCheckHover = headerCheckHover;
    headerCheckHover = InHeaderCheck(point);
    int oldResize = resizeState;
    bool oldGrip = gripHover;
    if (modifyColumnWidth && rect.PtInRect(point)) {
        if (resizeState == 2) {
            ResizeColumn(resizeColumn, point.x + horizontalOffset - rect.left);
            return TRUE;
        }
        if (!leftDown) {
            int grip = GripHit(point);
            gripHover = grip >= 0;
            cursor = DuiSystemCursor(gripHover ? 32644 : 32512); // IDC_SIZEWE, IDC_ARROW
            resizeState = 0;
        }
    }
    (void)oldHoverColumn;
    if (oldHover != hoverRow || columnChanged || oldResize != resizeState || oldCheckHover != headerCheckHover ||
        oldGrip != gripHover) {
        Repaint();
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlLButtonDown(UINT, CPoint point) {
    TakeFocus();
    if (modifyColumnWidth && !disabled) {
        int grip = GripHit(point);
        if (grip >= 0) {
            int before = resizeState;
            resizeColumn = grip;
            resizeState = 2;
            if (before != resizeState) {
                Repaint();
                return TRUE;
            }
        }
    }
    if (rows.empty() || columns.empty())
        return PagerClick(point) ? TRUE : FALSE;
    if (hoverRow >= 0 && hoverRow < GetRowCount() && HitTestRow(point, hoverRow) && !HitTestCheckBox(point, hoverRow)) {
        int h = hoverRow;
        int column = HitTestColumn(point, h);
        rows[static_cast<size_t>(h)].nHoverItem = column;
        if (h != currentRow) {
            if (downRow) {
                currentRow = h;
                hoverRow = -1;
            }
            if (currentRow != -1)
                SendDuiMessage(1, static_cast<WPARAM>(downRow ? currentRow : h), column);
            else
                QueueLinkAction(h, column); // without "down-row" no message 1 goes out, but links still work
            Repaint();
            return TRUE;
        }
    } else if ((hoverRow < 0 || hoverRow >= GetRowCount()) && currentRow >= 0 && currentRow < GetRowCount() &&
               HitTestRow(point, currentRow) && !HitTestCheckBox(point, currentRow)) {
        int column = HitTestColumn(point, currentRow);
        rows[static_cast<size_t>(currentRow)].nHoverItem = column;
        SendDuiMessage(1, static_cast<WPARAM>(currentRow), column);
        return TRUE;
    }
    return PagerClick(point) ? TRUE : FALSE;
}

BOOL CDuiGridCtrl::OnControlLButtonUp(UINT, CPoint point) {
    if (modifyColumnWidth && !disabled) {
        resizeState = GripHit(point) >= 0 ? 1 : 0;
        if (resizeColumn != -1)
            ResizeColumn(resizeColumn, point.x + horizontalOffset - rect.left);
        resizeColumn = -1;
    }
    if (InHeaderCheck(point)) {
        headerCheck = headerCheck == 1 ? 0 : 1;
        for (GridRowInfo& row : rows)
            if (row.nCheck != -1)
                row.nCheck = headerCheck;
        SendDuiMessage(4, static_cast<WPARAM>(-1), headerCheck);
        Repaint();
        return TRUE;
    }
    if (sortClick && !disabled)
        HeaderClickSort(point);
    int row = hoverRow >= 0 && hoverRow < GetRowCount() ? hoverRow
                                                         : (currentRow >= 0 && currentRow < GetRowCount() ? currentRow : -1);
    if (row >= 0 && HitTestRow(point, row) && HitTestCheckBox(point, row)) {
        GridRowInfo& info = rows[static_cast<size_t>(row)];
        if (singleCheck) {
            for (GridRowInfo& other : rows)
                if (&other != &info && other.nCheck != -1)
                    other.nCheck = 0;
            info.nCheck = 1;
        } else {
            info.nCheck = info.nCheck == 1 ? 0 : 1;
        }
        SendDuiMessage(4, static_cast<WPARAM>(row), info.nCheck);
        Repaint();
        return TRUE;
    }
    int clicked = (hoverRow < 0 || hoverRow >= GetRowCount() || headerClicked)
                      ? (currentRow >= 0 && currentRow < GetRowCount() ? currentRow : -1)
                      : hoverRow;
    if (clicked >= 0 && HitTestRow(point, clicked) && !HitTestCheckBox(point, clicked)) {
        int column = HitTestColumn(point, clicked);
        rows[static_cast<size_t>(clicked)].nHoverItem = column;
        SendDuiMessage(2, static_cast<WPARAM>(clicked), column);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlLButtonDblClk(UINT, CPoint point) {
    if (rows.empty() || !rect.PtInRect(point))
        return FALSE;
    int y = point.y - rect.top - headerHeight + verticalOffset + PagingPixelOffset();
    int row = y >= 0 ? y / rowHeight : -1;
    if (row >= 0 && row < GetRowCount() && HitTestRow(point, row) && !HitTestCheckBox(point, row)) {
        SendDuiMessage(3, static_cast<WPARAM>(row), HitTestColumn(point, row));
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlRButtonDown(UINT, CPoint point) {
    if (rows.empty())
        return FALSE;
    TakeFocus();
    if (hoverRow >= 0 && hoverRow < GetRowCount()) {
        if (!HitTestRow(point, hoverRow) || HitTestCheckBox(point, hoverRow))
            return FALSE;
        int h = hoverRow;
        rows[static_cast<size_t>(h)].nHoverItem = HitTestColumn(point, h);
        if (h == currentRow)
            return FALSE;
        if (downRow) {
            currentRow = h;
            hoverRow = -1;
        }
        SendDuiMessage(11, static_cast<WPARAM>(h), rows[static_cast<size_t>(h)].nHoverItem);
        Repaint();
        return TRUE;
    }
    if (currentRow >= 0 && currentRow < GetRowCount() && HitTestRow(point, currentRow) &&
        !HitTestCheckBox(point, currentRow)) {
        int column = HitTestColumn(point, currentRow);
        rows[static_cast<size_t>(currentRow)].nHoverItem = column;
        SendDuiMessage(11, static_cast<WPARAM>(currentRow), column);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlRButtonUp(UINT, CPoint point) {
    for (int row : {hoverRow, currentRow}) {
        if (row < 0 || row >= GetRowCount() || !HitTestRow(point, row) || HitTestCheckBox(point, row))
            continue;
        int column = HitTestColumn(point, row);
        rows[static_cast<size_t>(row)].nHoverItem = column;
        SendDuiMessage(12, static_cast<WPARAM>(row), column);
        Repaint();
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    if (IsFocusControl() && downRow && modifier == 0 && (key == VK_UP || key == VK_DOWN)) {
        if (duiview::StepCurrentRow(currentRow, key, GetRowCount())) {
            EnsureRowVisible(currentRow);
            Repaint();
        }
        return TRUE;
    }
    return CDuiPanel::OnControlKeyDown(key, repeat, modifier);
}

void CDuiGridCtrl::EnsureRowVisible(int row) {
    if (!duiview::ScrollRowIntoView(*vScroll, RowsOverflow(), RowsViewHeight(), row - PageRowOffset(), rowHeight))
        return;
    // The offsets of the next drawing follow the bar; hit tests use them before that drawing.
    ComputeView();
    Repaint();
}

BOOL CDuiGridCtrl::OnControlScroll(BOOL, UINT down, CPoint, int notches) {
    if (GetRowCount() * rowHeight + headerHeight <= rect.Height())
        return FALSE;
    if (vScroll->ScrollRow(down ? notches : -notches)) {
        ComputeView();
        Repaint();
    }
    return TRUE;
}

BOOL CDuiGridCtrl::OnControlScrollEx(BOOL vertical, UINT down, CPoint point) {
    return OnControlScroll(vertical, down, point, 1);
}

LRESULT CDuiGridCtrl::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if ((controlId == VerticalBarId || controlId == HorizontalBarId) && msg == 5) {
        ComputeView();
        Repaint();
    } else if (controlId == static_cast<UINT>(id) && msg == 1 && lParam != -1) {
        QueueLinkAction(static_cast<int>(wParam), static_cast<int>(lParam));
    }
    if (msg == PageNumberChosen && static_cast<int>(wParam) >= 1) {
        currentPage = std::min(static_cast<int>(wParam), GetPageCount());
        CalcRowsLayout();
        ComputeView();
        Repaint();
    }
    return CDuiPanel::HandleMessage(controlId, msg, wParam, lParam);
}

void CDuiGridCtrl::QueueLinkAction(int row, int column) {
    GridItemInfo* cell = GetItemInfo(row, column);
    if (cell && !cell->LinkAction().IsEmpty())
        AddDuiActionTask(id, 2, static_cast<WPARAM>(row), column, name, cell->LinkAction(), GetParent());
}

void CDuiGridCtrl::ShowCellTip(int row, int column, const CString& text) {
    if (row < 0 || row >= GetRowCount())
        return;
    if (row == tipRow && column == tipColumn && verticalOffset == tipOffset)
        return;
    tipRow = row;
    tipColumn = column;
    tipOffset = verticalOffset;
    GridItemInfo* cell = GetItemInfo(row, column);
    if (cell && (TitleTruncated(*cell) || ContentTruncated(*cell))) {
        CRect area = GetCellRect(row, column);
        area.OffsetRect(rect.left - (column >= fixedColumnCount ? horizontalOffset : 0),
                        rect.top + headerHeight - verticalOffset);
        ShowTooltip(this, text, area, FALSE, rect.Width());
    } else {
        ClearTooltip();
    }
}

bool CDuiGridCtrl::TitleTruncated(const GridItemInfo& cell) const {
    if (cell.TitleLength() == 0 || cell.textSpace < 0)
        return false;
    Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    return cell.textSpace < GetTextBounds(font, cell.Title()).cx;
}

bool CDuiGridCtrl::ContentTruncated(const GridItemInfo& cell) const {
    if (cell.Content().IsEmpty() || cell.textSpace < 0)
        return false;
    Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    return cell.textSpace < GetTextBounds(font, cell.Content()).cx;
}

void CDuiGridCtrl::HideCellTip() {
    if (tipRow != -1)
        ClearTooltip();
    tipRow = -1;
    tipColumn = -1;
    tipOffset = 0;
}

void CDuiGridCtrl::ResizeColumn(int column, int x) {
    if (column < 0 || column >= GetColumnCount())
        return;
    const CRect& header = columns[static_cast<size_t>(column)].rcHeader;
    int width = header.Width() + (x - header.right);
    if (width < 0)
        return;
    bool lastColumn = column == GetColumnCount() - 1;
    SetColumnWidth(column, width, lastColumn ? -1 : columns[static_cast<size_t>(column) + 1].nWidth);
}

// ---- Paging -------------------------------------------------------------------------------------------------

bool CDuiGridCtrl::PagerClick(CPoint point) {
    if (!IsPaging())
        return false;
    if (prevPageBox.PtInRect(point) && currentPage > 1) {
        --currentPage;
    } else if (nextPageBox.PtInRect(point) && GetRowCount() - pageRowSize * currentPage >= 1) {
        ++currentPage;
    } else if (pageNumBox.PtInRect(point) && !pagePopup) {
        pagePopup = new CPopupPageNum(GetPageCount(), currentPage, this);
        CRect area(nextPageBox.left - 400, nextPageBox.bottom - 70, nextPageBox.left, nextPageBox.bottom);
        CDlgBase* dialog = GetParentDialog(TRUE);
        BOOL opened = dialog ? dialog->OpenDlgPopup(pagePopup, area, PopupOpenerId, TRUE)
                             : OpenPopup(pagePopup, area, PopupOpenerId, TRUE);
        if (!opened)
            pagePopup = nullptr; // gone with its window that could not be made; the next click tries again
        return true;
    } else {
        return false;
    }
    CalcRowsLayout();
    ComputeView();
    Repaint();
    return true;
}

void CDuiGridCtrl::OnPagePopupClosed(CPopupPageNum* closed) {
    if (pagePopup == closed)
        pagePopup = nullptr;
}

// ---- Sorting ------------------------------------------------------------------------------------------------

CString CDuiGridCtrl::CleanSortText(const CString& text) {
    CString cleaned;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        if (c != L',' && c != L'/' && c != L':' && c != L'\n' && c != L'%')
            cleaned += c;
    }
    return cleaned;
}

bool CDuiGridCtrl::IsNumericSortText(const CString& cleaned) {
    for (int i = 0; i < cleaned.GetLength(); ++i)
        if (!std::wcschr(L" -+.0123456789", cleaned[i]) || cleaned[i] == 0)
            return false;
    return true;
}

void CDuiGridCtrl::ApplyPermutation(const std::vector<int>& order, int first) {
    // order[k] = the old index of the row that now sits at first + k; hover, current and first visible row
    // follow their rows.
    std::vector<int> newIndex(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        newIndex[static_cast<size_t>(order[k] - first)] = first + static_cast<int>(k);
    auto follow = [&](int& index) {
        if (index >= first && index < first + static_cast<int>(order.size()))
            index = newIndex[static_cast<size_t>(index - first)];
    };
    int topRow = verticalOffset / rowHeight + PageRowOffset();
    bool trackTop = vScroll->maxRange > 0 && topRow > 0 && topRow < GetRowCount();
    follow(hoverRow);
    follow(currentRow);
    if (trackTop)
        follow(topRow);
    // Only the slot numbers move: the records stay where they were inserted.
    std::vector<std::uint32_t> slots(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        slots[k] = rows.SlotOf(static_cast<size_t>(order[k]));
    rows.Reorder(static_cast<size_t>(first), slots);
    if (trackTop && !IsPaging())
        vScroll->SetScrollCurrentPos(duiview::PositionForOffset(*vScroll, RowsOverflow(), topRow * rowHeight));
}

namespace {

// A row's sort key beside its index, so that the sort reads keys from one array in order rather than through
// the index into another.
template <class Key> struct SortEntry {
    Key key;
    int row;
};

} // namespace

template <class Key, class Less>
int CDuiGridCtrl::SortByKey(const std::vector<Key>& keys, int column, int ascending, int first, int last, Less less) {
    if (last == -1)
        last = GetRowCount() - 1;
    if (column < 0 || column >= GetColumnCount() || first < 0 || first >= last || last >= GetRowCount())
        return 0;
    if (ascending != 0 && ascending != 1)
        return 1;
    std::vector<SortEntry<Key>> entries(static_cast<size_t>(last - first + 1));
    for (int r = first; r <= last; ++r)
        entries[static_cast<size_t>(r - first)] = {keys[rows.SlotOf(static_cast<size_t>(r))], r};
    // A stable merge sort: equal keys keep their order and the depth stays logarithmic on sorted input.
    if (ascending == 1)
        std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return less(a.key, b.key); });
    else
        std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return less(b.key, a.key); });
    std::vector<int> order(entries.size());
    for (size_t k = 0; k < entries.size(); ++k)
        order[k] = entries[k].row;
    ApplyPermutation(order, first);
    return 1;
}

namespace {

// Powers of ten that are exact doubles.
constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                  1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21};

// A plain decimal ("-12.5", "300") read exactly as wcstod would: with at most 15 significant digits and a
// power of ten below 10^22 both numbers are exact doubles, and one division rounds correctly. Anything else
// goes to wcstod.
bool ReadPlainDecimal(const wchar_t* chars, size_t length, double& value) {
    size_t i = 0;
    const bool negative = i < length && chars[i] == L'-';
    if (i < length && (chars[i] == L'-' || chars[i] == L'+'))
        ++i;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = -1;
    bool sawDigit = false;
    for (; i < length; ++i) {
        const wchar_t c = chars[i];
        if (c >= L'0' && c <= L'9') {
            sawDigit = true;
            if (mantissa != 0 || c != L'0')
                ++digits;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - L'0');
            if (fraction >= 0)
                ++fraction;
        } else if (c == L'.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
        if (digits > 15)
            return false;
    }
    const int scale = std::max(fraction, 0);
    if (!sawDigit || scale > 21)
        return false;
    value = static_cast<double>(mantissa) / PowersOfTen[scale];
    if (negative)
        value = -value;
    return true;
}

bool IsSortNumberChar(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L' ' || c == L'-' || c == L'+' || c == L'.';
}

bool IsSortSkippedChar(wchar_t c) {
    return c == L',' || c == L'/' || c == L':' || c == L'\n' || c == L'%';
}

// A number as an unsigned key in the order `<` gives the numbers: equal numbers (0 and -0 too) get equal
// keys, so a stable sort of the keys orders the rows as a stable sort of the numbers does. NaN has no place
// in that order; the caller leaves it out.
std::uint64_t OrderedKey(double number) {
    if (number == 0)
        number = 0;
    std::uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    constexpr std::uint64_t Sign = std::uint64_t{1} << 63;
    return (bits & Sign) ? ~bits : bits | Sign;
}

} // namespace

[[gnu::always_inline]] inline void CDuiGridCtrl::NumberKeyBits::Add(double number) {
    unordered |= number != number;
    const std::uint64_t key = OrderedKey(number);
    any |= key;
    all &= key;
}

namespace {

// ReadPlainDecimal over the text as CleanSortText leaves it, in one pass over the text where it lies: most
// cells of a numeric column are plain decimals, and a column's read is then one loop per cell with no copy.
// False when the cleaned text is not a plain decimal of at most 15 significant digits.
[[gnu::always_inline]] inline bool ReadCleanPlainDecimal(const wchar_t* chars, size_t length, double& value) {
    // Digits alone, the commonest cell, in a loop of a few instructions a character.
    if (length - 1 < 15) {
        std::uint64_t whole = 0;
        size_t i = 0;
        for (; i < length; ++i) {
            const auto digit = static_cast<std::uint32_t>(chars[i]) - static_cast<std::uint32_t>(L'0');
            if (digit >= 10)
                break;
            whole = whole * 10 + digit;
        }
        if (i == length) {
            value = static_cast<double>(whole);
            return true;
        }
    }
    bool negative = false;
    bool started = false;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = -1;
    bool sawDigit = false;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = chars[i];
        if (const auto digit = static_cast<std::uint32_t>(c) - static_cast<std::uint32_t>(L'0'); digit < 10) {
            sawDigit = true;
            if (mantissa != 0 || digit != 0)
                if (++digits > 15)
                    return false;
            mantissa = mantissa * 10 + digit;
            if (fraction >= 0)
                ++fraction;
        } else if (IsSortSkippedChar(c)) {
            continue;
        } else if (c == L'.' && fraction < 0) {
            fraction = 0;
        } else if ((c == L'-' || c == L'+') && !started) {
            negative = c == L'-';
        } else {
            return false;
        }
        started = true;
    }
    if (!sawDigit || fraction > 21)
        return false;
    value = static_cast<double>(mantissa) / PowersOfTen[std::max(fraction, 0)];
    if (negative)
        value = -value;
    return true;
}

// CleanSortText and IsNumericSortText in one pass, and the number read: judging and reading a column of
// 100,000 cells makes no allocation per cell, and a text with nothing to leave out is read where it lies.
bool ReadSortNumber(const wchar_t* chars, size_t length, std::wstring& buffer, double& value) {
    if (ReadCleanPlainDecimal(chars, length, value))
        return true;
    bool numeric = true;
    bool skipped = false;
    for (size_t i = 0; i < length; ++i) {
        if (IsSortSkippedChar(chars[i]))
            skipped = true;
        else if (!IsSortNumberChar(chars[i]))
            numeric = false;
    }
    const wchar_t* read = chars;
    size_t readLength = length;
    if (skipped) {
        buffer.clear();
        for (size_t i = 0; i < length; ++i)
            if (!IsSortSkippedChar(chars[i]))
                buffer.push_back(chars[i]);
        read = buffer.c_str();
        readLength = buffer.size();
    }
    if (!ReadPlainDecimal(read, readLength, value))
        value = std::wcstod(read, nullptr);
    return numeric;
}

} // namespace

template <class Visit> void CDuiGridCtrl::ForEachCellOfColumn(int column, Visit visit) const {
    // In slot order, the order the cell blocks and texts were filled in memory, whatever the sorts since did
    // to the display order; the visit gets the slot.
    const size_t count = rows.SlotCount();
    if (column < 0)
        return;
    const auto at = static_cast<size_t>(column);
    constexpr size_t Ahead = 128;
    if (rows.CellsCurrent()) {
        // The cells and the text of a row lie in two blocks read at two strides: each is asked for some rows
        // ahead so the misses overlap.
        for (size_t slot = 0; slot < count; ++slot) {
            if (slot + Ahead < count)
                if (const auto& far = rows.CellsOf(slot + Ahead); at < far.count)
                    __builtin_prefetch(far.cells + at);
            if (slot + Ahead / 2 < count)
                if (const auto& near = rows.CellsOf(slot + Ahead / 2); at < near.count)
                    __builtin_prefetch(near.cells[at].TitleChars());
            if (const auto& here = rows.CellsOf(slot); at < here.count)
                if (!visit(here.cells[at], slot))
                    return;
        }
        return;
    }
    // Through the records, renewing the copy of where each slot's cells lie. The record, cell and text lie
    // in three blocks read at three strides, each asked for ahead.
    const GridRowList::CellChanges changes = rows.CellChangesNow();
    for (size_t slot = 0; slot < count; ++slot) {
        if (slot + Ahead < count)
            __builtin_prefetch(&rows.Slot(slot + Ahead).items);
        if (slot + Ahead / 2 < count) {
            const auto& near = rows.Slot(slot + Ahead / 2).items;
            if (at < near.size())
                __builtin_prefetch(near.data() + at);
        }
        if (slot + Ahead / 4 < count) {
            const auto& close = rows.Slot(slot + Ahead / 4).items;
            if (at < close.size())
                __builtin_prefetch(close[at].TitleChars());
        }
        const auto& items = rows.Slot(slot).items;
        rows.NoteCells(slot, items, false);
        if (at < items.size())
            if (!visit(items[at], slot))
                return;
    }
    rows.CellsRenewed(changes);
}

bool CDuiGridCtrl::ReadNumbersBySlot(int column, double* numbers, bool stopAtText, NumberKeyBits* bits) const {
    const size_t count = rows.SlotCount();
    // Slots before `filled` hold their numbers; a slot without a cell in the column reads 0.
    size_t filled = 0;
    std::wstring buffer;
    bool numeric = true;
    NumberKeyBits seen;
    // Inlined in both of the walk's loops: called, it cost as much as the read.
    ForEachCellOfColumn(
        column, [&](const GridItemInfo& cell, size_t slot) __attribute__((always_inline)) {
            if (filled < slot) {
                std::fill(numbers + filled, numbers + slot, 0.0);
                seen.Add(0.0);
            }
            filled = slot + 1;
            double& number = numbers[slot];
            const wchar_t* chars = cell.TitleChars();
            const auto length = static_cast<size_t>(cell.TitleLength());
            // The plain decimal read in line, anything else called for.
            if (!ReadCleanPlainDecimal(chars, length, number) && !ReadSortNumber(chars, length, buffer, number)) {
                numeric = false;
                if (stopAtText)
                    return false;
            }
            seen.Add(number);
            return true;
        });
    if (filled < count) {
        std::fill(numbers + filled, numbers + count, 0.0);
        seen.Add(0.0);
    }
    if (bits)
        *bits = seen;
    return numeric;
}

namespace {

int BitWidth(std::uint64_t value) {
    return value == 0 ? 0 : 64 - __builtin_clzll(value);
}

// The digits of a least-significant-digit radix sort of `count` entries over `width` key bits from bit `low`
// up: a digit has at most an eighth as many values as there are entries, and at most 14 bits (100,000 rows
// of whole numbers to 99,999 sort in two passes, with counts that fit the second-level cache), unless more
// than six passes would be needed.
struct RadixDigits {
    static constexpr int MaxPasses = 6;
    static int MaxBitsFor(size_t count) { return std::clamp(BitWidth(count) - 3, 4, 14); }
    // The counts a sort of up to `count` entries may need (six passes of 11 bits cover 64).
    static size_t CountsFor(size_t count) { return size_t{MaxPasses} << std::max(MaxBitsFor(count), 11); }
    RadixDigits(size_t count, int low, int width, std::uint32_t* counts) : low(low), counts(counts) {
        const int maxBits = MaxBitsFor(count);
        passes = std::min((width + maxBits - 1) / maxBits, MaxPasses);
        bits = passes == 0 ? 0 : (width + passes - 1) / passes;
        std::fill_n(counts, static_cast<size_t>(passes) << bits, 0u);
    }
    size_t Digit(std::uint64_t key, int pass) const {
        return static_cast<size_t>((key >> (low + pass * bits)) & ((std::uint64_t{1} << bits) - 1));
    }
    [[gnu::always_inline]] void Count(std::uint64_t key) {
        // Unrolled: the count of a loop over the passes cost as much as the counting.
        std::uint32_t* at = counts;
        switch (passes) {
        case 6:
            ++at[(size_t{5} << bits) + Digit(key, 5)];
            [[fallthrough]];
        case 5:
            ++at[(size_t{4} << bits) + Digit(key, 4)];
            [[fallthrough]];
        case 4:
            ++at[(size_t{3} << bits) + Digit(key, 3)];
            [[fallthrough]];
        case 3:
            ++at[(size_t{2} << bits) + Digit(key, 2)];
            [[fallthrough]];
        case 2:
            ++at[(size_t{1} << bits) + Digit(key, 1)];
            [[fallthrough]];
        case 1:
            ++at[Digit(key, 0)];
            [[fallthrough]];
        default:
            break;
        }
    }
    int low;
    int passes;
    int bits;
    std::uint32_t* counts;
};

// The stable passes over entries whose digits were counted. Leaves the result in `entries` or `spare` and
// says which.
template <class Entry, class KeyOf>
const Entry* RadixSortStable(Entry* entries, Entry* spare, size_t count, RadixDigits& digits, KeyOf keyOf) {
    Entry* from = entries;
    Entry* to = spare;
    for (int p = 0; p < digits.passes; ++p) {
        std::uint32_t* offsets = digits.counts + (static_cast<size_t>(p) << digits.bits);
        std::uint32_t sum = 0;
        for (size_t d = 0; d < (size_t{1} << digits.bits); ++d)
            sum += std::exchange(offsets[d], sum);
        for (size_t i = 0; i < count; ++i)
            to[offsets[digits.Digit(keyOf(from[i]), p)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

} // namespace

size_t CDuiGridCtrl::SortCountWords() const {
    return (RadixDigits::CountsFor(rows.size()) * sizeof(std::uint32_t) + sizeof(double) - 1) / sizeof(double);
}

double* CDuiGridCtrl::TakeSortRoom() const {
    // Packed entries for every row, the numbers by slot, the radix sort's counts, entries of the wide kind
    // for every row. The sort's spare lies over the numbers, which are spent once gathered into the entries:
    // a 100,000-row sort of packed entries touches some 17 bytes a row, one huge page.
    static_assert(sizeof(std::uint64_t) == sizeof(double) && sizeof(GridSortEntry) == 2 * sizeof(double));
    const size_t words = rows.size() + rows.SlotCount() + SortCountWords() + 2 * rows.size();
    std::byte* room = sortRoom.Take(words * sizeof(double));
    return reinterpret_cast<double*>(room) + rows.size();
}

bool CDuiGridCtrl::ReadNumericKeys(int column, std::vector<double>& keys, bool stopAtText) const {
    double* numbers = TakeSortRoom();
    const bool numeric = ReadNumbersBySlot(column, numbers, stopAtText, nullptr);
    keys.resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        keys[r] = numbers[rows.SlotOf(r)];
    return numeric;
}

int CDuiGridCtrl::SortNumeric(int column, int ascending, int first, int last) {
    if (column < 0 || column >= GetColumnCount())
        return 0;
    double* numbers = TakeSortRoom();
    NumberKeyBits bits;
    ReadNumbersBySlot(column, numbers, false, &bits);
    return SortNumbers(numbers, bits, column, ascending, first, last);
}

template <class SlotAt> void CDuiGridCtrl::ApplySortedSlots(int first, int count, SlotAt slotAt) {
    // Hover, current and first visible row follow their rows: their slots are found again in the new order.
    int topRow = verticalOffset / rowHeight + PageRowOffset();
    bool trackTop = vScroll->maxRange > 0 && topRow > 0 && topRow < GetRowCount();
    const auto inRange = [&](int row) { return row >= first && row < first + count; };
    std::uint32_t hoverSlot = inRange(hoverRow) ? rows.SlotOf(static_cast<size_t>(hoverRow)) : 0;
    std::uint32_t currentSlot = inRange(currentRow) ? rows.SlotOf(static_cast<size_t>(currentRow)) : 0;
    std::uint32_t topSlot = trackTop && inRange(topRow) ? rows.SlotOf(static_cast<size_t>(topRow)) : 0;
    rows.Reorder(static_cast<size_t>(first), static_cast<size_t>(count), slotAt);
    const auto follow = [&](int& row, std::uint32_t slot) {
        if (inRange(row))
            row = static_cast<int>(rows.FindSlot(static_cast<size_t>(first), static_cast<size_t>(count), slot));
    };
    follow(hoverRow, hoverSlot);
    follow(currentRow, currentSlot);
    if (trackTop) {
        follow(topRow, topSlot);
        if (!IsPaging())
            vScroll->SetScrollCurrentPos(duiview::PositionForOffset(*vScroll, RowsOverflow(), topRow * rowHeight));
    }
}

int CDuiGridCtrl::SortNumbers(double* keys, const NumberKeyBits& bits, int column, int ascending, int first, int last) {
    if (last == -1)
        last = GetRowCount() - 1;
    if (column < 0 || column >= GetColumnCount() || first < 0 || first >= last || last >= GetRowCount())
        return 0;
    if (ascending != 0 && ascending != 1)
        return 1;
    if (bits.unordered) { // a NaN read from a text: sorted as `<` leaves it, by the general sort
        const std::vector<double> numbers(keys, keys + rows.SlotCount());
        return SortByKey(numbers, column, ascending, first, last, [](double a, double b) { return a < b; });
    }
    // The bits that differ between keys, over all slots (a superset of the rows sorted, so the bits found
    // alike are alike among those rows too).
    const std::uint64_t differing = bits.any ^ bits.all;
    const int low = differing == 0 ? 0 : __builtin_ctzll(differing);
    const int width = BitWidth(differing) - low;
    // Descending is ascending over the keys turned over: equal keys still keep their order.
    const std::uint64_t flip = ascending == 1 ? 0 : ~std::uint64_t{0};
    const size_t count = static_cast<size_t>(last - first + 1);
    constexpr size_t GatherAhead = 32;
    const int slotBits = BitWidth(rows.SlotCount() - 1);
    // The room's layout: TakeSortRoom.
    std::byte* room = reinterpret_cast<std::byte*>(keys - rows.size());
    auto* counts = reinterpret_cast<std::uint32_t*>(keys + rows.SlotCount());
    if (width + slotBits <= 64) {
        // The differing bits and the slot packed in one word: the sort moves half the bytes.
        const std::uint64_t widthMask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        auto* packed = reinterpret_cast<std::uint64_t*>(room);
        auto* spare = reinterpret_cast<std::uint64_t*>(keys);
        RadixDigits digits(count, slotBits, width, counts);
        for (size_t k = 0; k < count; ++k) {
            // The keys are read in the display order, scattered over the slots: asked for some rows ahead.
            if (k + GatherAhead < count)
                __builtin_prefetch(&keys[rows.SlotOf(static_cast<size_t>(first) + k + GatherAhead)]);
            const std::uint32_t slot = rows.SlotOf(static_cast<size_t>(first) + k);
            const std::uint64_t key = ((OrderedKey(keys[slot]) ^ flip) >> low) & widthMask;
            packed[k] = key << slotBits | slot;
            digits.Count(packed[k]);
        }
        const std::uint64_t* sorted = RadixSortStable(packed, spare, count, digits, [](std::uint64_t e) { return e; });
        const std::uint64_t slotMask = (std::uint64_t{1} << slotBits) - 1;
        ApplySortedSlots(first, static_cast<int>(count),
                         [&](size_t k) { return static_cast<std::uint32_t>(sorted[k] & slotMask); });
    } else {
        auto* entries = reinterpret_cast<GridSortEntry*>(keys + rows.SlotCount() + SortCountWords());
        auto* spare = reinterpret_cast<GridSortEntry*>(room);
        RadixDigits digits(count, low, width, counts);
        for (size_t k = 0; k < count; ++k) {
            if (k + GatherAhead < count)
                __builtin_prefetch(&keys[rows.SlotOf(static_cast<size_t>(first) + k + GatherAhead)]);
            const std::uint32_t slot = rows.SlotOf(static_cast<size_t>(first) + k);
            entries[k] = {OrderedKey(keys[slot]) ^ flip, slot};
            digits.Count(entries[k].key);
        }
        const GridSortEntry* sorted =
            RadixSortStable(entries, spare, count, digits, [](const GridSortEntry& e) { return e.key; });
        ApplySortedSlots(first, static_cast<int>(count), [&](size_t k) { return sorted[k].slot; });
    }
    return 1;
}

namespace {

// The first six characters of a text packed in code-point order, so that most comparisons of a sort read
// two numbers side by side instead of two texts scattered over the heap. Clamping keeps the packed order
// consistent with the text's own; equal prefixes are compared in full.
struct TextSortKey {
    std::uint64_t high{0};
    std::uint64_t low{0};
    const wchar_t* chars{L""};
    std::uint32_t length{0};
};

TextSortKey MakeTextSortKey(const wchar_t* chars, std::uint32_t length) {
    TextSortKey key;
    key.chars = chars;
    key.length = length;
    std::uint64_t packed[6]{};
    for (std::uint32_t i = 0; i < 6 && i < length; ++i) {
        const long long c = static_cast<long long>(chars[i]);
        packed[i] = static_cast<std::uint64_t>(std::clamp(c, 0LL, 0x1FFFFFLL));
    }
    key.high = packed[0] << 42 | packed[1] << 21 | packed[2];
    key.low = packed[3] << 42 | packed[4] << 21 | packed[5];
    return key;
}

} // namespace

int CDuiGridCtrl::SortText(int column, int ascending, int first, int last) {
    std::vector<TextSortKey> keys(rows.SlotCount(), MakeTextSortKey(L"", 0));
    ForEachCellOfColumn(column, [&](const GridItemInfo& cell, size_t slot) {
        keys[slot] = MakeTextSortKey(cell.TitleChars(), static_cast<std::uint32_t>(cell.TitleLength()));
        return true;
    });
    return SortByKey(keys, column, ascending, first, last, [](const TextSortKey& x, const TextSortKey& y) {
        if (x.high != y.high)
            return x.high < y.high;
        if (x.low != y.low)
            return x.low < y.low;
        return std::wstring_view(x.chars, x.length).compare(std::wstring_view(y.chars, y.length)) < 0;
    });
}

int CDuiGridCtrl::SortRows(const SortCompare& compare, int column, int ascending, int first, int last) {
    if (!compare)
        return 0;
    // The caller's compare reads the cells; the key is the row's own index.
    std::vector<int> keys(rows.SlotCount(), 0);
    for (size_t r = 0; r < rows.size(); ++r)
        keys[rows.SlotOf(r)] = static_cast<int>(r);
    return SortByKey(keys, column, ascending, first, last, [&](int a, int b) {
        return compare(GetItemInfo(a, column), GetItemInfo(b, column)) < 0;
    });
}

void CDuiGridCtrl::SendDefaultOrder() {
    CDuiObject* owner = GetParent();
    CDuiHandler* target = owner ? owner->GetDuiHandler() : nullptr;
    if (!target && owner)
        if (auto* ownerControl = dynamic_cast<CControlBase*>(owner))
            if (CDuiObject* grand = ownerControl->GetParent())
                target = grand->GetDuiHandler();
    if (target)
        target->OnDuiMessage(0, L"sort.default.data", 0, 0, 0);
}

int CDuiGridCtrl::SortColumn(int column, int mode) {
    sortColumn = column;
    sortMode = mode;
    int result = 1;
    if (mode == SortDefaultOrder) {
        SendDefaultOrder();
    } else {
        NumberKeyBits bits;
        double* numbers = column >= 0 && column < GetColumnCount() ? TakeSortRoom() : nullptr;
        bool numeric = numbers && ReadNumbersBySlot(column, numbers, true, &bits);
        result = numeric ? SortNumbers(numbers, bits, column, mode, 0, -1) : SortText(column, mode, 0, -1);
    }
    CalcRowsLayout();
    ComputeView();
    Repaint();
    return result;
}

bool CDuiGridCtrl::HeaderClickSort(CPoint point) {
    for (int i = 0; i < GetColumnCount(); ++i) {
        CRect header = columns[static_cast<size_t>(i)].rcHeader;
        header.OffsetRect(rect.left - (i >= fixedColumnCount ? horizontalOffset : 0), rect.top);
        if (!header.PtInRect(point)) {
            headerClicked = false;
            continue;
        }
        headerClicked = true;
        if (sortCompare) {
            sortMode = i == sortColumn ? (sortMode == 0 ? 1 : 0) : 1;
            sortColumn = i;
            SortRows(sortCompare, i, sortMode, 0, -1);
            CalcRowsLayout();
            Repaint();
            return true;
        }
        int next = 1;
        if (i == sortColumn)
            next = sortMode == 1 ? 0 : (sortMode == 0 ? 2 : (sortMode == 2 ? 1 : 0));
        bool blocked = std::find(excludedSortColumns.begin(), excludedSortColumns.end(), i) != excludedSortColumns.end();
        if (!columns[static_cast<size_t>(i)].controlSort)
            for (int r = 0; r < GetRowCount() && !blocked; ++r)
                if (const GridItemInfo* cell = GetItemInfo(r, i))
                    blocked = !cell->Controls().empty();
        if (!blocked)
            SortColumn(i, next);
        return true;
    }
    return false;
}
