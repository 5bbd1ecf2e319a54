/*
 * Supplies the default behaviour and shared state of skin objects. Load passes XML attributes one
 * at a time to the virtual SetAttribute, so derived classes see them first, then calls
 * OnAttributeLoaded once they are all in. The class queries, message and repaint handlers here are
 * neutral ends for the override chains.
 */
#include "dui/core/DuiObject.h"

#include "dui/core/DuiHandler.h"
#include "dui/core/DuiValues.h"

#include <atomic>

namespace {

// Generated ids run 1000, 1001 and so on, leaving lower numbers for ids set by hand. The counter
// does not notice ids assigned through SetID or an "id" attribute.
std::atomic<std::int32_t> g_objectCounter{1000};

} // namespace

// fetch_add returns the value before the increment, so objects created on different threads still
// get different ids.
CDuiObject::CDuiObject() : id(g_objectCounter.fetch_add(1)) {
    SeedAttributeInfo();
}

CDuiObject::~CDuiObject() = default;

std::int32_t CDuiObject::PeekObjectCounter() {
    return g_objectCounter.load();
}

void CDuiObject::SeedAttributeInfo() {
    attributeInfo.clear();
    attributeInfo[L"id"] = DuiObjectAttributeInfo{L"id", {}};
    attributeInfo[L"name"] = DuiObjectAttributeInfo{L"", {}};
}

BOOL CDuiObject::IsClass(LPCWSTR) const {
    return FALSE;
}

LPCWSTR CDuiObject::GetClassName() const {
    return nullptr;
}

LPCWSTR CDuiObject::GetBaseClassName() const {
    return nullptr;
}

LRESULT CDuiObject::OnMessage(UINT, UINT, WPARAM, LPARAM) {
    return 0;
}

LRESULT CDuiObject::InvalidateRect(int, int, int, int, BOOL, CControlBase*) {
    return 0;
}

HRESULT CDuiObject::SetAttribute(const CString& attributeName, const CString& value, BOOL) {
    if (attributeName == L"id") {
        id = DuiParseInt(value);
        return 1;
    }
    if (attributeName == L"name") {
        name = value;
        return 1;
    }
    // The negative result ends the chain and tells an override calling this that the name is still
    // unhandled.
    return E_FAIL;
}

BOOL CDuiObject::ResetAttributes() {
    // Only the attribute table is rebuilt; id, name and rectangles keep their values.
    SeedAttributeInfo();
    return TRUE;
}

BOOL CDuiObject::Load(DuiXmlNode node) {
    CString pos;
    for (DuiXmlNode attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        CString attributeName = attribute.name();
        // Held back wherever it stands in the node, so the position is applied with the other
        // attributes already set.
        if (attributeName == L"pos") {
            pos = attribute.value();
            continue;
        }
        // The result is ignored, so an unknown attribute does not stop the load.
        SetAttribute(attributeName, attribute.value(), TRUE);
    }
    if (!pos.IsEmpty())
        SetAttribute(L"pos", pos, TRUE);
    OnAttributeLoaded();
    return TRUE;
}

BOOL CDuiObject::OnAttributeLoaded() {
    return TRUE;
}

void CDuiObject::SetRect(int left, int top, int right, int bottom) {
    rect.SetRect(left, top, right, bottom);
}

CRect CDuiObject::GetRect() const {
    return rect;
}

void CDuiObject::SetLayoutRect(int left, int top, int right, int bottom) {
    layoutRect.SetRect(left, top, right, bottom);
}

CRect CDuiObject::GetLayoutRect() const {
    return layoutRect;
}

BOOL CDuiObject::SetDuiHandler(CDuiHandler* newHandler) {
    // A null handler is refused and the present link stays. Otherwise both sides are linked, the
    // handler pointing back to this object.
    if (!newHandler)
        return FALSE;
    handler = newHandler;
    newHandler->SetDuiObject(this);
    return TRUE;
}

bool CDuiObject::IsThisObject(int otherId, const CString& otherName) const {
    // For an object with id 1005 named "ok", the pair (7, "ok") matches by name, while (0, "")
    // matches nothing.
    return (otherId != 0 && id == otherId) || (!otherName.IsEmpty() && name == otherName);
}
