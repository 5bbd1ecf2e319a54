#include "screens/MainForceInvestPreferWinRate.h"

#include "dui/core/DrawHelpers.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

constexpr int kPlotLeft = 53;
constexpr int kPlotTop = 6;
constexpr Gdiplus::ARGB kWhite = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kLabelColor = 0xFFA3AEB2;
constexpr Gdiplus::ARGB kAxisColor = 0xFF596166;
constexpr Gdiplus::ARGB kHalfLineColor = 0xFFE1E1E1;
constexpr Gdiplus::ARGB kAboveColor = 0x66AF0000;
constexpr Gdiplus::ARGB kBelowColor = 0x66005900;
constexpr Gdiplus::ARGB kEvenColor = 0x66FFB600;

Gdiplus::StringAlignment AlignmentOf(int flag, int centre, int far) {
    if (flag == far)
        return Gdiplus::StringAlignmentFar;
    return flag == centre ? Gdiplus::StringAlignmentCenter : Gdiplus::StringAlignmentNear;
}

struct Circle {
    float radius;
    const CString* name;
    Gdiplus::PointF centre;
};

} // namespace

CMainForceInvestPreferWinRate::CMainForceInvestPreferWinRate(HWND hWnd, CDuiObject* parentObject)
    : CControlBaseFont(hWnd, parentObject) {}

BOOL CMainForceInvestPreferWinRate::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CMainForceInvestPreferWinRate::GetClassName() const {
    return GetClassNameStatic();
}

void CMainForceInvestPreferWinRate::SetRect(int left, int top, int right, int bottom) {
    CControlBaseFont::SetRect(left, top, right, bottom);
    // A first layout without width teaches nothing: the next one with a width becomes the base.
    if (baseWidth > 0)
        scale = static_cast<float>(right - left) / static_cast<float>(baseWidth);
    else
        baseWidth = std::max(right - left, 0);
}

void CMainForceInvestPreferWinRate::DrawControl(HDC dc, CRect) {
    const int width = rect.Width();
    const int height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    if (!updated || !memDC || memWidth != width || memHeight != height) {
        PrepareMemDC(dc, width, height);
        Render(dc, width, height);
    }
    ::BitBlt(dc, rect.left, rect.top, width, height, memDC, 0, 0, SRCCOPY);
}

Gdiplus::Bitmap* CMainForceInvestPreferWinRate::Disc(Gdiplus::ARGB colour, int radius) {
    auto& disc = discs[{colour, radius}];
    if (!disc) {
        // A wide control's many sizes must not pile up.
        if (discs.size() > 256) {
            discs.clear();
            return Disc(colour, radius);
        }
        const int side = 2 * radius + 2;
        disc = std::make_unique<Gdiplus::Bitmap>(side, side, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(disc.get());
        graphics.Clear(Gdiplus::Color(0));
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        Gdiplus::SolidBrush fill{Gdiplus::Color(colour)};
        FillCircle(graphics, Gdiplus::PointF(static_cast<float>(radius + 1), static_cast<float>(radius + 1)),
                   static_cast<float>(radius), &fill);
    }
    return disc.get();
}

void CMainForceInvestPreferWinRate::Render(HDC target, int w, int h) {
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    RECT all{0, 0, w, h};
    ::FillRect(memDC, &all, white);
    ::DeleteObject(white);
    ::BitBlt(memDC, 0, 0, w, h, target, rect.left, rect.top, SRCCOPY);

    Gdiplus::Graphics graphics(memDC);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(AlignmentOf(hAlign, 0x4000, 0x8000));
    format.SetLineAlignment(AlignmentOf(vAlign, 0x1000, 0x2000));

    const float plotHeight = static_cast<float>(h - kPlotTop - 36);
    const float plotWidth = static_cast<float>(w - kPlotLeft - 16);
    const double rateSpan = static_cast<double>(rateMaximum) - static_cast<double>(rateMinimum);
    // A flat rate range puts every rate on the middle line rather than dividing by nothing.
    auto rateY = [&](int rate) {
        const double share = rateSpan != 0 ? (static_cast<double>(rate) - rateMinimum) / rateSpan : 0.5;
        return static_cast<float>((1.0 - share) * plotHeight + kPlotTop);
    };

    Gdiplus::SolidBrush whiteText{Gdiplus::Color(kWhite)};
    Gdiplus::SolidBrush labelText{Gdiplus::Color(kLabelColor)};
    const CString rateTitle = L"勝率";
    graphics.DrawString(rateTitle.GetString(), rateTitle.GetLength(), &font, Gdiplus::PointF(17, 0), &format,
                        &whiteText);

    Gdiplus::Pen axis(Gdiplus::Color(kAxisColor), 1.0f);
    const float plotBottom = kPlotTop + plotHeight;
    graphics.DrawLine(&axis, static_cast<float>(kPlotLeft), static_cast<float>(kPlotTop), static_cast<float>(kPlotLeft),
                      static_cast<float>(h - 36));
    graphics.DrawLine(&axis, static_cast<float>(kPlotLeft), plotBottom, static_cast<float>(w - 16), plotBottom);

    format.SetAlignment(Gdiplus::StringAlignmentFar);
    const CString countTitle = L"贏家次數";
    graphics.DrawString(countTitle.GetString(), countTitle.GetLength(), &font,
                        Gdiplus::PointF(kPlotLeft + plotWidth, plotHeight + 12), &format, &whiteText);

    if (rateMinimum < 50 && 50 < rateMaximum) {
        const float y = rateY(50);
        DrawStringCentered(graphics, L"50%", Gdiplus::PointF(29, y), font, &labelText);
        axis.SetDashStyle(Gdiplus::DashStyleDash);
        axis.SetColor(Gdiplus::Color(kHalfLineColor));
        graphics.DrawLine(&axis, static_cast<float>(kPlotLeft), y, kPlotLeft + plotWidth, y);
    }
    for (int tick : ticks) {
        CString text;
        text.Format(L"%d%%", tick);
        DrawStringCentered(graphics, text, Gdiplus::PointF(29, rateY(tick)), font, &labelText);
    }

    // Bubbles and their names stay inside the plot: what lies past its edges is not drawn over the axes,
    // their labels or the control's border.
    const Gdiplus::RectF plot(static_cast<float>(kPlotLeft) + 1, static_cast<float>(kPlotTop), plotWidth - 1,
                              plotHeight);
    graphics.SetClip(plot);
    std::vector<Circle> circles;
    circles.reserve(items.size());
    const double sizeSpan = static_cast<double>(sizeMaximum) - static_cast<double>(sizeMinimum);
    for (const auto& item : items) {
        if (!item)
            continue;
        const float x = countSpan != 0
                            ? static_cast<float>(
                                  (static_cast<double>(item->count) - countMinimum) / countSpan * plotWidth + kPlotLeft)
                            : static_cast<float>(kPlotLeft);
        const float y = rateMaximum == 0 ? plotBottom : rateY(item->winRate);
        const Gdiplus::ARGB colour = item->winRate > 50 ? kAboveColor : item->winRate < 50 ? kBelowColor : kEvenColor;
        const double unscaled =
            sizeSpan != 0 ? (static_cast<double>(item->size) - sizeMinimum) / sizeSpan * 36 + 24 : 60.0;
        const float radius = std::max(0.0f, static_cast<float>(unscaled * scale));
        // Whole-pixel centres and radii, so that the drawn discs can be reused.
        const int wholeRadius = static_cast<int>(std::lround(radius));
        if (Gdiplus::Bitmap* disc = wholeRadius > 0 ? Disc(colour, wholeRadius) : nullptr)
            graphics.DrawImage(disc, static_cast<INT>(std::lround(x)) - wholeRadius - 1,
                               static_cast<INT>(std::lround(y)) - wholeRadius - 1);
        circles.push_back({radius, &item->name, Gdiplus::PointF(x, y)});
    }
    // Largest first, so that the names of small circles lie on top.
    std::stable_sort(circles.begin(), circles.end(),
                     [](const Circle& a, const Circle& b) { return a.radius > b.radius; });
    const std::tuple<CString, int, int> fontNow{fontFace, static_cast<int>(fontSize), static_cast<int>(fontStyle)};
    if (fontNow != nameFont || nameSizes.size() > 4096) {
        nameSizes.clear();
        nameFont = fontNow;
    }
    for (const Circle& circle : circles) {
        const CString& name = *circle.name;
        auto found = nameSizes.find(name);
        if (found == nameSizes.end()) {
            const Gdiplus::RectF box = MeasureStringCentered(graphics, name, Gdiplus::PointF(0, 0), font);
            found = nameSizes.emplace(name, Gdiplus::SizeF(box.Width, box.Height)).first;
        }
        const Gdiplus::SizeF& size = found->second;
        const float left = std::clamp(circle.centre.X - size.Width / 2, plot.X, std::max(plot.X, plot.GetRight() - size.Width));
        const float top =
            std::clamp(circle.centre.Y - size.Height / 2, plot.Y, std::max(plot.Y, plot.GetBottom() - size.Height));
        graphics.DrawString(name, name.GetLength(), &font, Gdiplus::PointF(left, top),
                            Gdiplus::StringFormat::GenericDefault(), &whiteText);
    }
    graphics.ResetClip();
}
