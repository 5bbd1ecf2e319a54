#pragma once
// The area ("area"): a colour laid over the background beneath a container's controls, fading across its
// width or height. It sends no DUI messages.

#include "app/ColorRef.h"
#include "dui/core/ControlBase.h"

#include <cstdint>

class CArea : public CControlBase {
public:
    CArea(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"area"; }

    // 0 across the width ("horizontal"), 1 down the height ("vertical").
    std::int32_t fadeDirection{1};
    // Percent of the colour that is see-through at the start and at the end of the fade.
    std::int32_t beginTransparency{50};
    std::int32_t endTransparency{50};
    CColorRef color{static_cast<COLORREF>(0xFFFFFF)};
};
