#pragma once
// The tab control ("tabctrl"): a horizontal or vertical strip of tabs, each owning one content panel that
// fills the rest of the control; only the selected tab's panel shows. The strip is rendered into a cache of
// three state rows (normal, hover, selected) and composed on every paint; a selection can slide the old
// panel out and the new one in on the framework tick. DUI messages: 1 a tab was selected (or a link tab
// clicked), 6 a tab's button was pressed; wParam is the tab's index.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiValues.h"

#include <cstdint>
#include <vector>

namespace Gdiplus {
class Graphics;
}

// Loads a panel from the first "div" of a skin XML file; false when the file or its "div" is missing.
bool DuiLoadPanelXml(CControlBase* panel, const CString& xmlName);

class CDuiTabCtrl : public CControlBaseFont {
public:
    enum : UINT { MSG_TAB_SELECT = 1, MSG_TAB_BUTTON = 6 };

    struct TabItem {
        BOOL visible{TRUE};
        Gdiplus::Image* image{nullptr};
        int cellWidth{0};
        int cellHeight{0};
        int imageCount{3};
        int imageIndex{-1};
        CRect rect;
        CString title;
        CString action;
        int id{0};
        CString name;
        BOOL outlink{FALSE};
        CRect buttonRect;
        int buttonState{0};
        BOOL textCut{FALSE};
        CControlBase* panel{nullptr};
    };

    CDuiTabCtrl(HWND hWnd, CDuiObject* parentObject);
    ~CDuiTabCtrl() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL DrawSubControls(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void SetControlVisible(BOOL isVisible) override;
    void SetControlWndVisible(BOOL isVisible) override;
    BOOL AcceptsMouse(UINT flags, CPoint point) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnControlKeyUp(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnControlTimer() override;
    BOOL NeedsTimer() const override;
    void HideNativeWnd() override;
    void ShowNativeWnd() override;
    void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) override;
    void LoadState(const rapidjson::Value& state) override;
    using CControlBase::LoadXmlFile;

    virtual void DeleteItem(const CString& tabName);
    virtual void DeleteItem(int index);
    virtual int SelectItem(int index);
    virtual BOOL LoadXmlFile(const CString& xmlName);
    // Turns a tab into one that hosts the named screen; nothing here, the function tab control builds it.
    virtual int AddFunctionTab(const CString& xmlName, int index);

    BOOL LoadTabs(DuiXmlNode node, BOOL loading);
    int InsertItem(int index, const TabItem& item);
    int InsertImageItem(int index, int tabId, const CString& tabName, const CString& tabTitle, const CString& tabAction,
                        const CString& imageFile, CControlBase* panel, int cellCount = -1, BOOL isOutlink = FALSE,
                        int width = 0);
    int InsertResourceItem(int index, int tabId, const CString& tabName, const CString& tabTitle,
                           const CString& tabAction, UINT resourceId, const CString& resourceType, CControlBase* panel,
                           int cellCount = -1, BOOL isOutlink = FALSE, int width = 0);
    int InsertIndexItem(int index, int tabId, const CString& tabName, const CString& tabTitle, const CString& tabAction,
                        int imageIndex, CControlBase* panel, BOOL isOutlink = FALSE, int width = 0);
    int GetItemIndex(const CString& tabName) const;
    int SelectItem(int index, BOOL notify);
    void SetItemWidth(int width, int minWidth, BOOL refresh);
    void SetItemHeight(int height, int minHeight, BOOL refresh);
    void RefreshItems();
    int GetItemCount() const { return static_cast<int>(tabs.size()); }
    TabItem* GetItem(int index);

    static LPCWSTR GetClassNameStatic() { return L"tabctrl"; }

    std::int32_t orientation{0};
    std::vector<TabItem> tabs;
    std::vector<CRect> separatorRects;
    CColor textColor{static_cast<DWORD>(0xE1FFFFFF)};
    CColor hoverColor{static_cast<DWORD>(0)};
    CColor pushColor{static_cast<DWORD>(0)};
    std::int32_t currentItemWidth{0};
    std::int32_t itemWidth{0};
    std::int32_t itemWidthMin{0};
    std::int32_t tabHeight{0};
    std::int32_t currentItemHeight{0};
    std::int32_t itemHeight{0};
    std::int32_t itemHeightMin{0};
    std::int32_t tabWidth{0};
    std::int32_t hoverIndex{0};
    std::int32_t selectedIndex{0};
    std::int32_t animate{0};
    std::int32_t previousIndex{-1};
    std::int32_t animateCount{10};
    std::int32_t slideOffsetX{0};
    std::int32_t slideOffsetY{0};
    std::int32_t leftPadding{0};
    std::int32_t rightPadding{0};
    std::int32_t topPadding{0};
    std::int32_t bottomPadding{0};
    std::int32_t buttonPosCount{0};
    DuiPosItem buttonPos[4];
    std::int32_t tabImageMode{0};
    std::int32_t widthLt{0};
    std::int32_t heightLt{0};
    std::int32_t widthRb{0};
    std::int32_t heightRb{0};
    std::int32_t tabTip{1};
    std::int32_t tipIndex{-1};
    std::int32_t separatorWidth{-1};
    Gdiplus::Image* separatorImage{nullptr};
    CSize separatorSize;
    Gdiplus::Image* hoverImage{nullptr};
    CSize hoverSize;
    Gdiplus::Image* buttonImage{nullptr};
    CSize buttonSize;

protected:
    CControlBase* CreateTabPanel();
    void ShowSelectedPanel();
    void LayoutItems(bool refreshing, bool inserting);
    int ApplyItemWidthRule();
    int ApplyItemHeightRule();
    void RepairSelection();
    void ShowTabTip(int index, const CString& text);
    void ClearTabTip();
    void Redraw();
    void Recompose();
    void ReplacePanel(int index, CControlBase* replacement);
    void DeleteTabRecord(int index);
    // Selects and shows the tab, then reports it; false when the report's handler removed this control.
    bool ApplySelection(int index, BOOL notify);
    // Reads a "tab" element's own settings; false when a tab of that name exists already.
    struct TabElement {
        int id{0};
        CString name;
        CString tabXml;
        CString action;
        BOOL outlink{FALSE};
        CString image;
        int imageIndex{-1};
        int cellCount{-1};
        BOOL visible{TRUE};
        CString active;
        CString div;
        bool scroll{false};
    };
    bool ReadTabElement(DuiXmlNode element, TabElement& tab) const;
    void StartItemSizes();
    // Inserts the tab read from an element with its panel and title; answers whether it is hidden.
    bool InsertLoadedTab(const TabElement& tab, CControlBase* panel, const CString& tabTitle);

private:
    HRESULT LoadOwnImage(const CString& value, Gdiplus::Image*& target, CSize& size, int cells, BOOL loading);
    void RenderStrip(HDC dc, int w, int h);
    void DrawTabImage(Gdiplus::Graphics& graphics, const TabItem& tab, int row, int x, int y);
};
