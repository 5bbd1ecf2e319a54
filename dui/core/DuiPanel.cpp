/*
 * Builds a container's children from skin XML, scrolls them under two bars, and passes drawing,
 * input and saved state on to them. The virtual size is weighed against the panel's rectangle to
 * show the bars and to turn their positions into one offset. Layout hands that offset to the
 * children, drawing moves the content by it, and hit tests add it to the mouse point, so the three
 * must agree. The two bars are the first entries of the control list, which clearing the content
 * relies on. Mouse and key input can delete the panel, so a life handle is taken before calling
 * out and tested before members are touched again.
 */
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiXmlDocument.h"

#include "dui/controls/DuiScrollHorizontal.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// These ids are matched when the bars are placed, drawn and skipped, and they are also the ids
// under which the bars' messages arrive in HandleMessage.
constexpr UINT kVerticalBarId = 1;
constexpr UINT kHorizontalBarId = 2;
// A COLORREF holds blue in the high byte and red in the low one, so this is red 13, green 144,
// blue 214.
constexpr COLORREF kDropFrameColor = 0xD6900D;
// Null when the control is not a CDuiScroll, or when there is none; callers test the result before
// use.
CDuiScroll* AsScroll(CControlBase* bar) {
    return dynamic_cast<CDuiScroll*>(bar);
}

// Goes by id and not by pointer, so bars that a derived control adds under the same ids count as
// bars too.
bool IsBar(const CControlBase* child) {
    return child->id == static_cast<std::int32_t>(kVerticalBarId) ||
           child->id == static_cast<std::int32_t>(kHorizontalBarId);
}

// The content offset of one bar: (virtual - view) x position / range, 0 when nothing overflows.
int OffsetOf(CControlBase* bar, int virtualSize, int viewSize) {
    // The sizes first: a grid's bar refreshes at every row added, and its panel has no virtual size.
    if (virtualSize <= viewSize)
        return 0;
    CDuiScroll* scroll = AsScroll(bar);
    // A range of zero or less would make the division below fail or turn the offset around.
    if (!scroll || scroll->maxRange <= 0)
        return 0;
    // With 500 virtual, 300 in view and the bar at 250 of 1000, the offset is 200 * 250 / 1000 =
    // 50. The product is taken in 64 bits because a large size times a large position can pass the
    // range of int.
    return static_cast<int>(static_cast<long long>(virtualSize - viewSize) * scroll->currentPos / scroll->maxRange);
}

rapidjson::Value AnsiString(const CString& text, rapidjson::Document::AllocatorType& allocator) {
    CStringA narrow = platform::ToNarrow(text);
    rapidjson::Value value;
    // Passing the allocator makes rapidjson copy the text, which it must, since the narrow string
    // dies when this function returns.
    value.SetString(narrow.GetString(), static_cast<rapidjson::SizeType>(narrow.GetLength()), allocator);
    return value;
}

bool ShownWithAncestors(const CControlBase& control) {
    return control.IsVisible() != FALSE;
}

} // namespace

CDuiPanel::CDuiPanel(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    dblClick = TRUE;
    verticalBar = new CDuiScrollVertical(hWnd, this, kVerticalBarId, CRect(0, 0, 0, 0), FALSE);
    horizontalBar = new CDuiScrollHorizontal(hWnd, this, kHorizontalBarId, CRect(0, 0, 0, 0), FALSE);
    // The bars go in before anything else and so hold positions 0 and 1. ClearContent removes from
    // the back until two entries are left, and would delete a bar if this order changed.
    controls.push_back(verticalBar);
    controls.push_back(horizontalBar);
}

CDuiPanel::~CDuiPanel() {
    if (handler) {
        CDuiHandler* bound = handler;
        // The member is cleared before the removal, so whatever runs during it finds no handler on
        // this panel.
        handler = nullptr;
        DuiSystem::Instance()->RemoveDuiHandler(bound);
    }
}

BOOL CDuiPanel::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"div") == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiPanel::GetClassName() const {
    return GetClassNameStatic();
}

LRESULT CDuiPanel::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return HandleMessage(id, msg, wParam, lParam);
}

// Hands a message to the first child with the given id. The panel's own bars come first in the
// list, so ids 1 and 2 reach them before any other child with the same id. The test against this
// keeps the panel from calling itself without end; an id that matches no child goes to the base
// class.
LRESULT CDuiPanel::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    for (CControlBase* child : controls)
        if (child->id == static_cast<std::int32_t>(controlId) && child != this)
            return child->HandleMessage(controlId, msg, wParam, lParam);
    return CControlBaseFont::HandleMessage(controlId, msg, wParam, lParam);
}

// ---- Loading ----------------------------------------------------------------------------------------------

BOOL CDuiPanel::Load(DuiXmlNode node) {
    // The handler attribute is only remembered here, wherever it stands among the attributes, and
    // is bound after the children exist.
    CString handlerName;
    for (DuiXmlNode attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        CString attributeName = attribute.name();
        if (attributeName == L"handler") {
            handlerName = attribute.value();
            continue;
        }
        // Attributes take effect in document order and before the child elements are made. An
        // "xml" attribute therefore loads its whole file at this point, through a nested Load on
        // this same panel, and the children of that file come ahead of those written inside this
        // node.
        SetAttribute(attributeName, attribute.value(), TRUE);
    }
    if (node)
        LoadChildControls(rect, node);
    // The handler finds the children already made.
    if (!handlerName.IsEmpty())
        OnAttributeHandler(handlerName, TRUE);
    return TRUE;
}

// The rectangle argument is not used; the bars are set from the panel's own rect.
BOOL CDuiPanel::LoadChildControls(CRect, DuiXmlNode element) {
    if (!element)
        return FALSE;
    DuiSystem::LoadVersionCtrlNode(element, [this](DuiXmlNode child) { CreateChildControl(child); });
    int viewHeight = rect.Height();
    int viewWidth = rect.Width();
    // The bars are measured after the children are made. Content that exactly fits shows no bar,
    // because the comparison is strict.
    verticalBar->SetVisible(virtualHeight > viewHeight);
    if (CDuiScroll* bar = AsScroll(verticalBar))
        bar->SetScrollMaxRange(virtualHeight);
    horizontalBar->SetVisible(virtualWidth > viewWidth);
    if (CDuiScroll* bar = AsScroll(horizontalBar))
        bar->SetScrollMaxRange(virtualWidth);
    // From here on InvalidateRect also looks at the siblings that overlap a changed child.
    initialised = true;
    return TRUE;
}

void CDuiPanel::CreateChildControl(DuiXmlNode element) {
    if (!element)
        return;
    CString tag = element.name();
    HWND window = ownerWnd;
    if (!window) {
        // Without a window of its own the panel climbs its parents, through controls only, to the
        // nearest dialog or popup and takes the paint window from there. The climb ends at that
        // first host even if it yields no window, and then no child is made.
        for (CDuiObject* object = parent; object; object = object->IsClass(L"control")
                                                               ? static_cast<CControlBase*>(object)->parent
                                                               : nullptr) {
            if (object->IsClass(L"dlg") || object->IsClass(L"popup")) {
                if (auto* host = dynamic_cast<IDuiHostWnd*>(object))
                    window = host->GetPaintHWnd();
                break;
            }
        }
        if (!window)
            return;
    }
    CControlBase* control = DuiSystem::Instance()->CreateControlByName(tag, window, this);
    if (!control)
        return;
    // The child reads its own node, and so builds its own children, before it joins this panel's
    // lists; a search of the panel during that time does not find it.
    control->Load(element);
    // Areas are kept in a list of their own, so the loops here that draw, hit test and save the
    // controls do not see them.
    if (control->IsClass(L"area"))
        areas.push_back(control);
    else
        controls.push_back(control);
    // In a panel with a virtual size, a new child needs the layout and the current scroll offset
    // at once.
    if (virtualHeight > 0 || virtualWidth > 0)
        UpdatePosition();
}

// Adds the file's content to what the panel already holds; the overload that takes a mode clears
// the old content first.
BOOL CDuiPanel::LoadXmlFile(const CString& xml) {
    DuiXmlDocument document;
    if (!DuiSystem::Instance()->LoadXmlFile(document, xml)) {
        DuiSystem::LogEvent(4, L"CDuiPanel::LoadXmlFile %s failed", xml);
        return FALSE;
    }
    // The name is stored once the file has been read, so it stays set even if the div node turns
    // out to be missing.
    xmlName = xml;
    DuiXmlNode element = document.Child(L"div");
    if (!element) {
        DuiSystem::LogEvent(4, L"CDuiPanel::LoadXmlFile %s failed, not found div node", xml);
        return FALSE;
    }
    if (!Load(element)) {
        DuiSystem::LogEvent(4, L"CDuiPanel::LoadXmlFile %s failed, load div node fail", xml);
        return FALSE;
    }
    return TRUE;
}

// Serves the "xml" attribute. The root div of the file is loaded into this panel itself, so its
// attributes act on this panel and its elements become direct children.
HRESULT CDuiPanel::LoadXmlContent(const CString& xml, BOOL loading) {
    if (xml.IsEmpty())
        return E_FAIL;
    // A file already being loaded is refused by the loader (DuiXmlDocument::MayOpenSkinFile).
    DuiXmlDocument document;
    if (DuiSystem::Instance()->LoadXmlFile(document, xml)) {
        xmlName = xml;
        if (DuiXmlNode element = document.Child(L"div"))
            Load(element);
    }
    return loading ? 1 : 0;
}

// ---- Attributes -------------------------------------------------------------------------------------------

HRESULT CDuiPanel::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    HRESULT base = CControlBaseFont::SetAttribute(name, value, loading);
    // A result of zero or more means the base class took the attribute, so a name known to it
    // never reaches the tests below. E_FAIL is negative and tells a derived class in the same way
    // that the name is still open.
    if (base >= 0)
        return base;
    if (name == L"img-scroll")
        return OnAttributeImageScrollV(value, loading);
    if (name == L"img-scrollh")
        return OnAttributeImageScrollH(value, loading);
    if (name == L"scroll-width") {
        scrollWidth = DuiParseInt(value);
        return 1;
    }
    if (name == L"xml")
        return LoadXmlContent(value, loading);
    if (name == L"scroll") {
        scrollEnabled = DuiParseInt(value);
        return 1;
    }
    if (name == L"swap") {
        // Takes a number above zero or the exact word "true"; "-1" and "True" leave it off,
        // provided they parse to no positive number.
        swap = DuiParseInt(value) > 0 || value == L"true";
        return 1;
    }
    if (name == L"wnd-drag") {
        wndDrag = DuiParseInt(value) != 0;
        return 1;
    }
    // Reached when the attribute is set on its own; Load holds back a handler found in the XML and
    // binds it later.
    if (name == L"handler")
        return OnAttributeHandler(value, loading);
    if (name == L"virtual-height") {
        virtualHeight = DuiParseInt(value);
        return 1;
    }
    if (name == L"virtual-width") {
        virtualWidth = DuiParseInt(value);
        return 1;
    }
    if (name == L"normal_scroll_skin")
        return OnAttributeNormalScrollSkin(value, loading);
    return E_FAIL;
}

// The dialog makes the binding between handler and panel, so a panel that finds no parent dialog
// gets no handler from this call.
HRESULT CDuiPanel::OnAttributeHandler(const CString& value, BOOL loading) {
    if (value.IsEmpty())
        return E_FAIL;
    if (CDlgBase* dialog = GetParentDialog(TRUE))
        dialog->GetPanelHandler(this, value);
    return loading ? 1 : 0;
}

// Resolves one image reference for a bar. A "skin:" name is first replaced by what the skin table
// gives for it. A result without a dot is then read as a resource number, and one with a dot as a
// file name: "101" asks for resource 101, "bar.png" for a file.
static HRESULT SetBarImage(CControlBase* bar, const CString& reference, BOOL loading) {
    CDuiScroll* scroll = AsScroll(bar);
    CString text = reference;
    if (!scroll || text.IsEmpty())
        return E_FAIL;
    // The assignment inside the condition is deliberate: text holds the resolved reference from
    // here on, and an unknown skin name, which comes back empty, ends the attempt.
    if (text.Find(L"skin:") == 0 && (text = DuiSystem::Instance()->GetSkin(text)).IsEmpty())
        return E_FAIL;
    BOOL loaded = FALSE;
    if (text.Find(L'.') < 0) {
        // The reference does not say which type the resource has, so PNG is tried first and BMP
        // only if that fails.
        UINT resourceId = static_cast<UINT>(DuiParseInt(text));
        loaded = scroll->SetImage(resourceId, L"PNG") || scroll->SetImage(resourceId, L"BMP");
    } else {
        loaded = scroll->SetImage(text);
    }
    if (!loaded)
        return E_FAIL;
    return loading ? 1 : 0;
}

HRESULT CDuiPanel::OnAttributeImageScrollV(const CString& value, BOOL loading) {
    return SetBarImage(verticalBar, value, loading);
}

HRESULT CDuiPanel::OnAttributeImageScrollH(const CString& value, BOOL loading) {
    return SetBarImage(horizontalBar, value, loading);
}

// Zero leaves the bars as they are. Any other number gives both bars the standard images and
// arrows and sets their width to 10, replacing a scroll-width that was set earlier.
HRESULT CDuiPanel::OnAttributeNormalScrollSkin(const CString& value, BOOL loading) {
    if (DuiParseInt(value) == 0)
        return loading ? 1 : 0;
    OnAttributeImageScrollV(L"skin:IDB_SCROLL_V_NORMAL", loading);
    if (CDuiScroll* bar = AsScroll(verticalBar)) {
        bar->SetUpLeftImage(L"skin:IDB_SCROLL_ARROW_UP", loading);
        bar->SetDownRightImage(L"skin:IDB_SCROLL_ARROW_DOWN", loading);
    }
    OnAttributeImageScrollH(L"skin:IDB_SCROLL_H_NORMAL", loading);
    if (CDuiScroll* bar = AsScroll(horizontalBar)) {
        bar->SetDownRightImage(L"skin:IDB_SCROLL_ARROW_R", loading);
        bar->SetUpLeftImage(L"skin:IDB_SCROLL_ARROW_L", loading);
    }
    scrollWidth = 10;
    // The bar rectangles are derived from scrollWidth, so the panel is placed again at its present
    // rectangle to make the new width count.
    SetControlRect(rect.left, rect.top, rect.right, rect.bottom);
    return loading ? 1 : 0;
}

// ---- Placing and offsets ----------------------------------------------------------------------------------

int CDuiPanel::GetVirtualTop() {
    return OffsetOf(verticalBar, virtualHeight, rect.Height());
}

int CDuiPanel::GetVirtualLeft() {
    return OffsetOf(horizontalBar, virtualWidth, rect.Width());
}

void CDuiPanel::SetControlRect(int l, int t, int r, int b) {
    rect.SetRect(l, t, r, b);
    int viewHeight = rect.Height();
    int viewWidth = rect.Width();
    if (scrollEnabled) {
        // Emptied first, so that a layout area from an earlier overflow does not remain once the
        // content fits.
        SetLayoutRect(0, 0, 0, 0);
        if (virtualHeight > viewHeight || virtualWidth > viewWidth) {
            // The layout area starts at the panel's corner and grows only along an axis that
            // overflows. A panel at 10,20,210,120 with a virtual height of 300 and no virtual
            // width gets 10,20,210,320.
            CRect content = rect;
            content.bottom = std::max<LONG>(content.bottom, rect.top + virtualHeight);
            content.right = std::max<LONG>(content.right, rect.left + virtualWidth);
            SetLayoutRect(content.left, content.top, content.right, content.bottom);
        }
    }
    for (CControlBase* child : controls) {
        // The vertical bar takes the full height and the horizontal one stops short of it, so they
        // do not overlap in the corner. For 0,0,200,100 and a bar width of 10 they lie at
        // 190,0,200,100 and 0,90,190,100.
        if (child->id == static_cast<std::int32_t>(kVerticalBarId))
            child->SetRect(r - scrollWidth, t, r, b);
        else if (child->id == static_cast<std::int32_t>(kHorizontalBarId))
            child->SetRect(l, b - scrollWidth, r - scrollWidth, b);
    }
    verticalBar->SetVisible(virtualHeight > viewHeight);
    if (CDuiScroll* bar = AsScroll(verticalBar))
        bar->SetScrollMaxRange(virtualHeight);
    horizontalBar->SetVisible(virtualWidth > viewWidth);
    if (CDuiScroll* bar = AsScroll(horizontalBar))
        bar->SetScrollMaxRange(virtualWidth);
}

void CDuiPanel::UpdatePosition() {
    CControlBaseFont::UpdatePosition();
    // Kept as a flag for drawing and for the repaint after input. A change of the virtual size or
    // of scrollEnabled does not reach those until UpdatePosition runs again.
    scrollActive = scrollEnabled && (virtualHeight > rect.Height() || virtualWidth > rect.Width());
    PropagateScrollOffset(0);
}

// The argument is ignored; both offsets are read afresh from the bars. The bars are left out,
// since they stay in place while the content moves.
void CDuiPanel::PropagateScrollOffset(int) {
    // Panels whose only children are their bars (grids, lists) have no offset to hand on.
    if (std::all_of(controls.begin(), controls.end(), IsBar))
        return;
    int h = GetVirtualLeft();
    int v = GetVirtualTop();
    for (CControlBase* child : controls)
        if (!IsBar(child))
            child->SetScrollOffset(h, v);
}

// Turns a point in the panel's view into a point in its content, changing it in place. With 500
// virtual, 300 in view and the bar at 250 of 500, y = 40 becomes 140. FALSE means that nothing
// scrolls and the point is unchanged.
BOOL CDuiPanel::TranslatePoint(CPoint& point) {
    if (!scrollEnabled || (virtualHeight <= rect.Height() && virtualWidth <= rect.Width()))
        return FALSE;
    if (CDuiScroll* bar = AsScroll(horizontalBar); bar && bar->maxRange >= 1)
        point.x += static_cast<int>(static_cast<long long>(virtualWidth - rect.Width()) * bar->currentPos /
                                    bar->maxRange);
    if (CDuiScroll* bar = AsScroll(verticalBar); bar && bar->maxRange >= 1)
        point.y += static_cast<int>(static_cast<long long>(virtualHeight - rect.Height()) * bar->currentPos /
                                    bar->maxRange);
    return TRUE;
}

// ---- Repaint and drawing ----------------------------------------------------------------------------------

LRESULT CDuiPanel::InvalidateRect(int l, int t, int r, int b, BOOL erase, CControlBase* control) {
    if (!control)
        return 0;
    // Drops the child's cached image, so that it is drawn anew and not copied from the old one.
    if (erase)
        control->SetUpdate(FALSE);
    int v = GetVirtualTop();
    int h = GetVirtualLeft();
    const CRect requested(l, t, r, b);
    CRect area = requested;
    if (initialised) {
        auto at = std::find(controls.begin(), controls.end(), control);
        if (at != controls.end()) {
            // Controls are drawn in list order, so those after the changed one lie over it. A
            // visible one that touches the requested rectangle must be redrawn too, or the changed
            // child would show on top of it. The test uses the requested rectangle and not the
            // growing area, so overlaps of overlaps are not followed.
            for (++at; at != controls.end(); ++at) {
                CRect overlap;
                if ((*at)->IsVisible() && overlap.IntersectRect(&(*at)->rect, &requested)) {
                    (*at)->SetUpdate(FALSE);
                    area.UnionRect(&area, &(*at)->rect);
                }
            }
        }
    }
    // The rectangles so far are in content coordinates; taking off the offset brings them back to
    // where the content appears on the window.
    area.OffsetRect(-h, -v);
    // The panel's own rectangle is added as well, so a change in one child repaints the whole
    // panel.
    area.UnionRect(&area, &rect);
    CControlBase::InvalidateRect(&area, TRUE);
    return 0;
}

// True only for a swap panel while its dialog has a drag under way whose drop point lies inside
// this panel.
bool CDuiPanel::ShowsDropFrame() {
    if (!swap)
        return false;
    CDlgBase* dialog = GetParentDialog(TRUE);
    return dialog && dialog->dragState.dragging && rect.PtInRect(dialog->dragState.dropPoint);
}

// The panel paints nothing of its own here; its picture comes from the children in
// DrawSubControls.
void CDuiPanel::DrawControl(HDC, CRect) {}

BOOL CDuiPanel::DrawSubControls(HDC dc, CRect updateRect) {
    bool dropFrame = ShowsDropFrame();
    // Without scrolling or a drop frame there is no offset to apply, and the base class can draw
    // the children straight to the target.
    if (!scrollActive && !dropFrame)
        return CControlBaseFont::DrawSubControls(dc, updateRect);
    int v = GetVirtualTop();
    int h = GetVirtualLeft();
    int viewWidth = rect.Width();
    int viewHeight = rect.Height();
    // Each bar takes its width from the content only when its axis overflows. A 200 by 100 view
    // with a virtual height of 300 and a bar width of 10 shows 190 by 100 of the content.
    int barWidth = virtualHeight > viewHeight ? scrollWidth : 0;
    int barHeight = virtualWidth > viewWidth ? scrollWidth : 0;
    int shownWidth = std::max(viewWidth - barWidth, 0);
    int shownHeight = std::max(viewHeight - barHeight, 0);
    // Only the shown part of the content gets a bitmap; the viewport puts the content's (left + h, top + v)
    // at its origin, so that children draw at their own rectangles.
    HDC memory = ::CreateCompatibleDC(dc);
    // Made from the target and not from the memory context, which starts out with a monochrome
    // bitmap and would pass that format on. The size is kept at 1 or more for a panel that the
    // bars fill completely.
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max(shownWidth, 1), std::max(shownHeight, 1));
    // The former bitmap is kept to be selected back at the end, because GDI does not delete a
    // bitmap that is still selected. What the target already shows is then copied in, so it
    // remains behind children that do not cover it.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, shownWidth, shownHeight, dc, rect.left, rect.top, SRCCOPY);
    // The old origin is put back before the final copy, since the source position 0,0 of that copy
    // is read in the memory context's coordinates.
    POINT oldOrigin{};
    ::SetViewportOrgEx(memory, -(rect.left + h), -(rect.top + v), &oldOrigin);
    // The update rectangle arrives in window coordinates, while the children compare it with their
    // own content coordinates. It is shifted by the offset and then cut to the part that the
    // bitmap holds.
    CRect shifted = updateRect;
    shifted.OffsetRect(h, v);
    CRect shown(rect.left + h, rect.top + v, rect.left + h + shownWidth, rect.top + v + shownHeight);
    shifted.IntersectRect(&shifted, &shown);
    const bool offsetChanged = v != lastVerticalOffset;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        CControlBase* child = controls[i];
        if (IsBar(child) || !child->IsVisible())
            continue;
        // The whole panel is being drawn: a child under a new offset only needs its cached image dropped.
        if (offsetChanged)
            child->SetUpdate(FALSE);
        child->Draw(memory, shifted);
    }
    // The bars do not scroll, so they go directly to the target. The copy that follows covers only
    // the shown content and leaves them alone.
    for (CControlBase* bar : {verticalBar, horizontalBar})
        if (bar->IsVisible())
            bar->Draw(dc, bar->rect);
    lastVerticalOffset = v;
    lastHorizontalOffset = h;
    ::SetViewportOrgEx(memory, oldOrigin.x, oldOrigin.y, nullptr);
    ::BitBlt(dc, rect.left, rect.top, shownWidth, shownHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    // Drawn after the children and the bars, so that the frame lies on top of them.
    if (dropFrame) {
        HBRUSH frame = ::CreateSolidBrush(kDropFrameColor);
        ::FrameRect(dc, &rect, frame);
        ::DeleteObject(frame);
    }
    return TRUE;
}

// ---- Visibility and enablement ----------------------------------------------------------------------------

void CDuiPanel::SetControlVisible(BOOL isVisible) {
    visible = isVisible;
    SetControlWndVisible(isVisible);
}

// The argument is ignored: each child is told its own visibility, except edit controls, which are
// always told FALSE here. SetControlVisible stores the panel's flag before calling this.
void CDuiPanel::SetControlWndVisible(BOOL) {
    for (CControlBase* child : controls)
        child->SetControlWndVisible(child->IsClass(L"edit") ? FALSE : child->IsVisible());
}

// Hands the same flag to every child, bars included. No earlier setting of a child is recorded, so
// enabling the panel also sends "enabled" to a child that was disabled by itself.
void CDuiPanel::SetControlDisable(BOOL isDisabled) {
    disabled = isDisabled;
    for (CControlBase* child : controls)
        child->SetControlDisable(isDisabled);
}

// ---- Input ------------------------------------------------------------------------------------------------

void CDuiPanel::RepaintWhenScrolling() {
    // A scrolling panel shows its children through one bitmap, so after input the whole panel is
    // repainted and not just the child that changed.
    if (scrollActive)
        CControlBase::InvalidateRect(&rect, TRUE);
}

// A plain container that the skin marks for it ("wnd-drag", a bar of buttons in a title bar) and that does nothing
// with a press itself lets one that reaches none of its children through, so that its dialog's window drag starts
// there. Any other panel keeps the press: a press that just misses a control in the content moves no window.
BOOL CDuiPanel::AcceptsMouse(UINT, CPoint point) {
    // Any of these means that the panel has a use for the press itself: it scrolls, can be
    // dragged, has a mouse event or an action, or shows a tip.
    const bool ownUse = scrollEnabled || drag || evtLButtonDown || evtLButtonUp || evtLButtonDblClk || evtRButtonDown ||
                        evtRButtonUp || evtRButtonDblClk || !action.IsEmpty() || !tip.IsEmpty();
    // The class name must match exactly, so a derived control that reports another name keeps its
    // presses even when it is marked wnd-drag.
    if (!wndDrag || ownUse || std::wcscmp(GetClassName(), GetClassNameStatic()) != 0)
        return TRUE;
    CPoint translated = point;
    TranslatePoint(translated);
    return std::any_of(controls.begin(), controls.end(), [&](CControlBase* child) {
        return child->PtInControl(translated) && child->IsVisible() && !child->disabled && child->response;
    });
}

BOOL CDuiPanel::OnMouseMove(UINT flags, CPoint point) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnMouseMove(flags, point);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnLButtonDown(UINT flags, CPoint point) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    // Noted before a child is looked for, so the press is recorded in content coordinates even
    // when a child takes it.
    leftDown = (scrollEnabled ? layoutRect : rect).PtInRect(translated);
    if (leftDown) {
        lastMouseX = translated.x;
        lastMouseY = translated.y;
    }
    auto eligible = [](CControlBase* child, CPoint at) {
        return child->PtInControl(at) && child->IsVisible() && !child->disabled && child->response;
    };
    // Searched from the back of the list, because later children are drawn over earlier ones and
    // the topmost should get the press.
    CControlBase* hit = nullptr;
    // The panel's own bars are tried below, by the point as it stands; a control's own bars of the same ids (a
    // grid's) are children like any other.
    for (auto child = controls.rbegin(); child != controls.rend() && !hit; ++child)
        if (*child != verticalBar && *child != horizontalBar && eligible(*child, translated))
            hit = *child;
    // The bars are tested last and replace a child found before, since content may extend beneath
    // them. They take the untranslated point because they do not move with the content.
    if (scrollEnabled && controls.size() >= 2)
        for (CControlBase* bar : {verticalBar, horizontalBar})
            if (eligible(bar, point))
                hit = bar;
    BOOL result = FALSE;
    if (hit) {
        // Stored before the call, since the child's handler may delete this panel and no member
        // may be written afterwards.
        hotControl = hit;
        result = hit->OnLButtonDown(flags, IsBar(hit) ? point : translated);
    } else {
        // Nothing was hit, so the panel takes the focus itself. Both the focus change and the
        // message below can run handlers that delete the panel, hence a test after each before
        // members are used.
        if (IDuiHostWnd* host = GetDialogHost(FALSE))
            host->SetFocusControl(this);
        if (!alive.expired() && evtLButtonDown && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_LDOWN, flags, reinterpret_cast<LPARAM>(&translated));
        if (alive.expired())
            return TRUE;
        result = OnControlLButtonDown(flags, point);
    }
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnLButtonUp(UINT flags, CPoint point) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnLButtonUp(flags, point);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnLButtonDblClk(UINT flags, CPoint point) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnLButtonDblClk(flags, point);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    return CControlBaseFont::OnScroll(vertical, down, point, notches);
}

BOOL CDuiPanel::OnScrollEx(BOOL vertical, UINT down, CPoint point) {
    return CControlBaseFont::OnScrollEx(vertical, down, point);
}

// Moves the vertical bar by one row, forward when down is 1 and back otherwise; the number of
// notches is not used. Once the panel can scroll, the answer is TRUE even if the bar did not move,
// so the input counts as used at either end too.
BOOL CDuiPanel::OnControlScroll(BOOL, UINT down, CPoint, int) {
    if (!scrollEnabled || virtualHeight < rect.Height())
        return FALSE;
    if (CDuiScroll* bar = AsScroll(verticalBar)) {
        if (bar->ScrollRow(down == 1 ? 1 : -1)) {
            CControlBase::InvalidateRect(&rect, TRUE);
            bar->UpdateControl(TRUE);
        }
    }
    return TRUE;
}

BOOL CDuiPanel::OnKeyDown(UINT key, UINT repeat, UINT modifier) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnKeyDown(key, repeat, modifier);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnKeyUp(UINT key, UINT repeat, UINT modifier) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnKeyUp(key, repeat, modifier);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnRButtonDown(UINT flags, CPoint point) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnRButtonDown(flags, point);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnRButtonUp(UINT flags, CPoint point) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnRButtonUp(flags, point);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnRButtonDblClk(UINT flags, CPoint point) {
    // The input may have made a handler delete this panel.
    std::weak_ptr<const void> alive = GetLifeHandle();
    BOOL result = CControlBaseFont::OnRButtonDblClk(flags, point);
    if (!alive.expired())
        RepaintWhenScrolling();
    return result;
}

BOOL CDuiPanel::OnControlKeyDown(UINT, UINT, UINT) {
    return FALSE;
}

BOOL CDuiPanel::OnNativeWndMouse(UINT flags, CPoint point) {
    if (!swap)
        return CControlBaseFont::OnNativeWndMouse(flags, point);
    bool inside = rect.PtInRect(point) != FALSE;
    // Repaints only when the pointer crosses the panel's edge, not on each move inside it.
    if (inside != mouseInside) {
        mouseInside = inside;
        CControlBase::InvalidateRect(&rect, TRUE);
    }
    return TRUE;
}

BOOL CDuiPanel::AcceptsDrop() {
    return swap;
}

namespace {

// Used when the page cannot be read or its div has no title.
constexpr const wchar_t* kDefaultPageTitle = L"分頁";

// Wraps a page in a small document whose inner div names it in an "xml" attribute, so loading the
// wrapper loads the page as a child. Title and file name are escaped, because a quote or an
// ampersand in them would break the markup.
CString SplitViewTemplate(const CString& title, const CString& xml) {
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           L"<div title=\"" + DuiXmlEscape(title) + L"\">\n"
           L"\t<div name=\"split.view.panel\" pos=\"0,0,-0,-0\" xml=\"" + DuiXmlEscape(xml) + L"\"/>\n"
           L"</div>\n";
}

// Like the view template, but the page sits in the first tab of a tab control. The div around it
// names the handler that LoadXmlFile later looks for when another page is to be added as a tab.
CString SplitTabTemplate(const CString& title, const CString& xml) {
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           L"<div title=\"分頁\">\n"
           L"\t<div title=\"分頁\" pos=\"0,0,-0,-0\" handler=\"DuiHandlerSplitTab\">\n"
           L"\t\t<functabctrl name=\"split.tab.controls\" tabbtnpos=\"-15,3\" font=\"bold\" crtext=\"FFFFFF\" "
           L"crhover=\"FFFFFF\" crpush=\"FFFFFF\" animate=\"0\" pos=\"0,0,-0,-0\" "
           L"img-tabbtn=\"skin:IDB_TAB_ICON_CLOSE\">\n"
           L"\t\t\t<tab name=\"split.tab.control.1\" image=\"skin:IDB_TAB_EDIT\" title=\"" + DuiXmlEscape(title) +
           L"\" pos=\"0,25,-0,-0\" active=\"true\">\n"
           L"\t\t\t\t<rect pos=\"0,0,-0,-0\" color=\"5B6164\"/>\n"
           L"\t\t\t\t<div pos=\"1,1,-1,-1\" xml=\"" + DuiXmlEscape(xml) + L"\"/>\n"
           L"\t\t\t</tab>\n"
           L"\t\t</functabctrl>\n"
           L"\t\t<imgbtn name=\"split.tab.add.btn\" pos=\"90,2,109,21\" skin=\"IDB_TAB_ADD\" showfocus=\"0\" "
           L"show=\"1\"/>\n"
           L"\t</div>\n"
           L"</div>\n";
}

} // namespace

// Empties the panel for a new page: first the handler, so that it is gone before the children it
// may work with, then the children from last to first. The loop stops at the two bars and depends
// on RemoveControl shortening the list.
void CDuiPanel::ClearContent() {
    if (handler) {
        CDuiHandler* bound = handler;
        handler = nullptr;
        DuiSystem::Instance()->RemoveDuiHandler(bound);
    }
    while (controls.size() > 2) {
        CControlBase* child = controls.back();
        child->RemoveHandlers();
        RemoveControl(child);
    }
}

// The file name serves only the log lines. The document must stay alive during the call, because
// the nodes being loaded belong to it.
BOOL CDuiPanel::LoadPageElement(DuiXmlDocument& document, const CString& xml) {
    DuiXmlNode element = document.Child(L"div");
    if (!element) {
        DuiSystem::LogEvent(4, L"CDuiPanel::LoadXmlFile %s failed, not found div node", xml);
        return FALSE;
    }
    if (!Load(element)) {
        DuiSystem::LogEvent(4, L"CDuiPanel::LoadXmlFile %s failed, load div node fail", xml);
        return FALSE;
    }
    return TRUE;
}

// A plain panel has its content replaced by the file. A swap panel instead gets the page wrapped
// in a view or, for mode "tab", in a tab control; if such a tab control is already there, the page
// is added to it and the content stays.
BOOL CDuiPanel::LoadXmlFile(const CString& xml, const CString& mode) {
    if (!swap) {
        // The old content goes before the file is read, so a file that fails to load leaves the
        // panel empty.
        ClearContent();
        DuiXmlDocument document;
        if (!DuiSystem::Instance()->LoadXmlFile(document, xml)) {
            DuiSystem::LogEvent(4, L"CDuiPanel::LoadXmlFile %s failed", xml);
            return FALSE;
        }
        xmlName = xml;
        return LoadPageElement(document, xml);
    }
    CString title = kDefaultPageTitle;
    {
        // This document lives only in the inner block. The page has to be closed again before the
        // template's "xml" attribute loads the same file, since a file still being loaded is
        // refused.
        DuiXmlDocument page;
        if (DuiSystem::Instance()->LoadXmlFile(page, xml)) {
            CString own = page.Child(L"div").attr(L"title");
            if (!own.IsEmpty())
                title = own;
        }
    }
    const bool asTab = mode == L"tab";
    // Only the first child of class "div" is examined, which is where the tab template puts its
    // handler; the loop ends there whether or not it matches.
    for (CControlBase* child : controls) {
        if (std::wcscmp(child->GetClassName(), L"div") != 0)
            continue;
        CDuiHandler* bound = child->GetDuiHandler();
        if (asTab && bound && std::wcscmp(bound->GetHandlerClassName(), L"CDuiHandlerSplitTab") == 0) {
            bound->AddTab(xml);
            return TRUE;
        }
        break;
    }
    CString text = asTab ? SplitTabTemplate(title, xml) : SplitViewTemplate(title, xml);
    ClearContent();
    DuiXmlDocument document;
    if (!document.LoadText(text.GetString())) {
        DuiSystem::LogEvent(4, L"CDuiPanel::LoadXmlFile %s failed", xml);
        return FALSE;
    }
    return LoadPageElement(document, xml);
}

// ---- Control state ----------------------------------------------------------------------------------------

void CDuiPanel::SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) {
    if (!ShownWithAncestors(*this) || !state.IsObject())
        return;
    rapidjson::Value own(rapidjson::kObjectType);
    own.AddMember("xml", AnsiString(xmlName, allocator), allocator);
    for (std::size_t i = 0; i < controls.size(); ++i)
        controls[i]->SaveState(own, allocator);
    if (handler) {
        rapidjson::Value handlerState;
        handler->SaveState(handlerState, allocator);
        // The value starts as null, so a handler that stores nothing leaves no "handler" entry
        // behind.
        if (handlerState.IsObject())
            own.AddMember("handler", handlerState, allocator);
    }
    // AddMember moves the value in and leaves own null, so this has to come after everything has
    // been added to it.
    state.AddMember(AnsiString(name, allocator), own, allocator);
}

// Reads back the nesting that SaveState writes: it finds the object under the panel's name and
// gives it to the children and then to the handler. A missing entry, or one that is not an object,
// leaves the panel and its children as they are.
void CDuiPanel::LoadState(const rapidjson::Value& state) {
    if (!state.IsObject())
        return;
    // StringRef only points at these characters, so the narrow string must outlive the lookup.
    CStringA key = platform::ToNarrow(name);
    auto member = state.FindMember(rapidjson::Value(rapidjson::StringRef(key.GetString(),
                                                                         static_cast<rapidjson::SizeType>(key.GetLength()))));
    if (member == state.MemberEnd() || !member->value.IsObject())
        return;
    const rapidjson::Value& own = member->value;
    for (std::size_t i = 0; i < controls.size(); ++i)
        controls[i]->LoadState(own);
    if (handler) {
        auto handlerState = own.FindMember("handler");
        if (handlerState != own.MemberEnd() && handlerState->value.IsObject())
            handler->LoadState(handlerState->value);
    }
}
