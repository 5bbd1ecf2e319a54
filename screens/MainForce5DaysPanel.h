#pragma once
// The main-force five-days list ("main_force_5_days_panel"): a slider pane whose sideways scrolling the
// owner's linked header follows.

#include "screens/MainForce5DaysTitle.h"
#include "screens/SliderPane.h"

class CMainForce5DaysPanel : public CSliderPane {
public:
    CMainForce5DaysPanel(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The wheel scrolls the rows; with Shift held, or when the rows all fit, it scrolls sideways. The hover
    // mark moves to the row now under the pointer.
    BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) override;

    static LPCWSTR GetClassNameStatic() { return L"main_force_5_days_panel"; }

    // Set by the owner; null means none.
    CMainForce5DaysTitle* title{nullptr};

private:
    void FollowSideways();
};
