#pragma once
// The multi-column tree ("treectrl"): nodes in one pre-order array (a parent before all its descendants),
// each a row with indentation, toggle, check box, images and cells; collapsing hides descendants. Ids are
// dense (1, 2, 3 ...), so id-to-index is a vector; the layout is one linear pass run lazily before anything
// reads it, so loading and expanding 10,000 nodes stays linear. Lives on the UI thread.

#include "dui/core/DuiPanel.h"
#include "dui/views/DuiGridCtrl.h"

#include <vector>

class CDuiScroll;

struct TreeColumnInfo {
    CRect rcHeader;
    CString strTitle;
    DWORD clrText{0};
    int nWidth{-1};
};

struct TreeItemInfo {
    CRect rcItem;
    CString strTitle;
    CString strContent;
    int nImageIndex{-1};
    GridImagePtr image;
    int imageWidth{0};
    int imageHeight{0};
    int imageCount{0};
    DWORD clrText{0};
    CString strLink;
    CString strLinkAction;
    bool titleCut{false};
    bool contentCut{false};
    bool useTitleFont{false};
    bool collapseButton{false};
    std::vector<CControlBase*> controls;
};

struct TreeNodeInfo {
    int nParentId{0};
    int nId{0};
    CRect rcRow;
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
    bool collapsed{false};
    bool hidden{false};
    std::vector<TreeItemInfo> items;
};

class CDuiTreeCtrl : public CDuiPanel {
public:
    CDuiTreeCtrl(HWND hWnd, CDuiObject* parentObject);
    ~CDuiTreeCtrl() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDblClk(UINT flags, CPoint point) override;
    BOOL OnControlRButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    BOOL OnControlScrollEx(BOOL vertical, UINT down, CPoint point) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;

    static LPCWSTR GetClassNameStatic() { return L"treectrl"; }

    // ---- Model ----
    int InsertColumn(int index, const CString& title, int width = -1, DWORD textColor = 0);
    // The new node's id, or 0 when the parent id would make a cycle.
    int InsertNode(int parentId, TreeNodeInfo node);
    BOOL SetSubItem(int nodeId, int column, const CString& title, const CString& content = L"", BOOL titleFont = FALSE,
                    int imageIndex = -1, DWORD color = 0, const CString& imageFile = L"");
    BOOL SetSubItemLink(int nodeId, int column, const CString& link, const CString& linkAction = L"",
                        int imageIndex = -1, DWORD color = 0, const CString& imageFile = L"");
    BOOL SetSubItemCollapse(int nodeId, int column, const CString& imageFile, int imageCount);
    int FindNodeIndex(int id) const;
    TreeNodeInfo* GetNode(int id);
    TreeItemInfo* GetItemInfo(int nodeId, int column);
    int GetNodeLevel(int id) const;
    bool HasChildren(int id) const;
    int GetLastDescendantIndex(int id) const;
    int GetTotalColumnWidth() const;
    int GetNodeCount() const { return static_cast<int>(nodes.size()); }
    // Expands or collapses a node (no message), as a click on its toggle does.
    void SetNodeCollapsed(int id, bool collapsed);

    // ---- Layout ----
    void CalcNodesLayout();
    void HideChildNodes(int id);
    void UpdateHorizontalBar();
    int GetVisibleCount() { EnsureLayout(); return visibleCount; }
    int GetContentHeight() { EnsureLayout(); return contentHeight; }

    // ---- Interaction ----
    bool HitTestRow(CPoint point, int index);
    bool HitTestCheckBox(CPoint point, int index);
    bool HitTestToggle(CPoint point, int index);
    int HitTestColumn(CPoint point, int index);
    void ShowCellTip(int nodeId, int cell, const CString& text);
    void HideCellTip();
    int EnsureNodeVisible(int id);

    CDuiScroll* GetVerticalBar() const { return vScroll; }
    CDuiScroll* GetHorizontalBar() const { return hScroll; }

    std::vector<TreeColumnInfo> columns;
    std::vector<TreeNodeInfo> nodes;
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
    int leftPos{0};
    int rowHeight{50};
    int headerHeight{30};
    int contentHeight{0};
    int bkTransparent{30};
    int wrap{0};
    int hoverRow{0};
    int currentRow{-1};
    int downRow{0};
    int firstDrawnRow{0};
    int virtualTop{0};
    int virtualLeft{0};
    int visibleCount{0};
    int gridTip{1};
    int tipNodeId{0};
    int tipCell{-1};
    int tipVirtualTop{0};
    int nextNodeId{1};
    GridImagePtr imageSep, imageCheck, imageCollapse, imageToggle;
    CSize sizeSep, sizeCheck, sizeCollapse, sizeToggle;

private:
    HRESULT LoadTreeImage(const CString& value, GridImagePtr& slot, CSize& size, int cells, BOOL loading);
    void LoadNodeImage(const CString& value, int& index, GridImagePtr& target, int& width, int& height);
    void LoadNodes(DuiXmlNode parentElement, int parentId);
    TreeItemInfo* FillUpTo(int nodeId, int column, bool titleFont);
    void SetItemImage(TreeItemInfo& cell, int imageIndex, const CString& imageFile);
    void EnsureLayout();
    void RebuildIndex(int from);
    int ParentIndex(int index) const;
    int LevelOfIndex(int index) const;
    bool InSubtree(int index, int ancestorId) const;
    int ComputeVirtualTop();
    // The height the rows are seen in: the horizontal bar, while shown, covers the bottom of the control.
    int RowsViewHeight() const;
    int NodeAtPoint(CPoint point);
    void Repaint();

    CDuiScroll* vScroll{nullptr};
    CDuiScroll* hScroll{nullptr};
    std::vector<int> indexOfId;    // id -> array index; entry 0 unused
    std::vector<int> childCount;   // id -> number of nodes naming it as parent (also ids not inserted yet)
    std::vector<int> visibleNodes; // array indexes of the nodes that are not hidden, in order
    std::vector<int> placedRowIds; // ids of the rows with cell controls that the last drawing placed
    bool layoutDirty{false};
    // The height of the rows last drawn into the top of memDC.
    int drawnBand{0};
};
