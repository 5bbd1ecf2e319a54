// The grid: its data operations and XML loading, column widths and header groups, sorting with numeric
// detection, paging and the page-number popup's arithmetic, input in a skinned dialog, and what it draws
// (grid.png with header groups and a sorted column; a 100,000-row grid scrolled to its end and back).

#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiXmlDocument.h"
#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiScroll.h"
#include "dui/views/DuiGridCtrl.h"
#include "platform/sys/Process.h"
#include "dui/views/PopupPageNum.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"
#include "tests/platform/GdiTestCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace headless = platform::headless;

namespace dui_grid_ctrl_test {

namespace {

constexpr std::uint32_t White = 0xFFFFFFFF;

struct GridMessage {
    CString name;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const GridMessage&) const = default;
};

class RecordingHandler : public CDuiHandler {
public:
    explicit RecordingHandler(std::vector<GridMessage>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != 7 && msg != 8)
            m_journal.push_back({name, msg, wParam, lParam});
        return 0;
    }

private:
    std::vector<GridMessage>& m_journal;
};

class DuiGridCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    std::unique_ptr<CDuiGridCtrl> MakeGrid(CRect area, std::initializer_list<std::pair<CString, CString>> values = {}) {
        auto grid = std::make_unique<CDuiGridCtrl>(nullptr, nullptr);
        for (const auto& [name, value] : values)
            EXPECT_GE(grid->SetAttribute(name, value, TRUE), 0) << platform::ToUtf8(name).GetString();
        grid->SetControlRect(area.left, area.top, area.right, area.bottom);
        return grid;
    }
    static std::vector<CString> Column(CDuiGridCtrl& grid, int column) {
        std::vector<CString> titles;
        for (int r = 0; r < grid.GetRowCount(); ++r) {
            GridItemInfo* cell = grid.GetItemInfo(r, column);
            titles.push_back(cell ? cell->Title() : CString(L"<none>"));
        }
        return titles;
    }
    static void Fill(CDuiGridCtrl& grid, std::initializer_list<const wchar_t*> titles) {
        for (const wchar_t* title : titles) {
            int row = grid.InsertRow(-1, title);
            grid.SetSubItem(row, 0, title);
        }
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

TEST_F(DuiGridCtrlTest, ColumnWidthsResolveAgainstTheControlWidth) {
    const struct {
        std::vector<int> widths;
        std::vector<int> resolved;
        int total;
        bool horizontalBar;
    } cases[] = {
        {{-1, -1}, {300, 0}, 300, false},
        {{200, 200, -1}, {200, 200, 100}, 500, true},
        {{100, -1, 50}, {100, 200, 50}, 350, true},
    };
    for (const auto& c : cases) {
        auto grid = MakeGrid(CRect(0, 0, 300, 200), {{L"header-height", L"30"}});
        for (int width : c.widths)
            grid->InsertColumn(-1, L"c", width);
        std::vector<int> resolved;
        for (const GridColumnInfo& column : grid->columns)
            resolved.push_back(column.rcHeader.Width());
        EXPECT_EQ(resolved, c.resolved);
        EXPECT_EQ(grid->GetTotalColumnWidth(), c.total);
        EXPECT_EQ(grid->GetHorizontalBar()->GetVisible() != FALSE, c.horizontalBar);
        EXPECT_EQ(grid->GetHorizontalBar()->maxRange, c.total);
    }
}

TEST_F(DuiGridCtrlTest, ResizingTheGridRelaysTheHeaderSoCellsAndGripsAgree) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"a", 100);
    grid->InsertColumn(-1, L"b", -1);
    grid->InsertRow(-1, L"r");
    grid->SetSubItem(0, 1, L"x");
    grid->SetControlRect(0, 0, 500, 200);
    EXPECT_EQ(grid->columns[1].rcHeader, CRect(100, 0, 500, 0));
    EXPECT_EQ(grid->GetCellRect(0, 1).right, 500);
}

// An insert lays out only the vertical bar's range; what it leaves must be what a whole layout makes, through
// the threshold where the bar appears, resizes, paging, a hidden grid and a bar scrolled to its end.
TEST_F(DuiGridCtrlTest, TheLayoutAfterEachInsertEqualsAWholeLayout) {
    struct BarState {
        CRect rect, thumb, first, second, prev, num, next;
        BOOL visible, firstVisible, secondVisible;
        int maxRange, pageRange, currentPos, scrollable, autoPage;
        bool operator==(const BarState&) const = default;
    };
    auto state = [](CDuiGridCtrl& grid) {
        CDuiScroll* bar = grid.GetVerticalBar();
        return BarState{bar->GetRect(), bar->thumbRect, bar->firstArrow->GetRect(), bar->secondArrow->GetRect(),
                        grid.GetPrevPageBox(), grid.GetPageNumBox(), grid.GetNextPageBox(), bar->GetVisible(),
                        bar->firstArrow->GetVisible(), bar->secondArrow->GetVisible(), bar->maxRange,
                        bar->pageRange, bar->currentPos, bar->scrollable, bar->autoPage};
    };
    using Step = std::function<void(CDuiGridCtrl&)>;
    const Step append = [](CDuiGridCtrl& grid) { grid.InsertRow(-1, L""); };
    const Step prepend = [](CDuiGridCtrl& grid) { grid.InsertRow(0, L""); };
    const struct {
        const char* name;
        std::vector<std::pair<int, Step>> steps; // each step run so many times, each insert checked
    } cases[] = {
        {"appends past the fit", {{12, append}}},
        {"inserts at the front", {{6, append}, {6, prepend}}},
        {"shrunk, then grown back", {{3, append},
                                     {1, [](CDuiGridCtrl& g) { g.SetControlRect(0, 0, 300, 60); }},
                                     {3, append},
                                     {1, [](CDuiGridCtrl& g) { g.SetControlRect(10, 20, 310, 220); }},
                                     {8, append}}},
        {"paging switches on as rows pass a page",
         {{1, [](CDuiGridCtrl& g) { g.SetAttribute(L"page-row-size", L"4", FALSE); }}, {10, append}}},
        {"header and row heights changed between inserts",
         {{2, append},
          {1, [](CDuiGridCtrl& g) { g.SetAttribute(L"header-height", L"50", FALSE); }},
          {2, append},
          {1, [](CDuiGridCtrl& g) { g.SetAttribute(L"row-height", L"40", FALSE); }},
          {4, append}}},
        {"hidden grid and bar", {{1, [](CDuiGridCtrl& g) { g.SetVisible(FALSE); }},
                                 {4, append},
                                 {1, [](CDuiGridCtrl& g) { g.GetVerticalBar()->SetVisible(FALSE); }},
                                 {8, append}}},
        {"bar scrolled to its end", {{12, append},
                                     {1, [](CDuiGridCtrl& g) {
                                          g.GetVerticalBar()->SetScrollCurrentPos(g.GetVerticalBar()->maxRange);
                                      }},
                                     {5, prepend}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = MakeGrid(CRect(0, 0, 300, 200), {{L"header-height", L"30"}, {L"row-height", L"20"}});
        grid->InsertColumn(-1, L"a", 100);
        int inserts = 0;
        for (const auto& [times, step] : c.steps) {
            for (int i = 0; i < times; ++i) {
                const int rowsBefore = grid->GetRowCount();
                step(*grid);
                if (grid->GetRowCount() == rowsBefore)
                    continue;
                ++inserts;
                const BarState incremental = state(*grid);
                grid->CalcRowsLayout();
                ASSERT_TRUE(incremental == state(*grid)) << "after insert " << inserts;
            }
        }
    }
}

TEST_F(DuiGridCtrlTest, HeaderGroupKeysRunFromTheInnermostPathToTheOutermostGroup) {
    const struct {
        const wchar_t* text;
        std::vector<CString> keys;
    } cases[] = {
        {L"A, B, C", {L"C,B,A", L"C,B", L"C"}},
        {L"A, ,B", {L"A"}},
        {L" , A", {}},
        {L"", {}},
        {L"Only", {L"Only"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDuiGridCtrl::BuildHeaderGroupKeys(c.text), c.keys) << platform::ToUtf8(c.text).GetString();
}

TEST_F(DuiGridCtrlTest, HeaderGroupsShareBandsOverTheirColumns) {
    auto grid = MakeGrid(CRect(0, 0, 400, 200), {{L"header-height", L"60"}});
    grid->InsertColumn(-1, L"one", 100, 0, 0xFFFF, 0xFFFF, L"B,P");
    grid->InsertColumn(-1, L"two", 100, 0, 0xFFFF, 0xFFFF, L"A,P");
    grid->InsertColumn(-1, L"three", 100);
    std::vector<std::pair<CString, CRect>> boxes;
    for (const auto& box : grid->LayoutHeader())
        boxes.emplace_back(box.text, box.rect);
    // Rectangles are (x, y, width, height).
    std::vector<std::pair<CString, CRect>> expected = {
        {L"B", CRect(0, 20, 100, 19)},   {L"one", CRect(0, 40, 100, 19)}, {L"P", CRect(0, 0, 200, 19)},
        {L"A", CRect(100, 20, 100, 19)}, {L"two", CRect(100, 40, 100, 19)}, {L"three", CRect(200, 0, 100, 59)},
    };
    EXPECT_EQ(boxes, expected);
}

TEST_F(DuiGridCtrlTest, DataOperationsFillCellsAndRefuseOutOfRange) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    for (int i = 0; i < 4; ++i)
        grid->InsertColumn(-1, L"c", 50);
    EXPECT_EQ(grid->InsertRow(-1, L"a"), 0);
    EXPECT_EQ(grid->InsertRow(-1, L"b"), 1);
    EXPECT_EQ(grid->InsertRow(5, L"c"), 2) << "an index past the end appends";
    EXPECT_EQ(grid->InsertRow(0, L"first"), 0);
    EXPECT_EQ(grid->GetRowInfo(0)->strId, L"first");

    EXPECT_TRUE(grid->SetSubItem(1, 3, L"last", L"", TRUE));
    ASSERT_EQ(grid->GetRowInfo(1)->items.size(), 4u);
    EXPECT_TRUE(grid->GetItemInfo(1, 0)->Title().IsEmpty());
    EXPECT_TRUE(grid->GetItemInfo(1, 0)->useTitleFont) << "filled cells take the setter's title-font flag";
    EXPECT_FALSE(grid->SetSubItem(1, 4, L"beyond"));
    EXPECT_FALSE(grid->SetSubItem(9, 0, L"beyond"));
    EXPECT_EQ(grid->GetItemInfo(2, 0), nullptr) << "a row without cells has none to give";
    EXPECT_EQ(grid->GetRowInfo(-1), nullptr);

    EXPECT_TRUE(grid->SetSubItemLink(2, 1, L"open", L"link-action"));
    EXPECT_EQ(grid->GetItemInfo(2, 1)->Link(), L"open");
    EXPECT_FALSE(grid->GetItemInfo(2, 0)->useTitleFont);
}

TEST_F(DuiGridCtrlTest, BadAttributesAnswerFailAndKeepTheirValue) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    EXPECT_EQ(grid->SetAttribute(L"align-header", L"middle", TRUE), E_FAIL);
    EXPECT_EQ(grid->headerAlign, 0x4000u);
    EXPECT_EQ(grid->SetAttribute(L"valign-header", L"bottom", TRUE), 1);
    EXPECT_EQ(grid->headerVAlign, 0x2000u);
    EXPECT_EQ(grid->SetAttribute(L"no-such-attribute", L"1", TRUE), E_FAIL);
    EXPECT_EQ(grid->SetAttribute(L"rowodd", L"FF0000", TRUE), 1);
    EXPECT_EQ(grid->SetAttribute(L"img-check", L"missing.png", TRUE), 1);
    EXPECT_FALSE(grid->imageCheck) << "a failed load leaves the slot as it was";
}

TEST_F(DuiGridCtrlTest, LoadsColumnsRowsAndItemsFromXml) {
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(
        L"<gridctrl header-height=\"30\" row-height=\"20\">"
        L" <column title=\"Name\" width=\"100\" align=\"right\" valign=\"bottom\" controlSort=\"true\"/>"
        L" <column title=\"Price\" hdgroup=\"Quote\" clumnsepdraw=\"1\" controlSort=\"1\" crtext=\"FF0000\"/>"
        L" <row id=\"r1\" check=\"1\" crback=\"00FF00\">"
        L"  <item title=\"TSMC\" content=\"2330\"/><item link=\"Buy\" linkaction=\"buy\"/><item title=\"extra\"/>"
        L" </row>"
        L" <row id=\"r2\"><item title=\"Only\" font-title=\"1\"/></row>"
        L"</gridctrl>"));
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    ASSERT_TRUE(grid->Load(document.Root().first_child()));
    ASSERT_EQ(grid->GetColumnCount(), 2);
    EXPECT_EQ(grid->columns[0].uAlignment, 0x8000u);
    EXPECT_EQ(grid->columns[0].uVAlignment, 0x2000u);
    EXPECT_FALSE(grid->columns[0].controlSort) << "only \"1\" turns control sort on";
    EXPECT_TRUE(grid->columns[1].controlSort);
    EXPECT_EQ(grid->columns[1].rcHeader, CRect(100, 0, 300, 30));
    EXPECT_EQ(grid->columns[1].hdGroupKeys, std::vector<CString>{L"Quote"});
    EXPECT_EQ(grid->columns[1].dataSeparator, L"1");
    EXPECT_EQ(grid->columns[1].clrText, 0xFFFF0000u);
    ASSERT_EQ(grid->GetRowCount(), 2);
    EXPECT_EQ(grid->GetRowInfo(0)->nCheck, 1);
    EXPECT_TRUE(grid->GetRowInfo(0)->hasBackColor);
    EXPECT_EQ(grid->GetRowInfo(0)->items.size(), 2u) << "items past the last column are not stored";
    EXPECT_EQ(grid->GetItemInfo(0, 0)->Content(), L"2330");
    EXPECT_EQ(grid->GetItemInfo(0, 1)->LinkAction(), L"buy");
    EXPECT_EQ(grid->GetRowInfo(1)->nCheck, -1);
    EXPECT_TRUE(grid->GetItemInfo(1, 0)->useTitleFont);
}

TEST_F(DuiGridCtrlTest, SortDetectsNumericColumnsAndOrdersStably) {
    const struct {
        std::vector<const wchar_t*> titles;
        int mode;
        std::vector<CString> sorted;
    } cases[] = {
        {{L"1,200", L"35%", L"12:30", L"-"}, 1, {L"-", L"35%", L"1,200", L"12:30"}},
        {{L"1,200", L"35%", L"N/A", L"-"}, 1, {L"-", L"1,200", L"35%", L"N/A"}},
        {{L"a", L"B", L"c", L"A"}, 1, {L"A", L"B", L"a", L"c"}},
        {{L"a", L"B", L"c", L"A"}, 0, {L"c", L"a", L"B", L"A"}},
        {{L"", L"", L""}, 1, {L"", L"", L""}},
        {{L"10", L"9", L"100"}, 0, {L"100", L"10", L"9"}},
        // Texts that agree in their first six characters, shorter texts, CJK and a character past U+FFFF.
        {{L"name1234567", L"name1234566", L"name12", L"name123", L"台積電", L"\U00020000", L"nam"},
         1,
         {L"nam", L"name12", L"name123", L"name1234566", L"name1234567", L"台積電", L"\U00020000"}},
    };
    for (const auto& c : cases) {
        auto grid = MakeGrid(CRect(0, 0, 300, 200));
        grid->InsertColumn(-1, L"v", 100);
        for (const wchar_t* title : c.titles) {
            int row = grid->InsertRow(-1, title);
            grid->SetSubItem(row, 0, title);
        }
        EXPECT_EQ(grid->SortColumn(0, c.mode), 1);
        EXPECT_EQ(Column(*grid, 0), c.sorted);
    }

    // Equal keys keep their order: numeric ties of different texts, and the row ids behind equal texts.
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"v", 100);
    int n = 0;
    for (const wchar_t* title : {L"1.0", L"2", L"1", L"2", L"1.00"}) {
        int row = grid->InsertRow(-1, CString(std::to_wstring(n++).c_str()));
        grid->SetSubItem(row, 0, title);
    }
    grid->SortColumn(0, 1);
    std::vector<CString> ids;
    for (const GridRowInfo& row : grid->rows)
        ids.push_back(row.strId);
    EXPECT_EQ(ids, (std::vector<CString>{L"0", L"2", L"4", L"1", L"3"}));

    EXPECT_EQ(grid->SortColumn(5, 1), 0) << "a column past the last sets the mode but sorts nothing";
    EXPECT_EQ(grid->sortColumn, 5);
}

// Sort numbers are read on fast paths for digits and plain decimals; every text reads bit for bit as wcstod
// reads it once the separators are left out, and is judged numeric as the cleaned text's characters say.
TEST_F(DuiGridCtrlTest, SortNumbersReadExactlyAsTheLibraryReadsThem) {
    // clang-format off
    std::vector<std::wstring> texts = {
        L"0.1", L"0.3", L"2.675", L"-0.5", L"+3", L"1.", L".5", L"007", L"-", L"-.", L"", L"+", L".", L"0", L"-0",
        L"-0.0", L"+0", L"00", L"123456789012345", L"1234567890123456", L"000000000000012", L"0000000000000012",
        L"9007199254740993", L"0.10000000000000001", L"1.000000000000000000001", L"0.000000000000000000001",
        L"0.0000000000000000000001", L"99999999999999999999", std::wstring(400, L'9'), L"1e5", L"1 2", L" 4", L"4 ",
        L"12.34.5", L"1-2", L"--1", L"+-1", L"1,234.5", L"-1,000,000", L"1,2,3", L",5", L"5,", L"45%", L"-12.5%",
        L"%", L"12:30", L"3/4", L"\n5", L"5\n", L"-,5", L",-5", L"99999.99999", L"N/A", L"abc", L"12abc", L"0x10",
        L"inf", L"nan", L"\x0661\x0662", L"\xFF11\xFF12", L"1\t2"};
    // clang-format on
    // Random decimals as a feed writes them: signs, leading zeros, long fractions, thousands separators and
    // percent signs, and now and then a character that makes the text no number.
    std::mt19937 random(20261216);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int i = 0; i < 3000; ++i) {
        std::wstring text = pick(4) == 0 ? L"-" : (pick(8) == 0 ? L"+" : L"");
        const int whole = pick(19);
        const bool grouped = pick(4) == 0;
        for (int d = 0; d < whole; ++d) {
            text += static_cast<wchar_t>(L'0' + pick(10));
            if (grouped && (whole - d - 1) % 3 == 0 && d + 1 < whole)
                text += L',';
        }
        if (pick(2) == 0) {
            text += L'.';
            for (int d = pick(24); d > 0; --d)
                text += static_cast<wchar_t>(L'0' + pick(10));
        }
        if (pick(6) == 0)
            text += L'%';
        if (pick(20) == 0)
            text.insert(static_cast<size_t>(pick(static_cast<int>(text.size()) + 1)), 1, L" :e.-x"[pick(6)]);
        texts.push_back(text);
    }
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"v", 100);
    for (const std::wstring& text : texts)
        grid->SetSubItem(grid->InsertRow(-1, L""), 0, text.c_str());
    std::vector<double> keys;
    grid->ReadNumericKeys(0, keys, false);
    ASSERT_EQ(keys.size(), texts.size());
    auto one = MakeGrid(CRect(0, 0, 300, 200));
    one->InsertColumn(-1, L"v", 100);
    one->InsertRow(-1, L"");
    for (size_t i = 0; i < keys.size(); ++i) {
        const CString cleaned = CDuiGridCtrl::CleanSortText(texts[i].c_str());
        const double expected = std::wcstod(cleaned.GetString(), nullptr);
        EXPECT_EQ(std::memcmp(&keys[i], &expected, sizeof(double)), 0)
            << "\"" << CStringA(texts[i].c_str()).GetString() << "\" read " << keys[i] << ", wcstod " << expected;
        one->SetSubItem(0, 0, texts[i].c_str());
        std::vector<double> alone;
        EXPECT_EQ(one->ReadNumericKeys(0, alone, true), CDuiGridCtrl::IsNumericSortText(cleaned))
            << "\"" << CStringA(texts[i].c_str()).GetString() << "\"";
    }
}

// A numeric sort orders the rows as a stable sort of their numbers by `<` does, both ways: over keys that pack
// beside their row and keys that do not, after an earlier sort moved the rows, and over a part of the rows.
TEST_F(DuiGridCtrlTest, NumericSortsOrderRowsAsAStableSortOfTheirNumbers) {
    std::mt19937 random(7);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::pair<const char*, std::function<std::wstring()>>> kinds = {
        {"small whole numbers with ties", [&] { return std::to_wstring(pick(40) - 10); }},
        {"zeros of both signs, empty cells and separators",
         [&] {
             return std::wstring(std::vector<const wchar_t*>{L"0", L"-0", L"", L"0.0", L"-0.00", L"1,000", L"1000",
                                                             L"12%", L"12", L"-", L"-5", L"3:00"}[pick(12)]);
         }},
        {"decimals of every size and sign",
         [&] {
             std::wstring text = pick(2) ? L"-" : L"";
             text += std::to_wstring(random() % 1000000000) + L"." + std::to_wstring(random() % 1000);
             text.insert(text.size() - static_cast<size_t>(pick(4)), 1, L'0' + pick(10));
             return pick(50) == 0 ? std::wstring(320, L'9') : text;
         }},
    };
    for (const auto& [kind, make] : kinds) {
        auto grid = MakeGrid(CRect(0, 0, 300, 200));
        grid->InsertColumn(-1, L"id", 50);
        grid->InsertColumn(-1, L"v", 50);
        const int count = 3000;
        for (int r = 0; r < count; ++r) {
            const int row = grid->InsertRow(-1, L"");
            grid->SetSubItem(row, 0, CString(std::to_wstring(r).c_str()));
            grid->SetSubItem(row, 1, make().c_str());
        }
        // The ids as texts ("0", "1", "10", "100", ...) scatter the rows over their slots.
        ASSERT_EQ(grid->SortText(0, 1, 0, -1), 1);
        for (const int mode : {1, 0, 1}) {
            for (const bool part : {false, true}) {
                const int first = part ? 100 : 0;
                const int last = part ? 2000 : count - 1;
                std::vector<std::pair<double, CString>> expected;
                for (int r = first; r <= last; ++r)
                    expected.emplace_back(
                        std::wcstod(CDuiGridCtrl::CleanSortText(grid->GetItemInfo(r, 1)->Title()).GetString(), nullptr),
                        grid->GetItemInfo(r, 0)->Title());
                std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
                    return mode == 1 ? a.first < b.first : b.first < a.first;
                });
                const std::vector<CString> before = Column(*grid, 0);
                if (part)
                    ASSERT_EQ(grid->SortNumeric(1, mode, first, last), 1);
                else
                    ASSERT_EQ(grid->SortColumn(1, mode), 1);
                const std::vector<CString> after = Column(*grid, 0);
                bool same = true;
                for (int r = 0; r < count && same; ++r)
                    same = r < first || r > last ? after[r] == before[r]
                                                 : after[r] == expected[static_cast<size_t>(r - first)].second;
                EXPECT_TRUE(same) << kind << ", " << (mode == 1 ? "ascending" : "descending")
                                  << (part ? ", rows 100 to 2000" : "");
            }
        }
    }
}

// A column read walks a copy of where each row's cells lie: the copy must follow rows inserted after it was
// made, cells moved to larger room as a new column fills, and cells handed between rows behind the grid's back.
TEST_F(DuiGridCtrlTest, ASortReadsEveryRowsOwnCellsAfterTheCellsMoved) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"id", 50);
    grid->InsertColumn(-1, L"v", 50);
    const int count = 600;
    for (int r = 0; r < count; ++r) {
        const int row = grid->InsertRow(-1, L"");
        grid->SetSubItem(row, 0, CString(std::to_wstring(r).c_str()));
        grid->SetSubItem(row, 1, CString(std::to_wstring((r * 37) % count).c_str()));
    }
    const auto sortedBy = [&](int column) {
        std::vector<std::pair<double, CString>> rows;
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            const GridItemInfo* cell = grid->GetItemInfo(r, column);
            rows.emplace_back(cell ? std::wcstod(cell->Title().GetString(), nullptr) : 0.0,
                              grid->GetItemInfo(r, 0)->Title());
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<CString> ids;
        for (const auto& row : rows)
            ids.push_back(row.second);
        return ids;
    };
    std::vector<CString> expected = sortedBy(1);
    ASSERT_EQ(grid->SortColumn(1, 1), 1);
    EXPECT_EQ(Column(*grid, 0), expected);

    grid->InsertColumn(-1, L"w", 50); // each row's cells move to larger room as the column is filled
    for (int r = 0; r < count; r += 2)
        grid->SetSubItem(r, 2, CString(std::to_wstring((r * 13) % 101).c_str()));
    for (int i = 0; i < 40; ++i) {
        const int row = grid->InsertRow(i * 11, L"");
        grid->SetSubItem(row, 0, CString(std::to_wstring(count + i).c_str()));
        grid->SetSubItem(row, 2, CString(std::to_wstring(i % 7).c_str()));
    }
    expected = sortedBy(2);
    ASSERT_EQ(grid->SortColumn(2, 1), 1);
    EXPECT_EQ(Column(*grid, 0), expected) << "after a column filled and rows inserted";

    std::swap(grid->GetRowInfo(5)->items, grid->GetRowInfo(count - 5)->items);
    expected = sortedBy(1);
    ASSERT_EQ(grid->SortColumn(1, 1), 1);
    EXPECT_EQ(Column(*grid, 0), expected) << "after two rows' cells were swapped outside the grid";
}

// A sort of part of the rows moves only those rows, and the rows marked current and hovered follow theirs.
TEST_F(DuiGridCtrlTest, ASortOfARangeMovesOnlyThatRangeAndItsMarksFollow) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"v", 100);
    Fill(*grid, {L"9", L"8", L"5", L"7", L"1", L"6", L"3", L"0"});
    grid->currentRow = 4; // "1"
    grid->hoverRow = 0;   // "9", outside the range
    EXPECT_EQ(grid->SortNumeric(0, 1, 2, 6), 1);
    EXPECT_EQ(Column(*grid, 0), (std::vector<CString>{L"9", L"8", L"1", L"3", L"5", L"6", L"7", L"0"}));
    EXPECT_EQ(grid->GetItemInfo(grid->currentRow, 0)->Title(), L"1");
    EXPECT_EQ(grid->hoverRow, 0);
    EXPECT_EQ(grid->SortText(0, 0, 1, 3), 1);
    EXPECT_EQ(Column(*grid, 0), (std::vector<CString>{L"9", L"8", L"3", L"1", L"5", L"6", L"7", L"0"}));
    EXPECT_EQ(grid->GetItemInfo(grid->currentRow, 0)->Title(), L"1");
}

TEST_F(DuiGridCtrlTest, SelectionAndHoverFollowTheirRowsThroughASort) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"v", 100);
    Fill(*grid, {L"c", L"a", L"d", L"b"});
    grid->currentRow = 0; // "c"
    grid->hoverRow = 3;   // "b"
    grid->SortColumn(0, 1);
    EXPECT_EQ(grid->GetItemInfo(grid->currentRow, 0)->Title(), L"c");
    EXPECT_EQ(grid->GetItemInfo(grid->hoverRow, 0)->Title(), L"b");
}

TEST_F(DuiGridCtrlTest, CustomCompareSortsAndAcceptsMissingCells) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"v", 100);
    Fill(*grid, {L"bb", L"a", L"ccc"});
    grid->InsertRow(-1, L"empty");
    grid->SetSortCompare([](const GridItemInfo* a, const GridItemInfo* b) {
        int la = a ? a->Title().GetLength() : -1;
        int lb = b ? b->Title().GetLength() : -1;
        return la - lb;
    });
    EXPECT_EQ(grid->SortRows([](const GridItemInfo* a, const GridItemInfo* b) {
        return (a ? a->Title().GetLength() : -1) - (b ? b->Title().GetLength() : -1);
    }, 0, 0, 0, -1), 1);
    EXPECT_EQ(Column(*grid, 0), (std::vector<CString>{L"ccc", L"bb", L"a", L"<none>"}));
}

// A column read for a sort, longer than the stretch read ahead, where some rows have no cell in it: a missing
// cell sorts as 0 among numbers and as the empty text among texts, and the sort follows every row's own key.
TEST_F(DuiGridCtrlTest, ALongColumnWithMissingCellsSortsByEveryRowsOwnKey) {
    for (const bool numeric : {true, false}) {
        auto grid = MakeGrid(CRect(0, 0, 300, 200));
        grid->InsertColumn(-1, L"id", 50);
        grid->InsertColumn(-1, L"v", 50);
        const int count = 100;
        for (int r = 0; r < count; ++r) {
            const int row = grid->InsertRow(-1, L"");
            grid->SetSubItem(row, 0, CString(std::to_wstring(r).c_str()));
            if (r % 3 != 0) // every third row ends before the sorted column
                grid->SetSubItem(row, 1, CString(((numeric ? L"" : L"t") + std::to_wstring((r * 37) % count)).c_str()));
        }
        grid->SortColumn(1, 1);
        std::vector<std::pair<std::wstring, int>> expected; // (key as sorted, original row) in insertion order
        for (int r = 0; r < count; ++r) {
            const int value = (r * 37) % count;
            expected.emplace_back(r % 3 == 0 ? L"" : (numeric ? L"" : L"t") + std::to_wstring(value), r);
        }
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            if (numeric)
                return std::wcstod(a.first.c_str(), nullptr) < std::wcstod(b.first.c_str(), nullptr);
            return a.first < b.first;
        });
        std::vector<CString> want;
        for (const auto& [key, r] : expected)
            want.push_back(CString(std::to_wstring(r).c_str()));
        EXPECT_EQ(Column(*grid, 0), want) << (numeric ? "numbers" : "texts");
    }
}

// Cell titles share packed storage: an edit of one cell, to any length, must leave every other cell as it was
// and read back whole, empty and very long texts included.
TEST_F(DuiGridCtrlTest, EditedTitlesOfAnyLengthReadBackAndLeaveTheirNeighboursAlone) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    for (int c = 0; c < 3; ++c)
        grid->InsertColumn(-1, L"c", 100);
    for (int r = 0; r < 3; ++r) {
        const int row = grid->InsertRow(-1, L"");
        for (int c = 0; c < 3; ++c)
            grid->SetSubItem(row, c, CString((L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c)).c_str()));
    }
    const std::wstring huge(100000, L'x');
    const std::wstring large(20000, L'y');
    // Each edit of the middle cell in turn: a character longer each time (in a new slot or in place), longer,
    // shorter, empty, longer than any block, longer again.
    const std::wstring edits[] = {L"r1c1x",
                                  L"r1c1xy",
                                  L"r1c1xyz",
                                  L"r1c1xyzw",
                                  L"r1c1xyzwv",
                                  L"a much longer title than before",
                                  L"s",
                                  L"",
                                  huge,
                                  large,
                                  L"12",
                                  std::wstring(L"\u4e2d\u6587") + L"\U0001F600",
                                  L"r1c1"};
    for (const std::wstring& edit : edits) {
        ASSERT_TRUE(grid->SetSubItem(1, 1, CString(edit.c_str())));
        const GridItemInfo* cell = grid->GetItemInfo(1, 1);
        EXPECT_EQ(cell->TitleView(), edit) << edit.size();
        EXPECT_EQ(cell->TitleLength(), static_cast<int>(edit.size()));
        EXPECT_EQ(cell->TitleChars()[edit.size()], L'\0') << "the title ends where its length says";
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (r != 1 || c != 1) {
                    EXPECT_EQ(grid->GetItemInfo(r, c)->Title(),
                              CString((L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c)).c_str()))
                        << "after an edit to " << edit.size() << " characters";
                }
    }
    // A title set to a later part of itself, read from its own characters: one shorter of every short length.
    for (const wchar_t* full : {L"abcdefghi", L"abcdefgh", L"abcde", L"abc"}) {
        ASSERT_TRUE(grid->SetSubItem(1, 1, full));
        ASSERT_TRUE(grid->SetSubItem(1, 1, grid->GetItemInfo(1, 1)->TitleChars() + 1));
        EXPECT_EQ(grid->GetItemInfo(1, 1)->TitleView(), std::wstring_view(full + 1));
    }
}

// A title's slot keeps its room through shorter titles: a title as long as the room, set after a short one or
// an empty one, is written in place, one longer than the room takes a new slot, and no edit reaches the cells
// beside it.
TEST_F(DuiGridCtrlTest, ATitleSlotKeepsItsRoomThroughShorterTitles) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    for (int c = 0; c < 3; ++c)
        grid->InsertColumn(-1, L"c", 100);
    const int row = grid->InsertRow(-1, L"");
    grid->SetSubItem(row, 0, L"left");
    grid->SetSubItem(row, 1, L"abcdefghij");
    grid->SetSubItem(row, 2, L"right");
    struct Edit {
        const wchar_t* title;
        bool inPlace;
    };
    // Ten characters of room; a title that outgrows it gets room for half as much again (sixteen).
    const Edit edits[] = {{L"ab", true},
                          {L"abcdefghij", true},
                          {L"", true},
                          {L"x", true},
                          {L"0123456789", true},
                          {L"abcdefghijk", false},
                          {L"y", true},
                          {L"0123456789abcdef", true},
                          {L"", true},
                          {L"0123456789abcdef", true},
                          {L"0123456789abcdefg", false}};
    const wchar_t* before = grid->GetItemInfo(row, 1)->TitleChars();
    for (const Edit& edit : edits) {
        ASSERT_TRUE(grid->SetSubItem(row, 1, edit.title));
        const GridItemInfo* cell = grid->GetItemInfo(row, 1);
        EXPECT_EQ(cell->TitleView(), std::wstring_view(edit.title));
        EXPECT_EQ(cell->TitleChars()[cell->TitleLength()], L'\0');
        EXPECT_EQ(cell->TitleChars() == before, edit.inPlace) << "edit " << &edit - edits;
        before = cell->TitleChars();
        EXPECT_EQ(grid->GetItemInfo(row, 0)->Title(), L"left");
        EXPECT_EQ(grid->GetItemInfo(row, 2)->Title(), L"right");
    }
}

// A column added after the rows were filled makes the rows' cells move to larger blocks: the moved cells keep
// their titles, and an edit of one of them reaches only that cell.
TEST_F(DuiGridCtrlTest, CellsMovedByANewColumnKeepTheirTitlesAndTakeEdits) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"a", 100);
    const int row = grid->InsertRow(-1, L"");
    grid->SetSubItem(row, 0, L"first");
    for (int c = 1; c < 12; ++c) {
        grid->InsertColumn(-1, L"n", 20);
        grid->SetSubItem(row, c, CString(std::to_wstring(c).c_str()));
    }
    EXPECT_EQ(grid->GetItemInfo(row, 0)->Title(), L"first");
    grid->SetSubItem(row, 0, L"fir");
    grid->SetSubItem(row, 1, L"a longer one");
    EXPECT_EQ(grid->GetItemInfo(row, 0)->Title(), L"fir");
    EXPECT_EQ(grid->GetItemInfo(row, 1)->Title(), L"a longer one");
    for (int c = 2; c < 12; ++c)
        EXPECT_EQ(grid->GetItemInfo(row, c)->Title(), CString(std::to_wstring(c).c_str()));
}

// An edit right after an insert lands on the row inserted, an edit of another row after an insert in the middle
// on that row, and an edit after a sort that moved the inserted row on the row shown at the index it had: with
// numbers and with texts, which sort through different reorderings.
TEST_F(DuiGridCtrlTest, AnEditAfterAnInsertAndASortReachesTheRowShown) {
    const struct {
        const wchar_t* prefix;
        const wchar_t* last; // sorts after every other title
    } cases[] = {{L"", L"99"}, {L"t", L"zz"}};
    for (const auto& c : cases) {
        auto grid = MakeGrid(CRect(0, 0, 300, 200));
        grid->InsertColumn(-1, L"v", 50);
        const auto title = [&](int r) { return CString(c.prefix) + CString(std::to_wstring(r).c_str()); };
        for (int r = 0; r < 10; ++r)
            grid->SetSubItem(grid->InsertRow(-1, CString(std::to_wstring(r).c_str())), 0, title(r));
        const int at = grid->InsertRow(3, L"inserted");
        ASSERT_TRUE(grid->SetSubItem(10, 0, L"edited"));
        EXPECT_EQ(grid->GetRowInfo(10)->strId, L"9") << c.last;
        EXPECT_EQ(grid->GetItemInfo(10, 0)->Title(), L"edited") << c.last;
        EXPECT_EQ(grid->GetItemInfo(3, 0), nullptr) << c.last;
        ASSERT_TRUE(grid->SetSubItem(10, 0, title(9)));
        ASSERT_TRUE(grid->SetSubItem(at, 0, c.last));
        EXPECT_EQ(grid->GetRowInfo(3)->strId, L"inserted") << c.last;
        EXPECT_EQ(grid->GetItemInfo(3, 0)->Title(), c.last);
        grid->SortColumn(0, 1); // ascending: the inserted row goes last
        ASSERT_EQ(grid->GetRowInfo(10)->strId, L"inserted") << c.last;
        ASSERT_TRUE(grid->SetSubItem(3, 0, L"edited"));
        EXPECT_EQ(grid->GetRowInfo(3)->strId, L"3") << c.last;
        EXPECT_EQ(grid->GetItemInfo(3, 0)->Title(), L"edited") << c.last;
        EXPECT_EQ(grid->GetItemInfo(10, 0)->Title(), c.last);
    }
}

// Rows reached by their displayed index after sorts and inserts: an edit lands on the row shown there, the
// next sort reads the edited key, and a row inserted between sorted rows shows where it was put.
TEST_F(DuiGridCtrlTest, EditsAndInsertsAfterASortReachTheRowsShown) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"id", 50);
    grid->InsertColumn(-1, L"v", 50);
    // Past one block of row records, so that display order and storage order differ across blocks.
    const int count = 3000;
    for (int r = 0; r < count; ++r) {
        const int row = grid->InsertRow(-1, CString(std::to_wstring(r).c_str()));
        grid->SetSubItem(row, 0, CString(std::to_wstring(r).c_str()));
        grid->SetSubItem(row, 1, CString(std::to_wstring((r * 7) % count).c_str()));
    }
    grid->SortColumn(1, 0); // descending: the row with value count - 1 first
    ASSERT_EQ(grid->GetItemInfo(0, 1)->Title(), CString(std::to_wstring(count - 1).c_str()));
    const CString topId = grid->GetRowInfo(0)->strId;
    grid->SetSubItem(0, 1, L"-1");
    EXPECT_EQ(grid->GetRowInfo(0)->strId, topId) << "the edit lands on the row shown first";
    grid->SortColumn(1, 1);
    EXPECT_EQ(grid->GetRowInfo(0)->strId, topId) << "the edited key sorts it first ascending";
    EXPECT_EQ(grid->GetItemInfo(0, 1)->Title(), L"-1");

    const int at = grid->InsertRow(5, L"inserted");
    EXPECT_EQ(at, 5);
    grid->SetSubItem(at, 1, L"1.5");
    EXPECT_EQ(grid->GetRowInfo(5)->strId, L"inserted");
    EXPECT_EQ(grid->GetRowCount(), count + 1);
    std::vector<CString> before;
    for (int r = 0; r < grid->GetRowCount(); ++r)
        before.push_back(grid->GetRowInfo(r)->strId);
    grid->SortColumn(1, 1);
    std::vector<double> keys;
    ASSERT_TRUE(grid->ReadNumericKeys(1, keys, true));
    ASSERT_EQ(keys.size(), static_cast<size_t>(count + 1));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "the keys read back in display order, sorted";
    int seen = 0;
    for (const GridRowInfo& info : grid->rows)
        seen += info.strId == L"inserted";
    EXPECT_EQ(seen, 1);
    // Range-for and indexing see the same rows in the same order.
    int r = 0;
    for (const GridRowInfo& info : grid->rows)
        EXPECT_EQ(&info, grid->GetRowInfo(r++));
}

// Empty cells and cells never set sort alike, before every text.
TEST_F(DuiGridCtrlTest, EmptyAndMissingCellsSortBeforeTexts) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200));
    grid->InsertColumn(-1, L"id", 50);
    grid->InsertColumn(-1, L"v", 50);
    const wchar_t* values[] = {L"b", L"", nullptr, L"a", L""};
    for (int r = 0; r < 5; ++r) {
        const int row = grid->InsertRow(-1, CString(std::to_wstring(r).c_str()));
        grid->SetSubItem(row, 0, CString(std::to_wstring(r).c_str()));
        if (values[r])
            grid->SetSubItem(row, 1, values[r]);
    }
    grid->SortColumn(1, 1);
    EXPECT_EQ(Column(*grid, 0), (std::vector<CString>{L"1", L"2", L"4", L"3", L"0"}));
    EXPECT_EQ(grid->GetItemInfo(0, 1)->TitleChars(), std::wstring_view(L"")) << "an empty title reads as \"\"";
}

TEST_F(DuiGridCtrlTest, PagingSplitsRowsIntoPages) {
    const struct {
        int rows;
        int pageSize;
        bool paging;
        int pages;
    } cases[] = {{20, 20, false, 1}, {21, 20, true, 2}, {45, 20, true, 3}, {5, 0, false, 1}};
    for (const auto& c : cases) {
        auto grid = MakeGrid(CRect(0, 0, 300, 400), {{L"page-row-size", std::to_wstring(c.pageSize).c_str()}});
        grid->InsertColumn(-1, L"v", 100);
        for (int i = 0; i < c.rows; ++i)
            grid->InsertRow(-1, L"r");
        EXPECT_EQ(grid->IsPaging(), c.paging);
        EXPECT_EQ(grid->GetPageCount(), c.pages);
    }
}

TEST_F(DuiGridCtrlTest, PagerBoxesTurnPagesWithinRange) {
    auto grid = MakeGrid(CRect(0, 0, 300, 400), {{L"page-row-size", L"20"}, {L"row-height", L"10"}});
    grid->InsertColumn(-1, L"v", 100);
    for (int i = 0; i < 21; ++i)
        grid->InsertRow(-1, L"r");
    EXPECT_EQ(grid->GetPrevPageBox(), CRect(292, 340, 300, 355));
    EXPECT_EQ(grid->GetPageNumBox(), CRect(292, 355, 300, 385));
    EXPECT_EQ(grid->GetNextPageBox(), CRect(292, 385, 300, 400));
    EXPECT_EQ(grid->GetVerticalBar()->maxRange, 0) << "a page whose rows all fit has no range";

    EXPECT_FALSE(grid->OnControlLButtonDown(0, CPoint(295, 345))) << "no page before the first";
    EXPECT_TRUE(grid->OnControlLButtonDown(0, CPoint(295, 390)));
    EXPECT_EQ(grid->GetCurrentPage(), 2);
    EXPECT_FALSE(grid->OnControlLButtonDown(0, CPoint(295, 390))) << "no page after the last";
    grid->HandleMessage(0, CDuiGridCtrl::PageNumberChosen, 1, 0);
    EXPECT_EQ(grid->GetCurrentPage(), 1);
}

TEST_F(DuiGridCtrlTest, PagePopupMapsTrackPositionsToPages) {
    CPopupPageNum popup(12, 1, nullptr);
    popup.LayoutTrack(CRect(0, 0, 400, 70));
    EXPECT_EQ(popup.trackLeft, 36);
    EXPECT_EQ(popup.trackRight, 364);
    EXPECT_EQ(popup.trackY, 35);
    const struct {
        int x;
        int page;
    } cases[] = {{186, 6}, {10, 1}, {36, 1}, {364, 12}, {390, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(popup.PageFromX(c.x), c.page) << c.x;

    CPopupPageNum forty(40, 1, nullptr);
    forty.LayoutTrack(CRect(0, 0, 400, 70));
    std::vector<int> labels;
    for (const auto& tick : forty.Ticks())
        labels.push_back(tick.label);
    EXPECT_EQ(labels, (std::vector<int>{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40}));

    EXPECT_TRUE(popup.OnMouseWheel(120));
    EXPECT_EQ(popup.currentPage, 1) << "turning away from the user on page 1 stays there";
    popup.OnMouseWheel(-120);
    EXPECT_EQ(popup.currentPage, 2);
}

TEST_F(DuiGridCtrlTest, PagePopupChoosesPagesOfItsGrid) {
    auto grid = MakeGrid(CRect(0, 0, 300, 400), {{L"page-row-size", L"2"}, {L"row-height", L"10"}});
    grid->InsertColumn(-1, L"v", 100);
    for (int i = 0; i < 24; ++i)
        grid->InsertRow(-1, L"r");
    CPopupPageNum popup(grid->GetPageCount(), 1, grid.get());
    popup.LayoutTrack(CRect(0, 0, 400, 70));
    EXPECT_TRUE(popup.OnLButtonDownHook(186, 35));
    EXPECT_EQ(grid->GetCurrentPage(), 6);
    EXPECT_FALSE(popup.OnLButtonDownHook(186, 35)) << "the same page again sends nothing";
    EXPECT_FALSE(popup.OnMouseMoveHook(364, 35)) << "moves choose pages only while dragging";
}

// ---- Drawing ------------------------------------------------------------------------------------------------

TEST_F(DuiGridCtrlTest, DrawsHeaderGroupsASortedColumnAndRows) {
    ASSERT_TRUE(duitest::WritePng(folder / "check.png", 6 * 12, 12, [](int x, int) {
        int cell = x / 12;
        return cell == 2 ? 0xFF0000FFu : 0xFF808080u;
    }));
    ASSERT_TRUE(duitest::WritePng(folder / "sort.png", 8 * 10, 10, [](int x, int) {
        return x / 10 == 4 ? 0xFFFF0000u : 0xFF00FF00u;
    }));
    auto grid = MakeGrid(CRect(0, 0, 420, 200), {{L"header-height", L"60"},
                                                 {L"row-height", L"24"},
                                                 {L"crheader-bk", L"FFE0E0E0"},
                                                 {L"crsep", L"FF000000"},
                                                 {L"header-row-sep", L"1"},
                                                 {L"img-check", L"check.png"},
                                                 {L"img-header-sort", L"sort.png"},
                                                 {L"crrowhover", L"00000000"}});
    grid->InsertColumn(-1, L"Bid", 100, 0, 0xFFFF, 0xFFFF, L"Price,Quote");
    grid->InsertColumn(-1, L"Ask", 100, 0, 0xFFFF, 0xFFFF, L"Price,Quote");
    grid->InsertColumn(-1, L"Volume", 100, 0, 0xFFFF, 0xFFFF, L"Quote");
    grid->InsertColumn(-1, L"Name", 100);
    const wchar_t* names[] = {L"Delta", L"Alpha", L"Charlie", L"Bravo"};
    for (int i = 0; i < 4; ++i) {
        int row = grid->InsertRow(-1, names[i], -1, 0, L"", -1, L"", i == 1 ? 1 : 0, i == 2 ? 0xFFFFF0C0 : 0);
        grid->SetSubItem(row, 0, std::to_wstring(100 + i).c_str());
        grid->SetSubItem(row, 1, std::to_wstring(101 + i).c_str());
        grid->SetSubItem(row, 2, std::to_wstring(1000 * (4 - i)).c_str());
        grid->SetSubItem(row, 3, names[i]);
    }
    grid->SortColumn(2, 1);
    grid->hoverRow = -1;
    duitest::Canvas canvas(420, 200, White);
    grid->Draw(canvas.dc(), CRect(0, 0, 420, 200));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/grid.png").c_str()));

    EXPECT_EQ(canvas.At(150, 5), 0xFFE0E0E0u) << "header background";
    EXPECT_EQ(canvas.At(150, 19), 0xFF000000u) << "line under the outermost group band";
    EXPECT_EQ(canvas.At(295, 45), 0xFFFF0000u) << "ascending mark (cell 4) at the sorted column's right end";
    EXPECT_EQ(grid->GetRowInfo(3)->strId, L"Delta") << "the largest volume sorts last";
    // "Charlie" (back colour) is row 1 after the sort; row 1 starts at 60 + 24.
    EXPECT_EQ(canvas.At(350, 60 + 24 + 2), 0xFFFFF0C0u);
    // "Alpha" (checked, cell 2 blue) is row 2.
    EXPECT_EQ(canvas.At(3, 60 + 48 + 12), 0xFF0000FFu);
}

TEST_F(DuiGridCtrlTest, FixedColumnsScrolledAsideTakeTheSameBlendedBackgroundAsTheScrolledOnes) {
    auto grid = MakeGrid(CRect(0, 0, 300, 200), {{L"header-height", L"30"},
                                                 {L"row-height", L"20"},
                                                 {L"bk-transparent", L"50"},
                                                 {L"fixed-column-count", L"1"},
                                                 {L"crrowhover", L"00000000"}});
    for (const wchar_t* title : {L"Name", L"Bid", L"Ask", L"Volume", L"Time"})
        grid->InsertColumn(-1, title, 100);
    Fill(*grid, {L"A", L"B", L"C"});
    grid->hoverRow = -1;
    grid->GetHorizontalBar()->SetScrollCurrentPos(grid->GetHorizontalBar()->maxRange / 2);
    const std::uint32_t dialog = 0xFF204080;
    duitest::Canvas canvas(300, 200, dialog);
    grid->Draw(canvas.dc(), CRect(0, 0, 300, 200));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/grid-fixed-column.png").c_str()));
    ASSERT_GT(grid->horizontalOffset, 0);
    // In the second row, right of the fixed column's text and in an empty scrolled cell: the same background.
    const int row = 30 + 20 + 10;
    const std::uint32_t scrolled = canvas.At(250, row);
    EXPECT_NE(scrolled, 0xFFFFFFFFu) << "the dialog shows through";
    EXPECT_NE(scrolled, dialog) << "half of it";
    EXPECT_EQ(canvas.At(90, row), scrolled) << "the fixed column over the row band";
    EXPECT_EQ(canvas.At(95, 2), canvas.At(250, 2)) << "the fixed column's header";
}

TEST_F(DuiGridCtrlTest, AHundredThousandRowsScrollToTheEndAndBack) {
    auto grid = MakeGrid(CRect(0, 0, 300, 230), {{L"header-height", L"30"}, {L"row-height", L"20"}, {L"crrowhover", L"00000000"}});
    grid->InsertColumn(-1, L"v", 100);
    constexpr int Rows = 100000;
    for (int i = 0; i < Rows; ++i) {
        int row = grid->InsertRow(-1, L"", -1, 0, L"", -1, L"", -1, i % 2 ? 0xFF0000FF : 0xFF00FF00);
        grid->SetSubItem(row, 0, std::to_wstring(i).c_str());
    }
    CDuiScroll* bar = grid->GetVerticalBar();
    ASSERT_TRUE(bar->GetVisible());
    EXPECT_EQ(bar->maxRange, Rows * 20);

    auto drawAt = [&](int position) {
        bar->SetScrollCurrentPos(position);
        grid->HandleMessage(1, 5, 0, 0);
        duitest::Canvas canvas(300, 230, White);
        grid->Draw(canvas.dc(), CRect(0, 0, 300, 230));
        return canvas.At(250, 30 + 5);
    };
    drawAt(bar->maxRange);
    EXPECT_EQ(grid->lastViewRow, Rows - 1);
    EXPECT_EQ(grid->firstViewRow, Rows - 10);
    // Row 99,990 (even: green) sits at the top of the data area.
    EXPECT_EQ(drawAt(bar->maxRange), 0xFF00FF00u);
    EXPECT_EQ(drawAt(0), 0xFF00FF00u);
    EXPECT_EQ(grid->firstViewRow, 0);
    // A wheel notch of 20 bar pixels scrolls (content - view) / range of that: 19 pixels, so row 1 (blue)
    // is at the top of the data area.
    bar->rowRange = 20;
    EXPECT_TRUE(grid->OnControlScroll(TRUE, 1, CPoint(10, 100), 1));
    duitest::Canvas canvas(300, 230, White);
    grid->Draw(canvas.dc(), CRect(0, 0, 300, 230));
    EXPECT_EQ(grid->verticalOffset, 19);
    EXPECT_EQ(grid->firstViewRow, 0);
    EXPECT_EQ(canvas.At(250, 30 + 5), 0xFF0000FFu);
}

TEST_F(DuiGridCtrlTest, RedrawCellRepaintsOnlyThatCell) {
    auto grid = MakeGrid(CRect(0, 0, 300, 130), {{L"header-height", L"30"},
                                                 {L"row-height", L"20"},
                                                 {L"crrowhover", L"00000000"},
                                                 {L"crtext", L"FF000000"}});
    grid->InsertColumn(-1, L"a", 100);
    grid->InsertColumn(-1, L"b", 100);
    for (int i = 0; i < 10; ++i) {
        int row = grid->InsertRow(-1, L"", -1, 0, L"", -1, L"", -1, 0xFFE0E0E0);
        grid->SetSubItem(row, 0, L"");
        grid->SetSubItem(row, 1, L"");
    }
    // A view shown for the first time goes straight to the dialog; once painted whole again, through the grid's
    // bitmaps, a cell repaints alone.
    duitest::Canvas shownFirst(300, 130, White);
    grid->Draw(shownFirst.dc(), CRect(0, 0, 300, 130));
    EXPECT_FALSE(grid->updated) << "drawn straight";
    duitest::Canvas canvas(300, 130, White);
    grid->Draw(canvas.dc(), CRect(0, 0, 300, 130));
    auto inked = [&](CRect area) {
        int dark = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                dark += (canvas.At(x, y) & 0xFF) < 0x80 ? 1 : 0;
        return dark;
    };
    ASSERT_EQ(inked(CRect(0, 30, 200, 130)), 0);

    // The bitmap changes in the cell alone; the copy to the dialog follows at the next drawing.
    grid->SetSubItem(2, 1, L"8888");
    EXPECT_TRUE(grid->RedrawCell(2, 1));
    EXPECT_TRUE(grid->updated) << "the rest of the drawing stays current";
    grid->Draw(canvas.dc(), CRect(0, 0, 300, 130));
    EXPECT_GT(inked(CRect(100, 70, 200, 90)), 0) << "the new text";
    EXPECT_EQ(inked(CRect(0, 30, 100, 130)), 0);
    EXPECT_EQ(inked(CRect(100, 30, 200, 70)), 0);
    EXPECT_EQ(canvas.At(150, 71), 0xFFE0E0E0u) << "the row's back colour under the cell";
    EXPECT_FALSE(grid->RedrawCell(2, 5));
}

// What the dialog paints under the grid, inside `area` and the canvas: it varies in every pixel, so a background
// taken from the wrong place, left white or blended differently shows.
void PaintDialog(GdiTestCanvas& canvas, CRect area) {
    area.IntersectRect(&area, CRect(0, 0, canvas.width(), canvas.height()));
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            canvas.at(x, y) = 0xFF000000u | (x * 7 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | ((x + y) * 3 & 0xFF);
}

// The pixels `live` holds otherwise than a whole drawing of the grid through its bitmaps over a freshly painted
// dialog.
int DifferingFromAWholeDrawing(CDuiGridCtrl& grid, const GdiTestCanvas& live) {
    const CRect all(0, 0, live.width(), live.height());
    GdiTestCanvas whole(live.width(), live.height());
    PaintDialog(whole, all);
    grid.updated = FALSE;
    grid.Draw(whole.dc(), all);
    int differing = 0;
    for (int y = 0; y < live.height(); ++y)
        for (int x = 0; x < live.width(); ++x)
            differing += live.at(x, y) != whole.at(x, y) ? 1 : 0;
    return differing;
}

TEST_F(DuiGridCtrlTest, ARedrawnCellTakesTheBlendedBackgroundAFullDrawingGivesIt) {
    constexpr int Width = 300, Height = 130;
    const struct {
        const wchar_t* transparent;
        int fixedColumns;
        bool scrolledAside;
        int scrolledDown; // pixels, part of a row
        int row, column;
    } cases[] = {
        {L"30", 0, false, 0, 2, 1}, {L"50", 1, true, 0, 1, 3},   {L"50", 1, true, 7, 3, 0},
        {L"0", 0, false, 13, 2, 2}, {L"100", 0, false, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bk-transparent " << platform::ToUtf8(c.transparent).GetString()
                                        << ", fixed " << c.fixedColumns << ", down " << c.scrolledDown);
        auto grid =
            MakeGrid(CRect(0, 0, Width, Height), {{L"header-height", L"30"},
                                                  {L"row-height", L"20"},
                                                  {L"bk-transparent", c.transparent},
                                                  {L"fixed-column-count", std::to_wstring(c.fixedColumns).c_str()},
                                                  {L"crrowhover", L"00000000"}});
        for (const wchar_t* title : {L"Name", L"Bid", L"Ask", L"Volume"})
            grid->InsertColumn(-1, title, 100);
        for (int i = 0; i < 12; ++i) {
            int row = grid->InsertRow(-1, L"");
            grid->SetSubItem(row, 0, std::to_wstring(i).c_str());
            for (int column = 1; column < 4; ++column)
                grid->SetSubItem(row, column, L"");
        }
        grid->hoverRow = -1;
        if (c.scrolledAside)
            grid->GetHorizontalBar()->SetScrollCurrentPos(grid->GetHorizontalBar()->maxRange / 2);
        if (c.scrolledDown) {
            grid->GetVerticalBar()->SetScrollCurrentPos(c.scrolledDown);
            grid->HandleMessage(1, 5, 0, 0);
        }
        // A view shown for the first time is drawn straight into the dialog (but beside fixed columns); painted
        // again, as the dialog does once a cell asks for it, it goes through the grid's bitmaps, to the same
        // pixels.
        GdiTestCanvas straight(Width, Height);
        PaintDialog(straight, CRect(0, 0, Width, Height));
        grid->Draw(straight.dc(), CRect(0, 0, Width, Height));
        ASSERT_EQ(grid->horizontalOffset > 0, c.scrolledAside);
        ASSERT_EQ(grid->firstRowOffset > 0, c.scrolledDown > 0);
        EXPECT_EQ(grid->updated != FALSE, c.fixedColumns > 0 && c.scrolledAside) << "drawn through the bitmaps";
        // A cell drawn again over a view drawn straight is painted straight as well, over what the dialog paints
        // under it (here the cell's whole row).
        grid->SetSubItem(c.row, c.column, L"8888");
        ASSERT_TRUE(grid->RedrawCell(c.row, c.column));
        const int rowTop = 30 + (c.row - grid->firstViewRow) * 20 - grid->firstRowOffset;
        const CRect row(0, std::max(30, rowTop), Width, rowTop + 20);
        PaintDialog(straight, row);
        grid->Draw(straight.dc(), row);
        GdiTestCanvas live(Width, Height);
        PaintDialog(live, CRect(0, 0, Width, Height));
        grid->updated = FALSE;
        grid->Draw(live.dc(), CRect(0, 0, Width, Height));
        EXPECT_TRUE(grid->updated);
        int unlike = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                unlike += live.at(x, y) != straight.at(x, y) ? 1 : 0;
        EXPECT_EQ(unlike, 0) << "pixels the view and the cell drawn straight left otherwise than the grid's bitmaps";
        grid->SetSubItem(c.row, c.column, L"7777");
        ASSERT_TRUE(grid->RedrawCell(c.row, c.column));
        grid->Draw(live.dc(), CRect(0, 0, Width, Height));

        GdiTestCanvas whole(Width, Height);
        PaintDialog(whole, CRect(0, 0, Width, Height));
        grid->updated = FALSE;
        grid->Draw(whole.dc(), CRect(0, 0, Width, Height));
        int differing = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                differing += live.at(x, y) != whole.at(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "pixels the cell's redrawing left otherwise than a full drawing";
        if (c.scrolledAside && c.scrolledDown > 0) {
            EXPECT_TRUE(duitest::WritePng(QX_TEST_BINARY_DIR + "/grid-redrawn-cell.png", Width, Height,
                                          [&](int x, int y) { return duitest::Unpremultiply(live.at(x, y)); }));
        }

        // Most of the empty cells show the dialog as a fill of white and a blend at the grid's transparency
        // leave it.
        GdiTestCanvas dialog(Width, Height), expected(Width, Height);
        PaintDialog(dialog, CRect(0, 0, Width, Height));
        expected.Fill(White);
        const BYTE alpha = static_cast<BYTE>((100 - std::stoi(c.transparent)) * 255 / 100);
        AlphaBlend(expected.dc(), 0, 0, Width, Height, dialog.dc(), 0, 0, Width, Height,
                   BLENDFUNCTION{AC_SRC_OVER, 0, alpha, 0});
        int matching = 0;
        const int rowsTop = 30, rowsBottom = Height - 20;
        for (int y = rowsTop; y < rowsBottom; ++y)
            for (int x = 0; x < Width - 20; ++x)
                matching += whole.at(x, y) == expected.at(x, y) ? 1 : 0;
        EXPECT_GT(matching, (rowsBottom - rowsTop) * (Width - 20) / 2);
    }
}

// After a view drawn straight, a part painted again (the dialog painting what lies under the grid there only)
// must not leave the grid's bitmaps trusted: outside that part they would blend the grid's own pixels as
// background, and a cell drawn again there would show it. Also where the part is two strips whose bounding box
// covers the grid.
TEST_F(DuiGridCtrlTest, APartPaintedAgainAfterAViewDrawnStraightLeavesNoWrongBackground) {
    constexpr int Width = 300, Height = 130;
    const CRect all(0, 0, Width, Height);
    const std::vector<std::vector<CRect>> parts = {{CRect(0, 30, Width, 70)},
                                                   {CRect(0, 0, Width, 35), CRect(0, 110, Width, Height)}};
    for (const std::vector<CRect>& part : parts) {
        SCOPED_TRACE(testing::Message() << part.size() << " strips");
        auto grid = MakeGrid(all, {{L"header-height", L"30"},
                                   {L"row-height", L"20"},
                                   {L"bk-transparent", L"30"},
                                   {L"crrowhover", L"00000000"}});
        for (const wchar_t* title : {L"Name", L"Bid", L"Ask"})
            grid->InsertColumn(-1, title, 90);
        for (int i = 0; i < 8; ++i) {
            int row = grid->InsertRow(-1, L"");
            for (int column = 0; column < 3; ++column)
                grid->SetSubItem(row, column, L"");
        }
        grid->hoverRow = -1;
        GdiTestCanvas live(Width, Height);
        PaintDialog(live, all);
        grid->Draw(live.dc(), all);
        ASSERT_FALSE(grid->updated);
        // The paint's clip is the strips, its rectangle their bounding box.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        CRect box;
        for (const CRect& strip : part) {
            PaintDialog(live, strip);
            HRGN one = CreateRectRgn(strip.left, strip.top, strip.right, strip.bottom);
            CombineRgn(region, region, one, RGN_OR);
            DeleteObject(one);
            box.UnionRect(&box, &strip);
        }
        SelectClipRgn(live.dc(), region);
        grid->Draw(live.dc(), box);
        SelectClipRgn(live.dc(), nullptr);
        DeleteObject(region);
        EXPECT_FALSE(grid->updated) << "bitmaps drawn over the grid's own pixels are kept";

        // Over the view drawn straight, a cell drawn again asks the dialog for its own rectangle only.
        grid->SetSubItem(4, 2, L"8888");
        ASSERT_TRUE(grid->RedrawCell(4, 2));
        CRect cell = grid->GetCellRect(4, 2);
        cell.OffsetRect(0, 30);
        PaintDialog(live, cell);
        grid->Draw(live.dc(), cell);

        EXPECT_EQ(DifferingFromAWholeDrawing(*grid, live), 0);
    }
}

// A view moved while the bitmaps are current (the bar moved without a repaint asked): once drawn straight, the
// next paint must not copy the bitmaps of the view before.
TEST_F(DuiGridCtrlTest, AViewMovedWhileTheBitmapsAreCurrentLeavesThemStale) {
    constexpr int Width = 300, Height = 140;
    const CRect all(0, 0, Width, Height);
    auto grid = MakeGrid(all, {{L"header-height", L"30"}, {L"row-height", L"20"}, {L"crrowhover", L"00000000"}});
    grid->InsertColumn(-1, L"v", 100);
    for (int i = 0; i < 30; ++i) {
        int row = grid->InsertRow(-1, L"", -1, 0, L"", -1, L"", -1, i % 2 ? 0xFF0000FF : 0xFF00FF00);
        grid->SetSubItem(row, 0, L"");
    }
    grid->hoverRow = -1;
    duitest::Canvas a(Width, Height, White);
    grid->Draw(a.dc(), all);
    grid->updated = FALSE;
    grid->Draw(a.dc(), all);
    ASSERT_TRUE(grid->updated);
    grid->GetVerticalBar()->SetScrollCurrentPos(16);
    duitest::Canvas b(Width, Height, White);
    grid->Draw(b.dc(), all);
    duitest::Canvas c2(Width, Height, White);
    grid->Draw(c2.dc(), all);
    int differing = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            differing += b.At(x, y) != c2.At(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "the second, unchanged paint shows the stale bitmaps";
}

// A paint of only the empty area below the rows, after a page with fewer rows was chosen and before the whole
// grid is painted: nothing is drawn there, and nothing of the former page is copied there.
TEST_F(DuiGridCtrlTest, APaintBelowAShorterPageCopiesNoRowsOfTheFormerPage) {
    constexpr int Width = 300, Height = 260;
    const CRect all(0, 0, Width, Height);
    auto grid = MakeGrid(all, {{L"header-height", L"30"}, {L"row-height", L"20"}, {L"crrowhover", L"00000000"},
                               {L"page-row-size", L"7"}});
    grid->InsertColumn(-1, L"v", 100);
    for (int i = 0; i < 10; ++i) {
        int row = grid->InsertRow(-1, L"", -1, 0, L"", -1, L"", -1, 0xFF0000FF);
        grid->SetSubItem(row, 0, L"");
    }
    grid->hoverRow = -1;
    duitest::Canvas canvas(Width, Height, White);
    grid->Draw(canvas.dc(), all);
    grid->updated = FALSE; // as after a cell drawn: the whole grid painted through the bitmaps
    grid->Draw(canvas.dc(), all);
    ASSERT_TRUE(grid->updated);
    grid->HandleMessage(0, CDuiGridCtrl::PageNumberChosen, 2, 0);
    ASSERT_EQ(grid->GetCurrentPage(), 2);
    // The dialog repaints the empty area below the page's three rows (white), then the grid over it.
    const CRect below(0, 100, 200, 160);
    duitest::Canvas second(Width, Height, White);
    grid->Draw(second.dc(), below);
    int blue = 0;
    for (int y = below.top; y < below.bottom; ++y)
        for (int x = below.left; x < below.right; ++x)
            blue += second.At(x, y) == 0xFF0000FFu ? 1 : 0;
    EXPECT_EQ(blue, 0) << "rows of the former page copied below the current page's rows";
}

// A cell drawn again over a view drawn straight, painted straight over what the dialog paints under the cell's
// rectangle, leaves what a whole drawing leaves: with rows scrolled by part of a row (the cell reaching under the
// header), the view scrolled aside, the last row cut by the grid's bottom, a hover fill, row separators.
TEST_F(DuiGridCtrlTest, ACellPaintedStraightMatchesAWholeDrawing) {
    constexpr int Width = 300, Height = 130;
    const CRect all(0, 0, Width, Height);
    enum { First = -1, Second = -2, Last = -3 };
    const struct {
        const char* name;
        int down, row, column, hover;
        bool aside, separator;
    } cases[] = {
        {"plain", 0, 2, 1, -1, false, false},
        {"first row under the header", 13, First, 1, -1, false, false},
        {"first row under the header, first column", 13, First, 0, -1, false, false},
        {"second row scrolled", 13, Second, 2, -1, false, false},
        {"aside", 0, 2, 2, -1, true, false},
        {"aside and down", 7, Second, 3, -1, true, false},
        {"last row cut", 0, Last, 1, -1, false, false},
        {"above the hover row", 0, 2, 1, 3, false, false},
        {"in the hover row", 0, 3, 1, 3, false, false},
        {"separators", 0, 2, 1, -1, false, true},
        {"separators, down", 13, First, 1, -1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = MakeGrid(all, {{L"header-height", L"30"},
                                   {L"row-height", L"20"},
                                   {L"bk-transparent", L"30"},
                                   {L"crrowhover", L"FF80C0FF"},
                                   {L"crsep", c.separator ? L"FF000000" : L"00000000"}});
        for (const wchar_t* title : {L"Name", L"Bid", L"Ask", L"Volume"})
            grid->InsertColumn(-1, title, 100);
        for (int i = 0; i < 12; ++i) {
            int row = grid->InsertRow(-1, L"");
            for (int column = 0; column < 4; ++column)
                grid->SetSubItem(row, column, (std::to_wstring(i) + L"Wgjy|" + std::to_wstring(column)).c_str());
        }
        grid->hoverRow = c.hover;
        if (c.aside) {
            grid->GetHorizontalBar()->SetScrollCurrentPos(grid->GetHorizontalBar()->maxRange / 2);
            grid->HandleMessage(2, 5, 0, 0);
        }
        if (c.down) {
            grid->GetVerticalBar()->SetScrollCurrentPos(c.down);
            grid->HandleMessage(1, 5, 0, 0);
        }
        GdiTestCanvas live(Width, Height);
        PaintDialog(live, all);
        grid->Draw(live.dc(), all);
        ASSERT_FALSE(grid->updated) << "drawn straight";
        const int row = c.row == First    ? grid->firstViewRow
                        : c.row == Second ? grid->firstViewRow + 1
                        : c.row == Last   ? grid->lastViewRow
                                          : c.row;
        grid->SetSubItem(row, c.column, L"8888Wgjy|");
        ASSERT_TRUE(grid->RedrawCell(row, c.column));
        CRect cell = grid->GetCellRect(row, c.column);
        cell.OffsetRect(-grid->horizontalOffset, 30 - grid->verticalOffset);
        PaintDialog(live, cell);
        grid->Draw(live.dc(), cell);
        EXPECT_FALSE(grid->updated);

        EXPECT_EQ(DifferingFromAWholeDrawing(*grid, live), 0);
    }
}

// A whole grid painted in one paint with something else of the dialog (a region of two rectangles that takes all
// of the grid) brings its bitmaps up to date: the cells after it do not ask for the whole grid again and again.
TEST_F(DuiGridCtrlTest, AWholeGridPaintedBesideAnotherControlIsTakenWhole) {
    constexpr int Width = 300, Height = 130;
    const CRect all(0, 0, Width, Height), label(Width + 50, 0, Width + 100, 20);
    auto grid = MakeGrid(all, {{L"header-height", L"30"}, {L"row-height", L"20"}, {L"crrowhover", L"00000000"}});
    for (const wchar_t* title : {L"Name", L"Bid", L"Ask"})
        grid->InsertColumn(-1, title, 90);
    for (int i = 0; i < 12; ++i) {
        int row = grid->InsertRow(-1, L"");
        for (int column = 0; column < 3; ++column)
            grid->SetSubItem(row, column, L"1.0");
    }
    grid->hoverRow = -1;
    GdiTestCanvas live(Width + 100, Height);
    live.Fill(White);
    grid->Draw(live.dc(), all);
    ASSERT_FALSE(grid->updated) << "drawn straight";
    HRGN region = CreateRectRgnIndirect(&all);
    HRGN other = CreateRectRgnIndirect(&label);
    CombineRgn(region, region, other, RGN_OR);
    CRect bound;
    bound.UnionRect(&all, &label);
    live.Fill(White);
    SelectClipRgn(live.dc(), region);
    grid->updated = FALSE; // the data changed: the whole grid is asked for
    grid->Draw(live.dc(), bound);
    SelectClipRgn(live.dc(), nullptr);
    DeleteObject(region);
    DeleteObject(other);
    EXPECT_TRUE(grid->updated) << "the bitmaps drawn over a whole painted grid count as current";
}

// ---- Input in a skinned dialog ------------------------------------------------------------------------------

class DuiGridInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_grid\" file=\"grid.xml\"/>\n"));
        folder.WriteFile("xml/grid.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"grid\" width=\"400\" height=\"300\">\n"
                         " <body>\n"
                         "  <gridctrl name=\"quotes\" pos=\"0,0,300,230\" header-height=\"30\" row-height=\"20\"\n"
                         "            header-check=\"0\" down-row=\"1\">\n"
                         "   <column title=\"Name\" width=\"100\"/><column title=\"Price\" width=\"100\"/>\n"
                         "   <row id=\"a\" check=\"0\"><item title=\"A\"/><item title=\"1\"/></row>\n"
                         "   <row id=\"b\" check=\"1\"><item title=\"B\"/><item title=\"2\"/></row>\n"
                         "   <row id=\"c\"><item title=\"C\"/><item link=\"open\" linkaction=\"nothing\"/></row>\n"
                         "  </gridctrl>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_grid", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        (*system)->RegisterHandler(dialog, new RecordingHandler(journal), L"");
        grid = dynamic_cast<CDuiGridCtrl*>(dialog->GetControl(L"quotes"));
        ASSERT_NE(grid, nullptr);
        journal.clear();
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    // The centre of a cell in window coordinates.
    CPoint Cell(int row, int column) const {
        return CPoint(grid->rect.left + column * 100 + 50, grid->rect.top + 30 + row * 20 + 10);
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    CDuiGridCtrl* grid{nullptr};
    std::vector<GridMessage> journal;
};

TEST_F(DuiGridInputTest, HitTestsFindRowsAndColumns) {
    EXPECT_TRUE(grid->HitTestRow(Cell(1, 0), 1));
    EXPECT_FALSE(grid->HitTestRow(Cell(1, 0), 0));
    EXPECT_EQ(grid->HitTestColumn(Cell(1, 1), 1), 1);
    EXPECT_EQ(grid->HitTestColumn(CPoint(250, 60), 1), -1) << "right of the last cell";
}

TEST_F(DuiGridInputTest, PressSelectsWithDownRowAndReleaseClicks) {
    grid->OnControlMouseMove(0, Cell(1, 1));
    EXPECT_EQ(grid->hoverRow, 1);
    EXPECT_TRUE(grid->OnControlLButtonDown(1, Cell(1, 1)));
    EXPECT_EQ(grid->currentRow, 1);
    EXPECT_EQ(grid->hoverRow, -1);
    EXPECT_EQ(dialog->GetFocusControl(), grid);
    EXPECT_TRUE(grid->OnControlLButtonUp(0, Cell(1, 1)));
    EXPECT_TRUE(grid->OnControlLButtonDblClk(0, Cell(0, 0)));
    EXPECT_EQ(journal, (std::vector<GridMessage>{{L"quotes", 1, 1, 1}, {L"quotes", 2, 1, 1}, {L"quotes", 3, 0, 0}}));
}

TEST_F(DuiGridInputTest, KeysMoveTheCurrentRowWithinRange) {
    dialog->SetFocusControl(grid);
    const struct {
        UINT key;
        int expected;
    } steps[] = {{VK_DOWN, 0}, {VK_UP, 0}, {VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 1}};
    for (const auto& step : steps) {
        EXPECT_TRUE(grid->OnControlKeyDown(step.key, 1, 0));
        EXPECT_EQ(grid->currentRow, step.expected);
    }
    EXPECT_TRUE(journal.empty()) << "keys send no message";
}

TEST_F(DuiGridInputTest, HeaderCheckAndSingleCheckSetTheBoxes) {
    ASSERT_TRUE(duitest::WritePng(folder / "check.png", 6 * 12, 12, [](int, int) { return 0xFF808080u; }));
    grid->SetAttribute(L"img-check", L"check.png", FALSE);
    duitest::Canvas canvas(400, 300, White);
    grid->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    CPoint headerBox(grid->rect.left + 5, grid->rect.top + grid->headerCheckRect.CenterPoint().y);
    grid->OnControlMouseMove(0, headerBox);
    EXPECT_TRUE(grid->OnControlLButtonUp(0, headerBox));
    EXPECT_EQ(grid->headerCheck, 1);
    EXPECT_EQ(grid->GetRowInfo(0)->nCheck, 1);
    EXPECT_EQ(grid->GetRowInfo(2)->nCheck, -1) << "rows without a box keep none";

    grid->singleCheck = true;
    grid->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    CPoint rowBox(grid->rect.left + 5, Cell(1, 0).y);
    grid->OnControlMouseMove(0, rowBox);
    EXPECT_TRUE(grid->OnControlLButtonUp(0, rowBox));
    EXPECT_EQ(grid->GetRowInfo(0)->nCheck, 0);
    EXPECT_EQ(grid->GetRowInfo(1)->nCheck, 1) << "a checked box stays checked";
    EXPECT_EQ(journal, (std::vector<GridMessage>{{L"quotes", 4, static_cast<WPARAM>(-1), 1}, {L"quotes", 4, 1, 1}}));
}

TEST_F(DuiGridInputTest, HeaderClicksCycleAscendingDescendingDefault) {
    grid->sortClick = true;
    std::vector<GridMessage> named;
    auto* parentHandler = new RecordingHandler(named);
    (*system)->RegisterHandler(dialog, parentHandler, L"");
    CPoint header(grid->rect.left + 50, grid->rect.top + 10);
    std::vector<int> modes;
    for (int i = 0; i < 4; ++i) {
        grid->OnControlLButtonUp(0, header);
        modes.push_back(grid->sortMode);
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 0, 2, 1}));
    EXPECT_EQ(grid->GetRowInfo(0)->strId, L"a");
}

TEST_F(DuiGridInputTest, WheelOverAGridWhoseRowsFitIsNotHandled) {
    EXPECT_FALSE(grid->OnControlScroll(TRUE, 1, Cell(0, 0), 1));
}

} // namespace

TEST_F(DuiGridInputTest, OnlyACellWhoseTextWasCutShowsItWholeAsATip) {
    grid->SetSubItem(0, 0, L"A company name far too long for one hundred pixels");
    duitest::Canvas canvas(400, 300, White);
    grid->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    grid->OnControlMouseMove(0, Cell(0, 0));
    EXPECT_TRUE(dialog->GetTooltip().active);
    EXPECT_EQ(dialog->GetTooltip().text, L"A company name far too long for one hundred pixels");
    // The first move makes row 1 the hover row; the tip follows the cell under the pointer from the next one.
    grid->OnControlMouseMove(0, Cell(1, 1));
    grid->OnControlMouseMove(0, Cell(1, 1) + CPoint(1, 0));
    EXPECT_FALSE(dialog->GetTooltip().active) << "\"2\" fits its cell";
}

namespace {
class OpenedLinks : public platform::IProcessLauncher {
public:
    long Start(const std::string&, const std::vector<std::string>&, const std::string&) override { return 0; }
    bool Open(const std::string& target) override {
        std::lock_guard guard(lock);
        opened.push_back(target);
        return true;
    }
    std::vector<std::string> Opened() {
        std::lock_guard guard(lock);
        return opened;
    }

private:
    std::mutex lock;
    std::vector<std::string> opened;
};
} // namespace

TEST_F(DuiGridInputTest, ALinkCellsActionRunsThroughTheOpenerAfterTheClick) {
    auto links = std::make_shared<OpenedLinks>();
    platform::SetProcessLauncher(links);
    ASSERT_TRUE(grid->SetSubItemLink(2, 1, L"open", L"link:https://example.com/quote?id=2330"));
    grid->OnControlMouseMove(0, Cell(2, 1));
    EXPECT_TRUE(grid->OnControlLButtonDown(1, Cell(2, 1)));
    EXPECT_TRUE(links->Opened().empty()) << "queued, not run inside the press";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (links->Opened().empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        headless::PumpMessages();
    }
    platform::SetProcessLauncher(nullptr);
    EXPECT_EQ(links->Opened(), (std::vector<std::string>{"https://example.com/quote?id=2330"}));
}

} // namespace dui_grid_ctrl_test
