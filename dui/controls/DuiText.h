#pragma once
// The static text ("text"): a title in the control's font, wrapped, single-line or cut with an ellipsis,
// with an optional image at its left, shadow, background and mouse-over colours, one marked substring,
// and coloured runs written inline as "<#code>text". A wrapped text taller than the control scrolls with
// its own vertical bar and the wheel once a scroll image is set. It sends no DUI messages of its own.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"
#include "platform/gdi/Gdiplus.h"

#include <cstdint>
#include <utility>
#include <vector>

class CDuiScrollVertical;

class CDuiText : public CControlBaseFont {
public:
    enum MouseState : std::int32_t { MouseOutside = 0, MouseOver = 1, MouseDown = 2 };
    static constexpr UINT ScrollBarId = 1;

    CDuiText(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    void SetTitleText(CString text) override;

    // The width of the title as laid out in the control (wrapped at its width, less 8 with a scroll image).
    int GetTextWidth();
    // The laid-out height; shows the bar when it exceeds the control and answers at least the control's
    // height.
    int MeasureContentHeight();

    static LPCWSTR GetClassNameStatic() { return L"text"; }

    CDuiScrollVertical* scrollBar{nullptr};
    std::int32_t scrollImageSet{0};
    std::int32_t scrollWidth{8};
    std::int32_t singleLine{0};
    std::int32_t autoChangeLine{0};
    CColor textColor{static_cast<DWORD>(0xFE000000)};
    CColor hoverColor{static_cast<DWORD>(0xFF805050)};
    std::int32_t hoverOn{0};
    CColor shadowColor{static_cast<DWORD>(0xFF505050)};
    std::int32_t shadowOn{0};
    CColor backColor{static_cast<DWORD>(0xFF008000)};
    BYTE backOn{0};
    CColor markColor{static_cast<DWORD>(0xFFED801B)};
    CString mask;
    std::int32_t backTransparency{0};
    std::int32_t ellipsis{0};
    std::int32_t mouseState{MouseOutside};
    std::int32_t contentHeight{0};
    // (colour code, text) in order.
    std::vector<std::pair<CString, CString>> colorRuns;

private:
    // What a layout was measured from: a change of any part measures again.
    struct LayoutKey {
        CString text;
        CString face;
        std::int32_t size{0};
        std::int32_t style{0};
        std::int32_t hAlign{0};
        std::int32_t vAlign{0};
        int wrap{0};
        bool operator==(const LayoutKey&) const = default;
    };

    CSize MeasureLayout();
    HRESULT SetScrollImage(CString reference, BOOL loading);
    bool SetMouseState(int next);
    void DrawMarked(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, int x0);
    void DrawRuns(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, const Gdiplus::StringFormat& format, int w,
                  int drawingHeight);

    // Measuring lays the text out as a path, far dearer than a paint from the cache; a list that scrolls
    // rebuilds its rows at every step with the same texts.
    LayoutKey measuredKey;
    CSize measuredSize;
    bool measured{false};
};
