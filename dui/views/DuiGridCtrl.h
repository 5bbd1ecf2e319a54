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

#include "dui/views/grid/GridSort.h"
#include "dui/views/grid/GridStore.h"
#include "platform/gdi/Gdiplus.h"

class CDuiScroll;
class CPopupPageNum;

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
    // Home and End to the first and last row, Page Up and Page Down by the rows the view shows (of the page shown
    // when paging); whether the current row moved.
    bool StepCurrentRowByPage(UINT key);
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
    // Each group key's horizontal span and the deepest level it stands at, for the columns laid from x0.
    struct HeaderGroups {
        std::map<CString, std::pair<int, int>> span;
        std::map<CString, int> depth;
    };
    HeaderGroups CollectHeaderGroups(int x0) const;
    // A column's drawn width at x: the first gives up x0 to the check box, a width of -1 takes the rest.
    int HeaderColumnWidth(int column, int x, int x0) const;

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
    // Whether a sort of rows first..last (-1: the last row) in that direction is done: 0 for rows or a column out
    // of range, 1 for a direction that is neither, both with nothing sorted; -1 to go on.
    int SortRangeCheck(int column, int ascending, int first, int& last) const;
    // Runs a sort with the hover, current and first shown rows following their rows.
    template <class Sort> void SortFollowingRows(Sort sort);
    int SortNumbers(double* numbers, const GridNumberKeyBits& bits, int column, int ascending, int first, int last);
    void DrawHeader(void* graphics, int drawWidth);
    void DrawRows(void* graphics, int drawWidth, int fromRow = 0, int toRow = INT_MAX, int fromX = INT_MIN,
                  int toX = INT_MAX);
    void DrawPager(HDC dc);
    void PlaceCellControls(int row, int column, CRect textRect, int top);
    void HideOffscreenControls();

    static constexpr UINT VerticalBarId = 1;
    static constexpr UINT HorizontalBarId = 2;

    GridTextArena textArena;
    mutable GridSortRoom sortRoom;
    mutable GridRowSorter sorter{rows, sortRoom};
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
