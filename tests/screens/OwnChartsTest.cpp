// The buy/sell history chart and the win-rate bubble chart: layout from the data and the control's size,
// sideways scrolling, what the painting shows, and flat, broken and large data.

#include "dui/controls/DuiScroll.h"
#include "screens/DuiTradeStrategyBuySellHistory.h"
#include "screens/MainForceInvestPreferWinRate.h"

#include "tests/screens/OwnPanelsSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace own_charts_test {

namespace {

using namespace ownpanels;

using History = CDuiTradeStrategyBuySellHistory;
using WinRate = CMainForceInvestPreferWinRate;

constexpr std::uint32_t kBackground = 0xFF202020u;

class HistoryChartTest : public PanelFixture {
protected:
    History* OpenChart(int width = 300) {
        CString body;
        body.Format(L"<tradestrategy_buysell_history name=\"history\" pos=\"0,0,%d,150\"/>", width);
        if (!Open(body, 400, 200))
            return nullptr;
        chart = Find<History>(L"history");
        return chart;
    }
    void Fill(int count, double low, double high) {
        chart->records.assign(static_cast<std::size_t>(count), {});
        for (int i = 0; i < count; ++i)
            chart->records[static_cast<std::size_t>(i)].price = low + (high - low) * (i % 10) / 9.0;
        chart->minimum = low;
        chart->maximum = high;
        chart->SetControlRect(chart->rect.left, chart->rect.top, chart->rect.right, chart->rect.bottom);
    }
    bool PointsFinite() const {
        for (const auto& point : chart->points)
            if (!std::isfinite(point.X) || !std::isfinite(point.Y))
                return false;
        return true;
    }
    CDuiScroll* Bar() const { return dynamic_cast<CDuiScroll*>(chart->horizontalBar); }

    History* chart{nullptr};
};

TEST_F(HistoryChartTest, SpacingAndScrollingFollowTheNumberOfPoints) {
    ASSERT_NE(OpenChart(), nullptr);
    EXPECT_EQ(chart->scrollEnabled, 1);
    struct Case {
        int count;
        float spacing;
        int virtualWidth;
        bool bar;
    };
    const Case cases[] = {
        {1, 260.0f, 260, false}, {500, 2.0f, 1000, true}, {0, 2.0f, 0, false}, {130, 2.0f, 260, false}};
    for (const Case& c : cases) {
        Fill(c.count, 10, 20);
        EXPECT_FLOAT_EQ(chart->dataSpace, c.spacing) << c.count;
        EXPECT_EQ(chart->virtualWidth, c.virtualWidth) << c.count;
        EXPECT_EQ(chart->horizontalBar->GetVisible() != FALSE, c.bar) << c.count;
        EXPECT_EQ(Bar()->maxRange, c.virtualWidth) << c.count;
        ASSERT_EQ(chart->points.size(), static_cast<std::size_t>(c.count));
    }
    // 500 points: the lowest price sits on the plot's floor, the highest on its top.
    Fill(500, 10, 20);
    const float plot = 150 - 38 - static_cast<float>(chart->horizontalBar->rect.Height());
    EXPECT_FLOAT_EQ(chart->points[0].Y, plot + 3);
    EXPECT_FLOAT_EQ(chart->points[9].Y, 3);
    EXPECT_FLOAT_EQ(chart->points[10].X, 20);

    // The wheel scrolls sideways only while the history is wider than the view.
    EXPECT_TRUE(chart->OnControlScroll(TRUE, 1, CPoint(50, 50), 1));
    EXPECT_GT(Bar()->currentPos, 0);
    EXPECT_EQ(chart->GetVirtualLeft(), (1000 - 300 + 50) * Bar()->currentPos / 1000);
    Fill(1, 10, 20);
    EXPECT_FALSE(chart->OnControlScroll(TRUE, 1, CPoint(50, 50), 1));
    EXPECT_EQ(chart->GetVirtualLeft(), 0);
}

TEST_F(HistoryChartTest, AFlatOrBrokenRangeKeepsEveryPointOnTheChart) {
    ASSERT_NE(OpenChart(), nullptr);
    Fill(20, 15, 15);
    ASSERT_TRUE(PointsFinite());
    const float middle = (150 - 38) / 2.0f + 3;
    EXPECT_FLOAT_EQ(chart->points[5].Y, middle);
    chart->records[3].price = std::numeric_limits<double>::quiet_NaN();
    chart->maximum = std::numeric_limits<double>::infinity();
    chart->SetControlRect(0, 0, 300, 150);
    EXPECT_TRUE(PointsFinite());
    // Narrower than the value labels: the fallback spacing, still finite.
    chart->SetControlRect(0, 0, 30, 150);
    EXPECT_TRUE(PointsFinite());
    auto canvas = Paint(chart);
    EXPECT_EQ(canvas->At(350, 100), kBackground);
}

TEST_F(HistoryChartTest, ThePaintingShowsGridLineMarkersAndLabels) {
    ASSERT_NE(OpenChart(), nullptr);
    Fill(10, 10, 20);
    for (auto& record : chart->records)
        record.price = 15;
    chart->SetControlRect(0, 0, 300, 150);
    chart->markers["buy"] = {2, 0};
    chart->markers["sell"] = {4, 1};
    chart->markers["picked"] = {6, 0};
    chart->markers["beyond"] = {12, 0};
    chart->selectedKey = "picked";
    chart->timeLabels = {{L"", L"09:00", 0}, {L"", L"10:00", 5}};
    chart->valueLabels = {L"20", L"17.5", L"15", L"12.5", L"10"};
    auto canvas = Paint(chart, 400, 200, 0xFFFFFFFFu);
    canvas->SavePng(Png("buysell_history.png"));
    const int y = static_cast<int>(chart->points[0].Y);
    auto x = [&](int index) { return static_cast<int>(chart->points[static_cast<std::size_t>(index)].X); };
    EXPECT_EQ(canvas->At(x(2), y), 0xFFFF0000u) << "a buy";
    EXPECT_EQ(canvas->At(x(4), y), 0xFF00C800u) << "a sell";
    EXPECT_EQ(canvas->At(x(6), y), 0xFFFFB600u) << "the selected marker";
    EXPECT_EQ(canvas->At(x(6), y + 2), 0xFFFFB600u) << "radius 4";
    EXPECT_NE(canvas->At(x(2), y + 2), 0xFFFF0000u) << "radius 3";
    EXPECT_NE(canvas->At(x(1) + 5, y), 0xFFFFFFFFu) << "the price line";
    EXPECT_NE(canvas->At(100, 3), 0xFFFFFFFFu) << "the top grid line";
    EXPECT_NE(canvas->At(100, 150 - 35), 0xFFFFFFFFu) << "the plot floor";
    EXPECT_EQ(canvas->At(100, 40), 0xFFFFFFFFu);

    // Value labels in the right 40 pixels.
    int labelPixels = 0;
    for (int py = 0; py < 150; ++py)
        for (int px = 260; px < 300; ++px)
            labelPixels += canvas->At(px, py) != 0xFFFFFFFFu ? 1 : 0;
    EXPECT_GT(labelPixels, 20);
}

TEST_F(HistoryChartTest, AnOverlappingTimeLabelIsNotDrawnAndTheLastStaysInside) {
    ASSERT_NE(OpenChart(), nullptr);
    auto labels = [&](std::vector<History::TimeLabel> shown, int virtualWidth) {
        chart->timeLabels = std::move(shown);
        chart->records.clear();
        chart->SetControlRect(0, 0, 300, 150);
        chart->virtualWidth = virtualWidth;
        chart->dataSpace = 2;
        return Paint(chart, 400, 200, 0xFFFFFFFFu);
    };
    auto inked = [](const duitest::Canvas& canvas, int from, int to) {
        int count = 0;
        for (int px = from; px < to; ++px)
            for (int py = 117; py < 150; ++py)
                count += canvas.At(px, py) != 0xFFFFFFFFu ? 1 : 0;
        return count;
    };
    auto one = labels({{L"", L"10:00", 40}}, 400);
    auto two = labels({{L"", L"10:00", 40}, {L"", L"10:05", 42}}, 400);
    int differing = 0;
    for (int px = 0; px < 260; ++px)
        for (int py = 117; py < 150; ++py)
            differing += one->At(px, py) != two->At(px, py) ? 1 : 0;
    EXPECT_GT(inked(*one, 60, 100), 20);
    EXPECT_EQ(differing, 0) << "the second label overlaps the first";

    // A label at the end of the history ends one pixel past it.
    auto last = labels({{L"", L"13:30", 124}}, 250);
    last->SavePng(Png("buysell_history_last_label.png"));
    EXPECT_GT(inked(*last, 230, 252), 20);
    EXPECT_EQ(inked(*last, 253, 260), 0);
}

class WinRateChartTest : public PanelFixture {
protected:
    WinRate* OpenChart(int width = 300) {
        CString body;
        body.Format(L"<main_force_invest_prefer_win_rate name=\"rate\" pos=\"0,0,%d,242\" font=\"default\"/>", width);
        if (!Open(body, 700, 260))
            return nullptr;
        chart = Find<WinRate>(L"rate");
        return chart;
    }
    void Add(const wchar_t* name, int rate, int count, int size) {
        chart->items.push_back(std::make_unique<WinRate::Item>(WinRate::Item{name, rate, count, size}));
    }
    // The plot is 200 high from y 6; x from 53 over (width - 69).
    static int RateY(int rate, int low, int high) {
        return static_cast<int>((1.0 - double(rate - low) / (high - low)) * 200 + 6);
    }

    // A one-pixel line on a whole coordinate may fall on either of the rows it touches.
    static bool Lit(const duitest::Canvas& canvas, int x, int y) {
        return Red(canvas.At(x, y)) > 0xC0 || Red(canvas.At(x, y - 1)) > 0xC0;
    }

    WinRate* chart{nullptr};
};

TEST_F(WinRateChartTest, BubblesArePlacedSizedAndColouredByTheirValues) {
    ASSERT_NE(OpenChart(), nullptr);
    chart->rateMinimum = 30;
    chart->rateMaximum = 70;
    chart->ticks = {30, 50, 70};
    chart->countMinimum = 0;
    chart->countSpan = 100;
    chart->sizeMinimum = 0;
    chart->sizeMaximum = 10;
    Add(L"甲", 65, 25, 0);
    Add(L"乙", 35, 75, 10);
    Add(L"丙", 50, 50, 5);
    auto canvas = Paint(chart, 700, 260, 0xFF000000u);
    canvas->SavePng(Png("win_rate.png"));
    const int plotWidth = 300 - 69;
    const int x1 = 53 + plotWidth / 4;
    const int y1 = RateY(65, 30, 70);
    // Translucent fills over black: only the dominant channel shows.
    EXPECT_GT(Red(canvas->At(x1 + 20, y1)), 0x30) << "above 50 is red";
    EXPECT_EQ(Green(canvas->At(x1 + 20, y1)), 0);
    EXPECT_EQ(canvas->At(x1 + 26, y1), 0xFF000000u) << "the smallest radius is 24";
    const int x2 = 53 + plotWidth * 3 / 4;
    EXPECT_GT(Green(canvas->At(x2 - 50, RateY(35, 30, 70))), 0x18) << "below 50 is green, radius 60";
    EXPECT_EQ(Red(canvas->At(x2 - 50, RateY(35, 30, 70))), 0);
    const std::uint32_t even = canvas->At(53 + plotWidth / 2 + 35, RateY(50, 30, 70) - 20);
    EXPECT_GT(Red(even), 0x40) << "exactly 50 is amber";
    EXPECT_GT(Green(even), 0x30);
    // The dashed 50 % line runs between the axis and the plot's end, outside the bubbles.
    int dashed = 0;
    for (int px = 54; px < 53 + plotWidth; ++px)
        dashed += Lit(*canvas, px, RateY(50, 30, 70)) ? 1 : 0;
    EXPECT_GT(dashed, 10);
    EXPECT_LT(dashed, plotWidth - 10) << "dashed, not solid";
}

// The names are laid in white over every disc, also under later discs; a name never reaches past the plot.
TEST_F(WinRateChartTest, NamesLieWhiteOverTheDiscsInsideThePlot) {
    ASSERT_NE(OpenChart(), nullptr);
    chart->rateMinimum = 0;
    chart->rateMaximum = 100;
    chart->countMinimum = 0;
    chart->countSpan = 100;
    chart->sizeMinimum = chart->sizeMaximum = 5;
    Add(L"甲乙", 50, 50, 5);
    // Many discs drawn after it over the same place.
    for (int i = 0; i < 40; ++i)
        Add(L"", 50 + i % 3, 50, 5);
    // A bubble at the top right corner is moved inside, whole, with its name.
    Add(L"丙丁", 100, 100, 5);
    auto canvas = Paint(chart, 700, 260, 0xFF000000u);
    canvas->SavePng(Png("win_rate_names.png"));
    auto white = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t pixel = canvas->At(x, y);
                count += std::min({Red(pixel), Green(pixel), Blue(pixel)}) > 0xC0 ? 1 : 0;
            }
        return count;
    };
    const int centreX = 53 + (300 - 69) / 2;
    EXPECT_GT(white(centreX - 20, RateY(50, 0, 100) - 10, centreX + 20, RateY(50, 0, 100) + 10), 5);
    // The plot ends at 53 + 231; the disc of radius 60 reaches 61 in from the edges.
    const int cornerX = 53 + 231 - 61, cornerY = 6 + 61;
    EXPECT_GT(white(cornerX - 20, cornerY - 10, cornerX + 20, cornerY + 10), 5) << "the corner name, on its disc";
    EXPECT_GT(Red(canvas->At(cornerX + 55, cornerY)), 0x30) << "the corner disc, whole inside the plot";
    EXPECT_EQ(white(300 - 15, 0, 300, 242), 0) << "nothing white past the plot's right edge";
}

TEST_F(WinRateChartTest, TheHalfLineOnlyWhenFiftyLiesInsideTheRange) {
    ASSERT_NE(OpenChart(), nullptr);
    struct Case {
        int low;
        int high;
        bool line;
    };
    for (const Case& c : {Case{30, 70, true}, Case{55, 90, false}, Case{30, 40, false}}) {
        chart->rateMinimum = c.low;
        chart->rateMaximum = c.high;
        auto canvas = Paint(chart, 700, 260, 0xFF000000u);
        const int y = c.line ? RateY(50, c.low, c.high) : 106;
        int bright = 0;
        for (int px = 60; px < 280; ++px)
            bright += Lit(*canvas, px, y) ? 1 : 0;
        EXPECT_EQ(bright > 0, c.line) << c.low << ".." << c.high;
    }
}

TEST_F(WinRateChartTest, EqualSizesGiveSixtyAndRadiiFollowTheWidth) {
    ASSERT_NE(OpenChart(), nullptr);
    chart->rateMinimum = 0;
    chart->rateMaximum = 100;
    chart->sizeMinimum = chart->sizeMaximum = 5;
    chart->countMinimum = 0;
    chart->countSpan = 100;
    // In the middle of the plot, where no edge moves it.
    Add(L"甲", 51, 50, 5);
    const int y = RateY(51, 0, 100);
    auto narrow = Paint(chart, 700, 260, 0xFF000000u);
    const int narrowX = 53 + (300 - 69) / 2;
    EXPECT_GT(Red(narrow->At(narrowX + 57, y)), 0x30);
    EXPECT_EQ(narrow->At(narrowX + 63, y), 0xFF000000u) << "radius 60";

    chart->SetRect(0, 0, 600, 242);
    EXPECT_FLOAT_EQ(chart->scale, 2.0f);
    auto wide = Paint(chart, 700, 260, 0xFF000000u);
    wide->SavePng(Png("win_rate_wide.png"));
    const int wideX = 53 + (600 - 69) / 2;
    EXPECT_GT(Red(wide->At(wideX + 117, y)), 0x30);
    EXPECT_EQ(wide->At(wideX + 123, y), 0xFF000000u) << "radius 120";
}

TEST_F(WinRateChartTest, AFlatRateRangeDrawsOnTheMiddleLine) {
    ASSERT_NE(OpenChart(), nullptr);
    chart->rateMinimum = chart->rateMaximum = 60;
    chart->ticks = {60};
    chart->countSpan = 0;
    Add(L"甲", 60, 3, 1);
    auto canvas = Paint(chart, 700, 260, 0xFF000000u);
    canvas->SavePng(Png("win_rate_flat.png"));
    EXPECT_GT(Red(canvas->At(53 + 10, 106)), 0x30) << "at the axis, half way up";
}

// The axes and labels are kept between rebuilds; a change of what lies under the chart or of the ticks
// must still show.
TEST_F(WinRateChartTest, TheKeptAxesFollowTheBackgroundAndTheTicks) {
    ASSERT_NE(OpenChart(), nullptr);
    chart->rateMinimum = 60;
    chart->rateMaximum = 100;
    chart->ticks = {60, 100};
    Add(L"甲", 80, 0, 5);
    auto dark = Paint(chart, 700, 260, 0xFF000000u);
    auto light = Paint(chart, 700, 260, 0xFF0000FFu);
    light->SavePng(Png("win_rate_light.png"));
    EXPECT_EQ(dark->At(200, 240), 0xFF000000u);
    EXPECT_EQ(light->At(200, 240), 0xFF0000FFu) << "the new background under the chart";
    // Inside the plot, away from the disc, the discs are laid over the new background too.
    EXPECT_EQ(dark->At(250, 180), 0xFF000000u);
    EXPECT_EQ(light->At(250, 180), 0xFF0000FFu) << "the new background inside the plot";
    auto inked = [](const duitest::Canvas& canvas) {
        int count = 0;
        for (int x = 0; x < 50; ++x)
            for (int y = RateY(80, 60, 100) - 8; y < RateY(80, 60, 100) + 8; ++y)
                count += Red(canvas.At(x, y)) > 0x60 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(inked(*dark), 0);
    chart->ticks = {60, 80, 100};
    auto ticked = Paint(chart, 700, 260, 0xFF000000u);
    EXPECT_GT(inked(*ticked), 5) << "a new tick's label";
}

// Thousands of items are placed in parts on several threads: every part's first and last item is drawn
// where it belongs, and a changed item moves in the next frame.
TEST_F(WinRateChartTest, ThousandsOfItemsAreEachPlacedInEveryFrame) {
    ASSERT_NE(OpenChart(), nullptr);
    chart->rateMinimum = 0;
    chart->rateMaximum = 100;
    chart->countMinimum = 0;
    chart->countSpan = 4095;
    chart->sizeMinimum = 0;
    chart->sizeMaximum = 10;
    // Amber bubbles along the middle, red ones at the top at the ends and the middle of the list and between.
    const std::set<int> red{0, 1024, 2047, 3072, 4095};
    for (int i = 0; i < 4096; ++i)
        Add(L"名", red.count(i) ? 90 : 50, i, 0);
    const int plotWidth = 300 - 69;
    // Radius 24 at the top edge: the centre is moved in to y 31; below the name drawn on it.
    auto redAt = [&](const duitest::Canvas& canvas, int i) {
        const int x = std::clamp(53 + static_cast<int>(std::lround(i / 4095.0 * plotWidth)), 79, 259);
        return Red(canvas.At(x, 47)) > 0x30 && Green(canvas.At(x, 47)) == 0;
    };
    auto first = Paint(chart, 700, 260, 0xFF000000u);
    for (int i : {0, 1024, 1536, 2047, 2560, 3072, 4095})
        EXPECT_EQ(redAt(*first, i), red.count(i) == 1) << "item " << i;
    chart->items[1536]->winRate = 90;
    chart->items[1024]->winRate = 50;
    auto second = Paint(chart, 700, 260, 0xFF000000u);
    EXPECT_TRUE(redAt(*second, 1536));
    EXPECT_FALSE(redAt(*second, 1024));
}

// A wide chart with many sizes in every colour needs more kept discs in one frame than the cache holds
// between frames; the discs placed first must still be there when the frame is laid.
TEST_F(WinRateChartTest, AFrameWithMoreDiscsThanTheCacheKeepsItsFirstDiscs) {
    ASSERT_NE(OpenChart(200), nullptr);
    chart->SetRect(0, 0, 500, 242);
    ASSERT_FLOAT_EQ(chart->scale, 2.5f);
    chart->rateMinimum = 0;
    chart->rateMaximum = 100;
    chart->countMinimum = 0;
    chart->countSpan = 100;
    chart->sizeMinimum = 0;
    chart->sizeMaximum = 90;
    // Radius 60 + size in each of the three colours: 273 different discs.
    for (int size = 0; size <= 90; ++size) {
        Add(L"", 90, 0, size);
        Add(L"", 10, 100, size);
        Add(L"", 50, 50, size);
    }
    auto canvas = Paint(chart, 700, 260, 0xFF000000u);
    canvas->SavePng(Png("win_rate_many_discs.png"));
    // The first red disc (radius 60, moved in from the top left corner to 115, 67) is drawn.
    EXPECT_GT(Red(canvas->At(115, 67)), 0x30);
    EXPECT_EQ(Green(canvas->At(115, 67)), 0);
}

// However far a chart of many sizes is widened past its first layout, its discs are kept from one frame to
// the next, within the room the chart may keep.
TEST_F(WinRateChartTest, AWidenedChartDrawsItsDiscsOnceInABoundedRoom) {
    ASSERT_NE(OpenChart(200), nullptr);
    chart->rateMinimum = 0;
    chart->rateMaximum = 100;
    chart->countMinimum = 0;
    chart->countSpan = 300;
    chart->sizeMinimum = 0;
    chart->sizeMaximum = 299;
    for (int size = 0; size < 300; ++size)
        Add(L"", size % 3 == 0 ? 80 : size % 3 == 1 ? 20 : 50, size, size);
    // 2.35, 3.2 and 6 times the first layout.
    for (int width : {470, 640, 1200}) {
        SCOPED_TRACE(width);
        chart->SetRect(0, 0, width, 242);
        Paint(chart, 700, 260, 0xFF000000u);
        const auto drawn = chart->DiscsDrawn();
        EXPECT_LE(chart->DiscBytesKept(), WinRate::kDiscBytesKept);
        auto again = Paint(chart, 700, 260, 0xFF000000u);
        again->SavePng(Png(("win_rate_widened_" + std::to_string(width) + ".png").c_str()));
        EXPECT_EQ(chart->DiscsDrawn(), drawn) << "the second frame finds its discs kept";
        EXPECT_LE(chart->DiscBytesKept(), WinRate::kDiscBytesKept);
        // Bubbles are moved in by their radii, so these large ones overlap; a red one still shows in its colour.
        bool red = false;
        for (int x = 54; x < 700 && !red; ++x)
            for (int y = 0; y < 200 && !red; ++y)
                red = Red(again->At(x, y)) > 0x30 && Red(again->At(x, y)) > 2 * Green(again->At(x, y));
        EXPECT_TRUE(red) << "a red bubble in its colour";
    }
}

} // namespace

} // namespace own_charts_test
