#pragma once
// The stack panel ("stack_panel"): places its visible children one after another, top to bottom or left
// to right, with a fixed gap, by writing each child's "pos"; the last child can take the rest.

#include "dui/core/DuiPanel.h"

class CDuiStackPanel : public CDuiPanel {
public:
    CDuiStackPanel(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL LoadChildControls(CRect clientRect, DuiXmlNode element) override;
    HRESULT LoadXmlContent(const CString& xml, BOOL loading) override;

    // Writes the children's "pos" texts from their order, sizes and visibility.
    void Stack();

    static LPCWSTR GetClassNameStatic() { return L"stack_panel"; }

    std::int32_t direction{0};
    std::int32_t space{0};
    bool lastFill{false};
};
