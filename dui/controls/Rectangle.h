#pragma once
// The rectangle shape ("rect"): filled, optionally rounded or framed, and faded into the background across
// its width or height. Menus make them in code for their separator lines. It sends no DUI messages.

#include "app/Color.h"
#include "dui/core/ControlBase.h"

#include <cstdint>

class CRectangle : public CControlBase {
public:
    CRectangle(HWND hWnd, CDuiObject* parentObject);
    CRectangle(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, DWORD fillArgb,
               BOOL isVisible = TRUE);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"rect"; }

    // 0 across the width ("horizontal"), 1 down the height ("vertical").
    std::int32_t fadeDirection{1};
    // Percent of the rectangle that shows at the start and at the end of the fade.
    std::int32_t beginOpacity{100};
    std::int32_t endOpacity{100};
    std::int32_t frameWidth{1};
    std::int32_t dashStyle{0};
    CColor fillColor{static_cast<DWORD>(0xFEFFFFFF)};
    CColor frameColor{static_cast<DWORD>(0)};
    bool framed{false};
    bool rounded{false};
    std::int32_t cornerRadius{10};
    // A string resource whose hexadecimal value becomes the fill colour at the next drawing.
    CString defaultColorName;
};
