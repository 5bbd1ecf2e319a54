/*
 * Tabs whose screens are built when selected and dropped when left, apart from a few fixed views
 * that are built at load and kept. An entry of tabXmls holds the XML text, view name and handler
 * state for the tab at the same index in tabs, so the two lists must change together. SelectItem
 * saves the state of the screen it leaves as JSON and swaps in an empty panel; BuildTab makes the
 * next screen from its record and gives its state back. Switching to or from the main order view
 * posts a message to the main window.
 */
#include "dui/controls/FunctionTabCtrl.h"

#include "dui/core/DuiHandler.h"
#include "dui/core/DuiHostWnd.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiXmlDocument.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/win/WinApp.h"
#include "platform/win/Wnd.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cwchar>

namespace {

const wchar_t* const MainOrderView = L"view_main_order";

} // namespace

CFunctionTabCtrl::CFunctionTabCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiTabCtrl(hWnd, parentObject) {}

BOOL CFunctionTabCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiTabCtrl::IsClass(className);
}

LPCWSTR CFunctionTabCtrl::GetClassName() const {
    return GetClassNameStatic();
}

bool CFunctionTabCtrl::IsFixedView(const CString& viewName) {
    // Load builds these views even when unselected, SelectItem neither empties nor rebuilds them,
    // and DeleteItem does not build them; a name added here changes all three.
    return viewName == L"view_stock_trade_query" || viewName == L"view_fo_trade_query" || viewName == MainOrderView;
}

void CFunctionTabCtrl::NotifyMainWindow(UINT message) {
    // The message is posted, so the caller goes on without waiting for the main window to react.
    // Without a main window nothing is posted.
    CWnd* main = AfxGetMainWnd();
    if (main && main->GetSafeHwnd())
        ::PostMessageW(main->GetSafeHwnd(), message, 0, 0);
}

CControlBase* CFunctionTabCtrl::ScreenOf(CControlBase* panel) {
    if (!panel)
        return nullptr;
    // The first div among the children counts as the screen: in a tab made by AddFunctionTab a
    // rect comes before it and is passed over.
    for (CControlBase* child : panel->GetControls())
        if (child->IsClass(L"div"))
            return child;
    return nullptr;
}

BOOL CFunctionTabCtrl::Load(DuiXmlNode node) {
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
        if (!tab.tabXml.IsEmpty()) {
            LoadXmlFile(tab.tabXml);
            continue;
        }
        CControlBase* panel = CreateTabPanel();
        // Skipped before either list gets an entry, so tabs and tabXmls stay in step.
        if (!panel) {
            DuiSystem::LogEvent(4, L"tab %s of %s: no window to create its panel in", tab.name, name);
            continue;
        }
        panel->SetName(tab.name);
        if (auto* div = dynamic_cast<CDuiPanel*>(panel))
            div->scrollEnabled = tab.scroll ? 1 : 0;
        panel->SetControlVisible(FALSE);
        controls.push_back(panel);
        if (InsertLoadedTab(tab, panel, element.attr(L"title")))
            anyHidden = true;
        TabXml record;
        // Kept as text so that BuildTab can parse it afresh at each selection, independent of the
        // document being loaded.
        record.xmlText = element.ToText();
        record.viewName = element.child(L"div").attr(L"xml");
        tabXmls.push_back(record);
    }
    // With the tabs in place, the selected one is built and shown, and a fixed view is built but
    // stays hidden. Other tabs keep an empty panel until SelectItem reaches them.
    for (int i = 0; i < GetItemCount(); ++i) {
        CControlBase* panel = tabs[static_cast<size_t>(i)].panel;
        if (!panel)
            continue;
        bool hasRecord = i < static_cast<int>(tabXmls.size());
        if (i == selectedIndex && hasRecord) {
            BuildTab(i);
            panel->SetControlVisible(TRUE);
        } else if (hasRecord && IsFixedView(tabXmls[static_cast<size_t>(i)].viewName)) {
            BuildTab(i);
            panel->SetControlVisible(FALSE);
            if (tabXmls[static_cast<size_t>(i)].viewName == MainOrderView)
                NotifyMainWindow(WM_ORDER_VIEW_LEFT);
        } else {
            panel->SetControlVisible(FALSE);
        }
    }
    if (anyHidden)
        RefreshItems();
    return TRUE;
}

void CFunctionTabCtrl::BuildTab(int index) {
    TabXml& record = tabXmls[static_cast<size_t>(index)];
    DuiXmlDocument document;
    if (!document.LoadText(record.xmlText.GetString()))
        return;
    DuiXmlNode node = document.Child(L"tab");
    LoadTabContent(tabs[static_cast<size_t>(index)].panel, node, node.attr(L"div"));
    // Looked up only after the content is loaded, as the screen comes from that load.
    CControlBase* screen = ScreenOf(tabs[static_cast<size_t>(index)].panel);
    if (!screen || !screen->GetDuiHandler())
        return;
    rapidjson::Document state;
    state.Parse(record.handlerState.c_str());
    screen->GetDuiHandler()->LoadState(state);
}

void CFunctionTabCtrl::SaveHandlerState(int index) {
    CControlBase* screen = ScreenOf(tabs[static_cast<size_t>(index)].panel);
    if (!screen || !screen->GetDuiHandler())
        return;
    // Starts as an empty object so that the handler can add members at once; a default Document
    // would be null.
    rapidjson::Document state(rapidjson::kObjectType);
    screen->GetDuiHandler()->SaveState(state, state.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    state.Accept(writer);
    tabXmls[static_cast<size_t>(index)].handlerState.assign(buffer.GetString(), buffer.GetSize());
}

void CFunctionTabCtrl::LoadTabContent(CControlBase* panel, DuiXmlNode node, const CString& divFile) {
    if (!panel)
        return;
    // The screen loads away from the child list, so that nothing finds it half built.
    auto found = std::find(controls.begin(), controls.end(), panel);
    auto tab = std::find_if(tabs.begin(), tabs.end(), [panel](const TabItem& item) { return item.panel == panel; });
    // An empty hidden panel stands in for the real one in both lists during the load. If none can
    // be created, the panel loads in its place in the lists.
    CControlBase* placeholder = CreateTabPanel();
    if (placeholder) {
        placeholder->SetControlVisible(FALSE);
        if (found != controls.end())
            *found = placeholder;
        if (tab != tabs.end())
            tab->panel = placeholder;
    }
    panel->Load(node);
    if (!divFile.IsEmpty())
        DuiLoadPanelXml(panel, divFile);
    if (placeholder) {
        auto back = std::find(controls.begin(), controls.end(), placeholder);
        if (back != controls.end())
            *back = panel;
        if (tab != tabs.end())
            tab->panel = panel;
        // Deleted last, once both lists have been given the real panel back.
        delete placeholder;
    }
}

int CFunctionTabCtrl::SelectItem(int index) {
    int old = selectedIndex;
    if (index == selectedIndex || index < 0 || index >= GetItemCount())
        return old;
    int records = static_cast<int>(tabXmls.size());
    if (old >= 0 && old < GetItemCount() && old < records) {
        const TabXml& record = tabXmls[static_cast<size_t>(old)];
        if (record.viewName == MainOrderView) {
            NotifyMainWindow(WM_ORDER_VIEW_LEFT);
        } else if (!IsFixedView(record.viewName)) {
            // Must come before ReplacePanel, since the state is read from the screen in the old
            // panel.
            SaveHandlerState(old);
            if (CControlBase* empty = CreateTabPanel()) {
                DuiXmlDocument document;
                document.LoadText(record.xmlText.GetString());
                DuiXmlNode node = document.Child(L"tab");
                // The empty panel takes its name and scroll setting from the record, as Load did
                // for the first one; its content waits for the next BuildTab.
                empty->SetName(node.attr(L"name"));
                if (auto* div = dynamic_cast<CDuiPanel*>(empty))
                    div->scrollEnabled = node.attr(L"scroll") == L"1" ? 1 : 0;
                empty->SetControlVisible(FALSE);
                ReplacePanel(old, empty);
            }
        }
    }
    if (index < records) {
        const CString viewName = tabXmls[static_cast<size_t>(index)].viewName;
        if (viewName == MainOrderView)
            NotifyMainWindow(WM_ORDER_VIEW_SHOWN);
        else if (!IsFixedView(viewName))
            BuildTab(index);
    }
    // Called after BuildTab, so that the new screen has its content and state before the selection
    // moves.
    if (ApplySelection(index, TRUE))
        Recompose();
    return old;
}

void CFunctionTabCtrl::DeleteItem(int index) {
    if (index < 0 || index >= GetItemCount())
        return;
    bool wasSelected = index == selectedIndex;
    DeleteTabRecord(index);
    // The same index goes from the records, or the tabs after it would be built from their
    // neighbours' text.
    if (index < static_cast<int>(tabXmls.size()))
        tabXmls.erase(tabXmls.begin() + index);
    if (wasSelected && !tabs.empty()) {
        // The tab that moved into the gap is selected, or else the new last one: with four tabs,
        // deleting 1 gives 1, and deleting 3 gives min(3, 2) = 2.
        int next = std::min(index, GetItemCount() - 1);
        selectedIndex = next;
        // A fixed view was built at load and is still there.
        if (next < static_cast<int>(tabXmls.size()) && !IsFixedView(tabXmls[static_cast<size_t>(next)].viewName))
            BuildTab(next);
    } else if (index < selectedIndex) {
        // The selected tab moved one place down: with 3 selected, deleting 1 makes it 2.
        --selectedIndex;
    }
    if (orientation == 0)
        SetItemWidth(itemWidth, itemWidthMin, FALSE);
    else
        SetItemHeight(itemHeight, itemHeightMin, FALSE);
    RefreshItems();
}

// Fills the existing tab at `index` with the screen `xmlName`; it inserts no tab. An index out of
// range only hides the panels and refreshes the items, and the answer is 1 then too.
int CFunctionTabCtrl::AddFunctionTab(const CString& xmlName, int index) {
    for (TabItem& tab : tabs)
        if (tab.panel)
            tab.panel->SetControlVisible(FALSE);
    if (index >= 0 && index < GetItemCount()) {
        CString title = L"新分頁";
        DuiXmlDocument screen;
        if (DuiSystem::Instance()->LoadXmlFile(screen, xmlName)) {
            CString own = screen.Child(L"div").attr(L"title");
            if (!own.IsEmpty())
                title = own;
        }
        TabItem& tab = tabs[static_cast<size_t>(index)];
        tab.title = title;
        CString imageValue = L"skin:IDB_TAB_EDIT";
        // A title of six characters looks up the string "TabWidth_6"; if that is empty, the
        // default image name stays.
        if (title.GetLength() > 4) {
            CString key;
            key.Format(L"%s_%d", L"TabWidth", title.GetLength());
            CString sized = DuiSystem::Instance()->GetString(key);
            if (!sized.IsEmpty())
                imageValue.Format(L"skin:%s", sized);
        }
        CString text;
        // Builds a tab element like those Load records, so that BuildTab can use it later. The
        // escapes keep quotes and ampersands in the title or file name from breaking the
        // attributes.
        text += L"\t\t\t<?xml version=\"1.0\"?>\n ";
        text += L"\t\t\t<tab image=\"" + DuiXmlEscape(imageValue) + L"\" title=\"" + DuiXmlEscape(title) +
                L"\" pos=\"0, 25, -0, -0\">\n ";
        text += L"\t\t\t\t<rect pos=\"0,0,-0,-0\" color=\"5B6164\"/>\n ";
        text += L"\t\t\t\t<div pos=\"1,1,-1,-1\" xml=\"" + DuiXmlEscape(xmlName) + L"\"/>\n ";
        text += L"\t\t\t</tab>\n ";
        // With 3 records and index 5 the list grows to 6.
        if (index >= static_cast<int>(tabXmls.size()))
            tabXmls.resize(static_cast<size_t>(index) + 1);
        tabXmls[static_cast<size_t>(index)].xmlText = text;
        tabXmls[static_cast<size_t>(index)].viewName = xmlName;

        if (CControlBase* div = CreateTabPanel()) {
            div->SetName(tab.name);
            if (auto* panel = dynamic_cast<CDuiPanel*>(div))
                panel->scrollEnabled = 0;
            if (index == selectedIndex) {
                DuiXmlDocument document;
                document.LoadText(text.GetString());
                DuiXmlNode node = document.Child(L"tab");
                div->Load(node);
                if (!node.attr(L"div").IsEmpty())
                    DuiLoadPanelXml(div, node.attr(L"div"));
            }
            ReplacePanel(index, div);
        }
        // A title of up to four characters leaves the tab's present image alone; the default name
        // goes only into the record.
        if (title.GetLength() > 4)
            SetTabImage(tabs[static_cast<size_t>(index)], imageValue);
    }
    RefreshItems();
    return 1;
}

void CFunctionTabCtrl::SetTabImage(TabItem& tab, const CString& imageValue) {
    CString fileName = imageValue;
    if (fileName.Find(L"skin:") == 0)
        fileName = DuiSystem::Instance()->GetSkin(fileName);
    if (!fileName.IsEmpty()) {
        Gdiplus::Image* loaded = nullptr;
        // The old image is deleted only once the new one has loaded, so a failed load keeps the
        // former picture and cell sizes.
        if (DuiSystem::Instance()->LoadImageFile(fileName, imgEcm, loaded) && loaded) {
            delete tab.image;
            tab.image = loaded;
            tab.cellHeight = static_cast<int>(loaded->GetHeight());
            // The cells lie side by side: a width of 240 with imageCount 3 gives 80. The max keeps
            // a count of 0 from dividing by zero.
            tab.cellWidth = static_cast<int>(loaded->GetWidth()) / std::max(tab.imageCount, 1);
        }
    }
    int width = tab.cellWidth != 0 ? tab.cellWidth : hoverSize.cx;
    tab.rect.right = tab.rect.left + width;
    updated = FALSE;
}
