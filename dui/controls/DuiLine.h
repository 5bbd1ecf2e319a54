#pragma once
// The line ("line"): one straight line down the control's left edge or along its top, in a colour, width
// and dash style. A zero-wide or zero-high rectangle is still drawn. It sends no DUI messages.

#include "dui/core/ControlBase.h"

#include <cstdint>

class CDuiLine : public CControlBase {
public:
    CDuiLine(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    HRESULT SetPos(const CString& pos, BOOL loading) override;
    void Draw(HDC dc, CRect updateRect) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"line"; }

    DWORD colorArgb{0};
    std::int32_t dashStyle{0};
    // 0 vertical (down the left edge), 1 horizontal (along the top).
    std::int32_t direction{0};
    std::int32_t lineWidth{1};
};
