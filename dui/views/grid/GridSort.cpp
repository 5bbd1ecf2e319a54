// The grid's sorts: reading a column's titles as numbers, the radix sort of those numbers, the text sort and the
// reordering of the rows that keeps followed rows on their rows.

#include "dui/views/grid/GridSort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

std::byte* GridSortRoom::Take(std::size_t bytes) {
    if (base && bytes <= size)
        return base;
    Release();
    // Half a huge page and more goes in whole huge pages: a smaller room comes from the heap, so that a small
    // grid's sort does not take a huge page.
    if (bytes >= GridBlockChain::HugePage / 2) {
        const std::size_t rounded =
            (bytes + GridBlockChain::HugePage - 1) / GridBlockChain::HugePage * GridBlockChain::HugePage;
        if (void* room = GridBlockChain::MapHugeAligned(rounded)) {
            base = static_cast<std::byte*>(room);
            size = rounded;
            mapped = true;
            return base;
        }
    }
    base = static_cast<std::byte*>(::operator new(bytes));
    size = bytes;
    mapped = false;
    return base;
}

void GridSortRoom::Release() {
    if (mapped)
        GridBlockChain::UnmapHuge(base, size);
    else
        ::operator delete(base);
    base = nullptr;
    size = 0;
    mapped = false;
}

CString GridRowSorter::CleanSortText(const CString& text) {
    CString cleaned;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        if (c != L',' && c != L'/' && c != L':' && c != L'\n' && c != L'%')
            cleaned += c;
    }
    return cleaned;
}

bool GridRowSorter::IsNumericSortText(const CString& cleaned) {
    for (int i = 0; i < cleaned.GetLength(); ++i)
        if (!std::wcschr(L" -+.0123456789", cleaned[i]) || cleaned[i] == 0)
            return false;
    return true;
}

void GridRowSorter::ApplyPermutation(const std::vector<int>& order, int first, GridFollowedRows follow) {
    // order[k] = the old index of the row that now sits at first + k; the followed rows follow their rows.
    std::vector<int> newIndex(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        newIndex[static_cast<size_t>(order[k] - first)] = first + static_cast<int>(k);
    for (int* index : follow)
        if (index && *index >= first && *index < first + static_cast<int>(order.size()))
            *index = newIndex[static_cast<size_t>(*index - first)];
    // Only the slot numbers move: the records stay where they were inserted.
    std::vector<std::uint32_t> slots(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        slots[k] = rows.SlotOf(static_cast<size_t>(order[k]));
    rows.Reorder(static_cast<size_t>(first), slots);
}

namespace {

// Powers of ten that are exact doubles.
constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                  1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21};

// A plain decimal ("-12.5", "300") read exactly as wcstod would: with at most 15 significant digits and a
// power of ten below 10^22 both numbers are exact doubles, and one division rounds correctly. Anything else
// goes to wcstod.
bool ReadPlainDecimal(const wchar_t* chars, size_t length, double& value) {
    size_t i = 0;
    const bool negative = i < length && chars[i] == L'-';
    if (i < length && (chars[i] == L'-' || chars[i] == L'+'))
        ++i;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = -1;
    bool sawDigit = false;
    for (; i < length; ++i) {
        const wchar_t c = chars[i];
        if (c >= L'0' && c <= L'9') {
            sawDigit = true;
            if (mantissa != 0 || c != L'0')
                ++digits;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - L'0');
            if (fraction >= 0)
                ++fraction;
        } else if (c == L'.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
        if (digits > 15)
            return false;
    }
    const int scale = std::max(fraction, 0);
    if (!sawDigit || scale > 21)
        return false;
    value = static_cast<double>(mantissa) / PowersOfTen[scale];
    if (negative)
        value = -value;
    return true;
}

bool IsSortNumberChar(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L' ' || c == L'-' || c == L'+' || c == L'.';
}

bool IsSortSkippedChar(wchar_t c) {
    return c == L',' || c == L'/' || c == L':' || c == L'\n' || c == L'%';
}

// A number as an unsigned key in the order `<` gives the numbers: equal numbers (0 and -0 too) get equal
// keys, so a stable sort of the keys orders the rows as a stable sort of the numbers does. NaN has no place
// in that order; the caller leaves it out.
std::uint64_t OrderedKey(double number) {
    if (number == 0)
        number = 0;
    std::uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    constexpr std::uint64_t Sign = std::uint64_t{1} << 63;
    return (bits & Sign) ? ~bits : bits | Sign;
}

} // namespace

[[gnu::always_inline]] inline void GridNumberKeyBits::Add(double number) {
    unordered |= number != number;
    const std::uint64_t key = OrderedKey(number);
    any |= key;
    all &= key;
}

namespace {

// ReadPlainDecimal over the text as CleanSortText leaves it, in one pass over the text where it lies: most
// cells of a numeric column are plain decimals, and a column's read is then one loop per cell with no copy.
// False when the cleaned text is not a plain decimal of at most 15 significant digits.
[[gnu::always_inline]] inline bool ReadCleanPlainDecimal(const wchar_t* chars, size_t length, double& value) {
    // Digits alone, the commonest cell, in a loop of a few instructions a character.
    if (length - 1 < 15) {
        std::uint64_t whole = 0;
        size_t i = 0;
        for (; i < length; ++i) {
            const auto digit = static_cast<std::uint32_t>(chars[i]) - static_cast<std::uint32_t>(L'0');
            if (digit >= 10)
                break;
            whole = whole * 10 + digit;
        }
        if (i == length) {
            value = static_cast<double>(whole);
            return true;
        }
    }
    bool negative = false;
    bool started = false;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = -1;
    bool sawDigit = false;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = chars[i];
        if (const auto digit = static_cast<std::uint32_t>(c) - static_cast<std::uint32_t>(L'0'); digit < 10) {
            sawDigit = true;
            if (mantissa != 0 || digit != 0)
                if (++digits > 15)
                    return false;
            mantissa = mantissa * 10 + digit;
            if (fraction >= 0)
                ++fraction;
        } else if (IsSortSkippedChar(c)) {
            continue;
        } else if (c == L'.' && fraction < 0) {
            fraction = 0;
        } else if ((c == L'-' || c == L'+') && !started) {
            negative = c == L'-';
        } else {
            return false;
        }
        started = true;
    }
    if (!sawDigit || fraction > 21)
        return false;
    value = static_cast<double>(mantissa) / PowersOfTen[std::max(fraction, 0)];
    if (negative)
        value = -value;
    return true;
}

// CleanSortText and IsNumericSortText in one pass, and the number read: judging and reading a column of
// 100,000 cells makes no allocation per cell, and a text with nothing to leave out is read where it lies.
bool ReadSortNumber(const wchar_t* chars, size_t length, std::wstring& buffer, double& value) {
    if (ReadCleanPlainDecimal(chars, length, value))
        return true;
    bool numeric = true;
    bool skipped = false;
    for (size_t i = 0; i < length; ++i) {
        if (IsSortSkippedChar(chars[i]))
            skipped = true;
        else if (!IsSortNumberChar(chars[i]))
            numeric = false;
    }
    const wchar_t* read = chars;
    size_t readLength = length;
    if (skipped) {
        buffer.clear();
        for (size_t i = 0; i < length; ++i)
            if (!IsSortSkippedChar(chars[i]))
                buffer.push_back(chars[i]);
        read = buffer.c_str();
        readLength = buffer.size();
    }
    if (!ReadPlainDecimal(read, readLength, value))
        value = std::wcstod(read, nullptr);
    return numeric;
}

} // namespace

template <class Visit> void GridRowSorter::ForEachCellOfColumn(int column, Visit visit) const {
    // In slot order, the order the cell blocks and texts were filled in memory, whatever the sorts since did
    // to the display order; the visit gets the slot.
    const size_t count = rows.SlotCount();
    if (column < 0)
        return;
    const auto at = static_cast<size_t>(column);
    constexpr size_t Ahead = 128;
    if (rows.CellsCurrent()) {
        // The cells and the text of a row lie in two blocks read at two strides: each is asked for some rows
        // ahead so the misses overlap.
        for (size_t slot = 0; slot < count; ++slot) {
            if (slot + Ahead < count)
                if (const auto& far = rows.CellsOf(slot + Ahead); at < far.count)
                    __builtin_prefetch(far.cells + at);
            if (slot + Ahead / 2 < count)
                if (const auto& near = rows.CellsOf(slot + Ahead / 2); at < near.count)
                    __builtin_prefetch(near.cells[at].TitleChars());
            if (const auto& here = rows.CellsOf(slot); at < here.count)
                if (!visit(here.cells[at], slot))
                    return;
        }
        return;
    }
    // Through the records, renewing the copy of where each slot's cells lie. The record, cell and text lie
    // in three blocks read at three strides, each asked for ahead.
    const GridRowList::CellChanges changes = rows.CellChangesNow();
    for (size_t slot = 0; slot < count; ++slot) {
        if (slot + Ahead < count)
            __builtin_prefetch(&rows.Slot(slot + Ahead).items);
        if (slot + Ahead / 2 < count) {
            const auto& near = rows.Slot(slot + Ahead / 2).items;
            if (at < near.size())
                __builtin_prefetch(near.data() + at);
        }
        if (slot + Ahead / 4 < count) {
            const auto& close = rows.Slot(slot + Ahead / 4).items;
            if (at < close.size())
                __builtin_prefetch(close[at].TitleChars());
        }
        const auto& items = rows.Slot(slot).items;
        rows.NoteCells(slot, items, false);
        if (at < items.size())
            if (!visit(items[at], slot))
                return;
    }
    rows.CellsRenewed(changes);
}

bool GridRowSorter::ReadNumbersBySlot(int column, double* numbers, bool stopAtText, GridNumberKeyBits* bits) const {
    const size_t count = rows.SlotCount();
    // Slots before `filled` hold their numbers; a slot without a cell in the column reads 0.
    size_t filled = 0;
    std::wstring buffer;
    bool numeric = true;
    GridNumberKeyBits seen;
    // Inlined in both of the walk's loops: called, it cost as much as the read.
    ForEachCellOfColumn(
        column, [&](const GridItemInfo& cell, size_t slot) __attribute__((always_inline)) {
            if (filled < slot) {
                std::fill(numbers + filled, numbers + slot, 0.0);
                seen.Add(0.0);
            }
            filled = slot + 1;
            double& number = numbers[slot];
            const wchar_t* chars = cell.TitleChars();
            const auto length = static_cast<size_t>(cell.TitleLength());
            // The plain decimal read in line, anything else called for.
            if (!ReadCleanPlainDecimal(chars, length, number) && !ReadSortNumber(chars, length, buffer, number)) {
                numeric = false;
                if (stopAtText)
                    return false;
            }
            seen.Add(number);
            return true;
        });
    if (filled < count) {
        std::fill(numbers + filled, numbers + count, 0.0);
        seen.Add(0.0);
    }
    if (bits)
        *bits = seen;
    return numeric;
}

namespace {

int BitWidth(std::uint64_t value) {
    return value == 0 ? 0 : 64 - __builtin_clzll(value);
}

// The digits of a least-significant-digit radix sort of `count` entries over `width` key bits from bit `low`
// up: a digit has at most an eighth as many values as there are entries, and at most 14 bits (100,000 rows
// of whole numbers to 99,999 sort in two passes, with counts that fit the second-level cache), unless more
// than six passes would be needed.
struct RadixDigits {
    static constexpr int MaxPasses = 6;
    static int MaxBitsFor(size_t count) { return std::clamp(BitWidth(count) - 3, 4, 14); }
    // The counts a sort of up to `count` entries may need (six passes of 11 bits cover 64).
    static size_t CountsFor(size_t count) { return size_t{MaxPasses} << std::max(MaxBitsFor(count), 11); }
    RadixDigits(size_t count, int low, int width, std::uint32_t* counts) : low(low), counts(counts) {
        const int maxBits = MaxBitsFor(count);
        passes = std::min((width + maxBits - 1) / maxBits, MaxPasses);
        bits = passes == 0 ? 0 : (width + passes - 1) / passes;
        std::fill_n(counts, static_cast<size_t>(passes) << bits, 0u);
    }
    size_t Digit(std::uint64_t key, int pass) const {
        return static_cast<size_t>((key >> (low + pass * bits)) & ((std::uint64_t{1} << bits) - 1));
    }
    [[gnu::always_inline]] void Count(std::uint64_t key) {
        // Unrolled: the count of a loop over the passes cost as much as the counting.
        std::uint32_t* at = counts;
        switch (passes) {
        case 6:
            ++at[(size_t{5} << bits) + Digit(key, 5)];
            [[fallthrough]];
        case 5:
            ++at[(size_t{4} << bits) + Digit(key, 4)];
            [[fallthrough]];
        case 4:
            ++at[(size_t{3} << bits) + Digit(key, 3)];
            [[fallthrough]];
        case 3:
            ++at[(size_t{2} << bits) + Digit(key, 2)];
            [[fallthrough]];
        case 2:
            ++at[(size_t{1} << bits) + Digit(key, 1)];
            [[fallthrough]];
        case 1:
            ++at[Digit(key, 0)];
            [[fallthrough]];
        default:
            break;
        }
    }
    int low;
    int passes;
    int bits;
    std::uint32_t* counts;
};

// The stable passes over entries whose digits were counted. Leaves the result in `entries` or `spare` and
// says which.
template <class Entry, class KeyOf>
const Entry* RadixSortStable(Entry* entries, Entry* spare, size_t count, RadixDigits& digits, KeyOf keyOf) {
    Entry* from = entries;
    Entry* to = spare;
    for (int p = 0; p < digits.passes; ++p) {
        std::uint32_t* offsets = digits.counts + (static_cast<size_t>(p) << digits.bits);
        std::uint32_t sum = 0;
        for (size_t d = 0; d < (size_t{1} << digits.bits); ++d)
            sum += std::exchange(offsets[d], sum);
        for (size_t i = 0; i < count; ++i)
            to[offsets[digits.Digit(keyOf(from[i]), p)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

} // namespace

size_t GridRowSorter::SortCountWords() const {
    return (RadixDigits::CountsFor(rows.size()) * sizeof(std::uint32_t) + sizeof(double) - 1) / sizeof(double);
}

double* GridRowSorter::TakeRoom() const {
    // Packed entries for every row, the numbers by slot, the radix sort's counts, entries of the wide kind
    // for every row. The sort's spare lies over the numbers, which are spent once gathered into the entries:
    // a 100,000-row sort of packed entries touches some 17 bytes a row, one huge page.
    static_assert(sizeof(std::uint64_t) == sizeof(double) && sizeof(GridSortEntry) == 2 * sizeof(double));
    const size_t words = rows.size() + rows.SlotCount() + SortCountWords() + 2 * rows.size();
    std::byte* taken = room.Take(words * sizeof(double));
    return reinterpret_cast<double*>(taken) + rows.size();
}

template <class SlotAt>
void GridRowSorter::ApplySortedSlots(size_t first, size_t count, SlotAt slotAt, GridFollowedRows follow) {
    // The followed rows follow their rows: their slots are found again in the new order.
    const auto inRange = [&](int row) {
        return row >= 0 && static_cast<size_t>(row) >= first && static_cast<size_t>(row) < first + count;
    };
    std::vector<std::uint32_t> slots(follow.size());
    for (size_t f = 0; f < follow.size(); ++f)
        if (follow[f] && inRange(*follow[f]))
            slots[f] = rows.SlotOf(static_cast<size_t>(*follow[f]));
    rows.Reorder(first, count, slotAt);
    for (size_t f = 0; f < follow.size(); ++f)
        if (follow[f] && inRange(*follow[f]))
            *follow[f] = static_cast<int>(rows.FindSlot(first, count, slots[f]));
}

void GridRowSorter::SortNumbers(double* keys, const GridNumberKeyBits& bits, bool ascending, size_t first, size_t count,
                                GridFollowedRows follow) {
    if (bits.unordered) { // a NaN read from a text: sorted as `<` leaves it, by the general sort
        const std::vector<double> numbers(keys, keys + rows.SlotCount());
        SortByKey(
            numbers, ascending, first, count, [](double a, double b) { return a < b; }, follow);
        return;
    }
    // The bits that differ between keys, over all slots (a superset of the rows sorted, so the bits found
    // alike are alike among those rows too).
    const std::uint64_t differing = bits.any ^ bits.all;
    const int low = differing == 0 ? 0 : __builtin_ctzll(differing);
    const int width = BitWidth(differing) - low;
    // Descending is ascending over the keys turned over: equal keys still keep their order.
    const std::uint64_t flip = ascending ? 0 : ~std::uint64_t{0};
    constexpr size_t GatherAhead = 32;
    const int slotBits = BitWidth(rows.SlotCount() - 1);
    // The room's layout: TakeSortRoom.
    std::byte* room = reinterpret_cast<std::byte*>(keys - rows.size());
    auto* counts = reinterpret_cast<std::uint32_t*>(keys + rows.SlotCount());
    if (width + slotBits <= 64) {
        // The differing bits and the slot packed in one word: the sort moves half the bytes.
        const std::uint64_t widthMask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        auto* packed = reinterpret_cast<std::uint64_t*>(room);
        auto* spare = reinterpret_cast<std::uint64_t*>(keys);
        RadixDigits digits(count, slotBits, width, counts);
        for (size_t k = 0; k < count; ++k) {
            // The keys are read in the display order, scattered over the slots: asked for some rows ahead.
            if (k + GatherAhead < count)
                __builtin_prefetch(&keys[rows.SlotOf(first + k + GatherAhead)]);
            const std::uint32_t slot = rows.SlotOf(first + k);
            const std::uint64_t key = ((OrderedKey(keys[slot]) ^ flip) >> low) & widthMask;
            packed[k] = key << slotBits | slot;
            digits.Count(packed[k]);
        }
        const std::uint64_t* sorted = RadixSortStable(packed, spare, count, digits, [](std::uint64_t e) { return e; });
        const std::uint64_t slotMask = (std::uint64_t{1} << slotBits) - 1;
        ApplySortedSlots(
            first, count, [&](size_t k) { return static_cast<std::uint32_t>(sorted[k] & slotMask); }, follow);
    } else {
        auto* entries = reinterpret_cast<GridSortEntry*>(keys + rows.SlotCount() + SortCountWords());
        auto* spare = reinterpret_cast<GridSortEntry*>(room);
        RadixDigits digits(count, low, width, counts);
        for (size_t k = 0; k < count; ++k) {
            if (k + GatherAhead < count)
                __builtin_prefetch(&keys[rows.SlotOf(first + k + GatherAhead)]);
            const std::uint32_t slot = rows.SlotOf(first + k);
            entries[k] = {OrderedKey(keys[slot]) ^ flip, slot};
            digits.Count(entries[k].key);
        }
        const GridSortEntry* sorted =
            RadixSortStable(entries, spare, count, digits, [](const GridSortEntry& e) { return e.key; });
        ApplySortedSlots(
            first, count, [&](size_t k) { return sorted[k].slot; }, follow);
    }
}

namespace {

// The first six characters of a text packed in code-point order, so that most comparisons of a sort read
// two numbers side by side instead of two texts scattered over the heap. Packing stops at a clamped character,
// which keeps the packed order consistent with the text's own; equal prefixes are compared in full.
struct TextSortKey {
    std::uint64_t high{0};
    std::uint64_t low{0};
    const wchar_t* chars{L""};
    std::uint32_t length{0};
};

TextSortKey MakeTextSortKey(const wchar_t* chars, std::uint32_t length) {
    TextSortKey key;
    key.chars = chars;
    key.length = length;
    std::uint64_t packed[6]{};
    for (std::uint32_t i = 0; i < 6 && i < length; ++i) {
        const long long c = static_cast<long long>(chars[i]);
        packed[i] = static_cast<std::uint64_t>(std::clamp(c, 0LL, 0x1FFFFFLL));
        // A character clamped to an end of the range stands for all those beyond it: two texts alike up to
        // there are ordered by those characters, not by what follows, so the rest is left to the full compare.
        if (c < 0 || c >= 0x1FFFFF)
            break;
    }
    key.high = packed[0] << 42 | packed[1] << 21 | packed[2];
    key.low = packed[3] << 42 | packed[4] << 21 | packed[5];
    return key;
}

} // namespace

void GridRowSorter::SortText(int column, bool ascending, size_t first, size_t count, GridFollowedRows follow) {
    std::vector<TextSortKey> keys(rows.SlotCount(), MakeTextSortKey(L"", 0));
    ForEachCellOfColumn(column, [&](const GridItemInfo& cell, size_t slot) {
        keys[slot] = MakeTextSortKey(cell.TitleChars(), static_cast<std::uint32_t>(cell.TitleLength()));
        return true;
    });
    SortByKey(
        keys, ascending, first, count,
        [](const TextSortKey& x, const TextSortKey& y) {
            if (x.high != y.high)
                return x.high < y.high;
            if (x.low != y.low)
                return x.low < y.low;
            return std::wstring_view(x.chars, x.length).compare(std::wstring_view(y.chars, y.length)) < 0;
        },
        follow);
}
