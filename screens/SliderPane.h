#pragma once
// The slider pane ("slider_pane"): a scrolling list of items built from one template, with hover and
// selection highlights, click callbacks and reordering by dragging. The owner (a companion module) places
// and fills the items, installs the callbacks, fills the pool and starts drags; the pane makes the items,
// hit-tests them and paints them. Lives on its dialog's thread; the owner's code on other threads holds
// `lock` while it changes the items, or posts its change to the dialog's thread.

#include "dui/core/DuiPanel.h"
#include "dui/core/DuiXmlDocument.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The owner's record of one item; owners derive their own. Kept as is: the modules read `control` as the
// record's second field, after the virtual table.
struct SliderItemRecord {
    virtual ~SliderItemRecord() = default;
    CControlBase* control{nullptr};
};

class CSliderPane : public CDuiPanel {
public:
    // The most items a skin's "item-count" may ask for.
    static constexpr std::int32_t kMaxItemCount = 1000;

    using ItemFactory = std::function<std::unique_ptr<SliderItemRecord>(CControlBase*)>;
    using SwapCallback = std::function<void(int, int)>;
    using ItemCallback = std::function<void(CControlBase*)>;

    CSliderPane(HWND hWnd, CDuiObject* parentObject);
    ~CSliderPane() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL LoadChildControls(CRect clientRect, DuiXmlNode element) override;
    BOOL DrawSubControls(HDC dc, CRect updateRect) override;
    BOOL OnMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnLButtonDown(UINT flags, CPoint point) override;
    BOOL OnRButtonDown(UINT flags, CPoint point) override;
    BOOL OnLButtonUp(UINT flags, CPoint point) override;
    BOOL OnScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    BOOL OnControlTimer() override;
    BOOL NeedsTimer() const override;
    void PropagateScrollOffset(int offset) override;

    static LPCWSTR GetClassNameStatic() { return L"slider_pane"; }

    // Makes one item (pooled record first); null when no control could be made.
    CControlBase* MakeItem();
    // Exchanges the items at display indexes a and b and tells the owner (lower index first).
    void SwapItems(int a, int b);
    // The display index of the item under a pane point, -1 for none.
    int HitItem(CPoint point);

    std::int32_t direction{0};
    CString templateName{L"template"};
    CString templateXml;
    std::int32_t itemCount{0};
    bool fitItemSize{false};
    std::int32_t space{0};
    CString itemBkName;
    CString itemHover;
    // A copy of the template element, so that items can still be made after the skin file is closed.
    DuiXmlDocument templateDocument;
    DuiXmlNode templateNode;
    std::int32_t templateWidth{0};
    std::int32_t templateHeight{0};
    // Children of the pane, in creation order.
    std::vector<CControlBase*> itemControls;
    // In display order; owned here.
    std::vector<std::unique_ptr<SliderItemRecord>> itemRecords;
    // Filled by the owner; taken from the front.
    std::deque<std::unique_ptr<SliderItemRecord>> pool;
    CControlBase* hoverControl{nullptr};
    CControlBase* selectedControl{nullptr};
    ItemFactory itemFactory;
    SwapCallback swapCallback;
    ItemCallback clickCallback;
    ItemCallback rightClickCallback;
    bool dragging{false};
    std::int32_t dragIndex{-1};
    CPoint lastMousePoint;
    bool repaintPending{false};
    // The items drawn in view at the last scrolled painting, which hold kept images.
    std::vector<CControlBase*> imagedItems;
    std::recursive_mutex lock;

protected:
    void UpdateHover(CPoint point);
    void PressItem(CPoint point, const ItemCallback& callback);
    void DragTo(CPoint point);
    // Shows `next` in place of `current` (either may be null) and repaints the pane.
    void ShowInstead(CControlBase*& current, CControlBase* next);
    // The visible controls the shifted painting draws, in display order.
    std::vector<CControlBase*> RecordControls();
};
