#pragma once
// One entry of a popup menu ("menuitem"): plain, check or separator, with an optional sub-menu.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <memory>

class CDuiMenu;

class CMenuItem : public CControlBaseFont {
public:
    CMenuItem(HWND hWnd, CDuiObject* parentObject);
    CMenuItem(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, const CString& text,
              int leftMargin, BOOL isCheckable);
    ~CMenuItem() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlDisable(BOOL isDisabled) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;

    // DUI message of a check item's press: wParam the check state before the click.
    static constexpr UINT MSG_CHECK_PRESS = 4;

    int SetCheck(int check);
    // The open sub-menu, or null once it has closed (and deleted itself).
    CDuiMenu* GetOpenSubMenu() const;
    void ForgetSubMenu();
    void UncheckGroup();
    CDuiMenu* GetParentMenu();
    void ShowSubMenu();

    static LPCWSTR GetClassNameStatic() { return L"menuitem"; }

    std::int32_t state{0};
    std::int32_t checked{0};
    bool pressed{false};
    std::int32_t checkable{0};
    std::int32_t separator{0};
    bool hasSubMenu{false};
    CDuiMenu* subMenu{nullptr};
    // Expires when the sub-menu deletes itself; `subMenu` is trusted only while it holds.
    std::weak_ptr<const void> subMenuAlive;
    CString menuFile;
    std::int32_t leftMargin{30};
    std::int32_t frameWidth{0};
    CString group;
    CString value;
    CColor hoverColor{static_cast<DWORD>(0xFE479CEB)};
    Gdiplus::Image* hoverImage{nullptr};
    CSize hoverImageSize;
    Gdiplus::Image* arrowImage{nullptr};
    CSize arrowImageSize;
    CColor textColor{static_cast<DWORD>(0xFE383838)};
    CColor disabledTextColor{static_cast<DWORD>(0xFE808080)};
    std::int32_t ownLeft{-1};

private:
    void SetState(std::int32_t newState);
};

// The first menu on the way up from an object: popups lead to their owners, dialogs to their parents.
CDuiMenu* FindMenuFrom(CDuiObject* object);
