#pragma once
// The progress bar ("progress"): a background and a foreground stretched over the share of the width its
// value gives, optionally with the value as text; run as a busy indicator it counts up on the framework tick
// and wraps. It sends no DUI messages.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>

class CDuiProgress : public CControlBaseFont {
public:
    CDuiProgress(HWND hWnd, CDuiObject* parentObject);
    ~CDuiProgress() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL OnControlTimer() override;
    BOOL NeedsTimer() const override;

    static LPCWSTR GetClassNameStatic() { return L"progress"; }

    std::int32_t value{0};
    std::int32_t maxValue{100};
    std::int32_t tickCount{0};
    std::int32_t timerCount{3};
    std::int32_t headLength{0};
    CColor textColor{static_cast<DWORD>(0xFE808080)};
    bool showText{false};
    Gdiplus::Image* backImage{nullptr};
    CSize backSize;
    Gdiplus::Image* foreImage{nullptr};
    CSize foreSize;

private:
    HRESULT LoadOwnImage(const CString& value, Gdiplus::Image*& target, CSize& size, BOOL loading);
};
