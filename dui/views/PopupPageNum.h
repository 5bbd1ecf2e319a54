#pragma once
// The page-number popup of a paging grid: a track from page 1 to the last page with a draggable marker;
// choosing a page sends DUI message 27 (wParam the page) to the grid. Deletes itself with its window like
// every popup; the grid forgets it then.

#include "dui/core/DlgPopup.h"

class CDuiGridCtrl;

class CPopupPageNum : public CDlgPopup {
public:
    CPopupPageNum(int pageCount, int currentPage, CDuiGridCtrl* grid);
    ~CPopupPageNum() override;

    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void DrawWindowEx(HDC dc, CRect rect) override;
    BOOL OnLButtonDownHook(int x, int y) override;
    BOOL OnLButtonUpHook(int x, int y) override;
    BOOL OnMouseMoveHook(int x, int y) override;
    BOOL OnMouseLeave();
    BOOL OnMouseWheel(short delta);

    // The track for a client rectangle, as drawing stores it; tests lay it out without a window.
    void LayoutTrack(CRect clientRect);
    int PageFromX(int x) const;
    // Tick positions and labels of the track (first "1", last the page count).
    struct Tick {
        int x;
        int label;
    };
    std::vector<Tick> Ticks() const;
    void DetachGrid() {
        grid = nullptr;
        ownerObject = nullptr;
    }

    int pageCount{1};
    int currentPage{1};
    int trackLeft{0};
    int trackY{0};
    int trackRight{0};
    bool dragging{false};
    CRect markerRect;

private:
    void ChoosePage(int page);
    CDuiGridCtrl* grid{nullptr};
};
