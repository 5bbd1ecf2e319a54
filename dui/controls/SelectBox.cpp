/*
 * Lets the user pick one cell from a grid of colours or pictures. Loading appends items to images
 * or colors in reading order, and Layout supplies the cell geometry to both hit testing and
 * drawing, so the two agree. Mouse moves set hoverCell; a press promotes it to selectedCell and
 * sends the pick. DrawControl renders its layers when the cache is stale and otherwise only copies
 * from them. Columns and rows need to be set before items are added, because they limit how many
 * fit.
 */
#include "dui/controls/SelectBox.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <cwchar>

namespace {
// Limit for each side when set as an attribute, so such a grid has at most 64 * 64 = 4096 cells.
constexpr std::int32_t kMaxCells = 64;
} // namespace

CSelectBox::CSelectBox(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

CSelectBox::~CSelectBox() = default;

BOOL CSelectBox::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBase::IsClass(className);
}

LPCWSTR CSelectBox::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CSelectBox::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // The base class gets the first look; a result of zero or more means it took the attribute, so
    // a name it knows never reaches the tables below.
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    struct {
        const wchar_t* name;
        std::int32_t* member;
    } const integers[] = {{L"image", &imageMode}, {L"col", &columns}, {L"row", &rows}};
    for (const auto& entry : integers) {
        if (n == entry.name) {
            *entry.member = DuiParseInt(value);
            // A cell per colour or picture: a grid beyond this takes seconds a drawing and shows nothing.
            if (entry.member != &imageMode)
                *entry.member = std::min(*entry.member, kMaxCells);
            return 1;
        }
    }
    struct {
        const wchar_t* name;
        CColor* color;
    } const colours[] = {{L"crframe", &frameColor}, {L"crhover", &hoverColor}, {L"crselect", &selectColor}};
    for (const auto& entry : colours) {
        if (n == entry.name) {
            *entry.color = ParseColor(value, entry.color->GetValue());
            return 1;
        }
    }
    return E_FAIL;
}

BOOL CSelectBox::Load(DuiXmlNode node) {
    // The base load runs before the items. With the default grid of 1 by 1, Capacity would accept
    // a single item.
    BOOL loaded = CControlBase::Load(node);
    // An item with both attributes counts as an image, and one with neither is skipped. A failed
    // add is not reported, and the next item takes the cell it would have had.
    for (DuiXmlNode item = node.child(L"item"); item; item = item.next_sibling(L"item")) {
        CString imageText = item.attr(L"image");
        if (!imageText.IsEmpty()) {
            AddImageItem(imageText);
            continue;
        }
        CString colorText = item.attr(L"color");
        if (!colorText.IsEmpty())
            AddColorItem(colorText);
    }
    return loaded;
}

bool CSelectBox::AddImageItem(const CString& reference) {
    // The mode switches before any check, so even an image that fails to load leaves the box in
    // image mode, where the entries of colors are not drawn.
    imageMode = 1;
    if (images.size() >= Capacity())
        return false;
    std::unique_ptr<Gdiplus::Image> loaded(duictl::LoadImageReference(reference, imgEcm));
    if (!loaded)
        return false;
    // Sizes and images grow together, since drawing reads both with the same index.
    imageSizes.emplace_back(static_cast<int>(loaded->GetWidth()), static_cast<int>(loaded->GetHeight()));
    images.push_back(std::move(loaded));
    UpdateControl(TRUE, FALSE);
    return true;
}

bool CSelectBox::AddColorItem(const CString& colorText) {
    if (colorText.IsEmpty() || colors.size() >= Capacity())
        return false;
    colors.emplace_back(static_cast<DWORD>(ParseColor(colorText, 0xFF000000).GetValue()));
    UpdateControl(TRUE, FALSE);
    return true;
}

// Whole pixels per cell, with the remainder split as a margin. A width of 101 with 3 columns gives
// cells of 33 and a remainder of 2, so ox is 1.
CSelectBox::Grid CSelectBox::Layout() const {
    int w = rect.Width();
    int h = rect.Height();
    return Grid{w / Columns(), h / Rows(), (w % Columns()) / 2, (h % Rows()) / 2};
}

CPoint CSelectBox::CellAt(CPoint point) const {
    Grid grid = Layout();
    int x = point.x - rect.left - grid.ox;
    int y = point.y - rect.top - grid.oy;
    // Negative offsets are refused before the division, which rounds toward zero and would put x =
    // -1 in column 0. With left 10, ox 1 and cells 33 wide, point.x = 50 gives x = 39 and so
    // column 1.
    if (grid.cellWidth <= 0 || grid.cellHeight <= 0 || x < 0 || y < 0 || x >= Columns() * grid.cellWidth ||
        y >= Rows() * grid.cellHeight)
        return CPoint(-1, -1);
    return CPoint(x / grid.cellWidth, y / grid.cellHeight);
}

BOOL CSelectBox::OnControlMouseMove(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    CPoint next = CellAt(point);
    // The selected cell never becomes the hover cell, so pressing it again does not repeat the
    // pick. A point outside the grid also yields -1, which clears the hover.
    if (next == selectedCell)
        next = CPoint(-1, -1);
    if (next == hoverCell)
        return FALSE;
    hoverCell = next;
    UpdateControl(FALSE, FALSE);
    return TRUE;
}

BOOL CSelectBox::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !rect.PtInRect(point))
        return FALSE;
    bool changed = false;
    bool picked = false;
    SelectBoxPick pick{};
    // The press acts on the cell found by the last mouse move, not on its own point; without a
    // hover cell it does nothing.
    if (hoverCell.x >= 0) {
        CPoint previous = selectedCell;
        selectedCell = hoverCell;
        hoverCell = CPoint(-1, -1);
        changed = true;
        if (selectedCell != previous) {
            // Cells are numbered row by row: column 2 of row 1 in a grid of 4 columns is 2 + 1 * 4
            // = 6.
            size_t index = static_cast<size_t>(selectedCell.x + selectedCell.y * Columns());
            picked = true;
            if (imageMode) {
                selectedImage = static_cast<int>(index);
                pick = SelectBoxPick{0, static_cast<std::int32_t>(0xFF000000), selectedImage};
            } else {
                // A cell without an item picks no colour.
                selectedColor = index < colors.size() ? colors[index].GetValue() : 0;
                pick = SelectBoxPick{1, static_cast<std::int32_t>(selectedColor), -1};
            }
        }
    }
    if (!changed)
        return FALSE;
    UpdateControl(FALSE, FALSE);
    // Last: the handler may delete this control.
    if (picked)
        SendMessage(MSG_SELECT, 0, reinterpret_cast<LPARAM>(&pick));
    return TRUE;
}

void CSelectBox::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    Grid grid = Layout();
    int cw = grid.cellWidth;
    int ch = grid.cellHeight;
    // The bitmap is three control heights tall, so a new size invalidates it just as a cleared
    // updated flag does.
    if (!updated || memWidth != w || memHeight != 3 * h) {
        PrepareMemDC(dc, w, 3 * h);
        // The background behind the control is copied in first, so it stays visible in margins and
        // empty cells.
        BitBlt(memDC, 0, 0, w, h, dc, rect.left, rect.top, SRCCOPY);
        {
            Gdiplus::Graphics graphics(memDC);
            Gdiplus::Pen framePen{Gdiplus::Color(frameColor.GetValue()), 1.0f};
            for (int r = 0; r <= Rows(); ++r)
                graphics.DrawLine(&framePen, grid.ox, grid.oy + r * ch, grid.ox + Columns() * cw, grid.oy + r * ch);
            for (int k = 0; k <= Columns(); ++k)
                graphics.DrawLine(&framePen, grid.ox + k * cw, grid.oy, grid.ox + k * cw, grid.oy + Rows() * ch);
            // Maps an item index to the area inside its grid lines: with 4 columns, index 5 is
            // column 1, row 1. Starting one pixel in and losing one pixel of size keeps the lines
            // uncovered; layerTop moves the result to another layer.
            auto inner = [&](size_t i, int layerTop) {
                int column = static_cast<int>(i % static_cast<size_t>(Columns()));
                int row = static_cast<int>(i / static_cast<size_t>(Columns()));
                return Gdiplus::Rect(grid.ox + column * cw + 1, layerTop + grid.oy + row * ch + 1, cw - 1, ch - 1);
            };
            size_t loaded = imageMode ? images.size() : colors.size();
            for (size_t i = 0; i < loaded; ++i) {
                if (imageMode) {
                    graphics.DrawImage(images[i].get(), inner(i, 0), 0, 0, imageSizes[i].cx, imageSizes[i].cy,
                                       Gdiplus::UnitPixel);
                } else {
                    Gdiplus::SolidBrush brush{Gdiplus::Color(colors[i].GetValue())};
                    graphics.FillRectangle(&brush, inner(i, 0));
                }
            }
            // Both copies have to follow the items and precede the tint and outlines, or the other
            // layers would lack the items or the normal layer's look would be overwritten.
            BitBlt(memDC, 0, h, w, h, memDC, 0, 0, SRCCOPY);
            BitBlt(memDC, 0, 2 * h, w, h, memDC, 0, 0, SRCCOPY);
            Gdiplus::SolidBrush hoverBrush{Gdiplus::Color(hoverColor.GetValue())};
            for (size_t i = 0; i < loaded; ++i)
                graphics.FillRectangle(&hoverBrush, inner(i, h));
            int pw = imageMode ? 2 : 1;
            Gdiplus::Pen selectPen{Gdiplus::Color(selectColor.GetValue()), static_cast<Gdiplus::REAL>(pw)};
            // Outlines are drawn for every cell, even those without an item. With cw = 20 and a
            // pen of 1, the outline runs from 1 to 19, between the grid lines at 0 and 20.
            for (int r = 0; r < Rows(); ++r)
                for (int k = 0; k < Columns(); ++k)
                    graphics.DrawRectangle(&selectPen, grid.ox + k * cw + pw, 2 * h + grid.oy + r * ch + pw,
                                           cw - pw - 1, ch - pw - 1);
        }
    }
    // The far grid lines sit one pixel past the cells; the control's own size keeps them inside it.
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
    // Copies one cell from the same place in another layer: with h = 60, a cell at y = 20 in layer
    // 2 is read from 140. A cell of -1 means none.
    auto blitCell = [&](CPoint cell, int layer) {
        if (cell.x < 0)
            return;
        int x = grid.ox + cell.x * cw;
        int y = grid.oy + cell.y * ch;
        BitBlt(dc, rect.left + x, rect.top + y, cw, ch, memDC, x, layer * h + y, SRCCOPY);
    };
    blitCell(selectedCell, 2);
    blitCell(hoverCell, 1);
}
