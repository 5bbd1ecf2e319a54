#pragma once
// The win-rate bubble chart ("main_force_invest_prefer_win_rate"): named entries as translucent circles,
// placed by win rate (up) and winner count (across), sized by a third value, coloured by whether the rate is
// above, below or at 50 %. The owner (a companion module) fills the data, then marks the control stale
// (`SetUpdate(FALSE)`) and repaints it. UI thread only.

#include "dui/core/ControlBaseFont.h"
#include "platform/gdi/Gdiplus.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

class CMainForceInvestPreferWinRate : public CControlBaseFont {
public:
    struct Item {
        CString name;
        std::int32_t winRate{0};
        std::int32_t count{0};
        std::int32_t size{0};
    };

    CMainForceInvestPreferWinRate(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    void SetRect(int left, int top, int right, int bottom) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"main_force_invest_prefer_win_rate"; }

    // Drawn in this order; owned here.
    std::vector<std::unique_ptr<Item>> items;
    std::set<std::int32_t> ticks;
    std::int32_t countMinimum{0};
    std::int32_t countSpan{0};
    std::int32_t sizeMaximum{0};
    std::int32_t sizeMinimum{0};
    std::int32_t rateMinimum{0};
    std::int32_t rateMaximum{0};
    float scale{1.0f};
    std::int32_t baseWidth{0};

private:
    void Render(HDC target, int width, int height);
    // One drawn disc per colour and whole radius, kept across rebuilds: the shapes repeat while the data
    // changes, and copying a drawn disc costs a fraction of filling its outline again.
    Gdiplus::Bitmap* Disc(Gdiplus::ARGB colour, int radius);

    std::map<std::tuple<Gdiplus::ARGB, int>, std::unique_ptr<Gdiplus::Bitmap>> discs;
    // The measured size of each name in the font below, for the same reason.
    std::map<CString, Gdiplus::SizeF> nameSizes;
    std::tuple<CString, int, int> nameFont;
};
