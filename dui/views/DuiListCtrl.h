/*
 * Declares a control built on the framework's panel: a vector of row records, plus the fonts,
 * colours, strip images and view positions that all rows share. Callers name a row by its position
 * in that vector, so an index or a pointer from GetRowInfo holds only until rows are inserted or
 * removed. Mouse, key and scroll events come in through the overridden panel methods, and the
 * public row hit tests take a point and a row index.
 */
#pragma once
// The list of uniform rows ("listctrl"): check box, left image, title with an optional second line, and at
// the right a time text, up to two links and a right image. Rows share one height, so only the rows that
// meet the view are drawn. Lives on the UI thread.

#include "dui/core/DuiPanel.h"
#include "dui/views/DuiGridCtrl.h"

#include <vector>

// Only pointers to this class appear in the header, so a forward declaration is enough; code that
// calls through GetVerticalBar must include the class's own header.
class CDuiScroll;

struct ListRowInfo {
    CRect rcRow;
    CString strId;
    CString strTitle;
    CString strContent;
    CString strTime;
    // Starts at -1, the same value InsertRow uses when no check state is passed, so it stays apart
    // from 0 and 1.
    int nCheck{-1};
    CRect rcCheck;
    // A row can name its left picture by index or hold one of its own in `image`; -1 keeps index 0
    // free for a real picture.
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
    CString strLink1;
    CString strLinkAction1;
    CRect rcLink1;
    CString strLink2;
    CString strLinkAction2;
    CRect rcLink2;
    int nHoverLink{-1};
    bool titleCut{false};
    bool contentCut{false};
};

class CDuiListCtrl : public CDuiPanel {
public:
    CDuiListCtrl(HWND hWnd, CDuiObject* parentObject);
    ~CDuiListCtrl() override;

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
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;

    static LPCWSTR GetClassNameStatic() { return L"listctrl"; }

    // Arguments can be left off only from the end, so a caller that wants to set `check` must also
    // spell out the images and links before it.
    int InsertRow(int index, const CString& id, const CString& title, const CString& content = L"",
                  const CString& time = L"", int imageIndex = -1, DWORD textColor = 0, const CString& imageFile = L"",
                  int rightImageIndex = -1, const CString& rightImageFile = L"", const CString& link1 = L"",
                  const CString& linkAction1 = L"", const CString& link2 = L"", const CString& linkAction2 = L"",
                  int check = -1, DWORD backColor = 0);
    int GetRowCount() const { return static_cast<int>(rows.size()); }
    // With three rows, -1 and 3 both give nullptr. The pointer leads into the vector's own
    // storage, so fetch it again after any insertion.
    ListRowInfo* GetRowInfo(int row) { return row < 0 || row >= GetRowCount() ? nullptr : &rows[static_cast<size_t>(row)]; }
    int CalcRowsLayout();
    bool HitTestRow(CPoint point, int row) const;
    bool HitTestCheckBox(CPoint point, int row) const;
    int HitTestLink(CPoint point, int row) const;
    void ShowRowTip(int row, const CString& text);
    void HideRowTip();
    void EnsureRowVisible(int row);
    CDuiScroll* GetVerticalBar() const { return vScroll; }

    std::vector<ListRowInfo> rows;
    CString titleFontFace;
    int titleFontSize{12};
    int titleFontStyle{0};
    CColor clrText{static_cast<DWORD>(0xE1404040)};
    CColor clrHover{static_cast<DWORD>(0xFF800000)};
    CColor clrPush{static_cast<DWORD>(0xFF0070EB)};
    CColor clrTitle{static_cast<DWORD>(0xFF202020)};
    CColor clrSeperator{static_cast<DWORD>(0)};
    CColor clrRowHover{static_cast<DWORD>(0x00808080)};
    CColor clrRowCurrent{static_cast<DWORD>(0x00808080)};
    int rowHeight{50};
    int bkTransparent{30};
    bool singleLine{true};
    int wrap{0};
    int singleCheck{0};
    int hoverRow{0};
    int currentRow{-1};
    int downRow{0};
    int firstViewRow{0};
    int lastViewRow{0};
    int virtualTop{0};
    int rowTip{1};
    int tipRow{-1};
    int tipVirtualTop{0};
    GridImagePtr imageSep, imageCheck;
    CSize sizeSep, sizeCheck;

private:
    HRESULT LoadListImage(const CString& value, GridImagePtr& slot, CSize& size, int cells, BOOL loading);
    void LoadRowImage(const CString& value, int& index, GridImagePtr& target, int& width, int& height);
    void ComputeView();
    int RowAt(CPoint point) const;
    void Repaint();

    // Starts as null, and GetVerticalBar hands the pointer out unchecked.
    CDuiScroll* vScroll{nullptr};
    // The height of the rows last drawn into the top of memDC.
    int drawnBand{0};
};
