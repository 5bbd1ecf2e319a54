/*
 * Builds a scrolling list of items from a captured template and handles its hit-testing,
 * highlighting, reordering and scrolled painting. Loading keeps a copy of the template and then
 * calls MakeItem until the wanted count is reached; itemControls keeps creation order, while
 * itemRecords holds the display order that hit tests, swaps and painting follow. Mouse input goes
 * through HitItem to ShowInstead, which moves a highlight and asks for a repaint on the next timer
 * tick. The item lock must stay recursive, because methods that hold it call others that take it
 * again, as PressItem does with HitItem.
 */
#include "screens/SliderPane.h"

#include "dui/controls/DuiScroll.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "screens/PanelPainting.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <utility>

namespace {

// Null for a missing bar as well as for one of another class, so callers need just the one test.
CDuiScroll* SliderAsScroll(CControlBase* bar) {
    return dynamic_cast<CDuiScroll*>(bar);
}

// Walks the whole subtree, because nested controls can hold images of their own besides the
// item's.
void ReleaseImages(CControlBase& control) {
    control.ReleaseMemDC();
    for (CControlBase* child : control.GetControls())
        ReleaseImages(*child);
}

} // namespace

CSliderPane::CSliderPane(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {}

CSliderPane::~CSliderPane() {
    // Item controls are children and go with the child list; the records and the pool are the pane's.
    std::lock_guard guard(lock);
    // The records go while the controls they point at still exist: the base class and its child
    // list are torn down after this body.
    itemRecords.clear();
    pool.clear();
}

BOOL CSliderPane::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CSliderPane::GetClassName() const {
    return GetClassNameStatic();
}

// The base class gets the first try, and a result of zero or more means it took the attribute.
// Names unknown to both, and a direction other than the two words, answer E_FAIL and leave the
// fields here unchanged.
HRESULT CSliderPane::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    HRESULT base = CDuiPanel::SetAttribute(name, value, loading);
    if (base >= 0)
        return base;
    // Works on its own copy of the text, since ParseDuiString changes its argument in place and
    // value is const.
    auto parsed = [](CString text) {
        ParseDuiString(text);
        return text;
    };
    if (name == L"direction") {
        if (value == L"vertical")
            direction = 0;
        else if (value == L"horizontal")
            direction = 1;
        else
            return E_FAIL;
        return 1;
    }
    if (name == L"template") {
        templateName = parsed(value);
        return 1;
    }
    if (name == L"template-xml") {
        templateXml = parsed(value);
        return 1;
    }
    if (name == L"item-bk-name") {
        itemBkName = parsed(value);
        return 1;
    }
    if (name == L"item-hover") {
        itemHover = parsed(value);
        return 1;
    }
    if (name == L"item-count") {
        // Each item is a copy of the template: a count from a skin has a bound, so a wrong number cannot
        // make the pane build controls until memory runs out.
        itemCount = std::clamp(DuiParseInt(value), 0, kMaxItemCount);
        // The value is parsed again because itemCount is already clamped: 5000 is stored as 1000
        // and logged as 5000. A negative count becomes 0 without a log line.
        if (DuiParseInt(value) > kMaxItemCount)
            DuiSystem::LogEvent(1, L"CSliderPane::SetAttribute:item-count=%d, kept to %d", DuiParseInt(value),
                                kMaxItemCount);
        return 1;
    }
    if (name == L"space") {
        space = DuiParseInt(value);
        return 1;
    }
    if (name == L"fit-item-size") {
        fitItemSize = DuiParseFlag(value);
        return 1;
    }
    return E_FAIL;
}

LRESULT CSliderPane::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return HandleMessage(id, msg, wParam, lParam);
}

// ---- Loading ------------------------------------------------------------------------------------------------

BOOL CSliderPane::LoadChildControls(CRect clientRect, DuiXmlNode element) {
    // The base class builds the children first, the template among them, so that its laid-out size
    // can be read below before it is taken out of the list.
    BOOL loaded = CDuiPanel::LoadChildControls(clientRect, element);
    for (DuiXmlNode child = element ? element.first_child() : DuiXmlNode(); child; child = child.next_sibling()) {
        if (child.attr(L"name") != templateName)
            continue;
        // The element is copied as text into the pane's own document, and templateNode points into
        // that copy, so templateDocument must live as long as items are made from the node. Only
        // the first child with the template's name is considered.
        if (templateDocument.LoadText(child.ToText().GetString()))
            templateNode = templateDocument.Child(child.name().GetString());
        break;
    }
    for (CControlBase* child : controls) {
        if (child->name == templateName && std::wcscmp(child->GetClassName(), L"div") == 0) {
            // The size is read before the removal, after which the control must not be touched.
            templateWidth = child->rect.Width();
            templateHeight = child->rect.Height();
            child->RemoveHandlers();
            RemoveControl(child);
            // Leaves the loop at once, since the removal may have changed the list being walked.
            break;
        }
    }
    // The scroll size follows the pane's length along its direction: a vertical pane 600 high
    // passes 200.
    if (direction == 0) {
        if (CDuiScroll* bar = SliderAsScroll(verticalBar))
            bar->SetScrollSize(0, rect.Height() / 3);
    } else if (CDuiScroll* bar = SliderAsScroll(horizontalBar)) {
        bar->SetScrollSize(0, rect.Width() / 3);
    }
    // Counts from the items already there, so 2 existing items and a count of 5 make 3 more. The
    // index advances even when MakeItem gives null, so a failure cannot loop forever.
    for (std::size_t index = itemControls.size(); index < static_cast<std::size_t>(std::max(itemCount, 0)); ++index)
        MakeItem();
    return loaded;
}

// Takes a pooled record with its ready control if there is one, otherwise builds a div from the
// template and asks the factory for its record. The factory is not called for pooled items. It
// runs with the lock held, so it may call back into the pane on the same thread.
CControlBase* CSliderPane::MakeItem() {
    std::lock_guard guard(lock);
    if (!pool.empty()) {
        std::unique_ptr<SliderItemRecord> record = std::move(pool.front());
        pool.pop_front();
        CControlBase* control = record ? record->control : nullptr;
        if (!control) {
            // The record was already taken off the pool, so the next call moves on to the one
            // behind it.
            DuiSystem::LogEvent(4, L"CSliderPane %s: a pooled record without a control is dropped", name);
            return nullptr;
        }
        // A pooled control becomes a child, so that it is drawn with the pane and freed with it.
        control->parent = this;
        control->SetHWnd(ownerWnd);
        // The owner may already have added the control as a child; a second entry would list it
        // twice.
        if (std::find(controls.begin(), controls.end(), control) == controls.end())
            controls.push_back(control);
        itemControls.push_back(control);
        itemRecords.push_back(std::move(record));
        return control;
    }
    CControlBase* control = CreateControlByName(L"div");
    if (!control)
        return nullptr;
    // A template file takes precedence over the template element; with neither, the item stays an
    // empty div.
    if (!templateXml.IsEmpty()) {
        if (auto* panel = dynamic_cast<CDuiPanel*>(control))
            panel->LoadXmlFile(templateXml);
    } else if (templateNode) {
        control->Load(templateNode);
    }
    controls.push_back(control);
    itemControls.push_back(control);
    std::unique_ptr<SliderItemRecord> record;
    if (itemFactory) {
        record = itemFactory(control);
        // The control stays in controls and itemControls without a record, so an index into
        // itemControls need not match one into itemRecords.
        if (!record)
            DuiSystem::LogEvent(4, L"CSliderPane %s: the item factory made no record; the item is not drawn", name);
    } else {
        // Without an owner's factory the item still gets a plain record, so that it is drawn and hit.
        record = std::make_unique<SliderItemRecord>();
    }
    if (record) {
        // A factory may set a control of its own in the record; only an empty field is filled in.
        if (!record->control)
            record->control = control;
        itemRecords.push_back(std::move(record));
    }
    return control;
}

// ---- Items ----------------------------------------------------------------------------------------------------

int CSliderPane::HitItem(CPoint point) {
    std::lock_guard guard(lock);
    CPoint content = point;
    // Item rects are in scrolled content coordinates, so the pane point is converted before it is
    // compared with them.
    TranslatePoint(content);
    for (std::size_t i = 0; i < itemRecords.size(); ++i) {
        CControlBase* control = itemRecords[i]->control;
        // A hidden item (one the owner had nothing for) takes no press.
        if (!control || !control->GetVisible())
            continue;
        // A copy of the rect, trimmed by the width of the visible bar along the scroll direction,
        // so that a point over the bar does not hit the item beneath it.
        CRect area = control->rect;
        if (direction == 0 && verticalBar->GetVisible())
            area.right -= scrollWidth;
        else if (direction == 1 && horizontalBar->GetVisible())
            area.bottom -= scrollWidth;
        if (area.PtInRect(content))
            return static_cast<int>(i);
    }
    return -1;
}

// Works on the caller's hoverControl or selectedControl through the reference. A null next just
// hides the old highlight. The repaint is requested now and once more on the next timer tick
// through repaintPending.
void CSliderPane::ShowInstead(CControlBase*& current, CControlBase* next) {
    if (next == current)
        return;
    if (next)
        next->SetVisible(TRUE);
    if (current)
        current->SetVisible(FALSE);
    current = next;
    UpdateControl(TRUE);
    repaintPending = true;
    RequestTimer();
}

void CSliderPane::UpdateHover(CPoint point) {
    if (itemHover.IsEmpty())
        return;
    std::lock_guard guard(lock);
    int index = HitItem(point);
    // Off the items the last hover highlight stays, until the pointer reaches another item.
    if (index < 0)
        return;
    ShowInstead(hoverControl, itemRecords[static_cast<std::size_t>(index)]->control->GetControl(itemHover));
}

// The callback runs before the selection highlight moves, and with the lock released so that the
// owner can rebuild the list from it. The item must then be looked up again.
void CSliderPane::PressItem(CPoint point, const ItemCallback& callback) {
    std::unique_lock guard(lock);
    int index = HitItem(point);
    if (index < 0)
        return;
    CControlBase* item = itemRecords[static_cast<std::size_t>(index)]->control;
    if (callback) {
        // The owner may change the items from its callback.
        guard.unlock();
        callback(item);
        guard.lock();
        // The item may have been freed by the callback, so its pointer is only compared with the
        // records, not followed, until it is found again.
        if (std::none_of(itemRecords.begin(), itemRecords.end(),
                         [item](const auto& record) { return record->control == item; }))
            return;
    }
    ShowInstead(selectedControl, item->GetControl(itemBkName));
}

// Takes the indexes in either order and ignores equal or out-of-range ones. The callback runs
// under the lock, after the exchange, with the lower index first.
void CSliderPane::SwapItems(int a, int b) {
    std::lock_guard guard(lock);
    if (a > b)
        std::swap(a, b);
    const int count = static_cast<int>(itemRecords.size());
    if (a < 0 || b >= count || a == b)
        return;
    CControlBase* first = itemRecords[static_cast<std::size_t>(a)]->control;
    CControlBase* second = itemRecords[static_cast<std::size_t>(b)]->control;
    if (first && second) {
        // The names are exchanged along with the records, so each display place keeps its name
        // while the controls change places; both positions are then worked out again.
        std::swap(first->name, second->name);
        first->UpdatePosition();
        second->UpdatePosition();
    }
    std::swap(itemRecords[static_cast<std::size_t>(a)], itemRecords[static_cast<std::size_t>(b)]);
    if (swapCallback)
        swapCallback(a, b);
}

// Moves the dragged item by at most one place per call, once the pointer is half an item's height
// or more from its centre.
void CSliderPane::DragTo(CPoint point) {
    std::lock_guard guard(lock);
    const int count = static_cast<int>(itemRecords.size());
    if (dragIndex < 0 || dragIndex >= count)
        return;
    CControlBase* dragged = itemRecords[static_cast<std::size_t>(dragIndex)]->control;
    if (!dragged)
        return;
    const CRect& item = dragged->rect;
    // Distance from the item's centre in content coordinates. With the item at 100 to 140, the
    // pane scrolled by 50 and the pointer at 90, it is 90 + 50 - 120 = 20, which reaches half the
    // height and moves the item down one place.
    const int offset = point.y + GetVirtualTop() - (item.top + item.bottom) / 2;
    if (std::abs(offset) < (item.bottom - item.top) / 2)
        return;
    if (offset < 0 && dragIndex > 0) {
        SwapItems(dragIndex - 1, dragIndex);
        // dragIndex follows the item to its new place, so the next call measures the same item.
        --dragIndex;
    } else if (offset > 0 && dragIndex < count - 1) {
        SwapItems(dragIndex, dragIndex + 1);
        ++dragIndex;
    }
}

// ---- Input ----------------------------------------------------------------------------------------------------

BOOL CSliderPane::OnMouseMove(UINT flags, CPoint point) {
    if (dragging) {
        DragTo(point);
        RequestTimer(); // the tick scrolls while the pointer is held past an edge
    }
    // The tick compares this with the pane's edges, and the overlay of the dragged item is placed
    // by it.
    lastMousePoint = point;
    UpdateHover(point);
    return CDuiPanel::OnMouseMove(flags, point);
}

BOOL CSliderPane::OnControlMouseMove(UINT flags, CPoint point) {
    UpdateHover(point);
    return CDuiPanel::OnControlMouseMove(flags, point);
}

BOOL CSliderPane::OnLButtonDown(UINT flags, CPoint point) {
    BOOL result = CDuiPanel::OnLButtonDown(flags, point);
    PressItem(point, clickCallback);
    return result;
}

BOOL CSliderPane::OnRButtonDown(UINT flags, CPoint point) {
    BOOL result = CDuiPanel::OnRButtonDown(flags, point);
    PressItem(point, rightClickCallback);
    return result;
}

BOOL CSliderPane::OnLButtonUp(UINT flags, CPoint point) {
    // Nothing is left to apply on release: the swaps made during the drag have already set the
    // order.
    dragging = false;
    dragIndex = -1;
    return CDuiPanel::OnLButtonUp(flags, point);
}

BOOL CSliderPane::OnScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    // Swallowed during a drag, when scrolling comes from the timer tick instead.
    if (dragging)
        return TRUE;
    hotControl = nullptr;
    return CDuiPanel::OnScroll(vertical, down, point, notches);
}

BOOL CSliderPane::NeedsTimer() const {
    // False again once the drag has ended and the pending repaint is done.
    return dragging || repaintPending;
}

BOOL CSliderPane::OnControlTimer() {
    if (dragging) {
        if (CDuiScroll* bar = SliderAsScroll(verticalBar)) {
            // One row per tick towards the side the pointer has left: in a pane from 100 to 400, a
            // pointer at 420 gives 1, one at 80 gives -1 and one at 250 gives 0.
            int rows = lastMousePoint.y < rect.top ? -1 : lastMousePoint.y > rect.bottom ? 1 : 0;
            if (rows != 0 && bar->ScrollRow(rows)) {
                bar->UpdateControl(TRUE);
                UpdateControl(TRUE);
            }
        }
    }
    if (repaintPending) {
        UpdateControl(TRUE);
        repaintPending = false;
    }
    return CDuiPanel::OnControlTimer();
}

// ---- Painting -------------------------------------------------------------------------------------------------

void CSliderPane::PropagateScrollOffset(int offset) {
    if (!scrollActive) {
        CDuiPanel::PropagateScrollOffset(offset);
        return;
    }
    // A scroll step tells only the items in view; an item reaching the view some other way is told when it is
    // drawn. With a thousand items, telling all of them took a good part of each scrolled frame.
    const int h = GetVirtualLeft();
    const int v = GetVirtualTop();
    // The pane's rect moved into content coordinates: a pane from 0 to 300 scrolled by 500 shows
    // 500 to 800, so an item at 480 to 520 is told and one at 900 is not.
    const CRect shown(rect.left + h, rect.top + v, rect.right + h, rect.bottom + v);
    for (CControlBase* child : controls) {
        if (child == verticalBar || child == horizontalBar)
            continue;
        CRect seen;
        if (seen.IntersectRect(&child->rect, &shown))
            child->SetScrollOffset(h, v);
    }
}

// Hidden items are included here, and visibility is checked later; records without a control are
// left out.
std::vector<CControlBase*> CSliderPane::RecordControls() {
    std::vector<CControlBase*> shown;
    shown.reserve(itemRecords.size());
    for (const auto& record : itemRecords)
        if (record->control)
            shown.push_back(record->control);
    return shown;
}

BOOL CSliderPane::DrawSubControls(HDC dc, CRect updateRect) {
    std::lock_guard guard(lock);
    const bool dropFrame = ShowsDropFrame();
    // With neither scrolling nor a drop frame the base class paints the children, and imagedItems
    // stays as it was.
    if (!scrollActive && !dropFrame)
        return CDuiPanel::DrawSubControls(dc, updateRect);
    ShiftedPaint paint;
    paint.children = RecordControls();
    paint.dropFrame = dropFrame;
    if (dragging && dragIndex >= 0 && dragIndex < static_cast<int>(itemRecords.size())) {
        CControlBase* dragged = itemRecords[static_cast<std::size_t>(dragIndex)]->control;
        // The dragged item follows the mouse: drawn on its own and laid over the list, centred on the pointer.
        paint.overlay = [this, dragged, dc](HDC memory, int, int vertical) {
            if (!dragged || !dragged->IsVisible())
                return;
            const CRect item = dragged->rect;
            // At least one pixel each way, so an item with an empty rect still gets a valid bitmap
            // size.
            const int width = std::max<int>(item.Width(), 1);
            const int height = std::max<int>(item.Height(), 1);
            HDC ghost = ::CreateCompatibleDC(dc);
            HBITMAP bitmap = ::CreateCompatibleBitmap(dc, width, height);
            HGDIOBJ old = ::SelectObject(ghost, bitmap);
            // The origin is shifted so that an item at (40, 500), drawing at its own coordinates,
            // lands at (0, 0) of its bitmap.
            POINT oldOrigin{};
            ::SetViewportOrgEx(ghost, -item.left, -item.top, &oldOrigin);
            dragged->SetUpdate(FALSE);
            dragged->Draw(ghost, item);
            ::SetViewportOrgEx(ghost, oldOrigin.x, oldOrigin.y, nullptr);
            // Centred on the pointer in content coordinates: pointer at 120, scrolled by 300 and
            // height 40 give 120 + 300 - 20 = 400.
            const int top = lastMousePoint.y + vertical - height / 2;
            ::BitBlt(memory, item.left, top, width, height, ghost, 0, 0, SRCCOPY);
            ::SelectObject(ghost, old);
            ::DeleteObject(bitmap);
            ::DeleteDC(ghost);
        };
    }
    const int h = GetVirtualLeft();
    const int v = GetVirtualTop();
    const CRect shown(rect.left + h, rect.top + v, rect.right + h, rect.bottom + v);
    std::vector<CControlBase*> inView;
    for (CControlBase* child : paint.children) {
        CRect seen;
        if (!seen.IntersectRect(&child->rect, &shown))
            continue;
        // Catches the items that PropagateScrollOffset passed over; it has to come before the
        // drawing, which would otherwise use their old offset.
        if (child->scrollOffsetX != h || child->scrollOffsetY != v)
            child->SetScrollOffset(h, v);
        if (child->IsVisible())
            inView.push_back(child);
    }
    DrawShiftedChildren(*this, dc, updateRect, paint);
    // Rows that left the view give back their kept images: a row is drawn afresh under its next offset anyway,
    // and a long list would otherwise keep an image for every row it ever showed.
    for (CControlBase* item : imagedItems)
        if (std::find(inView.begin(), inView.end(), item) == inView.end() &&
            std::find(paint.children.begin(), paint.children.end(), item) != paint.children.end()) {
            // Reached only for an item still among the records' controls, because imagedItems is
            // from an earlier painting and may name controls that have since gone.
            item->SetUpdate(FALSE);
            ReleaseImages(*item);
        }
    imagedItems = std::move(inView);
    return TRUE;
}
