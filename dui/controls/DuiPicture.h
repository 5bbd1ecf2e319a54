#pragma once
// The picture ("img"): the first cell of the control's image, drawn at natural size, tiled, stretched, as a
// nine-grid (one corner size or four margins) or scaled by one side. The dialog makes one in code for its
// frame picture and sets its mode with the two mode setters.

#include "dui/core/ControlBaseFont.h"

#include <cstdint>

class CDuiPicture : public CControlBaseFont {
public:
    enum Mode : std::int32_t { Normal = 0, Tile = 1, Extrude = 2, Frame = 3, Mid = 4, RatioExtrude = 5 };

    CDuiPicture(HWND hWnd, CDuiObject* parentObject);
    CDuiPicture(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, BOOL isVisible = TRUE);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    // 0 when nothing changes (the same mode, and for the frame mode the same frame size).
    int SetShowMode(int newMode, int newFrameSize);
    int SetShowModeMid(int leftWidth, int topHeight, int rightWidth, int bottomHeight);

    static LPCWSTR GetClassNameStatic() { return L"img"; }

    std::int32_t mode{Normal};
    std::int32_t frameSize{3};
    std::int32_t widthLT{0};
    std::int32_t heightLT{0};
    std::int32_t widthRB{0};
    std::int32_t heightRB{0};

private:
    void MarkForRedraw();
};
