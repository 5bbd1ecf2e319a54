#pragma once
// The header of the main-force five-days list ("main_force_5_days_title"): a panel that stays on top
// while the list's rows scroll, scrolled sideways together with its linked `CMainForce5DaysPanel`.

#include "dui/core/DuiPanel.h"

class CMainForce5DaysTitle : public CDuiPanel {
public:
    CMainForce5DaysTitle(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    BOOL DrawSubControls(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"main_force_5_days_title"; }
};
