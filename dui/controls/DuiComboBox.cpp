/*
 * Extends the edit box into a chooser over `items`, with `comboValue` as the selection and the
 * title as its visible name. A press message reaches HandleMessage, which opens a popup list; the
 * popup reports the chosen or deleted row back through the same method. `list` is non-null just
 * while a popup is attached, and it decides which messages count. The popup owns itself once
 * opened, so CloseList and ListGone have to cut the link between the two before either side
 * disappears.
 */
#include "dui/controls/DuiComboBox.h"

#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/PopupList.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "dui/core/DuiXmlDocument.h"
#include "platform/base/CodePage.h"

#include <cwchar>

CDuiComboBox::CDuiComboBox(HWND hWnd, CDuiObject* parentObject) : CDuiEdit(hWnd, parentObject) {
    // While this is set, ShowEdit of the edit box returns at once, so no native window comes up
    // for typing.
    readOnly = 1;
}

CDuiComboBox::~CDuiComboBox() {
    // Also clears the popup's pointer to this control, which would otherwise dangle until the
    // popup has closed.
    CloseList();
}

BOOL CDuiComboBox::IsClass(LPCWSTR className) const {
    if (!className)
        return FALSE;
    // The names are listed here in place of a call to the base class; the comparison is exact,
    // including case.
    for (const wchar_t* name : {L"combobox", L"edit", L"controlfont", L"control"})
        if (std::wcscmp(className, name) == 0)
            return TRUE;
    return FALSE;
}

LPCWSTR CDuiComboBox::GetClassName() const {
    return GetClassNameStatic();
}

BOOL CDuiComboBox::Load(DuiXmlNode node) {
    // Runs before the items are read, as the loop compares them with `comboValue`.
    if (!CDuiEdit::Load(node))
        return FALSE;
    for (DuiXmlNode child = node.child(L"item"); child; child = child.next_sibling(L"item")) {
        Item item;
        item.name = child.attr(L"name");
        item.desc = child.attr(L"desc");
        item.value = child.attr(L"value");
        item.nameColor = ParseColor(child.attr(L"crtext"), 0xFF001423).GetValue();
        item.descColor = ParseColor(child.attr(L"crdesc"), 0xFFFFFFFF).GetValue();
        CString image = child.attr(L"image");
        if (image.Find(L"skin:") == 0)
            image = DuiSystem::Instance()->GetSkin(image);
        // Without a dot the reference is a resource number, with one it is a file name: "12" sets
        // imageId to 12 and leaves imageFile empty, "a.png" does the reverse.
        if (!image.IsEmpty() && image.Find(L'.') < 0) {
            item.imageId = DuiParseInt(image);
            image.Empty();
        }
        item.imageFile = image;
        // The loop does not stop at a match, so among items of equal value the last one names the
        // title here. An empty value never matches.
        if (!item.value.IsEmpty() && item.value == comboValue)
            SetTitle(item.name);
        items.push_back(std::move(item));
    }
    return TRUE;
}

HRESULT CDuiComboBox::SetImageReference(const CString& value, BOOL loading, std::int32_t& id, CString& file) {
    CString reference = value;
    // Both failures return before `id` and `file` are touched, so the earlier image stays. On
    // success one of the two is set and the other cleared, which OpenList relies on as it tries
    // the number first.
    if (reference.IsEmpty())
        return E_FAIL;
    if (reference.Find(L"skin:") == 0) {
        reference = DuiSystem::Instance()->GetSkin(reference);
        if (reference.IsEmpty())
            return E_FAIL;
    }
    if (reference.Find(L'.') < 0) {
        id = DuiParseInt(reference);
        file.Empty();
    } else {
        id = 0;
        file = reference;
    }
    return loading ? 1 : 0;
}

HRESULT CDuiComboBox::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiEdit::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"head-image")
        return SetImageReference(value, loading, headImageId, headImageFile);
    if (n == L"del-image")
        return SetImageReference(value, loading, deleteImageId, deleteImageFile);
    if (n == L"img-scroll" || n == L"value" || n == L"xml") {
        // Parsed on a copy, then stored in the member the name selects. Setting "value" this way
        // does not touch the title; SetComboValue does both.
        CString parsed = value;
        ParseDuiString(parsed);
        (n == L"img-scroll" ? scrollImage : n == L"value" ? comboValue : listXml) = parsed;
        return 1;
    }
    static const struct {
        const wchar_t* name;
        std::int32_t CDuiComboBox::*field;
    } integers[] = {{L"list-height", &CDuiComboBox::listHeight},
                    {L"object-height", &CDuiComboBox::objectHeight},
                    {L"isReverse", &CDuiComboBox::isReverse},
                    {L"item-noframe", &CDuiComboBox::itemNoFrame}};
    for (const auto& i : integers)
        if (n == i.name) {
            this->*i.field = DuiParseInt(value);
            return 1;
        }
    if (n == L"crdesc")
        return 1;
    if (n == L"crhover") {
        hoverColor = ParseColor(value, 0xE10093D1);
        return 1;
    }
    if (n == L"clrlist") {
        listColor = ParseColor(value, 0xFFFFFFFF);
        return 1;
    }
    return E_FAIL;
}

// ---- Selection ----------------------------------------------------------------------------------------------

void CDuiComboBox::SetComboValue(const CString& value) {
    // Stored before the search, so a value that no item carries is kept, with an empty title. With
    // equal values the first item wins, as in GetSelectIndex.
    comboValue = value;
    if (list)
        list->SetSelectValue(value);
    SetTitle(L"");
    for (const Item& item : items)
        if (item.value == value) {
            SetTitle(item.name);
            break;
        }
    UpdateControl(TRUE, FALSE);
}

int CDuiComboBox::GetSelectIndex() const {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].value == comboValue)
            return static_cast<int>(i);
    // No item has the value. SaveState writes this -1 as it is, and LoadState ignores it.
    return -1;
}

void CDuiComboBox::DeleteItem(int index) {
    if (index < 0 || index >= static_cast<int>(items.size()))
        return;
    // Copied before the erase, which destroys the item it comes from.
    CString removed = items[static_cast<size_t>(index)].value;
    items.erase(items.begin() + index);
    if (list)
        list->DeleteRow(index);
    // Only the title is emptied; `comboValue` keeps the removed value.
    if (!removed.IsEmpty() && removed == comboValue)
        SetTitle(L"");
}

BOOL CDuiComboBox::OnControlKeyDown(UINT key, UINT, UINT modifier) {
    if (key == VK_DOWN && modifier == 0 && toggled && IsFocusControl()) {
        // The same message as a press on the small image, so the key and the mouse open the list
        // by one path in HandleMessage.
        SendMessage(MSG_EDIT_CLICK, PART_SMALL_IMAGE, 1);
        return 1;
    }
    return 0;
}

// ---- The list -----------------------------------------------------------------------------------------------

void CDuiComboBox::OpenList() {
    CRect r = rect;
    // Inside a scrolled panel the control's rectangle is in the panel's content.
    if (auto* panel = dynamic_cast<CDuiPanel*>(parent)) {
        // Shifts the rectangle back by the scroll offset: with vy = 50, a control at y = 120 in
        // the content appears at y = 70.
        int vx = panel->GetVirtualLeft(), vy = panel->GetVirtualTop();
        if (vx > 0 || vy > 0)
            r.OffsetRect(-vx, -vy);
    }
    // A reversed list ends where the object begins. With bottom 100, objectHeight 24 and
    // listHeight 60 it starts at 16 and ends at 76.
    int top = isReverse ? r.bottom - objectHeight - listHeight : r.bottom;
    auto* popupList = new CPopupList;
    DWORD argb = listColor.GetValue();
    // Drops the alpha byte and swaps the order, because a COLORREF keeps red in its lowest byte.
    popupList->backColor = RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    popupList->listWidth = rect.Width();
    popupList->listHeight = listHeight;
    popupList->SetScrollImage(scrollImage);
    if (headImageId)
        popupList->SetHeadImage(static_cast<UINT>(headImageId), L"PNG");
    else if (!headImageFile.IsEmpty())
        popupList->SetHeadImage(headImageFile);
    if (deleteImageId)
        popupList->SetDeleteImage(static_cast<UINT>(deleteImageId), L"PNG");
    else if (!deleteImageFile.IsEmpty())
        popupList->SetDeleteImage(deleteImageFile);
    popupList->SetParentObject(this);
    CRect area(r.left, top, r.left + rect.Width(), top + listHeight);
    // Opening hands the popup to its opener; from here on it deletes itself with its window.
    CDlgBase* dialog = GetParentDialog(TRUE);
    BOOL opened = dialog && dialog->GetSafeHwnd() == ownerWnd ? dialog->OpenDlgPopup(popupList, area, LIST_MESSAGE, FALSE)
                                                               : OpenPopup(popupList, area, LIST_MESSAGE, FALSE);
    if (!opened)
        return;
    // Set only after a successful opening, so a failed one leaves the control ready for another
    // try.
    list = popupList;
    popupList->SetFont(fontFace, fontSize, fontStyle);
    popupList->SetHoverColor(hoverColor.GetValue());
    for (const Item& item : items)
        popupList->AddRow(item.name, item.desc, item.value, item.imageId, item.imageFile, item.nameColor,
                          item.descColor);
    if (!listXml.IsEmpty()) {
        // The list's own loading, so that the file's items become rows.
        DuiXmlDocument document;
        if (DuiSystem::Instance()->LoadXmlFile(document, listXml))
            if (DuiXmlNode element = document.Child(L"popup"))
                popupList->Load(element);
    }
    // Done once the rows are in and `list` is set, so that the value is also marked in the popup.
    SetComboValue(comboValue);
    if (list && list->ScrollShown()) {
        // Adds up the heights down to and including the selected row, then turns the part below
        // the visible area into a scroll position. With h = 100, m = 300 and the fifth row of
        // height 30 selected, sum is 154 and the position 54 * 300 / 200 = 81. The test m > h also
        // keeps the divisor above zero.
        int sum = 4;
        for (const CPopupList::Row& row : list->rows) {
            sum += row.rect.Height();
            if (row.value == comboValue)
                break;
        }
        int h = list->ClientHeight();
        int m = list->GetScrollBar()->maxRange;
        if (sum - h > 0 && m > h)
            list->GetScrollBar()->SetScrollCurrentPos((sum - h) * m / (m - h));
    }
    if (list) {
        list->noFrame = itemNoFrame;
        list->ShowWindow(SW_SHOW);
    }
}

void CDuiComboBox::CloseList() {
    if (!list)
        return;
    CPopupList* closing = list;
    // Cleared first, so a nested CloseList or ListGone finds nothing left to do.
    list = nullptr;
    if (closing->GetSafeHwnd())
        closing->PostMessage(WM_CLOSE);
    closing->ownerObject = nullptr;
}

void CDuiComboBox::ListGone(CPopupList* gone) {
    // A call for some other popup must not detach the one now open.
    if (list == gone)
        list = nullptr;
}

LRESULT CDuiComboBox::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // lParam 1 is the press. The test on `list` keeps a second press from opening another popup.
    if (msg == MSG_EDIT_CLICK && (wParam == PART_SMALL_IMAGE || wParam == PART_TEXT) && lParam == 1 && !list) {
        OpenList();
    } else if (msg == CPopupList::MSG_ROW_CHOSEN && list) {
        // Enter in an empty list chooses row -1: the title empties, the value stays.
        CString name, value;
        list->GetRowName(static_cast<int>(lParam), name);
        SetTitle(name);
        if (list->GetRowValue(static_cast<int>(lParam), value))
            comboValue = value;
        imageState = frameState = Normal;
        UpdateControl(TRUE, FALSE);
        // Last in this branch, since the row's name and value are read through `list`.
        CloseList();
    } else if (msg == CPopupList::MSG_ROW_DELETE && list && (deleteImageId || !deleteImageFile.IsEmpty())) {
        DeleteItem(static_cast<int>(lParam));
    }
    return CDuiEdit::HandleMessage(controlId, msg, wParam, lParam);
}

// ---- Control state ------------------------------------------------------------------------------------------

void CDuiComboBox::SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) {
    if (!visible || !state.IsObject())
        return;
    CStringA key = platform::ToNarrow(name);
    // Builds an entry such as "name": {"select": 2}. The key is copied with the allocator because
    // the narrow string ends with this method.
    rapidjson::Value member(rapidjson::kObjectType);
    member.AddMember("select", GetSelectIndex(), allocator);
    state.AddMember(rapidjson::Value(key.GetString(), allocator), member, allocator);
}

void CDuiComboBox::LoadState(const rapidjson::Value& state) {
    if (!state.IsObject())
        return;
    CStringA key = platform::ToNarrow(name);
    auto it = state.FindMember(key.GetString());
    if (it == state.MemberEnd() || !it->value.IsObject())
        return;
    auto select = it->value.FindMember("select");
    if (select == it->value.MemberEnd() || !select->value.IsInt())
        return;
    // The saved index may come from a different set of items, so it is checked against the present
    // ones; they must be loaded before this call.
    int index = select->value.GetInt();
    if (index < 0 || index >= static_cast<int>(items.size()))
        return;
    SetTitle(items[static_cast<size_t>(index)].name);
    SetComboValue(items[static_cast<size_t>(index)].value);
    // Reports the restored row as if it had just been chosen, after title and value are in place.
    CallDuiHandler(CPopupList::MSG_ROW_CHOSEN, 0, index);
}
