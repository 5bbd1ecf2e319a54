// The grid control: construction, skin attributes, loading, its data (columns, rows and cells written into the
// store) and the layout of columns, bars and pager. Drawing, input and sorting are in the files beside it.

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
#include <numeric>
#include <utility>
#include <vector>

namespace {

// An unknown or empty word gives 0xFFFF, which no listed word yields. SetAttribute refuses that
// value, while Load hands it on to the column as its alignment. VAlignFromWord follows the same
// rule with other bits, so a horizontal and a vertical value do not overlap.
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

} // namespace

CDuiGridCtrl::CDuiGridCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    dblClick = TRUE;
    // Titles start with the grid's ordinary face and keep it until "font-title" is set.
    titleFontFace = fontFace;
    // Both bars start with empty rectangles; the layout methods place them once the grid has a
    // size.
    vScroll = new CDuiScrollVertical(hWnd, this, VerticalBarId, CRect(0, 0, 0, 0), FALSE);
    hScroll = new CDuiScrollHorizontal(hWnd, this, HorizontalBarId, CRect(0, 0, 0, 0), FALSE);
    controls.push_back(vScroll);
    controls.push_back(hScroll);
}

CDuiGridCtrl::~CDuiGridCtrl() {
    // The popup is told that the grid is going, so that it does not reach back into a destroyed
    // control.
    if (pagePopup)
        pagePopup->DetachGrid();
    ReleaseBackground();
}

namespace {

// A name compared in line: IsClass is asked for "control" by the grid's bar at every row inserted.
bool GridNameIs(const wchar_t* name, std::wstring_view wanted) {
    // A shorter name fails at its terminator, so nothing is read past its end: "con" against
    // "control" stops where the null meets "t".
    for (const wchar_t c : wanted)
        if (*name++ != c)
            return false;
    // Without this test a longer name with the same beginning, such as "controls", would match
    // too.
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
    if (attributeName == L"img-scroll" || attributeName == L"img-scrollh") {
        // The bars the grid shows are its own pair, not the panel's (which stay hidden): the image goes to the
        // shown bar, by the panel's own rules for bar images.
        const bool vertical = attributeName == L"img-scroll";
        CControlBase*& panelBar = vertical ? verticalBar : horizontalBar;
        CControlBase* const shown = vertical ? static_cast<CControlBase*>(vScroll) : hScroll;
        // The panel's member points at the shown bar just for this call and is put back whatever
        // the result code, so later panel code finds its own bar again.
        CControlBase* const kept = std::exchange(panelBar, shown);
        const HRESULT loaded = CDuiPanel::SetAttribute(attributeName, value, loading);
        panelBar = kept;
        return loaded;
    }
    // The panel has first claim on a name; the tables below see just those it answers with a
    // negative result.
    HRESULT result = CDuiPanel::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"valign-header" || n == L"align-header") {
        UINT parsed = n == L"align-header" ? AlignFromWord(value) : VAlignFromWord(value);
        // An unknown word is refused before anything is stored, so the alignment set earlier
        // stays.
        if (parsed == 0xFFFF)
            return E_FAIL;
        (n == L"align-header" ? headerAlign : headerVAlign) = parsed;
        return 1;
    }
    // Ties an attribute name to the members it fills. The table holds member pointers, not
    // addresses, so one static copy serves all grids, and this->* picks the fields of the grid at
    // hand. A new image attribute needs one more line in the table.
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
            // Setting the colour also switches its use on, and no attribute here switches it off
            // again.
            if (n == L"crheader-bk")
                useHeaderBk = true;
            return 1;
        }
    // These three members keep the plain number taken from the parsed colour, while those of the
    // table above keep the CColor itself.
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
            // The number is stored as parsed, with a lower limit for the row height alone; a page
            // size below 1 simply means no paging. Nothing is laid out here, so new heights and
            // page sizes reach the bars with the next layout.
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
    // The attribute counts as handled even when the image could not be loaded, so a caller cannot
    // read a failed load from the result.
    return 1;
}

// index is taken by reference, so the shared loader may change it: Load passes the row's own
// index, while the other callers pass a dummy and drop it.
void CDuiGridCtrl::LoadRowImage(const CString& value, int& index, GridImagePtr& target, int& width, int& height) {
    duiview::LoadRowImage(*this, value, index, target, width, height);
}

// ---- Loading ------------------------------------------------------------------------------------------------

BOOL CDuiGridCtrl::Load(DuiXmlNode node) {
    if (!CDuiPanel::Load(node))
        return FALSE;
    // Columns come before rows because FillUpTo refuses a cell whose column does not exist yet;
    // with the order reversed the cells would be lost.
    for (DuiXmlNode column = node.child(L"column"); column; column = column.next_sibling(L"column")) {
        CString width = column.attr(L"width");
        // A column without a width gets -1, which ResolvedColumnWidth turns into the space left to
        // its right.
        InsertColumn(-1, duiview::Substituted(column.attr(L"title")), width.IsEmpty() ? -1 : DuiParseInt(width),
                     duiview::ResolveColor(column.attr(L"crtext")), AlignFromWord(column.attr(L"align")),
                     VAlignFromWord(column.attr(L"valign")), column.attr(L"hdgroup"), column.attr(L"clumnsepdraw"),
                     column.attr(L"controlSort") == L"1");
    }
    // The rows are counted first, on top of those already present, so that the store can make room
    // once and need not grow during the loop.
    size_t rowCount = rows.size();
    for (DuiXmlNode rowNode = node.child(L"row"); rowNode; rowNode = rowNode.next_sibling(L"row"))
        ++rowCount;
    rows.Reserve(rowCount);
    for (DuiXmlNode rowNode = node.child(L"row"); rowNode; rowNode = rowNode.next_sibling(L"row")) {
        CString check = rowNode.attr(L"check");
        // The row is appended without image names, and its two images are then loaded straight
        // into the record, which lets the loader set the row's own image indexes too.
        int row = InsertRow(-1, rowNode.attr(L"id"), -1, duiview::ResolveColor(rowNode.attr(L"crtext")), L"", -1, L"",
                            check.IsEmpty() ? -1 : DuiParseInt(check), duiview::ResolveColor(rowNode.attr(L"crback")));
        GridRowInfo& info = rows[static_cast<size_t>(row)];
        LoadRowImage(rowNode.attr(L"image"), info.nImageIndex, info.image, info.imageWidth, info.imageHeight);
        LoadRowImage(rowNode.attr(L"right-img"), info.nRightImageIndex, info.rightImage, info.rightImageWidth,
                     info.rightImageHeight);
        int column = 0;
        // The position of an item decides its column. Items beyond the last column are dropped,
        // since the setters find no cell for them and LoadCellControls gets null.
        for (DuiXmlNode item = rowNode.child(L"item"); item; item = item.next_sibling(L"item"), ++column) {
            CString link = duiview::Substituted(item.attr(L"link"));
            DWORD color = duiview::ResolveColor(item.attr(L"crtext"));
            int imageIndex = -1;
            CString imageFile;
            CString reference = item.attr(L"image");
            // A skin reference is resolved first, and the result is then judged like a direct
            // value: one with a dot is a file name, another nonempty one a number. So "icon.png"
            // sets imageFile and "3" sets imageIndex to 3, while an empty value leaves the index
            // at -1.
            if (reference.Find(L"skin:") == 0)
                reference = DuiSystem::Instance()->GetSkin(reference);
            if (reference.Find(L'.') >= 0)
                imageFile = reference;
            else if (!reference.IsEmpty())
                imageIndex = DuiParseInt(reference);
            // A link takes precedence: the title, content and title font of such an item are not
            // read.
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
    // InsertRow may have taken the shorter layout path, so one full pass at the end settles both
    // bars and, if the rows exceed a page, the pager.
    UpdateHorizontalBar();
    CalcRowsLayout();
    return TRUE;
}

void CDuiGridCtrl::LoadCellControls(int row, int column, DuiXmlNode item) {
    DuiSystem::LoadVersionCtrlNode(item, [this, row, column](DuiXmlNode element) {
        // The cell is looked up again for every element instead of being held across the creation
        // of controls. A missing cell or an unknown tag skips the element.
        GridItemInfo* cell = GetItemInfo(row, column);
        if (!cell)
            return;
        CString tag = element.name();
        CControlBase* control = CreateControlByName(tag.GetString());
        if (!control)
            return;
        control->Load(element);
        // A cell's control starts hidden, since its place depends on the scroll position and is
        // not known while loading.
        control->SetVisible(FALSE);
        // The same pointer goes into the grid's list and the cell's list, so code that destroys
        // the control has to drop it from both.
        controls.push_back(control);
        cell->MutableExtra().controls.push_back(control);
    });
}

// ---- Data ---------------------------------------------------------------------------------------------------

std::vector<CString> CDuiGridCtrl::BuildHeaderGroupKeys(const CString& hdGroup) {
    // Builds one key per group level, each made of its own piece and all pieces after it, last
    // piece first. "a,b,c" gives "c,b,a", "c,b" and "c". Two columns thus share a key just where
    // their remaining levels agree too: "x,g" and "x,h" both begin with x, but their first keys
    // are "g,x" and "h,x".
    std::vector<CString> pieces;
    int start = 0;
    while (start <= hdGroup.GetLength()) {
        int comma = hdGroup.Find(L',', start);
        CString piece = hdGroup.Mid(start, comma < 0 ? hdGroup.GetLength() - start : comma - start);
        piece.Trim();
        // An empty piece ends the list, so "a,,b" yields a alone and an empty string yields no
        // keys.
        if (piece.IsEmpty())
            break;
        pieces.push_back(piece);
        if (comma < 0)
            break;
        start = comma + 1;
    }
    std::vector<CString> keys(pieces.size());
    // Runs from the last piece backwards because each key extends the one after it.
    for (int k = static_cast<int>(pieces.size()) - 1; k >= 0; --k)
        keys[static_cast<size_t>(k)] = k == static_cast<int>(pieces.size()) - 1
                                           ? pieces[static_cast<size_t>(k)]
                                           : keys[static_cast<size_t>(k) + 1] + L"," + pieces[static_cast<size_t>(k)];
    return keys;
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
    // An empty argument leaves the separator that GridColumnInfo starts with.
    if (!dataSeparator.IsEmpty())
        column.dataSeparator = dataSeparator;
    // A negative index, or one at or past the end, appends.
    if (index < 0 || index >= GetColumnCount())
        columns.push_back(std::move(column));
    else
        columns.insert(columns.begin() + index, std::move(column));
    // The header rectangles have to be rebuilt for the whole list, since a new column shifts those
    // after it and changes the space left for columns of width -1.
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
    // A row that names an index and has no picture of its own takes the size of the grid's shared
    // image, provided that image loaded properly.
    if (imageIndex != -1 && !leftImage && image && image->GetLastStatus() == Gdiplus::Ok) {
        leftWidth = imageWidth;
        leftHeight = imageHeight;
    }
    if (!rightImageFile.IsEmpty())
        LoadRowImage(rightImageFile, dummy, rightImage, rightWidth, rightHeight);
    // With 5 rows, -1 and 9 both give 5 and append, while 2 inserts before the present row 2. The
    // result is also the return value, which Load uses to reach the new record.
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
    // Zero means that the row has no colour of its own; the flag records this so that readers need
    // not test the number. A black text colour therefore needs a nonzero value such as 0xFF000000.
    row.hasTextColor = textColor != 0;
    row.clrText = textColor;
    row.hasBackColor = backColor != 0;
    row.clrBack = backColor;
    // Comes after the insertion, because the layout reads GetRowCount, which has to include the
    // new row.
    LayoutAfterInsert();
    Repaint();
    return at;
}

// Returns the cell at the given place, growing the row up to that column if it is shorter. A
// position outside the rows or columns gives null. made is set when the row grew and is otherwise
// left alone, so callers start it at false.
[[gnu::always_inline]] inline GridItemInfo* CDuiGridCtrl::FillUpTo(int row, int column, bool titleFont, bool& made) {
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount())
        return nullptr;
    std::uint32_t slot = 0;
    GridCellRun& items = rows.Find(static_cast<size_t>(row), slot).items;
    const size_t had = items.size();
    // A row holds cells just up to the last column written. If it has 1 cell and column 3 is asked
    // for, size is 4 and cells 1 to 3 are made together.
    const size_t size = static_cast<size_t>(column) + 1;
    if (size <= had)
        return &items[static_cast<size_t>(column)];
    // The column count goes along with the new size, so that the run can be given room for a full
    // row and need not move with each further cell.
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
    // A string view must not be built from a null pointer, so a null title is turned into an empty
    // one first.
    return SetSubItemText(row, column, title ? std::wstring_view(title) : std::wstring_view(), content, titleFont,
                          imageIndex, color, imageFile, underline);
}

// Inline in the two setters, as FillUpTo.
[[gnu::always_inline]] inline BOOL CDuiGridCtrl::SetSubItemText(int row, int column, std::wstring_view title,
                                                                const CString& content, BOOL titleFont, int imageIndex,
                                                                DWORD color, const CString& imageFile, BOOL underline) {
    // The extra part is made just for content or an image file, which keeps plain text cells
    // small. A cell that already has one gets its content overwritten even by an empty string, so
    // that old content does not linger.
    bool made = false;
    GridItemInfo* cell = FillUpTo(row, column, titleFont != FALSE, made);
    if (!cell)
        return FALSE;
    // A new cell has no earlier text to replace, so its title and underline are set in one step;
    // an existing cell has its title exchanged and its underline updated separately.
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
    // An empty name loads nothing and leaves a picture from an earlier call in place.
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
    // Link and action live in the extra part, so a link cell needs one even without an image. The
    // cell's title is not touched here.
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

// Looks a cell up without making it, unlike FillUpTo. Null can therefore also mean a valid
// position that has not been written yet, and callers have to test for it.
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

// Width -1 means the rest of the grid from x on: in a grid 500 wide, x = 200 gives 300. At x = 500
// nothing is left and the result is 0; past the edge, at x = 600, the rest is negative and 100 is
// used instead. The column index is not checked.
int CDuiGridCtrl::ResolvedColumnWidth(int column, int x) const {
    int width = columns[static_cast<size_t>(column)].nWidth;
    if (width != -1)
        return width;
    width = rect.Width() - x;
    return width < 0 ? 100 : width;
}

int CDuiGridCtrl::GetTotalColumnWidth() const {
    int x = 0;
    // The widths have to be added from left to right, as a column of width -1 depends on the sum
    // before it. LayoutColumns walks the same way, so both arrive at the same total.
    for (int i = 0; i < GetColumnCount(); ++i)
        x += ResolvedColumnWidth(i, x);
    return x;
}

void CDuiGridCtrl::LayoutColumns() {
    int x = 0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int width = ResolvedColumnWidth(i, x);
        // Header rectangles start at 0 and ignore the grid's position and scrolling; GetCellRect
        // takes its left and right edges from them.
        columns[static_cast<size_t>(i)].rcHeader = CRect(x, 0, x + width, headerHeight);
        x += width;
    }
}

void CDuiGridCtrl::UpdateHorizontalBar() {
    duiview::PlaceHorizontalBar(*hScroll, rect, scrollWidth, GetTotalColumnWidth());
}

// Sets a column's width and, unless nextWidth is -1, that of its right neighbour. The result is
// the neighbour's width after layout, or 0 for the last column and for an invalid one.
int CDuiGridCtrl::SetColumnWidth(int column, int width, int nextWidth) {
    if (column < 0 || column >= GetColumnCount())
        return 0;
    columns[static_cast<size_t>(column)].nWidth = width;
    int next = 0;
    if (column + 1 < GetColumnCount()) {
        if (nextWidth != -1)
            columns[static_cast<size_t>(column) + 1].nWidth = nextWidth;
        LayoutColumns();
        // Read after LayoutColumns, because a neighbour of width -1 gets its real width there.
        next = columns[static_cast<size_t>(column) + 1].rcHeader.Width();
    } else {
        LayoutColumns();
    }
    UpdateHorizontalBar();
    CalcRowsLayout();
    Repaint();
    return next;
}

// Rows are measured from the top of the first row, without header, scrolling or paging: at a
// height of 20, row 3 runs from 60 to 80.
CRect CDuiGridCtrl::GetRowRect(int row) const {
    return CRect(0, row * rowHeight, rect.Width() - scrollWidth, (row + 1) * rowHeight);
}

// The column must exist and LayoutColumns must have run since the last change of widths; neither
// is checked here.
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
    // The bar shows when the rows need more than the space below the header. With a height of 300,
    // a header of 30 and rows of 20, 13 rows need 260 of 270 and it stays hidden; 14 need 280 and
    // it appears.
    vScroll->SetVisible(rect.Height() - headerHeight < content);
    vScroll->SetScrollMaxRange(content);
    // Goes last, because the pager replaces the rectangle, visibility and range set above with
    // those of the current page.
    if (IsPaging())
        LayoutPager();
    return 1;
}

void CDuiGridCtrl::LayoutAfterInsert() {
    // A row more changes only the bar's range and whether it shows; the bar is placed again only when the
    // paging layout or a resize moved it. The range's setter refreshes the thumb and arrows as placing would.
    const CRect placed(rect.right - scrollWidth, rect.top + headerHeight, rect.right, rect.bottom);
    // The new row is already counted, so the insertion that first exceeds a page goes through the
    // full layout and brings up the pager.
    if (IsPaging() || vScroll->GetRect() != placed) {
        CalcRowsLayout();
        return;
    }
    int content = GetRowCount() * rowHeight;
    const BOOL shown = rect.Height() - headerHeight < content;
    // The negations reduce both values to true or false before comparing, as two nonzero BOOLs may
    // differ. SetVisible is thus called just on a real change.
    if (!vScroll->GetVisible() != !shown)
        vScroll->SetVisible(shown);
    vScroll->SetScrollMaxRange(content);
}

void CDuiGridCtrl::SetControlRect(int left, int top, int right, int bottom) {
    // Stored first, because all the layout steps below read rect.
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
    // A full single page is not paged: with 20 rows to a page, 20 rows give false and 21 give
    // true.
    return pageRowSize >= 1 && pageRowSize < GetRowCount();
}

int CDuiGridCtrl::GetPageCount() const {
    if (!IsPaging())
        return 1;
    // A partly filled last page counts as well: 45 rows at 20 to a page give 2 + 1 = 3, and 40
    // give 2.
    return GetRowCount() / pageRowSize + (GetRowCount() % pageRowSize ? 1 : 0);
}

int CDuiGridCtrl::RowsOnPage() const {
    // Pages count from 1. On page 3 of 45 rows at 20 to a page, 45 - 40 = 5 rows remain; a page
    // past the end would give a negative number and is held at 0.
    return std::max(0, std::min(pageRowSize, GetRowCount() - pageRowSize * (currentPage - 1)));
}

int CDuiGridCtrl::PageRowOffset() const {
    // The index of the page's first row: page 3 at 20 rows to a page starts at row 40.
    return IsPaging() ? pageRowSize * (currentPage - 1) : 0;
}

int CDuiGridCtrl::PagingPixelOffset() const {
    // The same distance in pixels: page 3 at 20 rows of height 20 lies 800 below the first row.
    return pageRowSize > 0 && currentPage > 1 ? (currentPage - 1) * pageRowSize * rowHeight : 0;
}

void CDuiGridCtrl::LayoutPager() {
    int w = scrollWidth;
    vScroll->SetRect(rect.right - w, rect.top + headerHeight, rect.right, rect.bottom - PagerHeight);
    // The bar stays visible even if the page fits, as it shares its strip with the paging boxes.
    vScroll->SetVisible(TRUE);
    // The three boxes are stacked without gaps in the bottom 60 pixels, 15, 30 and 15 high. With a
    // bottom edge of 400 they run from 340 to 355, 385 and 400.
    prevPageBox = CRect(rect.right - w, rect.bottom - 60, rect.right, rect.bottom - 45);
    pageNumBox = CRect(rect.right - w, rect.bottom - 45, rect.right, rect.bottom - 15);
    nextPageBox = CRect(rect.right - w, rect.bottom - 15, rect.right, rect.bottom);
    int n = RowsOnPage();
    if (rect.Height() - headerHeight >= n * rowHeight) {
        vScroll->SetScrollMaxRange(0);
    } else {
        vScroll->SetScrollMaxRange(n * rowHeight);
        // A position left from a longer page is pulled back to the new range: 5 rows of height 20
        // allow at most 100.
        if (n * rowHeight < vScroll->currentPos)
            vScroll->SetScrollCurrentPos(n * rowHeight);
    }
}

int CDuiGridCtrl::RowsViewHeight() const {
    // The horizontal bar takes its height, equal to scrollWidth, from the rows just when the
    // columns are wider than the grid. With a height of 300, a header of 30 and a bar of 12, 258
    // remain.
    return rect.Height() - headerHeight - (GetTotalColumnWidth() > rect.Width() ? scrollWidth : 0);
}

int CDuiGridCtrl::RowsOverflow() const {
    // Negative when the rows fit. A page of 20 rows at height 20 in a view of 258 overflows by 400
    // - 258 = 142.
    return (IsPaging() ? RowsOnPage() : GetRowCount()) * rowHeight - RowsViewHeight();
}

// Turns the bar positions into the pixel offsets and the range of rows in view. It reads the
// layout, so widths, page and row count have to be current.
void CDuiGridCtrl::ComputeView() {
    int total = GetTotalColumnWidth();
    int viewWidth = rect.Width() - scrollWidth;
    // Taking the larger width keeps the horizontal overflow from falling below 0 when the columns
    // are narrower than the view.
    int drawWidth = std::max(total, viewWidth);
    horizontalOffset = duiview::ScrollOffset(*hScroll, drawWidth - viewWidth);
    bool paging = IsPaging();
    int pageBase = PageRowOffset();
    verticalOffset = duiview::VerticalScrollOffset(*vScroll, RowsOverflow());
    // With rows of height 20, an offset of 50 and page 2 of 20 rows, pageBase is 20 and the first
    // row is 50 / 20 + 20 = 22. In a grid 300 high with a header of 30, the last is 20 + 320 / 20
    // = 36.
    firstViewRow = verticalOffset / rowHeight + pageBase;
    lastViewRow = pageBase + (rect.Height() + verticalOffset - headerHeight) / rowHeight;
    // Rows of the next page must not show below a page that ends inside the view.
    if (paging)
        lastViewRow = std::min(lastViewRow, pageRowSize * currentPage - 1);
    // Without rows this gives 0 and not -1, so the range alone does not prove that a row exists.
    lastViewRow = std::max(0, std::min(lastViewRow, GetRowCount() - 1));
    // The part of the first row hidden above the view: in the example above, 50 - 2 * 20 = 10
    // pixels.
    firstRowOffset = std::max(0, verticalOffset - (firstViewRow - pageBase) * rowHeight);
}
