/*
 * Arranges children in a row or column by writing position texts, which UpdatePosition then
 * applies. LoadChildControls runs that sequence once the children exist. LoadXmlContent fills the
 * panel from another layout file through the ordinary Load, and a per-thread chain of open files
 * stops endless inclusion.
 */
#include "screens/DuiStackPanel.h"

#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// Files being loaded into stack panels on this thread: a file that includes itself is refused.
constexpr std::size_t kMaxXmlNesting = 8;
// Names of the files now being loaded, outermost first. Being per thread, it needs no lock.
thread_local std::vector<CString> xmlChain;

} // namespace

CDuiStackPanel::CDuiStackPanel(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {}

BOOL CDuiStackPanel::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiStackPanel::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiStackPanel::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    HRESULT base = CDuiPanel::SetAttribute(name, value, loading);
    if (base >= 0)
        return base;
    if (name == L"direction") {
        // An unknown word leaves the direction as it was, yet the attribute still counts as
        // handled.
        if (value == L"vertical")
            direction = 0;
        else if (value == L"horizontal")
            direction = 1;
        return 1;
    }
    if (name == L"space") {
        space = DuiParseInt(value);
        return 1;
    }
    if (name == L"last-fill") {
        lastFill = DuiParseFlag(value);
        return 1;
    }
    return E_FAIL;
}

void CDuiStackPanel::Stack() {
    int offset = 0;
    // The candidate for filling is the last control in the list, visible or not; if it is hidden,
    // no other child takes the rest.
    CControlBase* last = controls.empty() ? nullptr : controls.back();
    for (CControlBase* child : controls) {
        if (child == verticalBar || child == horizontalBar || !child->GetVisible())
            continue;
        CString pos;
        const bool fills = lastFill && child == last;
        if (direction == 0) {
            const int height = child->GetFixedHeight();
            if (fills) {
                pos.Format(L"0,%d,-0,-0", offset);
            } else {
                // Heights 20 and 30 with a space of 5 give "0,0,-0,20" and "0,25,-0,55"; if the
                // second child fills, it gets "0,25,-0,-0".
                pos.Format(L"0,%d,-0,%d", offset, offset + height);
                offset += space + height;
            }
        } else {
            const int width = child->GetFixedWidth();
            if (fills) {
                pos.Format(L"%d,0,-0,-0", offset);
            } else {
                pos.Format(L"%d,0,%d,-0", offset, offset + width);
                offset += space + width;
            }
        }
        child->posText = pos;
    }
}

BOOL CDuiStackPanel::LoadChildControls(CRect clientRect, DuiXmlNode element) {
    BOOL loaded = CDuiPanel::LoadChildControls(clientRect, element);
    // Stack needs the loaded children for their sizes, and UpdatePosition needs the texts Stack
    // writes, so the order is fixed.
    Stack();
    UpdatePosition();
    return loaded;
}

HRESULT CDuiStackPanel::LoadXmlContent(const CString& xml, BOOL loading) {
    if (xml.IsEmpty())
        return E_FAIL;
    // The comparison ignores case, so the same name in other letters is still recognised as a
    // loop.
    const bool looping = std::any_of(xmlChain.begin(), xmlChain.end(),
                                     [&](const CString& open) { return open.CompareNoCase(xml) == 0; });
    // At most eight files can be open at once; a ninth is refused like a loop. The refusal is
    // logged but returns the same value as a successful load.
    if (looping || xmlChain.size() >= kMaxXmlNesting) {
        DuiSystem::LogEvent(4, L"CDuiStackPanel::LoadXmlContent %s includes itself", xml);
        return loading ? 1 : 0;
    }
    // Pushed before Load, which may come back into this method for a nested file, and popped after
    // it, so a file can be used again once it is finished.
    xmlChain.push_back(xml);
    DuiXmlDocument document;
    if (DuiSystem::Instance()->LoadXmlFile(document, xml)) {
        xmlName = xml;
        if (DuiXmlNode element = document.Child(L"stack_panel"))
            Load(element);
    }
    xmlChain.pop_back();
    return loading ? 1 : 0;
}
