// Price ticks: the table key of a product, the tick of a band, and one step up or down as the edit shows it.

#include "screens/TickSteps.h"

#include "platform/base/CodePage.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tick_steps_test {

namespace {

// Failure messages go to a narrow stream, which does not print wide text as characters. The
// returned string is a copy, so it outlives the converted temporary.
std::string N(const wchar_t* text) {
    return platform::ToNarrow(text, CP_UTF8).GetString();
}

// Each band is a lower price, an upper price and a tick in 1/10000: 500 is a step of 0.05. The
// extreme outer bounds leave no test price outside a band.
std::vector<JumpPointEntry> StockTable() {
    return {{L"01", L"", {{-99999.0, 10.0, 100}, {10.0, 50.0, 500}, {50.0, 100.0, 1000}, {100.0, 99999999.0, 10000}}}};
}

TEST(TickStepsTest, StepsFollowTheBandsAndTheGrid) {
    const std::vector<JumpPointEntry> stock = StockTable();
    const std::vector<JumpPointEntry> none;
    // The order is stock, futures, options. The struct holds pointers, so the vectors must outlive
    // it.
    const JumpPointTables tables{&stock, &none, &none};
    struct Case {
        const wchar_t* price;
        bool up;
        const wchar_t* expected;
    } cases[] = {
        {L"10", true, L"10.05"},    // at a band's upper price: up uses the next band's tick
        {L"10", false, L"9.99"},    // and down the lower band's
        {L"12.50", false, L"12.45"}, // on the grid: exactly one tick down
        {L"12.52", false, L"12.50"}, // between grid points: the point below
        {L"12.52", true, L"12.55"},
        {L"55", true, L"55.1"},
        {L"1234567.5", true, L"1234568"}, // beyond 32 bits in 1/10000 units
        {L"0", true, L"0.01"},
    };
    // The comparison is of text, so decimals count too: tick 500 gives "12.50", 1000 gives "55.1",
    // 10000 gives "1234568". For 12.52, 125200 lies between the multiples 125000 and 125500 of
    // 500, hence 12.50 down and 12.55 up.
    for (const Case& c : cases)
        EXPECT_EQ(StepPriceByTick(L"2330", c.price, c.up, L"0100", tables), CString(c.expected)) << N(c.price) << c.up;
}

TEST(TickStepsTest, AProductWithoutEntryStepsByOneCentWithTwoDecimals) {
    const std::vector<JumpPointEntry> none;
    const JumpPointTables tables{&none, &none, &none};
    EXPECT_EQ(StepPriceByTick(L"9999", L"3.14", true, L"0100", tables), CString(L"3.15"));
    EXPECT_EQ(StepPriceByTick(L"9999", L"3.14", false, L"0100", tables), CString(L"3.13"));
}

TEST(TickStepsTest, ATextBeyondAnyPriceIsLeftAsTyped) {
    const std::vector<JumpPointEntry> none;
    const JumpPointTables tables{&none, &none, &none};
    // The first two parse as numbers but exceed a 64-bit integer; the last two are not finite.
    for (const wchar_t* text : {L"1e30", L"-99999999999999999999", L"nan", L"inf"})
        for (bool up : {true, false})
            EXPECT_EQ(StepPriceByTick(L"9999", text, up, L"0100", tables), CString(text)) << N(text) << up;
}

TEST(TickStepsTest, TextsIgnoreTheUserLocale) {
    const std::vector<JumpPointEntry> none;
    const JumpPointTables tables{&none, &none, &none};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string behind the returned pointer, so the name is
    // copied first.
    const std::string saved = previous ? previous : "C";
    // Both locales write a decimal comma. A locale that is not installed yields null and changes
    // nothing.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    // A locale-bound parse would stop at the point and read 3. EXPECT, unlike ASSERT, lets a
    // failure still reach the restore below.
    EXPECT_EQ(StepPriceByTick(L"9999", L"3.14", true, L"0100", tables), CString(L"3.15"));
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TickStepsTest, KeysFollowTheMarketClassRules) {
    const std::vector<JumpPointEntry> stock;
    // The bands stay empty because only the keys matter here.
    const std::vector<JumpPointEntry> futures{{L"MTX", L"", {}}, {L"TX", L"", {}}};
    const std::vector<JumpPointEntry> options{{L"TXO", L"", {}}};
    const JumpPointTables tables{&stock, &futures, &options};
    struct Case {
        const wchar_t* product;
        const wchar_t* type;
        const wchar_t* key;
    } cases[] = {
        {L"AU9999", L"0601", L"06GD"}, {L"2330", L"0601", L"06"},   {L"2330", L"010H", L"010H"},
        {L"2330", L"010G", L"010G"},   {L"2330", L"020G", L"02"},   {L"2330", L"0702", L"0702"},
        {L"2330", L"0705", L"07"},     {L"2330", L"0803", L"0803"}, {L"2330", L"0902", L"09"},
        {L"MTXL6", L"0301", L"MTX"},   {L"TXFL6", L"0301", L"TX"},  {L"*MTX*", L"0301", L"MTX"},
        {L"ZZFL6", L"0301", L"Stock"}, {L"TXFL6", L"0307", L"ETF"}, {L"TX1L6", L"0401", L"TXO"},
        {L"TEO", L"0401", L"Stock"},   {L"2330", L"0501", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TickTableKey(c.product, c.type, tables), CString(c.key)) << N(c.product) << " " << N(c.type);
    // Comparing addresses proves that the caller's own table comes back, not an equal copy.
    EXPECT_EQ(&TickTableFor(L"0301", tables), &futures);
    EXPECT_EQ(&TickTableFor(L"0401", tables), &options);
    EXPECT_EQ(&TickTableFor(L"0101", tables), &stock);
}

} // namespace

} // namespace tick_steps_test
