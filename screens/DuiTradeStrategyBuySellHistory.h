#pragma once
// The buy/sell history chart of a trading strategy ("tradestrategy_buysell_history"): the price history as
// a line over a five-line grid, dots where trades happened, time labels below and five value labels on the
// right; it scrolls sideways when the history is wider than the control. The owner (a companion module)
// fills the data members, then lays the chart out again (`SetControlRect`) and repaints. UI thread only.

#include "dui/core/DuiPanel.h"
#include "platform/gdi/Gdiplus.h"

#include <cstdint>
#include <map>
#include <vector>

class CDuiTradeStrategyBuySellHistory : public CDuiPanel {
public:
    // Kept as is: the modules fill these records.
    struct DataRecord {
        std::uint8_t unused[8]{};
        CStringA text;
        double price{0};
    };
    struct Marker {
        std::int32_t index{0};
        // 0 red, 1 green.
        std::int32_t type{0};
    };
    struct TimeLabel {
        CString first;
        CString second;
        std::int32_t index{0};
    };

    CDuiTradeStrategyBuySellHistory(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL LoadChildControls(CRect clientRect, DuiXmlNode element) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    int GetVirtualLeft() override;
    BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    BOOL DrawSubControls(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"tradestrategy_buysell_history"; }

    // Lays the points out from the data and the control's size.
    void LayoutPoints();

    float dataSpace{2.0f};
    std::vector<DataRecord> records;
    double maximum{0};
    double minimum{0};
    std::vector<Gdiplus::PointF> points;
    std::map<CStringA, Marker> markers;
    CStringA selectedKey;
    std::vector<TimeLabel> timeLabels;
    bool showFirstText{false};
    std::vector<CString> valueLabels;

private:
    int HorizontalBarHeight() const;
    void DrawTimeLabels(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, int plotBottom);
};
