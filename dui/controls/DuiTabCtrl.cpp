/*
 * Runs a row or column of tabs, each with its own panel, of which the selected one is shown.
 * LoadTabs turns XML elements into panels and tab records; inserts, deletes and size changes then
 * pass through LayoutItems, which sets the rectangles that drawing and mouse handling share.
 * SelectItem changes the selection, switches panels, reports it and may start a slide that the
 * timer moves on and DrawSubControls paints. RenderStrip caches the strip once for each look
 * (normal, hover, selected), and DrawControl composes a paint from that cache. Clearing updated is
 * what forces a new render.
 */
#include "dui/controls/DuiTabCtrl.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiHostWnd.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiXmlDocument.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <tuple>

namespace {

// Takes the flag on a scale of 1 for centre and 2 for far; any other number gives near.
// RenderStrip brings its vertical flag down to this scale before the call.
Gdiplus::StringAlignment TabStringAlignment(int flag) {
    if (flag == 1)
        return Gdiplus::StringAlignmentCenter;
    if (flag == 2)
        return Gdiplus::StringAlignmentFar;
    return Gdiplus::StringAlignmentNear;
}

// The comparison is exact, so "True" or "yes" counts as false.
bool IsTrue(const CString& value) {
    return value == L"1" || value == L"true";
}

} // namespace

// A panel's screen from the first "div" of an XML file; a missing file leaves the panel as it is.
bool DuiLoadPanelXml(CControlBase* panel, const CString& xmlName) {
    // The return value tells whether the panel loaded from the "div" node. When the file cannot be
    // loaded or has no "div", the function returns before it touches the panel.
    DuiXmlDocument document;
    if (!DuiSystem::Instance()->LoadXmlFile(document, xmlName))
        return false;
    DuiXmlNode element = document.Child(L"div");
    if (!element)
        return false;
    // Only a CDuiPanel has a place to keep the file name; another kind of control still loads from
    // the node.
    if (auto* div = dynamic_cast<CDuiPanel*>(panel))
        div->xmlName = xmlName;
    return panel->Load(element) != FALSE;
}

namespace {

// Does nothing for a null panel or one that is not a CDuiPanel, because the cast then gives null.
void SetPanelScroll(CControlBase* panel, bool scroll) {
    if (auto* div = dynamic_cast<CDuiPanel*>(panel))
        div->scrollEnabled = scroll ? 1 : 0;
}

// The tab's label is the title of its panel, so this has to run after the panel has loaded its
// attributes. A panel without a font base gives an empty label.
CString PanelTitle(CControlBase* panel) {
    auto* font = dynamic_cast<CControlBaseFont*>(panel);
    return font ? font->GetTitle() : CString();
}

} // namespace

CDuiTabCtrl::CDuiTabCtrl(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    hAlign = 0x4000;
    vAlign = 0x1000;
    // Three cells in the shared image match the three rows RenderStrip draws, where "mid" mode
    // takes the cell by row number.
    imageCount = 3;
}

// The tab records hold raw image pointers that are copied along with the record, so the images are
// released here and in DeleteTabRecord, not by the record itself. The panels are not deleted here;
// they are also held in controls.
CDuiTabCtrl::~CDuiTabCtrl() {
    for (TabItem& tab : tabs)
        delete tab.image;
    delete separatorImage;
    delete hoverImage;
    delete buttonImage;
}

BOOL CDuiTabCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"tabctrl") == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiTabCtrl::GetClassName() const {
    return GetClassNameStatic();
}

// Gives null for an index outside the list, which lets callers pass hoverIndex or selectedIndex
// unchecked while it is -1. The pointer goes into the tabs vector, so it must not be kept across
// an insert or a delete.
CDuiTabCtrl::TabItem* CDuiTabCtrl::GetItem(int index) {
    return index >= 0 && index < GetItemCount() ? &tabs[static_cast<size_t>(index)] : nullptr;
}

// ---- Attributes -------------------------------------------------------------------------------------------

HRESULT CDuiTabCtrl::LoadOwnImage(const CString& text, Gdiplus::Image*& target, CSize& size, int cells, BOOL loading) {
    // Empty text or an unknown skin name returns before the old image is touched, so the control
    // keeps what it had. Once the name is resolved, the old image goes first, and a failed load
    // leaves no image and a zero size.
    if (text.IsEmpty())
        return E_FAIL;
    CString name = text;
    if (name.Find(L"skin:") == 0) {
        name = DuiSystem::Instance()->GetSkin(name);
        if (name.IsEmpty())
            return E_FAIL;
    }
    delete target;
    target = nullptr;
    size = CSize(0, 0);
    Gdiplus::Image* loaded = duictl::LoadNamedImage(name, imgEcm);
    if (!loaded)
        return E_FAIL;
    target = loaded;
    // The size is that of one cell, with the cells side by side: a button image 80 pixels wide
    // with 4 cells gives a width of 20.
    size = CSize(static_cast<int>(loaded->GetWidth()) / cells, static_cast<int>(loaded->GetHeight()));
    updated = FALSE;
    return loading;
}

HRESULT CDuiTabCtrl::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // The base class gets every attribute first. The names below are tried only when it reports
    // failure, so a name it accepts can't be given another meaning here.
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"tab-type") {
        if (value == L"horizontal")
            orientation = 0;
        else if (value == L"vertical")
            orientation = 1;
        else
            return E_FAIL;
        return 0;
    }
    if (n == L"tabimg-mode") {
        if (value == L"normal")
            tabImageMode = 0;
        else if (value == L"extrude")
            tabImageMode = 1;
        else if (value == L"mid")
            tabImageMode = 2;
        else
            return E_FAIL;
        return 0;
    }
    if (n == L"img-sep")
        return LoadOwnImage(value, separatorImage, separatorSize, 1, loading);
    if (n == L"img-hover")
        return LoadOwnImage(value, hoverImage, hoverSize, 2, loading);
    if (n == L"img-tabbtn")
        return LoadOwnImage(value, buttonImage, buttonSize, 4, loading);
    if (n == L"tabbtnpos") {
        if (value.IsEmpty())
            return E_FAIL;
        // Up to four items are read, but LayoutItems uses only the first two, as x and y within
        // the tab, and falls back to a fixed place when there are fewer than two.
        buttonPosCount = ParsePosItems(value, buttonPos, 4);
        return loading;
    }
    if (n == L"crtext" || n == L"crhover" || n == L"crpush") {
        CColor& target = n == L"crtext" ? textColor : n == L"crhover" ? hoverColor : pushColor;
        // The present colour is handed in as the value to fall back on.
        target = ParseColor(value, target.value);
        updated = FALSE;
        return 1;
    }
    // Plain numbers share one path through pointers to members, so a new numeric attribute needs
    // only a row here. Each of them clears the cached drawing, but none lays the tabs out again by
    // itself.
    static const struct {
        const wchar_t* name;
        std::int32_t CDuiTabCtrl::*member;
    } numbers[] = {{L"item-width", &CDuiTabCtrl::itemWidth},
                   {L"item-width-min", &CDuiTabCtrl::itemWidthMin},
                   {L"item-height", &CDuiTabCtrl::itemHeight},
                   {L"item-height-min", &CDuiTabCtrl::itemHeightMin},
                   {L"tab-height", &CDuiTabCtrl::tabHeight},
                   {L"tab-width", &CDuiTabCtrl::tabWidth},
                   {L"tab-left-pading", &CDuiTabCtrl::leftPadding},
                   {L"tab-right-pading", &CDuiTabCtrl::rightPadding},
                   {L"tab-top-pading", &CDuiTabCtrl::topPadding},
                   {L"tab-bottom-pading", &CDuiTabCtrl::bottomPadding},
                   {L"animate", &CDuiTabCtrl::animate},
                   {L"animate-count", &CDuiTabCtrl::animateCount},
                   {L"width-lt", &CDuiTabCtrl::widthLt},
                   {L"height-lt", &CDuiTabCtrl::heightLt},
                   {L"width-rb", &CDuiTabCtrl::widthRb},
                   {L"height-rb", &CDuiTabCtrl::heightRb},
                   {L"tab-tip", &CDuiTabCtrl::tabTip},
                   {L"img-sep-width", &CDuiTabCtrl::separatorWidth}};
    for (const auto& number : numbers) {
        if (n == number.name) {
            this->*number.member = DuiParseInt(value);
            updated = FALSE;
            return 1;
        }
    }
    return E_FAIL;
}

// ---- Loading ----------------------------------------------------------------------------------------------

BOOL CDuiTabCtrl::Load(DuiXmlNode node) {
    return LoadTabs(node, TRUE);
}

CControlBase* CDuiTabCtrl::CreateTabPanel() {
    return CreateControlByName(L"div");
}

// Sets the starting sizes before any tab is inserted. With a hover image, a horizontal strip takes
// its width as the current item width and its height as the strip height if none was set; a
// vertical strip takes the image's sizes only where the attributes left zero.
void CDuiTabCtrl::StartItemSizes() {
    currentItemWidth = itemWidth;
    currentItemHeight = itemHeight;
    if (!hoverImage)
        return;
    if (orientation == 0) {
        if (tabHeight == 0)
            tabHeight = hoverSize.cy;
        currentItemWidth = hoverSize.cx;
    } else {
        if (tabWidth == 0)
            tabWidth = hoverSize.cx;
        if (itemHeight == 0)
            currentItemHeight = hoverSize.cy;
    }
}

// Fills the record from the element's attributes and returns false for a name that is already in
// use, which makes LoadTabs skip the element. Tabs without a name are not checked against each
// other, since GetItemIndex gives -1 for an empty name.
bool CDuiTabCtrl::ReadTabElement(DuiXmlNode element, TabElement& tab) const {
    CString idText = element.attr(L"id");
    // Without an id the tab gets the number of tabs present so far, so the first gets 0 and the
    // third gets 2.
    tab.id = idText.IsEmpty() ? GetItemCount() : DuiParseInt(idText);
    tab.name = element.attr(L"name");
    if (GetItemIndex(tab.name) >= 0)
        return false;
    tab.tabXml = element.attr(L"tabxml");
    tab.action = element.attr(L"action");
    tab.outlink = IsTrue(element.attr(L"outlink"));
    tab.image = element.attr(L"image");
    CString indexText = element.attr(L"img-index");
    // -1 stands for "not given" here and for the cell count below. InsertLoadedTab tests the index
    // for it, and the insert methods turn a cell count of -1 into 3.
    tab.imageIndex = indexText.IsEmpty() ? -1 : DuiParseInt(indexText);
    CString countText = element.attr(L"img-count");
    tab.cellCount = countText.IsEmpty() ? -1 : DuiParseInt(countText);
    // "visible" wins over "show" whenever it is present, even if it is empty. An empty result
    // means the tab is visible.
    CString visibleText = element.attribute(L"visible") ? element.attr(L"visible") : element.attr(L"show");
    tab.visible = visibleText.IsEmpty() || IsTrue(visibleText);
    tab.active = element.attr(L"active");
    tab.div = element.attr(L"div");
    tab.scroll = element.attr(L"scroll") == L"1";
    return true;
}

bool CDuiTabCtrl::InsertLoadedTab(const TabElement& tab, CControlBase* panel, const CString& tabTitle) {
    // Picks the source of the tab's picture from the form of the text. A value with a dot, such as
    // "home.png", is a file name. Without a dot, a given index selects a cell of the shared image,
    // a value such as "120" is the id of a PNG resource, and an empty one gives a tab without a
    // picture.
    CString imageValue = tab.image;
    if (imageValue.Find(L"skin:") == 0)
        imageValue = DuiSystem::Instance()->GetSkin(imageValue);
    if (imageValue.Find(L'.') < 0) {
        if (tab.imageIndex != -1) {
            TabItem item;
            item.id = tab.id;
            item.name = tab.name;
            item.title = tabTitle;
            item.action = tab.action;
            item.outlink = tab.outlink;
            item.imageIndex = tab.imageIndex;
            item.panel = panel;
            // The test on imageCount also keeps the division below from dividing by zero.
            if (image && imageCount > 0) {
                item.cellWidth = static_cast<int>(image->GetWidth()) / imageCount;
                item.cellHeight = static_cast<int>(image->GetHeight());
            }
            // Only the width of this rectangle matters for now: LayoutItems reads it as the tab's
            // natural width and then replaces the whole rectangle.
            item.rect = CRect(rect.left, rect.top, rect.left + item.cellWidth, rect.top + item.cellHeight);
            InsertItem(-1, item);
        } else if (!imageValue.IsEmpty()) {
            InsertResourceItem(-1, tab.id, tab.name, tabTitle, tab.action, static_cast<UINT>(DuiParseInt(imageValue)),
                               L"PNG", panel, tab.cellCount, tab.outlink);
        } else {
            InsertImageItem(-1, tab.id, tab.name, tabTitle, tab.action, L"", panel, tab.cellCount, tab.outlink);
        }
    } else {
        InsertImageItem(-1, tab.id, tab.name, tabTitle, tab.action, imageValue, panel, tab.cellCount, tab.outlink);
    }
    // The calls above insert at -1, which appends, so the new tab is the last one. Its visible
    // flag is set only now, after it has been laid out as part of the insert.
    int added = GetItemCount() - 1;
    tabs.back().visible = tab.visible;
    if (tab.active == L"true") {
        hoverIndex = added;
        selectedIndex = added;
    }
    // A hidden tab can't stay selected, so the selection moves on to the index of the next tab,
    // which need not exist yet. Several hidden tabs in a row pass it on each time: with 0 active
    // and 0 and 1 hidden, it ends at 2. If no tab follows, RepairSelection looks for another one.
    if (!tab.visible && selectedIndex == added) {
        ++selectedIndex;
        ++hoverIndex;
    }
    // Tells LoadTabs that a hidden tab was laid out like a visible one and that the strip needs
    // another layout.
    return !tab.visible;
}

BOOL CDuiTabCtrl::LoadTabs(DuiXmlNode node, BOOL loading) {
    // Used for the control's own node and, through LoadXmlFile, for a "tabctrl" node in another
    // file. The loading flag tells them apart: for the nested call, the caller sets panel
    // visibility and refreshes afterwards.
    if (!node)
        return FALSE;
    CDuiObject::Load(node);
    StartItemSizes();
    bool anyHidden = false;
    for (DuiXmlNode element = node.first_child(); element; element = element.next_sibling()) {
        if (element.name() != L"tab")
            continue;
        TabElement tab;
        if (!ReadTabElement(element, tab))
            continue;
        // An element with "tabxml" makes no tab of its own; the tabs of the named file are added
        // at this point in the order.
        if (!tab.tabXml.IsEmpty()) {
            LoadXmlFile(tab.tabXml);
            continue;
        }
        // Without a window to create in there is no panel; the tab is left out rather than made half.
        CControlBase* panel = CreateTabPanel();
        if (!panel) {
            DuiSystem::LogEvent(4, L"tab %s of %s: no window to create its panel in", tab.name, name);
            continue;
        }
        panel->SetName(tab.name);
        SetPanelScroll(panel, tab.scroll);
        // The panel joins the child controls before it loads, and the tab record added later
        // points to the same object. ReplacePanel and DeleteTabRecord have to keep both places in
        // step.
        controls.push_back(panel);
        panel->Load(element);
        // The panel's own element is loaded first and the "div" file second. The title is read
        // after both, in the call below.
        if (!tab.div.IsEmpty())
            DuiLoadPanelXml(panel, tab.div);
        if (InsertLoadedTab(tab, panel, PanelTitle(panel)))
            anyHidden = true;
    }
    if (loading) {
        // Until this point panels may have been shown or hidden by the inserts along the way; now
        // exactly the one at selectedIndex is made visible.
        for (int i = 0; i < GetItemCount(); ++i)
            if (CControlBase* panel = tabs[static_cast<size_t>(i)].panel)
                panel->SetControlVisible(i == selectedIndex);
        if (anyHidden)
            RefreshItems();
    }
    return TRUE;
}

BOOL CDuiTabCtrl::LoadXmlFile(const CString& xmlName) {
    // All panels are hidden before new ones are added. ShowSelectedPanel at the end brings the
    // selected one back, also when the file could not be loaded.
    for (TabItem& tab : tabs)
        if (tab.panel)
            tab.panel->SetControlVisible(FALSE);
    DuiXmlDocument document;
    if (DuiSystem::Instance()->LoadXmlFile(document, xmlName)) {
        DuiXmlNode root = document.Root().first_child();
        // Steps over leading nodes without a name to reach the first named element; the "tabctrl"
        // node is looked for among its children.
        for (; root && root.name().IsEmpty(); root = root.next_sibling()) {
        }
        if (DuiXmlNode node = root.child(L"tabctrl"))
            LoadTabs(node, FALSE);
    }
    ShowSelectedPanel();
    RefreshItems();
    return TRUE;
}

int CDuiTabCtrl::AddFunctionTab(const CString&, int) {
    return 1;
}

// ---- Tabs -------------------------------------------------------------------------------------------------

int CDuiTabCtrl::InsertItem(int index, const TabItem& item) {
    // Takes a copy of the record and with it charge of item.image. An index below zero or past the
    // last tab appends. The result is 1 in every case, not the index of the new tab.
    bool hadTabs = !tabs.empty();
    if (index < 0 || index >= GetItemCount()) {
        tabs.push_back(item);
    } else {
        tabs.insert(tabs.begin() + index, item);
    }
    if (hadTabs)
        separatorRects.emplace_back();
    // separatorRects runs parallel to tabs, one entry for each tab, though the last tab's entry is
    // not filled by LayoutItems.
    separatorRects.resize(tabs.size());
    // This first layout turns the record's starting width into a real place. The size rule follows
    // because one more tab may leave less room for each, and if it changes the size the strip is
    // laid out again.
    LayoutItems(false, true);
    if (orientation == 0) {
        if (ApplyItemWidthRule())
            RefreshItems();
    } else {
        SetItemHeight(itemHeight, itemHeightMin, TRUE);
    }
    Redraw();
    return 1;
}

int CDuiTabCtrl::InsertImageItem(int index, int tabId, const CString& tabName, const CString& tabTitle,
                                 const CString& tabAction, const CString& imageFile, CControlBase* panel, int cellCount,
                                 BOOL isOutlink, int width) {
    // The tab is inserted even if the file can't be loaded; it then has no picture and zero cell
    // sizes. A loaded image passes to the tab list with the record.
    TabItem item;
    item.id = tabId;
    item.name = tabName;
    item.title = tabTitle;
    item.action = tabAction;
    item.panel = panel;
    item.outlink = isOutlink;
    item.imageCount = cellCount == -1 ? 3 : cellCount;
    if (!imageFile.IsEmpty()) {
        Gdiplus::Image* loaded = nullptr;
        if (DuiSystem::Instance()->LoadImageFile(imageFile, imgEcm, loaded) && loaded) {
            item.image = loaded;
            // A cell count of zero is treated as one to avoid dividing by zero. With the default
            // of 3 cells, an image 90 pixels wide gives a cell of 30.
            item.cellWidth = static_cast<int>(loaded->GetWidth()) / std::max(item.imageCount, 1);
            item.cellHeight = static_cast<int>(loaded->GetHeight());
        }
    }
    // The first width that isn't zero wins: the caller's, then the image cell, then the hover
    // image. LayoutItems uses it as it stands only when no item width is set.
    int initial = width ? width : item.cellWidth ? item.cellWidth : hoverSize.cx;
    item.rect = CRect(rect.left, rect.top, rect.left + initial, rect.top + item.cellHeight);
    return InsertItem(index, item);
}

int CDuiTabCtrl::InsertResourceItem(int index, int tabId, const CString& tabName, const CString& tabTitle,
                                    const CString& tabAction, UINT resourceId, const CString& resourceType,
                                    CControlBase* panel, int cellCount, BOOL isOutlink, int width) {
    // Works like InsertImageItem but loads from the module's resources, and does not fall back on
    // the hover image's width.
    TabItem item;
    item.id = tabId;
    item.name = tabName;
    item.title = tabTitle;
    item.action = tabAction;
    item.panel = panel;
    item.outlink = isOutlink;
    item.imageCount = cellCount == -1 ? 3 : cellCount;
    Gdiplus::Image* loaded = nullptr;
    if (LoadImageFromResource(resourceId, resourceType, imgEcm, loaded) && loaded) {
        item.image = loaded;
        item.cellWidth = static_cast<int>(loaded->GetWidth()) / std::max(item.imageCount, 1);
        item.cellHeight = static_cast<int>(loaded->GetHeight());
    }
    int initial = width ? width : item.cellWidth;
    item.rect = CRect(rect.left, rect.top, rect.left + initial, rect.top + item.cellHeight);
    return InsertItem(index, item);
}

int CDuiTabCtrl::InsertIndexItem(int index, int tabId, const CString& tabName, const CString& tabTitle,
                                 const CString& tabAction, int imageIndexValue, CControlBase* panel, BOOL isOutlink,
                                 int width) {
    // The tab owns no picture here. It keeps an index into the control's shared image, so
    // item.image stays unset and there is nothing to release with the tab.
    TabItem item;
    item.id = tabId;
    item.name = tabName;
    item.title = tabTitle;
    item.action = tabAction;
    item.panel = panel;
    item.outlink = isOutlink;
    item.imageIndex = imageIndexValue;
    if (image && imageCount > 0) {
        item.cellWidth = static_cast<int>(image->GetWidth()) / imageCount;
        item.cellHeight = static_cast<int>(image->GetHeight());
    }
    int initial = width ? width : item.cellWidth;
    item.rect = CRect(rect.left, rect.top, rect.left + initial, rect.top + item.cellHeight);
    return InsertItem(index, item);
}

// Swaps the panel in both the child list and the tab record, keeping its position in the list, and
// then deletes the old one. The index must be valid, and the caller must not use the old panel
// afterwards. The visibility of the replacement is left as it came.
void CDuiTabCtrl::ReplacePanel(int index, CControlBase* replacement) {
    TabItem& tab = tabs[static_cast<size_t>(index)];
    CControlBase* old = tab.panel;
    auto found = std::find(controls.begin(), controls.end(), old);
    if (found != controls.end())
        *found = replacement;
    else
        controls.push_back(replacement);
    tab.panel = replacement;
    if (!old)
        return;
    // The host's focus and the two hot control pointers may still refer to the old panel, so they
    // are cleared before the delete; otherwise the next mouse or key event could reach a deleted
    // object.
    if (IDuiHostWnd* host = GetDialogHost(FALSE))
        host->ClearFocusControl(old);
    if (hotControl == old)
        hotControl = nullptr;
    if (nativeHotControl == old)
        nativeHotControl = nullptr;
    delete old;
}

// Removes the panel, the picture, the record and its separator entry together, but leaves the
// selection and layout to DeleteItem. The index must be valid.
void CDuiTabCtrl::DeleteTabRecord(int index) {
    TabItem& tab = tabs[static_cast<size_t>(index)];
    if (tab.panel)
        RemoveControl(tab.panel);
    delete tab.image;
    tabs.erase(tabs.begin() + index);
    if (index < static_cast<int>(separatorRects.size()))
        separatorRects.erase(separatorRects.begin() + index);
}

void CDuiTabCtrl::DeleteItem(int index) {
    if (index < 0 || index >= GetItemCount())
        return;
    DeleteTabRecord(index);
    // The selection stays on the tab it was on, not on whatever moved into its place.
    if (index < selectedIndex)
        --selectedIndex;
    // Fewer tabs may each get more room, so the size rule runs again with the unchanged settings.
    // It is told not to refresh because RefreshItems follows in any case, and that also repairs a
    // selection that is now past the end.
    if (orientation == 0)
        SetItemWidth(itemWidth, itemWidthMin, FALSE);
    else
        SetItemHeight(itemHeight, itemHeightMin, FALSE);
    RefreshItems();
}

void CDuiTabCtrl::DeleteItem(const CString& tabName) {
    // An unknown or empty name removes nothing, but the sizes are still worked out and the strip
    // is refreshed.
    int index = GetItemIndex(tabName);
    if (index >= 0) {
        DeleteTabRecord(index);
        if (index < selectedIndex)
            --selectedIndex;
    }
    if (orientation == 0)
        SetItemWidth(itemWidth, itemWidthMin, FALSE);
    else
        SetItemHeight(itemHeight, itemHeightMin, FALSE);
    RefreshItems();
}

// Returns the first match. The empty name matches no tab, so unnamed tabs can't be found or
// deleted this way.
int CDuiTabCtrl::GetItemIndex(const CString& tabName) const {
    if (tabName.IsEmpty())
        return -1;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].name == tabName)
            return static_cast<int>(i);
    return -1;
}

// ---- Layout -----------------------------------------------------------------------------------------------

int CDuiTabCtrl::ApplyItemWidthRule() {
    // Without a minimum, the item width is used as it is. With one, the tabs share the room left
    // between the paddings, bounded by itemWidth above and itemWidthMin below. For 500 pixels, a
    // width of 80 and a minimum of 60: 6 tabs could have 83 and get 80, 7 get 71, and 10 could
    // have 50 but get 60. The result tells whether the width changed.
    int old = currentItemWidth;
    int w = itemWidth;
    if (itemWidthMin > 0 && !tabs.empty()) {
        int avail = (rect.Width() - leftPadding - rightPadding) / GetItemCount();
        if (avail < w)
            w = avail;
        // Tested last so that the minimum wins over the share; the tabs may then run past the end
        // of the strip.
        if (avail < itemWidthMin)
            w = itemWidthMin;
    }
    currentItemWidth = w;
    return w != old;
}

// The same rule as for the width, along the height of a vertical strip and between the top and
// bottom paddings.
int CDuiTabCtrl::ApplyItemHeightRule() {
    int old = currentItemHeight;
    int h = itemHeight;
    if (itemHeightMin > 0 && !tabs.empty()) {
        int avail = (rect.Height() - topPadding - bottomPadding) / GetItemCount();
        if (avail < h)
            h = avail;
        if (avail < itemHeightMin)
            h = itemHeightMin;
    }
    currentItemHeight = h;
    return h != old;
}

// Stores both settings for later layouts, and refreshes only if the resulting width differs and
// the caller asks for it.
void CDuiTabCtrl::SetItemWidth(int width, int minWidth, BOOL refresh) {
    itemWidth = width;
    itemWidthMin = minWidth;
    if (ApplyItemWidthRule() && refresh)
        RefreshItems();
}

void CDuiTabCtrl::SetItemHeight(int height, int minHeight, BOOL refresh) {
    itemHeight = height;
    itemHeightMin = minHeight;
    if (ApplyItemHeightRule() && refresh)
        RefreshItems();
}

// Walks the tabs along the strip and gives each its rectangle, separator and button. Tab and
// separator rectangles are in the same coordinates as rect, while button rectangles are relative
// to the control's corner. RenderStrip advances by the same steps, so a change to the spacing here
// must be made there too.
void CDuiTabCtrl::LayoutItems(bool refreshing, bool inserting) {
    int x = rect.left + leftPadding;
    int y = rect.top + topPadding;
    int count = GetItemCount();
    separatorRects.resize(tabs.size());
    for (int i = 0; i < count; ++i) {
        TabItem& tab = tabs[static_cast<size_t>(i)];
        CRect& separator = separatorRects[static_cast<size_t>(i)];
        // A hidden tab takes no room, and its empty rectangle keeps hit tests from finding it.
        // During an insert it is laid out all the same.
        if (!tab.visible && !inserting) {
            tab.rect.SetRectEmpty();
            separator.SetRectEmpty();
            continue;
        }
        // The old rectangle's width is carried over as the natural width. A tab that was hidden
        // has lost it, so on a refresh the width of its image cell takes its place.
        int natural = tab.rect.Width();
        if (refreshing && natural == 0)
            natural = tab.cellWidth;
        bool last = i == count - 1;
        if (orientation == 0) {
            // With neither a width nor a minimum set, each tab keeps its natural width, so
            // currentItemWidth changes from tab to tab and ends up holding that of the last one.
            if (itemWidth == 0 && itemWidthMin == 0)
                currentItemWidth = natural;
            // The strip's height comes from the first tab whose cell has one, and then stays for
            // all later layouts.
            if (tabHeight == 0)
                tabHeight = tab.cellHeight;
            tab.rect = CRect(x, y, x + currentItemWidth, y + tabHeight);
            x += currentItemWidth;
            if (!last && separatorImage) {
                separator = CRect(x, y, x + separatorSize.cx, y + separatorSize.cy);
                x += separatorSize.cx;
            }
        } else {
            if (currentItemHeight == 0)
                currentItemHeight = tab.cellHeight;
            // As with the height above, a strip width of zero is filled in once from a tab and
            // kept.
            if (tabWidth == 0)
                tabWidth = natural;
            tab.rect = CRect(x, y, x + tabWidth, y + currentItemHeight);
            y += currentItemHeight;
            if (!last && separatorImage) {
                separator = CRect(x, y, x + separatorSize.cx, y + separatorSize.cy);
                y += separatorSize.cy;
            }
        }
        if (buttonImage) {
            // Buttons are placed relative to the control because DrawControl paints them into the
            // cached bitmap, which starts at the control's corner. Mouse handlers have to shift
            // the pointer before they test against them.
            int localLeft = tab.rect.left - rect.left;
            int localTop = tab.rect.top - rect.top;
            int left;
            int top;
            if (buttonPosCount < 2) {
                // Without a given position, the button sits 3 pixels from the tab's right edge and
                // 6 below its top. For a tab ending at 200 in a control starting at 0, a button 16
                // wide starts at 181.
                left = tab.rect.right - rect.left - buttonSize.cx - 3;
                top = localTop + 6;
            } else {
                left = localLeft + CalcPosItem(buttonPos[0], 0, tab.rect.Width());
                top = localTop + CalcPosItem(buttonPos[1], 0, tab.rect.Height()) + 3;
            }
            tab.buttonRect = CRect(left, top, left + buttonSize.cx, top + buttonSize.cy);
        }
        if (inserting)
            tab.buttonState = 0;
    }
}

// Hides every panel but the selected one. The focus call is made only if the selected tab has a
// panel; with selectedIndex at -1 all panels end up hidden.
void CDuiTabCtrl::ShowSelectedPanel() {
    for (int i = 0; i < GetItemCount(); ++i) {
        CControlBase* panel = tabs[static_cast<size_t>(i)].panel;
        if (!panel)
            continue;
        panel->SetControlVisible(i == selectedIndex);
        if (i == selectedIndex)
            SetWindowFocus();
    }
}

void CDuiTabCtrl::RepairSelection() {
    int count = GetItemCount();
    // Acts only on an index past the end, as after deleting the last tab. It then searches
    // backwards for a visible tab that isn't an outlink, as those can't hold the selection, and
    // settles for -1 if there is none.
    if (selectedIndex >= count) {
        selectedIndex = -1;
        for (int i = count - 1; i >= 0; --i) {
            if (tabs[static_cast<size_t>(i)].visible && !tabs[static_cast<size_t>(i)].outlink) {
                selectedIndex = i;
                break;
            }
        }
    }
    if (hoverIndex >= count)
        hoverIndex = -1;
    ShowSelectedPanel();
}

// The layout comes first, then the selection and the panels, and the repaint last, so that the
// repaint shows the final state.
void CDuiTabCtrl::RefreshItems() {
    LayoutItems(true, false);
    RepairSelection();
    Redraw();
}

void CDuiTabCtrl::SetControlRect(int left, int top, int right, int bottom) {
    // The size rule must run before the layout, because the new extent changes each tab's share.
    // The cached drawing is dropped, but no repaint is asked for here.
    rect.SetRect(left, top, right, bottom);
    if (orientation == 0)
        ApplyItemWidthRule();
    else
        ApplyItemHeightRule();
    LayoutItems(false, false);
    updated = FALSE;
}

// Drops the cached rows as well as repainting. Use it when the look or place of a tab has changed;
// Recompose is enough for hover and button states.
void CDuiTabCtrl::Redraw() {
    updated = FALSE;
    UpdateControl(TRUE);
}

void CDuiTabCtrl::Recompose() {
    // Without the erase flag: the cached rows stay, and the next paint only composes them again.
    UpdateControl(FALSE);
}

// ---- Visibility -------------------------------------------------------------------------------------------

void CDuiTabCtrl::SetControlVisible(BOOL isVisible) {
    visible = isVisible;
    // When the control is shown again, only the selected panel comes back; the others stay hidden.
    for (int i = 0; i < GetItemCount(); ++i)
        if (CControlBase* panel = tabs[static_cast<size_t>(i)].panel)
            panel->SetControlVisible(isVisible && i == selectedIndex);
}

void CDuiTabCtrl::SetControlWndVisible(BOOL) {
    for (CControlBase* child : controls)
        child->SetControlWndVisible(child->GetVisible());
}

void CDuiTabCtrl::HideNativeWnd() {
    SetControlWndVisible(FALSE);
}

void CDuiTabCtrl::ShowNativeWnd() {
    SetControlWndVisible(TRUE);
}

// ---- Mouse, keys and wheel --------------------------------------------------------------------------------

BOOL CDuiTabCtrl::AcceptsMouse(UINT, CPoint point) {
    // Cuts the control down to the band that holds the tabs. Points outside the band are accepted,
    // as are points on a visible tab; the bare part of the band beside the tabs is refused.
    CRect strip = rect;
    if (orientation == 0)
        strip.bottom = std::min<LONG>(strip.bottom, strip.top + tabHeight);
    else
        strip.right = std::min<LONG>(strip.right, strip.left + tabWidth);
    if (!strip.PtInRect(point))
        return TRUE;
    for (const TabItem& tab : tabs)
        if (tab.visible && tab.rect.PtInRect(point))
            return TRUE;
    return FALSE;
}

void CDuiTabCtrl::ShowTabTip(int index, const CString& text) {
    // The mouse move handler calls this for each move, so a tip already up for the same tab is
    // left alone rather than started again.
    if (index == tipIndex)
        return;
    ShowTooltip(this, text, tabs[static_cast<size_t>(index)].rect, FALSE, 0);
    tipIndex = index;
}

void CDuiTabCtrl::ClearTabTip() {
    ClearTooltip();
    // Forgetting the index lets the same tab show its tip again later.
    tipIndex = -1;
}

BOOL CDuiTabCtrl::OnControlMouseMove(UINT, CPoint point) {
    // Works out which tab is under the pointer and repaints only if the hover or a button state
    // changed. The selected tab does not become the hover tab: over it hoverIndex is -1, and only
    // its tip is handled.
    int oldHover = hoverIndex;
    bool buttonChanged = false;
    auto tipFor = [this](int index) {
        if (tabTip == 0)
            return;
        const TabItem& tab = tabs[static_cast<size_t>(index)];
        // A title that didn't fit, as noted by RenderStrip, is shown in full; otherwise the tip of
        // the tab's panel is used, if it has one.
        CString text = tab.textCut ? tab.title : tab.panel ? tab.panel->tip : CString();
        if (!text.IsEmpty())
            ShowTabTip(index, text);
        else
            ClearTabTip();
    };
    if (!rect.PtInRect(point)) {
        hoverIndex = -1;
        tipIndex = -1;
    } else {
        // While the pointer stays on the tab already hovered, only the tip is looked after. A
        // newly hovered tab therefore gets its tip on the next move within it, not on the one that
        // entered it.
        if (TabItem* hover = GetItem(hoverIndex); hover && hover->rect.PtInRect(point)) {
            tipFor(hoverIndex);
            return FALSE;
        }
        hoverIndex = -1;
        if (TabItem* selected = GetItem(selectedIndex); selected && selected->rect.PtInRect(point)) {
            tipFor(selectedIndex);
        } else {
            for (int i = 0; i < GetItemCount(); ++i) {
                if (tabs[static_cast<size_t>(i)].rect.PtInRect(point)) {
                    hoverIndex = i;
                    break;
                }
            }
        }
    }
    // Button rectangles are relative to the control, unlike the tab rectangles tested above.
    CPoint local(point.x - rect.left, point.y - rect.top);
    for (TabItem& tab : tabs) {
        int state = buttonImage && tab.visible && tab.buttonRect.PtInRect(local) ? 1 : 0;
        if (state != tab.buttonState) {
            tab.buttonState = state;
            buttonChanged = true;
        }
    }
    if (hoverIndex != oldHover || buttonChanged) {
        Recompose();
        return TRUE;
    }
    return FALSE;
}

// A press on a tab's button is reported with the tab's index and doesn't select the tab. Any other
// press selects the hovered tab, so it relies on an earlier mouse move having set hoverIndex.
BOOL CDuiTabCtrl::OnControlLButtonDown(UINT, CPoint point) {
    if (rect.PtInRect(point) && buttonImage) {
        CPoint local(point.x - rect.left, point.y - rect.top);
        for (int i = 0; i < GetItemCount(); ++i) {
            TabItem& tab = tabs[static_cast<size_t>(i)];
            if (tab.visible && tab.buttonRect.PtInRect(local)) {
                tab.buttonState = 2;
                Recompose();
                SendMessage(MSG_TAB_BUTTON, static_cast<WPARAM>(i), 0);
                return TRUE;
            }
        }
    }
    if (TabItem* hover = GetItem(hoverIndex); hover && hover->rect.PtInRect(point))
        SelectItem(hoverIndex, TRUE);
    // SelectItem may end in a handler that removes this control, so no member may be used between
    // that call and this return.
    return FALSE;
}

BOOL CDuiTabCtrl::OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    // The wheel is passed on to the selected panel only while the pointer is on the selected tab
    // itself.
    TabItem* selected = GetItem(selectedIndex);
    if (!selected || !selected->panel || !selected->rect.PtInRect(point))
        return FALSE;
    return selected->panel->OnScroll(vertical, down, point, notches);
}

BOOL CDuiTabCtrl::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    // Keys go to the selected tab's panel, whose answer is returned. Without a selection or a
    // panel the key counts as not handled.
    TabItem* selected = GetItem(selectedIndex);
    return selected && selected->panel ? selected->panel->OnKeyDown(key, repeat, modifier) : FALSE;
}

BOOL CDuiTabCtrl::OnControlKeyUp(UINT key, UINT repeat, UINT modifier) {
    TabItem* selected = GetItem(selectedIndex);
    return selected && selected->panel ? selected->panel->OnKeyUp(key, repeat, modifier) : FALSE;
}

// ---- Selection --------------------------------------------------------------------------------------------

int CDuiTabCtrl::SelectItem(int index) {
    return SelectItem(index, TRUE);
}

// Does the work of a selection for an index already checked by SelectItem. It returns false if the
// control was destroyed while the message was handled, and the caller must then leave its members
// alone.
bool CDuiTabCtrl::ApplySelection(int index, BOOL notify) {
    TabItem& tab = tabs[static_cast<size_t>(index)];
    if (!tab.action.IsEmpty())
        AddDuiActionTask(static_cast<UINT>(id), MSG_BUTTON_UP, static_cast<WPARAM>(index), 0, name, tab.action, parent);
    hoverIndex = -1;
    // An outlink tab runs its action and is reported like the others, but the selection and the
    // visible panel stay as they are.
    if (!tab.outlink) {
        // The old index is kept so that the slide knows which panel leaves and in which direction.
        // The offsets restart at zero, so a selection made during a slide begins a new one.
        previousIndex = selectedIndex;
        selectedIndex = index;
        ClearTooltip();
        ShowSelectedPanel();
        if (animate != 0) {
            slideOffsetX = 0;
            slideOffsetY = 0;
            running = 1;
            RequestTimer();
        }
    }
    if (!notify)
        return true;
    // Last: the handler may remove this tab control.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    SendMessage(MSG_TAB_SELECT, static_cast<WPARAM>(index), 0);
    return !alive.expired();
}

int CDuiTabCtrl::SelectItem(int index, BOOL notify) {
    // Returns the index selected before the call, whether or not anything changed. Selecting the
    // current tab or an index out of range does nothing and sends no message.
    int old = selectedIndex;
    if (index == selectedIndex || index < 0 || index >= GetItemCount())
        return old;
    if (ApplySelection(index, notify))
        Redraw();
    return old;
}

// ---- State ------------------------------------------------------------------------------------------------

void CDuiTabCtrl::SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) {
    // A hidden control writes nothing, so an entry already saved under its name stays as it was.
    if (!visible || !state.IsObject())
        return;
    rapidjson::Value own(rapidjson::kObjectType);
    own.AddMember("select", selectedIndex, allocator);
    // Children write into this control's own object, not beside it, so their keys can't clash with
    // those of another tab control.
    for (CControlBase* child : controls)
        child->SaveState(own, allocator);
    std::string key = CStringA(name).GetString();
    // The key is copied through the allocator because the local string ends with this function,
    // while the value lives on in the document.
    rapidjson::Value keyValue(key.c_str(), static_cast<rapidjson::SizeType>(key.size()), allocator);
    // AddMember doesn't look for an existing key, so an earlier entry is removed first; otherwise
    // saving twice would leave two members of the same name.
    state.RemoveMember(keyValue);
    state.AddMember(keyValue, own, allocator);
}

void CDuiTabCtrl::LoadState(const rapidjson::Value& state) {
    if (!state.IsObject())
        return;
    // Must form the key the same way as SaveState does. A missing entry or one that isn't an
    // object leaves the control unchanged.
    std::string key = CStringA(name).GetString();
    auto member = state.FindMember(key.c_str());
    if (member == state.MemberEnd() || !member->value.IsObject())
        return;
    const rapidjson::Value& own = member->value;
    auto select = own.FindMember("select");
    // Goes through SelectItem, so the panel is switched and the selection is reported as for a
    // click, and a saved index beyond the present tabs is ignored.
    if (select != own.MemberEnd() && select->value.IsInt())
        SelectItem(select->value.GetInt());
    for (CControlBase* child : controls)
        child->LoadState(own);
}

// ---- Drawing and the slide --------------------------------------------------------------------------------

void CDuiTabCtrl::DrawTabImage(Gdiplus::Graphics& graphics, const TabItem& tab, int row, int x, int y) {
    // Draws one tab's picture for one of the three rows, at the tab's corner x, y in the cached
    // bitmap. The tab's own image goes before the shared one.
    bool horizontal = orientation == 0;
    int boxWidth = horizontal ? (itemWidth == 0 && itemWidthMin == 0 ? tab.rect.Width() : currentItemWidth) : tabWidth;
    int boxHeight = horizontal ? tabHeight : tab.rect.Height();
    auto place = [&](int cw, int ch) {
        CPoint at = GetAlignedPosition(boxWidth, boxHeight, cw, ch, GetHorzAlignFlag(hAlign), GetVertAlignFlag(vAlign));
        // With a title, the picture is moved to the top of a horizontal tab or the left of a
        // vertical one, since RenderStrip puts the text below or beside it.
        if (!tab.title.IsEmpty()) {
            if (horizontal)
                at.y = 0;
            else
                at.x = 0;
        }
        return CPoint(x + at.x, y + at.y);
    };
    if (tab.image) {
        // An image with a single cell looks the same in all rows; otherwise the row picks the
        // cell: 0 normal, 1 hover, 2 selected.
        int cell = tab.imageCount == 1 ? 0 : row;
        // "extrude" stretches the cell over the current item width but keeps its height. Vertical
        // strips ignore this mode and place the picture by alignment.
        if (tabImageMode == 1 && horizontal) {
            graphics.DrawImage(tab.image, Gdiplus::Rect(x, y, currentItemWidth, tab.cellHeight), cell * tab.cellWidth,
                               0, tab.cellWidth, tab.cellHeight, Gdiplus::UnitPixel);
            return;
        }
        CPoint at = place(tab.cellWidth, tab.cellHeight);
        graphics.DrawImage(tab.image, Gdiplus::Rect(at.x, at.y, tab.cellWidth, tab.cellHeight), cell * tab.cellWidth, 0,
                           tab.cellWidth, tab.cellHeight, Gdiplus::UnitPixel);
        return;
    }
    if (tab.imageIndex < 0 || !image || imageWidth <= 0)
        return;
    // In normal mode the cell is the tab's imageIndex and is the same in each row. In "mid" mode
    // below, the row picks the cell, and imageIndex only has to be zero or more.
    if (tabImageMode == 0) {
        CPoint at = place(imageWidth, imageHeight);
        graphics.DrawImage(image, Gdiplus::Rect(at.x, at.y, imageWidth, imageHeight), tab.imageIndex * imageWidth, 0,
                           imageWidth, imageHeight, Gdiplus::UnitPixel);
    } else if (tabImageMode == 2) {
        CRect target = horizontal ? CRect(x, y, x + currentItemWidth, y + tabHeight)
                                  : CRect(x, y, x + tabWidth, y + currentItemHeight);
        DrawImageFrameEx(graphics, image, target, row * imageWidth, 0, imageWidth, imageHeight, widthLt, heightLt,
                         widthRb, heightRb);
    }
}

void CDuiTabCtrl::RenderStrip(HDC dc, int w, int h) {
    bool horizontal = orientation == 0;
    // The bitmap holds six bands: three rows with the looks, then a copy of them. With a band of
    // 30, the rows start at 0, 30 and 60 and the copies at 90, 120 and 150. In a vertical strip
    // the bands lie side by side.
    int band = horizontal ? tabHeight : tabWidth;
    if (horizontal)
        PrepareMemDC(dc, w, 6 * band);
    else
        PrepareMemDC(dc, 6 * band, h);
    Gdiplus::Graphics graphics(memDC);
    Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    Gdiplus::StringFormat format(0x1800);
    format.SetAlignment(TabStringAlignment(GetHorzAlignFlag(hAlign)));
    // Dividing by 4 brings the vertical flags to the scale TabStringAlignment expects: 4 becomes 1
    // for centre and 8 becomes 2 for far.
    format.SetLineAlignment(TabStringAlignment(GetVertAlignFlag(vAlign) / 4));
    int count = GetItemCount();
    for (int row = 0; row < 3; ++row) {
        int rowX = horizontal ? 0 : row * band;
        int rowY = horizontal ? row * band : 0;
        // Each row starts from what is already on the target behind the strip, so see-through
        // parts of the pictures blend with the real background.
        BitBlt(memDC, rowX, rowY, horizontal ? w : band, horizontal ? band : h, dc, rect.left, rect.top, SRCCOPY);
        int x = rowX + leftPadding;
        int y = rowY + topPadding;
        for (int i = 0; i < count; ++i) {
            TabItem& tab = tabs[static_cast<size_t>(i)];
            if (!tab.visible)
                continue;
            int tw = tab.rect.Width();
            int th = tab.rect.Height();
            DrawTabImage(graphics, tab, row, x, y);
            // The normal row gets no hover picture; the hover row uses its first cell and the
            // selected row its second.
            if (row > 0 && hoverImage && hoverSize.cx > 0) {
                // Centres the picture on the tab but doesn't let it start before the tab's edge:
                // 60 on a tab of 100 starts at 20, while 120 would start at -10 and is moved to 0.
                int hx = horizontal ? std::max(x, x + (tw - hoverSize.cx) / 2) : x;
                int hy = horizontal ? y : std::max(y, y + (th - hoverSize.cy) / 2);
                graphics.DrawImage(hoverImage, Gdiplus::Rect(hx, hy, hoverSize.cx, hoverSize.cy),
                                   (row - 1) * hoverSize.cx, 0, hoverSize.cx, hoverSize.cy, Gdiplus::UnitPixel);
            }
            if (!tab.title.IsEmpty()) {
                DWORD argb = i == hoverIndex && hoverColor.GetValue() != 0     ? hoverColor.GetValue()
                             : i == selectedIndex && pushColor.GetValue() != 0 ? pushColor.GetValue()
                                                                               : textColor.GetValue();
                int imageHeightOfTab = tab.image ? tab.cellHeight : 0;
                Gdiplus::RectF box;
                if (horizontal) {
                    float bw = static_cast<float>(tw - (buttonImage ? buttonSize.cx : 0));
                    // A picture as high as the band leaves no room below it, so the text is drawn
                    // over it across the full height. Otherwise the text gets the rest: with a
                    // band of 60 and a picture of 40, it starts at 41 and is 19 high.
                    if (imageHeightOfTab >= band)
                        box = Gdiplus::RectF(static_cast<float>(x), static_cast<float>(rowY), bw,
                                             static_cast<float>(band));
                    else
                        box = Gdiplus::RectF(static_cast<float>(x), static_cast<float>(rowY + imageHeightOfTab + 1), bw,
                                             static_cast<float>(band - imageHeightOfTab - 1));
                } else {
                    int imageWidthOfTab = tab.image ? tab.cellWidth : 0;
                    float bh = static_cast<float>(th - (buttonImage ? buttonSize.cy : 0));
                    if (imageWidthOfTab >= band)
                        box = Gdiplus::RectF(static_cast<float>(rowX), static_cast<float>(y), static_cast<float>(band),
                                             bh);
                    else
                        box = Gdiplus::RectF(static_cast<float>(rowX + imageWidthOfTab + 1), static_cast<float>(y),
                                             static_cast<float>(band - imageWidthOfTab - 1), bh);
                }
                Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
                graphics.DrawString(tab.title.GetString(), tab.title.GetLength(), &font, box, &format, &brush);
                // Remembered for the mouse move handler, which shows a cut title as the tooltip.
                tab.textCut = GetTextBounds(font, tab.title).cx > box.Width;
            }
            if (horizontal)
                x += tw;
            else
                y += th;
            if (i < count - 1 && separatorImage) {
                // -1 means the separator's own thickness; another value stretches the picture to
                // that thickness. The step to the next tab below still uses the picture's own
                // size, as LayoutItems does, so the drawn tabs stay in line with their rectangles.
                int sw = separatorWidth == -1 ? separatorSize.cx : separatorWidth;
                int sh = separatorWidth == -1 ? separatorSize.cy : separatorWidth;
                if (horizontal) {
                    graphics.DrawImage(separatorImage, Gdiplus::Rect(x, y, sw, th), 0, 0, separatorSize.cx,
                                       separatorSize.cy, Gdiplus::UnitPixel);
                    x += separatorSize.cx;
                } else {
                    graphics.DrawImage(separatorImage, Gdiplus::Rect(x, y, tw, sh), 0, 0, separatorSize.cx,
                                       separatorSize.cy, Gdiplus::UnitPixel);
                    y += separatorSize.cy;
                }
            }
        }
    }
    // Keeps a copy of the rows without buttons, from which DrawControl restores them before it
    // paints the buttons.
    if (horizontal)
        BitBlt(memDC, 0, 3 * band, w, 3 * band, memDC, 0, 0, SRCCOPY);
    else
        BitBlt(memDC, 3 * band, 0, 3 * band, h, memDC, 0, 0, SRCCOPY);
}

void CDuiTabCtrl::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    bool horizontal = orientation == 0;
    int band = horizontal ? tabHeight : tabWidth;
    // Without a band there is nothing to cache, and an orientation other than 0 or 1 has no
    // layout.
    if (w <= 0 || h <= 0 || band <= 0 || (orientation != 0 && orientation != 1))
        return;
    int memW = horizontal ? w : 6 * band;
    int memH = horizontal ? 6 * band : h;
    // The rows are rendered again only if they were marked out of date or the size they need has
    // changed; other paints just copy.
    if (!updated || memWidth != memW || memHeight != memH)
        RenderStrip(dc, w, h);
    if (buttonImage && buttonSize.cx > 0) {
        // Puts the rows back without buttons first, so that a button in a new state is not painted
        // over its old picture. This lets a button change get by without a new render.
        if (horizontal)
            BitBlt(memDC, 0, 0, w, 3 * band, memDC, 0, 3 * band, SRCCOPY);
        else
            BitBlt(memDC, 0, 0, 3 * band, h, memDC, 3 * band, 0, SRCCOPY);
        Gdiplus::Graphics graphics(memDC);
        for (const TabItem& tab : tabs) {
            if (!tab.visible)
                continue;
            for (int row = 0; row < 3; ++row) {
                // buttonRect is relative to the control, just as the bitmap is, so only the offset
                // of the row has to be added.
                int bx = tab.buttonRect.left + (horizontal ? 0 : row * band);
                int by = tab.buttonRect.top + (horizontal ? row * band : 0);
                graphics.DrawImage(buttonImage, Gdiplus::Rect(bx, by, buttonSize.cx, buttonSize.cy),
                                   tab.buttonState * buttonSize.cx, 0, buttonSize.cx, buttonSize.cy,
                                   Gdiplus::UnitPixel);
            }
        }
    }
    // The whole strip is copied in its normal look, cut off at the control's edge; the hovered and
    // selected tabs are then copied over it from their own rows.
    if (horizontal)
        BitBlt(dc, rect.left, rect.top, w, std::min(band, h), memDC, 0, 0, SRCCOPY);
    else
        BitBlt(dc, rect.left, rect.top, std::min(band, w), h, memDC, 0, 0, SRCCOPY);
    auto overlay = [&](int index, int row) {
        const TabItem* tab = GetItem(index);
        if (!tab || !tab->visible || tab->rect.IsRectEmpty())
            return;
        int sx = tab->rect.left - rect.left + (horizontal ? 0 : row * band);
        int sy = tab->rect.top - rect.top + (horizontal ? row * band : 0);
        BitBlt(dc, tab->rect.left, tab->rect.top, tab->rect.Width(), tab->rect.Height(), memDC, sx, sy, SRCCOPY);
    };
    // The selected tab is copied last, so its look wins if both indexes name the same tab.
    overlay(hoverIndex, 1);
    overlay(selectedIndex, 2);
}

BOOL CDuiTabCtrl::DrawSubControls(HDC dc, CRect updateRect) {
    // Outside a slide the base class draws the children. During one, both panels are drawn to
    // bitmaps and copied to the target shifted by the current offset.
    if (!running)
        return CControlBaseFont::DrawSubControls(dc, updateRect);
    TabItem* before = GetItem(previousIndex);
    TabItem* after = GetItem(selectedIndex);
    if (!before || !after || !before->panel || !after->panel)
        return FALSE;
    // The bitmaps reach from the origin to the control's right and bottom edges, not just over its
    // own size, so panels can draw at their usual coordinates without a shift.
    int width = rect.right;
    int height = rect.bottom;
    if (width <= 0 || height <= 0)
        return FALSE;
    auto render = [&](CControlBase* panel) {
        HDC target = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ replaced = SelectObject(target, bitmap);
        BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        // The leaving panel was hidden by ShowSelectedPanel, so it is made visible for this
        // drawing; it is hidden again right after its turn below.
        panel->SetControlVisible(TRUE);
        panel->Draw(target, CRect(0, 0, width, height));
        return std::tuple<HDC, HBITMAP, HGDIOBJ>(target, bitmap, replaced);
    };
    auto [oldDC, oldBitmap, oldReplaced] = render(before->panel);
    before->panel->SetControlVisible(FALSE);
    auto [newDC, newBitmap, newReplaced] = render(after->panel);

    // The slide starts at the top of the new panel, which keeps the area above it out of the
    // movement.
    int top = after->panel->GetRect().top;
    int left = rect.left;
    int right = rect.right;
    int bottom = rect.bottom;
    int spanW = right - left;
    int spanH = bottom - top;
    if (spanW > 0 && spanH > 0) {
        if (orientation == 0) {
            int o = slideOffsetX;
            // The offset's size is how far the new panel has come in, and its sign is the side it
            // comes from. At -40 in a span of 400, the old panel is moved right by 40 and shows
            // 360 pixels, and the new panel's last 40 fill the left edge. A positive offset
            // mirrors this.
            int d = std::min(std::abs(o), spanW);
            if (o <= 0) {
                BitBlt(dc, left + d, top, spanW - d, spanH, oldDC, left, top, SRCCOPY);
                BitBlt(dc, left, top, d, spanH, newDC, right - d, top, SRCCOPY);
            } else {
                BitBlt(dc, left, top, spanW - d, spanH, oldDC, left + d, top, SRCCOPY);
                BitBlt(dc, right - d, top, d, spanH, newDC, left, top, SRCCOPY);
            }
        } else {
            int o = slideOffsetY;
            // The same as above along the height: a negative offset brings the new panel in from
            // the top, a positive one from the bottom.
            int d = std::min(std::abs(o), spanH);
            if (o <= 0) {
                BitBlt(dc, left, top + d, spanW, spanH - d, oldDC, left, top, SRCCOPY);
                BitBlt(dc, left, top, spanW, d, newDC, left, bottom - d, SRCCOPY);
            } else {
                BitBlt(dc, left, top, spanW, spanH - d, oldDC, left, top + d, SRCCOPY);
                BitBlt(dc, left, bottom - d, spanW, d, newDC, left, top, SRCCOPY);
            }
        }
    }
    for (auto [target, bitmap, replaced] : {std::tuple<HDC, HBITMAP, HGDIOBJ>(oldDC, oldBitmap, oldReplaced),
                                            std::tuple<HDC, HBITMAP, HGDIOBJ>(newDC, newBitmap, newReplaced)}) {
        // A bitmap can't be deleted while it is selected into a device context, so the one that
        // was there before goes back first.
        SelectObject(target, replaced);
        DeleteObject(bitmap);
        DeleteDC(target);
    }
    return TRUE;
}

BOOL CDuiTabCtrl::NeedsTimer() const {
    // Without an earlier tab there is no panel to slide out, so no timer is wanted.
    return running && previousIndex != -1;
}

BOOL CDuiTabCtrl::OnControlTimer() {
    if (!running || previousIndex == -1)
        return FALSE;
    bool horizontal = orientation == 0;
    int extent = horizontal ? rect.Width() : rect.Height();
    // Whole pixels per tick: 400 pixels in 10 steps move 40 each. For 405 the step is still 40, so
    // ten ticks reach only 400 and an eleventh ends the slide.
    int step = animateCount > 0 ? extent / animateCount : 0;
    int& offset = horizontal ? slideOffsetX : slideOffsetY;
    if (step <= 0) {
        // No usable step (a count below 1 or a control narrower than the count): the slide ends at once.
        running = 0;
    } else if (previousIndex >= selectedIndex) {
        // Going back to an earlier tab counts down and brings the panel in from the left or top;
        // going on to a later one counts up.
        offset -= step;
        if (offset <= -extent)
            running = 0;
    } else {
        offset += step;
        if (offset >= extent)
            running = 0;
    }
    // The tick that ends the slide also repaints; with running cleared, DrawSubControls then
    // leaves the selected panel to the normal drawing.
    UpdateControl(TRUE);
    return TRUE;
}
