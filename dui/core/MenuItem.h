#pragma once
// One entry of a popup menu ("menuitem"): plain, check or separator, with an optional sub-menu.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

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

    int SetCheck(int check);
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
};
