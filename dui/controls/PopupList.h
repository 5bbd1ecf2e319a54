#pragma once
// The combo box's drop-down list: rows of text with an optional icon, head image and delete image, the current
// row highlighted, following the pointer and the arrow keys, scrolled by a vertical scroll bar and the wheel.
// It reports the chosen row (16) or a click on a row's delete image (17) to its owner and deletes itself when
// its window goes away, telling a combo-box owner that it is gone.

#include "dui/core/DlgPopup.h"

#include <cstdint>
#include <vector>

class CDuiScrollVertical;

class CPopupList : public CDlgPopup {
public:
    enum : UINT { MSG_ROW_CHOSEN = 16, MSG_ROW_DELETE = 17 };

    struct Row {
        std::int32_t imageId{0};
        CString imageFile;
        Gdiplus::Image* image{nullptr};
        std::int32_t imageWidth{0};
        std::int32_t imageHeight{0};
        CString name;
        CString desc;
        CString value;
        CRect rect;
        DWORD nameColor{0xFF001423};
        DWORD descColor{0xFFFFFFFF};
    };

    CPopupList();
    ~CPopupList() override;

    int AddRow(const CString& name, const CString& desc, const CString& value, int imageId, const CString& imageFile,
               DWORD nameColor, DWORD descColor);
    bool DeleteRow(int index);
    void SetSelectValue(const CString& value);
    bool GetRowName(int index, CString& text) const;
    bool GetRowValue(int index, CString& text) const;
    void SetScrollImage(const CString& reference);
    void SetHeadImage(UINT resourceId, const CString& type);
    void SetHeadImage(const CString& file);
    void SetDeleteImage(UINT resourceId, const CString& type);
    void SetDeleteImage(const CString& file);
    void SetFont(const CString& face, int size, int style);
    void SetHoverColor(DWORD argb) { hoverColor = argb; }

    BOOL Load(DuiXmlNode node) override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void InitUI(CRect clientRect) override;
    void DrawWindowEx(HDC dc, CRect rect) override;
    void DrawWindowEx2(HDC dc, CRect rect) override;
    BOOL OnMouseMoveHook(int x, int y) override;
    BOOL OnLButtonDownHook(int x, int y) override;
    BOOL OnLButtonUpHook(int x, int y) override;
    int OnKeyDownHook(UINT key, UINT repeat, UINT flags) override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void Layout(bool scrollToCurrent);
    int ScrollOffset() const;
    int ClientHeight() const;
    bool ScrollShown() const;
    CDuiScrollVertical* GetScrollBar() const { return scrollBar; }

    std::vector<Row> rows;
    std::int32_t currentRow{-1};
    std::int32_t listWidth{191};
    std::int32_t listHeight{0};
    CString fontFace;
    std::int32_t fontSize{14};
    std::int32_t fontStyle{0};
    DWORD hoverColor{0xE10093D1};
    COLORREF backColor{0xFFFFFF};
    bool singleLine{true};
    std::int32_t contentHeight{0};
    std::int32_t scrollWidth{8};
    Gdiplus::Image* headImage{nullptr};
    Gdiplus::Image* deleteImage{nullptr};
    CRect deleteRect;
    std::int32_t deleteState{0};

private:
    void Report(UINT msg, int row);
    void Repaint();
    int RowAt(CPoint contentPoint) const;

    CDuiScrollVertical* scrollBar{nullptr};
    // The button went down on the scroll bar: its release ends a drag and chooses no row.
    bool pressedOnScrollBar{false};
};
