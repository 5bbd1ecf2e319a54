#pragma once
// The scroll bar, in its vertical ("scrollv") and horizontal ("scrollh") forms; containers find it by the
// class "scroll". Everything is measured in pixels along the bar: the thumb is placed from the position,
// and a thumb moved by the user gives a position back, reported to the parent as DUI message 5. Two arrow
// buttons are its children (ids 1 and 2 vertical, 3 and 4 horizontal). Owners drive it through the four
// setters; the drawing is cached until the thumb or the hover state changes.

#include "dui/core/ControlBaseFont.h"

#include <cstdint>

class CDuiButton;
namespace Gdiplus {
class Graphics;
}

class CDuiScroll : public CControlBaseFont {
public:
    enum Orientation : std::int32_t { Vertical = 0, Horizontal = 1 };
    enum ThumbState : std::int32_t { ThumbNormal = 0, ThumbHover = 1, ThumbPressed = 2 };
    // DUI message to the parent after every thumb move the user made: wParam the new position.
    static constexpr UINT MSG_SCROLL_POSITION = 5;

    ~CDuiScroll() override;

    BOOL IsClass(LPCWSTR className) const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    using CControlBase::InvalidateRect;
    LRESULT InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL SetImage(CString fileName) override;
    BOOL SetImage(UINT resourceId, CString resourceType) override;

    // Moves the thumb by a pixel delta, held inside the track; answers the delta applied.
    virtual int MoveThumb(int delta);
    // Places the thumb from the position; answers the position.
    virtual int Refresh(BOOL notify);

    int SetScrollMaxRange(int maximum);
    int SetScrollCurrentPos(int position);
    int SetScrollSize(int page, int row);
    // Moves by whole rows, held to [0, maximum range]; 1 when the position changed.
    int ScrollRow(int rows);

    HRESULT SetUpLeftImage(const CString& reference, BOOL loading);
    HRESULT SetDownRightImage(const CString& reference, BOOL loading);

    std::int32_t orientation{Vertical};
    std::int32_t maxRange{400};
    std::int32_t currentPos{0};
    std::int32_t pageRange{0};
    std::int32_t rowRange{40};
    std::int32_t autoPage{0};
    std::int32_t arrowSize{0};
    CRect thumbRect;
    std::int32_t thumbState{ThumbNormal};
    std::int32_t mouseOver{0};
    std::int32_t scrollable{0};
    std::int32_t dragAnchor{-1};
    CDuiButton* firstArrow{nullptr};
    CDuiButton* secondArrow{nullptr};

protected:
    // From XML.
    CDuiScroll(HWND hWnd, CDuiObject* parentObject, Orientation axis);
    // From code.
    CDuiScroll(HWND hWnd, CDuiObject* parentObject, Orientation axis, UINT controlId, CRect controlRect,
               BOOL isVisible);

private:
    void CreateArrows();
    int Length() const;
    int Start() const;
    int End() const;
    int TrackLength() const { return Length() - 2 * arrowSize; }
    int Along(CPoint point) const;
    int ThumbStart() const;
    int ThumbEnd() const;
    int ThumbLength() const;
    void SetThumbSpan(int start, int end);
    void GridCells();
    HRESULT SetArrowImage(CDuiButton* arrow, CString reference, BOOL loading);
    void DrawPiece(Gdiplus::Graphics& graphics, int cell, const CRect& area);
};
