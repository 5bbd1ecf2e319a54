#pragma once
// The combo box ("combobox"): a read-only edit box showing the selected item's name and keeping its value.
// A click or the Down key opens the drop-down list under it; a chosen row selects that item. The selection is
// saved and restored with the dialog's control state as {"select": index}.

#include "app/Color.h"
#include "dui/controls/DuiEdit.h"

#include <cstdint>
#include <vector>

class CPopupList;

class CDuiComboBox : public CDuiEdit {
public:
    enum : UINT { LIST_MESSAGE = 1030 };

    struct Item {
        std::int32_t imageId{0};
        CString imageFile;
        CString name;
        CString desc;
        CString value;
        DWORD nameColor{0xFF001423};
        DWORD descColor{0xFFFFFFFF};
    };

    CDuiComboBox(HWND hWnd, CDuiObject* parentObject);
    ~CDuiComboBox() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    static LPCWSTR GetClassNameStatic() { return L"combobox"; }

    BOOL Load(DuiXmlNode node) override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) override;
    void LoadState(const rapidjson::Value& state) override;

    void SetComboValue(const CString& value);
    CString GetComboValue() const { return comboValue; }
    int GetSelectIndex() const;
    void DeleteItem(int index);
    // The open list, or null.
    CPopupList* GetList() const { return list; }
    // Called by the list as it goes away.
    void ListGone(CPopupList* gone);

    std::vector<Item> items;
    CString comboValue;
    std::int32_t headImageId{0};
    CString headImageFile;
    std::int32_t deleteImageId{0};
    CString deleteImageFile;
    CString scrollImage{L"skin:IDB_SCROLL_V_NORMAL"};
    CString listXml;
    std::int32_t listHeight{0};
    CColor hoverColor{static_cast<DWORD>(0xE10093D1)};
    CColor listColor{static_cast<DWORD>(0xFFFFFFFF)};
    std::int32_t objectHeight{0};
    std::int32_t isReverse{0};
    std::int32_t itemNoFrame{0};

private:
    HRESULT SetImageReference(const CString& value, BOOL loading, std::int32_t& id, CString& file);
    void OpenList();
    void CloseList();

    CPopupList* list{nullptr};
};
