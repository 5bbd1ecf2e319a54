/*
 * Two panel handlers look their controls up by name and class, then write data straight into the
 * panels' public fields and ask for a repaint. Both do their filling in OnInit, and a control that
 * is absent or of another class makes that part of the filling a no-op. The announcement handler
 * reads a list it borrows from its creator. The main-force handler computes each figure from a
 * stock's index in one fixed table, so the same index gives the same numbers in the day rows, the
 * bubbles and the history. After OnInit only a search, a row press or a row swap changes what is
 * shown.
 */
#pragma once
// What the companion modules show in the program's own panels: the login window's announcement list (the
// server's announcements, else a fixed notice) and the main-force page (the five-days list under its
// header, the win-rate bubbles, the buy/sell history and the search box). The modules are stand-ins, so
// the market figures are a fixed sample. Header-only and through the panels' public members and virtual
// operations only, so that a module needs no symbol of the panels from the program that loads it.

#include "dui/core/ControlBase.h"
#include "dui/core/DuiHandler.h"
#include "net/VXP.h"
#include "screens/DuiLoginAnnouncement.h"
#include "screens/DuiTradeStrategyBuySellHistory.h"
#include "screens/MainForce5DaysPanel.h"
#include "screens/MainForceInvestPreferWinRate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace qxmodule {

// The class is compared by name before the static_cast, because a dynamic_cast would need the
// panel's type information at link time. A null control or one of another class gives null, which
// callers must test.
template <class Panel> Panel* PanelOf(CControlBase* control) {
    return control && control->IsClass(Panel::GetClassNameStatic()) ? static_cast<Panel*>(control) : nullptr;
}

// Places the items one under another, in display order; an item without content is hidden.
inline void StackItems(CSliderPane& pane, int itemHeight, std::size_t shown) {
    // Position follows the index in itemRecords, so reordering the records and calling this again
    // moves the rows. Items past the shown count are still placed, only hidden.
    for (std::size_t i = 0; i < pane.itemRecords.size(); ++i) {
        CControlBase* item = pane.itemRecords[i]->control;
        if (!item)
            continue;
        // With a height of 26, item 3 runs from 78 to 104.
        const int top = static_cast<int>(i) * itemHeight;
        // As wide as the content, so that the columns scrolled in from the right are drawn too.
        if (pane.virtualWidth > 0)
            item->posText.Format(L"0,%d,%d,%d", top, pane.virtualWidth, top + itemHeight);
        else
            item->posText.Format(L"0,%d,-0,%d", top, top + itemHeight);
        item->SetControlVisible(i < shown);
        item->UpdatePosition();
    }
}

// A null item, a missing part or a part that is not a font control is skipped silently, so a skin
// may leave parts out.
inline void SetText(CControlBase* item, const wchar_t* name, const CString& text) {
    if (CControlBase* part = item ? item->GetControl(name) : nullptr)
        if (part->IsClass(L"controlfont"))
            static_cast<CControlBaseFont*>(part)->SetTitle(text);
}

// Takes red from bits 16 to 23 and drops the alpha byte: 0xFF28C85A gives "28C85A". A COLORREF
// keeps red in its low byte, so passing one here would swap red and blue.
inline CString HexRgb(DWORD argb) {
    CString hex;
    hex.Format(L"%02X%02X%02X", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    return hex;
}

// ---- The login window's announcements ------------------------------------------------------------------------

class LoginAnnouncementFeed : public CDuiHandler {
public:
    static constexpr int kItemHeight = 40;

    // The pointer is kept, not the data, so the info must live until OnInit has run. Null is
    // allowed and leads to the notice.
    explicit LoginAnnouncementFeed(const VXP::_VXP* info) : m_info(info) {}

    void OnInit() override {
        CControlBase* control = object && object->IsClass(L"control") ? static_cast<CControlBase*>(object) : nullptr;
        auto* pane = PanelOf<CDuiLoginAnnouncement>(control);
        if (!pane)
            return;
        struct Line {
            CString title;
            CString date;
        };
        std::vector<Line> lines;
        if (m_info)
            for (const auto& entry : m_info->announcementList)
                lines.push_back({entry.t, entry.sdt});
        // The notice goes through the same path as a real announcement, with an empty date, so at
        // least one line exists from here on.
        if (lines.empty())
            lines.push_back({L"目前沒有新的公告", L""});
        // Announcements beyond the pane's item records are dropped; the list's own order decides
        // which ones stay.
        const std::size_t shown = std::min(lines.size(), pane->itemRecords.size());
        StackItems(*pane, kItemHeight, shown);
        for (std::size_t i = 0; i < shown; ++i) {
            CControlBase* item = pane->itemRecords[i]->control;
            SetText(item, L"ann.title", lines[i].title);
            SetText(item, L"ann.date", lines[i].date);
            if (CControlBase* title = item->GetControl(L"ann.title"))
                title->SetAttribute(L"crtext", HexRgb(pane->iColor.GetValue()), FALSE);
            if (CControlBase* date = item->GetControl(L"ann.date"))
                date->SetAttribute(L"crtext", HexRgb(pane->contentColor.GetValue()), FALSE);
        }
        pane->UpdateControl(TRUE);
    }
    LPCWSTR GetHandlerClassName() const override { return L"LoginAnnouncementFeed"; }

private:
    const VXP::_VXP* m_info;
};

// ---- The main-force page ----------------------------------------------------------------------------------------

class MainForceFeed : public CDuiHandler {
public:
    static constexpr int kRowHeight = 26;

    // The two panel pointers must be set before the fill methods run, since those return at once
    // on null. The first stock's history is shown until a search picks another.
    void OnInit() override {
        m_days = PanelOf<CMainForce5DaysPanel>(GetControl(L"MainForce.days"));
        m_history = PanelOf<CDuiTradeStrategyBuySellHistory>(GetControl(L"MainForce.history"));
        FillDays();
        FillWinRate();
        ShowHistory(0);
    }

    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM lParam) override {
        if (name != L"MainForce.search" || msg != 29)
            return 0;
        // The message carries the typed text as a wide string pointer in lParam; null counts as
        // empty text, which leaves the chart as it is.
        const CString text = lParam ? CString(reinterpret_cast<const wchar_t*>(lParam)) : CString();
        if (text.IsEmpty())
            return 1;
        // The text must begin a code or occur anywhere in a name, and the first hit in table order
        // wins. "30" finds 3008 but not 2330, and "28" finds 2882 before 2881. Without a hit the
        // current chart stays.
        for (std::size_t i = 0; i < Stocks().size(); ++i)
            if (Stocks()[i].code.Find(text) == 0 || Stocks()[i].name.Find(text) >= 0) {
                ShowHistory(i);
                break;
            }
        return 1;
    }
    LPCWSTR GetHandlerClassName() const override { return L"MainForceFeed"; }

private:
    struct Stock {
        CString code;
        CString name;
    };
    // Built on the first call and shared afterwards. The index into this table identifies a stock
    // everywhere in the class, so reordering the entries changes their sample figures as well.
    static const std::vector<Stock>& Stocks() {
        static const std::vector<Stock> stocks{
            {L"2330", L"台積電"}, {L"2317", L"鴻海"},   {L"2454", L"聯發科"}, {L"2308", L"台達電"},
            {L"2412", L"中華電"}, {L"2882", L"國泰金"}, {L"2881", L"富邦金"}, {L"1301", L"台塑"},
            {L"2002", L"中鋼"},   {L"2603", L"長榮"},   {L"3008", L"大立光"}, {L"2891", L"中信金"},
        };
        return stocks;
    }
    // The sample's net buying of a stock on one of the five days, in lots.
    static int NetBuy(std::size_t stock, int day) {
        // The remainder is 0 to 4000, so the result lies between -2000 and 2000. Stock 0 on day 1
        // gives 104729 % 4001 = 703, hence -1297. The value is repeatable, so text and colour can
        // each ask for it.
        return static_cast<int>((static_cast<int>(stock) * 7919 + day * 104729) % 4001) - 2000;
    }

    void FillDays() {
        if (!m_days)
            return;
        if (auto* title = PanelOf<CMainForce5DaysTitle>(GetControl(L"MainForce.days.title")))
            m_days->title = title;
        const std::size_t shown = std::min(Stocks().size(), m_days->itemRecords.size());
        for (std::size_t i = 0; i < shown; ++i) {
            CControlBase* row = m_days->itemRecords[i]->control;
            SetText(row, L"row.code", Stocks()[i].code);
            SetText(row, L"row.name", Stocks()[i].name);
            for (int day = 1; day <= 5; ++day) {
                CString value;
                // The plus flag gives gains an explicit sign; zero prints as "+0" and takes the
                // neutral colour below.
                value.Format(L"%+d", NetBuy(i, day));
                CString part;
                part.Format(L"row.d%d", day);
                SetText(row, part, value);
                // Net buying red, net selling green.
                if (CControlBase* figure = row ? row->GetControl(part) : nullptr)
                    figure->SetAttribute(L"crtext", NetBuy(i, day) > 0 ? L"FF5C5C" : NetBuy(i, day) < 0 ? L"28C85A" : L"E6E6E6",
                                         FALSE);
            }
        }
        StackItems(*m_days, kRowHeight, shown);
        // The callbacks are stored in the panel, so they capture the panel and not this handler,
        // and do not depend on the handler's lifetime.
        CMainForce5DaysPanel* days = m_days;
        // A press starts dragging the row; the release ends it.
        days->clickCallback = [days](CControlBase* row) {
            // The row's index is looked up at the time of the press, because earlier swaps may
            // have changed its place.
            for (std::size_t i = 0; i < days->itemRecords.size(); ++i)
                if (days->itemRecords[i]->control == row) {
                    days->dragging = true;
                    days->dragIndex = static_cast<int>(i);
                }
        };
        // The two indexes are not needed: all rows are laid out again from their current order,
        // with the shown count fixed at fill time.
        days->swapCallback = [days, shown](int, int) { StackItems(*days, kRowHeight, shown); };
        days->UpdateControl(TRUE);
    }

    void FillWinRate() {
        auto* chart = PanelOf<CMainForceInvestPreferWinRate>(GetControl(L"MainForce.winrate"));
        if (!chart)
            return;
        chart->items.clear();
        // Each minimum starts above and each maximum below what the formulas can give, so the
        // first item replaces them all.
        int lowest = 100, highest = 0, fewest = 1 << 30, most = 0, smallest = 1 << 30, largest = 0;
        for (std::size_t i = 0; i < 8 && i < Stocks().size(); ++i) {
            // The multipliers only scatter the bubbles. Over the eight stocks the rates span 32 to
            // 69, the counts 3 to 19 and the sizes 10 to 81.
            const int rate = 32 + static_cast<int>((i * 37) % 41);
            const int count = 3 + static_cast<int>((i * 11) % 17);
            const int size = 10 + static_cast<int>((i * 23) % 90);
            chart->items.push_back(std::make_unique<CMainForceInvestPreferWinRate::Item>(
                CMainForceInvestPreferWinRate::Item{Stocks()[i].name, rate, count, size}));
            lowest = std::min(lowest, rate);
            highest = std::max(highest, rate);
            fewest = std::min(fewest, count);
            most = std::max(most, count);
            smallest = std::min(smallest, size);
            largest = std::max(largest, size);
        }
        // Room round the sample's extremes, so that its largest bubbles lie inside the plot.
        chart->rateMinimum = lowest - 14;
        chart->rateMaximum = highest + 14;
        chart->countMinimum = fewest - 4;
        // This is a length, not an upper bound: the 8 is a margin of 4 at each end, matching the 4
        // taken off countMinimum. Counts of 3 to 19 give a start of -1 and a span of 24, ending at
        // 23.
        chart->countSpan = most - fewest + 8;
        chart->sizeMinimum = smallest;
        chart->sizeMaximum = largest;
        chart->ticks = {lowest, highest};
        chart->SetUpdate(FALSE);
        chart->UpdateControl(TRUE);
    }

    // The index is used unchecked and must be below Stocks().size(). Records, markers and labels
    // are replaced as a whole, so nothing of the previous stock remains.
    void ShowHistory(std::size_t stock) {
        if (!m_history)
            return;
        CDuiTradeStrategyBuySellHistory& chart = *m_history;
        constexpr int kPoints = 270;
        const double base = 50 + static_cast<double>((stock * 131) % 900);
        chart.records.assign(kPoints, {});
        chart.markers.clear();
        chart.timeLabels.clear();
        double low = base, high = base;
        for (int i = 0; i < kPoints; ++i) {
            // A slow wave of 3% and a quick one of 1% keep the price within 4% of the base, 48 to
            // 52 for a base of 50. The stock's index shifts the slow wave, so the curves differ in
            // shape too.
            const double price =
                base * (1 + 0.03 * std::sin(i / 17.0 + static_cast<double>(stock)) + 0.01 * std::sin(i / 3.0));
            chart.records[static_cast<std::size_t>(i)].price = price;
            low = std::min(low, price);
            high = std::max(high, price);
            // Marks points 20, 65, 110, 155, 200 and 245, with the second value alternating 0 and
            // 1. The selected key is overwritten each time, so the last marker, "245", ends up
            // selected.
            if (i % 45 == 20) {
                CStringA key;
                key.Format("%d", i);
                chart.markers[key] = {i, (i / 45) % 2};
                chart.selectedKey = key;
            }
            // Points count as minutes from 09:00, giving five labels: 09:00, 09:54, 10:48, 11:42
            // and 12:36.
            if (i % 54 == 0) {
                CString time;
                time.Format(L"%02d:%02d", 9 + i / 60, i % 60);
                chart.timeLabels.push_back({Stocks()[stock].code + L" ", time, i});
            }
        }
        chart.minimum = low;
        chart.maximum = high;
        chart.valueLabels.clear();
        // Labels run from the highest price down to the lowest in four equal steps, so the range
        // must be final here: 48 to 52 gives 52.0, 51.0, 50.0, 49.0 and 48.0.
        for (int k = 0; k < 5; ++k) {
            CString label;
            label.Format(L"%.1f", high - (high - low) * k / 4);
            chart.valueLabels.push_back(label);
        }
        // The chosen stock is named over its chart.
        if (CControlBase* named = GetControl(L"MainForce.history.stock"); named && named->IsClass(L"controlfont"))
            static_cast<CControlBaseFont*>(named)->SetTitle(Stocks()[stock].code + L" " + Stocks()[stock].name);
        chart.SetControlRect(chart.rect.left, chart.rect.top, chart.rect.right, chart.rect.bottom);
        // The top value label reaches above the chart: the area round it is repainted too.
        CControlBase* around = GetControl(L"MainForce.charts");
        (around ? around : &chart)->UpdateControl(TRUE);
    }

    // Both pointers are borrowed from the dialog's controls and never deleted here. They stay null
    // if OnInit finds no panel of the right class.
    CMainForce5DaysPanel* m_days{nullptr};
    CDuiTradeStrategyBuySellHistory* m_history{nullptr};
};

} // namespace qxmodule
