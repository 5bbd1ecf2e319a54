/*
 * Moves a price text one tick up or down. StepPriceByTick turns the market type and product into a
 * table key, looks up the entry, lets the price choose the tick within it, and passes that tick to
 * StepPrice. The stepping itself is done on integers in 1/10000 units, so repeated steps gather no
 * floating-point error. Key and table are chosen separately from the first two characters of the
 * market type, so a new class has to be handled in both places.
 */
#include "screens/TickSteps.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <locale.h>

namespace {

bool OneOf(const CString& value, std::initializer_list<const wchar_t*> list) {
    for (const wchar_t* item : list)
        if (value == item)
            return true;
    return false;
}

CString ProductWithoutStars(const CString& product) {
    CString result = product;
    result.Remove(L'*');
    return result;
}

// The C locale's decimal point, so that a user locale with a comma does not change the text.
locale_t CLocale() {
    // Created on first use and kept for the life of the process, so each parse reuses it.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Text that does not start with a number parses as 0, so an empty edit steps from zero.
double ParsePrice(const CString& text) {
    const std::string narrow(CStringA(text).GetString());
    return strtod_l(narrow.c_str(), nullptr, CLocale());
}

CString FormatFixed(std::int64_t value, int decimals) {
    // value is in 1/10000 units; the text keeps `decimals` places, cut from the four exact ones.
    const bool negative = value < 0;
    // Negating after adding one avoids overflow at the smallest 64-bit value: -5 becomes 4, then
    // 5.
    const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    const std::uint64_t whole = magnitude / 10000;
    std::uint64_t fraction = magnitude % 10000;
    char buffer[64];
    if (decimals == 0) {
        std::snprintf(buffer, sizeof buffer, "%s%" PRIu64, negative ? "-" : "", whole);
    } else {
        // Each division drops one of the four exact digits. Value 1230500 with two decimals has
        // fraction 500, cut to 5, and the zero padding prints "123.05" rather than "123.5".
        for (int i = decimals; i < 4; ++i)
            fraction /= 10;
        std::snprintf(buffer, sizeof buffer, "%s%" PRIu64 ".%0*" PRIu64, negative ? "-" : "", whole, decimals, fraction);
    }
    return CString(buffer);
}

} // namespace

// The first two characters give the class and the last two the sub. A listed sub keeps the whole
// type as key, so "010H" stays "010H" while "0101" falls back to "01". An unknown class gives an
// empty key.
CString TickTableKey(const CString& product, const CString& marketType, const JumpPointTables& tables) {
    const CString type = marketType;
    const CString kind = type.Left(2);
    const CString sub = type.Right(2);
    if (kind == L"06")
        return product.Left(2) == L"AU" ? CString(L"06GD") : CString(L"06");
    if (kind == L"01")
        return OneOf(sub, {L"0H", L"0B", L"0C", L"0I", L"0J", L"0K", L"0L", L"0F", L"0G", L"0P"}) ? type : kind;
    // This list lacks the 0G that class 01 has, so "020G" uses the key "02".
    if (kind == L"02")
        return OneOf(sub, {L"0H", L"0B", L"0C", L"0I", L"0J", L"0K", L"0L", L"0F", L"0P"}) ? type : kind;
    if (kind == L"07")
        return OneOf(sub, {L"02", L"03", L"04", L"06", L"07"}) ? type : kind;
    if (kind == L"08")
        return OneOf(sub, {L"02", L"03"}) ? type : kind;
    if (kind == L"09")
        return kind;
    if (kind == L"03") {
        const CString bare = ProductWithoutStars(product);
        // Futures are keyed by two characters, except MTX, which needs three. A prefix the table
        // does not hold falls back to "Stock", and sub 07 then overrides either with "ETF".
        const CString prefix = bare.Left(bare.Left(3) == L"MTX" ? 3 : 2);
        CString key = FindTickEntry(*tables.futures, prefix) ? prefix : CString(L"Stock");
        if (sub == L"07")
            key = L"ETF";
        return key;
    }
    if (kind == L"04") {
        CString prefix = ProductWithoutStars(product).Left(3);
        // Any option product starting with TX shares the TXO entry.
        if (prefix.Left(2) == L"TX")
            prefix = L"TXO";
        return FindTickEntry(*tables.options, prefix) ? prefix : CString(L"Stock");
    }
    return CString();
}

const std::vector<JumpPointEntry>& TickTableFor(const CString& marketType, const JumpPointTables& tables) {
    const CString kind = marketType.Left(2);
    if (kind == L"03")
        return *tables.futures;
    if (kind == L"04")
        return *tables.options;
    return *tables.stock;
}

const JumpPointEntry* FindTickEntry(const std::vector<JumpPointEntry>& table, const CString& key) {
    for (const JumpPointEntry& entry : table)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

int TickFor(const JumpPointEntry* entry, double price, bool up) {
    if (!entry)
        return 100;
    for (const JumpPointRule& rule : entry->rules) {
        // Going up, a row's upper bound is left out, so a price on the boundary takes the next
        // row's tick. With rows 10 to 50 and 50 to 100, a price of 50 uses the second row going up
        // and the first going down. The first matching row wins, so row order matters.
        const bool inside = up ? (price >= rule.low && price <= rule.high - 0.01) : (price >= rule.low && price <= rule.high);
        if (inside && rule.tick > 0)
            return rule.tick;
    }
    return 100;
}

CString StepPrice(const CString& priceText, int tick, bool up) {
    // Keeps the divisions below from dividing by zero.
    if (tick <= 0)
        tick = 100;
    const double price = ParsePrice(priceText);
    // Beyond this the grid in 1/10000 units no longer fits its integer: such a text is no price to step.
    if (!std::isfinite(price) || std::fabs(price) >= 1e12)
        return priceText;
    // Scales one digit further than needed and nudges by one before cutting that digit off. If
    // 0.29 scales to just under 29000, the nudge still gives 2900 instead of 2899.
    const double scaled = price * 100000.0 + (price >= 0 ? 1.0 : -1.0);
    const std::int64_t q = static_cast<std::int64_t>(scaled) / 10;
    std::int64_t next = 0;
    // A positive price off the grid moves to the neighbouring grid point, not by a full tick. With
    // tick 500, 100.03 is 1000300 and goes up to 100.05 or down to 100.00; 100.05 itself goes down
    // to 100.00.
    if (up)
        next = (q / tick + 1) * tick;
    else
        next = q % tick == 0 ? q - tick : (q / tick) * tick;
    // Shows just the places the tick needs: 10000 gives none, 5000 one, 2500 or 100 two, 250 or 50
    // three, 25 four.
    int decimals = 4;
    if (tick >= 10000)
        decimals = 0;
    else if (tick >= 1000)
        decimals = tick % 1000 != 0 ? 2 : 1;
    else if (tick >= 100)
        decimals = tick % 100 != 0 ? 3 : 2;
    else if (tick >= 10)
        decimals = tick % 10 != 0 ? 4 : 3;
    return FormatFixed(next, decimals);
}

CString StepPriceByTick(const CString& product, const CString& priceText, bool up, const CString& marketType,
                        const JumpPointTables& tables) {
    const CString key = TickTableKey(product, marketType, tables);
    // A key with no entry is not an error: TickFor answers 100 for a null entry.
    const JumpPointEntry* entry = FindTickEntry(TickTableFor(marketType, tables), key);
    return StepPrice(priceText, TickFor(entry, ParsePrice(priceText), up), up);
}
