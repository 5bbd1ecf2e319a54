#pragma once
// The select box ("selectbox"): a grid of colour or image cells listed as "item" children, framed by
// lines; the cell under the mouse is darkened and the picked one outlined. A new pick is DUI message 1
// with a SelectBoxPick record in lParam. The drawing is cached as three layers stacked vertically:
// normal, hover and selected.

#include "app/Color.h"
#include "dui/core/ControlBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Gdiplus {
class Image;
}

// The record of DUI message 1, valid during the call.
struct SelectBoxPick {
    std::int32_t kind;       // 0 image, 1 colour
    std::int32_t color;      // ARGB; 0xFF000000 for images
    std::int32_t imageIndex; // images only; -1 for colours
};

class CSelectBox : public CControlBase {
public:
    enum : UINT { MSG_SELECT = 1 };

    CSelectBox(HWND hWnd, CDuiObject* parentObject);
    ~CSelectBox() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;

    // Appends one item; false when the grid is full or the item is empty or does not load.
    bool AddImageItem(const CString& reference);
    bool AddColorItem(const CString& colorText);

    static LPCWSTR GetClassNameStatic() { return L"selectbox"; }

    std::int32_t imageMode{0};
    std::vector<std::unique_ptr<Gdiplus::Image>> images;
    std::vector<CSize> imageSizes;
    std::vector<CColor> colors;
    std::int32_t columns{1};
    std::int32_t rows{1};
    CColor frameColor{static_cast<DWORD>(0xFE000000)};
    CColor hoverColor{static_cast<DWORD>(0x80000000)};
    CColor selectColor{static_cast<DWORD>(0xFEFFFFFF)};
    CPoint hoverCell{-1, -1};
    CPoint selectedCell{-1, -1};
    std::int32_t selectedImage{-1};
    DWORD selectedColor{0};

private:
    struct Grid {
        int cellWidth;
        int cellHeight;
        int ox;
        int oy;
    };
    // Rows and columns below 1 count as 1, so that an empty grid never divides by zero.
    int Columns() const { return columns > 0 ? columns : 1; }
    int Rows() const { return rows > 0 ? rows : 1; }
    size_t Capacity() const { return static_cast<size_t>(Columns()) * static_cast<size_t>(Rows()); }
    Grid Layout() const;
    CPoint CellAt(CPoint point) const;
};
