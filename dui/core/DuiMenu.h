/*
 * Declares a menu window built on CDlgPopup. Both XML loaders take the same owner window,
 * position, close message and optional sub-menu name, while the AddMenuItem overloads add single
 * entries from code. Look and layout values are public fields whose defaults hold until other code
 * overwrites them.
 */
#pragma once
// Popup menus: a popup whose entries come from "item" elements and from controls (usually "menuitem"),
// with sub-menus, check entries and an optional scroll bar.

#include "app/Color.h"
#include "dui/core/DlgPopup.h"

#include <cstdint>
#include <vector>

// The forward declaration is enough because this header handles entries only through pointers;
// code that reaches into one needs the full class.
class CMenuItem;

class CDuiMenu : public CDlgPopup {
public:
    // A default-built setting has visible 1 and disabled 0. Its check value of -1 lets an
    // untouched setting be told apart from one that holds 0 or 1.
    struct ItemSetting {
        CString name;
        CString title;
        std::int32_t visible{1};
        std::int32_t disabled{0};
        std::int32_t check{-1};
    };

    CDuiMenu(const CString& face, int size, int style);
    ~CDuiMenu() override;

    void InitUI(CRect clientRect) override;
    void DrawWindowEx(HDC dc, CRect rect) override;
    LRESULT OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL CloseWindow() override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // PopupOfObject casts to CDlgPopup only when IsClass accepts "popup", so this override has to
    // keep accepting the base class names as well as its own.
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;

    BOOL LoadXmlFile(const CString& xml, CWnd* ownerWnd, int x, int y, UINT closeMessage,
                     const CString& subMenuName = L"");
    BOOL LoadXmlContent(const CString& xml, CWnd* ownerWnd, int x, int y, UINT closeMessage,
                        const CString& subMenuName = L"");
    // The overloads differ only in the third argument: text selects this one, a number the one
    // below.
    int AddMenuItem(const CString& itemTitle, UINT itemId, const CString& itemImage, BOOL checkable, int position = -1);
    int AddMenuItem(const CString& itemTitle, UINT itemId, UINT imageResource, BOOL checkable, int position = -1);
    CDuiMenu* GetParentMenu();
    BOOL FindSubMenu(DuiXmlNode element, const CString& subMenuName);
    void LayoutItems();
    BOOL AppendXmlControls(const CString& xml);
    // Appends without looking for an earlier setting of the same name, so two calls for one name
    // leave two elements, in call order.
    void SetItemSetting(const ItemSetting& setting) { itemSettings.push_back(setting); }

    static LPCWSTR GetClassNameStatic() { return L"menu"; }

    CString menuXmlName;
    CString menuXmlText;
    CString menuTitle;
    CString fontFace;
    std::int32_t fontSize{14};
    std::int32_t fontStyle{0};
    std::int32_t leftWidth{30};
    std::int32_t itemHeight{30};
    std::int32_t menuWidth{113};
    std::int32_t frameWidth{0};
    std::int32_t topHeight{0};
    std::int32_t bottomHeight{0};
    std::int32_t separatorHeight{4};
    CColor rowHoverColor{static_cast<DWORD>(0xFE479CEB)};
    Gdiplus::Image* rowHoverImage{nullptr};
    CSize rowHoverImageSize;
    Gdiplus::Image* arrowImage{nullptr};
    CSize arrowImageSize;
    std::int32_t maxHeight{0};
    std::int32_t contentHeight{0};
    CControlBase* scrollBar{nullptr};
    std::int32_t scrollBarWidth{8};
    CColor backColor{static_cast<DWORD>(0xFFFFFFFF)};
    // Needed beside backColor because that field already starts with a usable colour, so its value
    // alone cannot show whether one was set.
    bool backColorSet{false};
    CColor textColor{static_cast<DWORD>(0xFE383838)};
    std::int32_t positionX{0};
    std::int32_t positionY{0};
    CWnd* ownerWnd{nullptr};
    // Zero equals WM_NULL, so the default names no real notification.
    UINT closeMessage{0};
    std::vector<ItemSetting> itemSettings;

protected:
    BOOL LoadMenuElement(DuiXmlNode element, const CString& subMenuName);
    BOOL LoadElement(DuiXmlNode node, BOOL loading);
    CMenuItem* MakeItem(const CString& itemTitle, UINT itemId, BOOL checkable, int position);
    int ScrollOffset();
    void CloseChain();
    // Whether the window is this menu, one above it or one opened below it.
    bool InChain(HWND window);
    // Keyboard: arrows move the highlight, Enter or Space chooses, Right opens and Left or Esc closes a
    // sub-menu, a letter picks the entries starting with it.
    BOOL OnMenuKey(UINT key);
    // The vector is returned by value, so later changes to the menu do not alter a list already
    // taken, but its pointers are valid only while the entries live.
    std::vector<CMenuItem*> KeyItems();
    void HoverByKey(CMenuItem* target);
    void ActivateByKey(CMenuItem* item);

    // A plain pointer that does not keep the entry alive; null stands for no entry.
    CMenuItem* keyItem{nullptr};
    bool keysToSubMenu{false};
};
