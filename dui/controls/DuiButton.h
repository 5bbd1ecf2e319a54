#pragma once
// The push button ("button"): a windowless control drawn from a strip of state images (normal, hover,
// pressed, disabled) with an optional title and icon, an optional hover fade and a dotted focus frame. It
// reports a press as DUI message 1 and a click as DUI message 2. The drawing is cached as a strip of
// 4 + fade frame count cells of the button's size.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>

namespace Gdiplus {
class Image;
}

class CDuiButton : public CControlBaseFont {
public:
    enum State : std::int32_t { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    // From XML.
    CDuiButton(HWND hWnd, CDuiObject* parentObject);
    // From code: "response" on, the application's face at size 12.
    CDuiButton(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, const CString& text = L"",
               BOOL isVisible = TRUE, BOOL isDisabled = FALSE);
    ~CDuiButton() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlDisable(BOOL isDisabled) override;
    int SetControlFocus(BOOL focused) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnControlTimer() override;
    BOOL NeedsTimer() const override;

    // Replaces the icon ("img-btn"); false leaves the button without one.
    BOOL SetIconImage(const CString& reference);

    static LPCWSTR GetClassNameStatic() { return L"button"; }

    std::int32_t state{Normal};
    CColor textColor{static_cast<DWORD>(0xFF000000)};
    std::int32_t fadeFrame{0};
    std::int32_t fadeFrameCount{0};
    std::int32_t animate{0};
    std::int32_t fadeRunning{0};
    std::int32_t focused{0};
    std::int32_t showFocus{1};
    std::int32_t frameSide{4};
    // Set by code only (the toolbar pages): the button shows its pressed look.
    std::int32_t selected{0};
    Gdiplus::Image* icon{nullptr};
    std::int32_t iconWidth{0};
    std::int32_t iconHeight{0};

protected:
    // The cached cell that shows now.
    int VisibleCell() const;

private:
    void RenderStrip(HDC dc, int width, int height);
};
