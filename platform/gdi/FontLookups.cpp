/*
 * Works out which glyphs of a known text a font lookup could act on, and whether the lookup is
 * plain pair positioning. ReadLookupReach walks from the table header to the lookup and through
 * its subtables, unwrapping extensions, and ForEachCovered matches each subtable's first coverage
 * against the sorted text. One FontTableReader serves the whole walk, so nested steps share its
 * read budget. Doubt about a ligature or a required coverage is settled towards reporting the
 * glyph, and a failed walk leaves read false while starts may already have grown.
 */
#include "platform/gdi/FontLookups.h"

#include <algorithm>

namespace platform::gdi {

namespace {

// Reads big-endian fields of a font table; a read past its end fails, and so does every read once a lookup has
// used up its reads: a damaged table may point many times at one large coverage or ligature set.
struct FontTableReader {
    const uint8_t* data{nullptr};
    size_t size{0};
    // Mutable so that the const readers can count down; the limit of 1,048,576 covers one whole
    // ReadLookupReach call, as each call makes its own reader.
    mutable size_t reads{size_t{1} << 20};
    bool Exhausted() const { return reads == 0; }
    bool Spend() const {
        if (reads == 0)
            return false;
        --reads;
        return true;
    }
    bool U16(size_t at, unsigned& out) const {
        // Testing at against size first keeps size - at from wrapping around.
        if (reads == 0 || at >= size || size - at < 2)
            return false;
        --reads;
        out = static_cast<unsigned>(data[at] << 8 | data[at + 1]);
        return true;
    }
    // Costs two reads, one for each half.
    bool U32(size_t at, size_t& out) const {
        unsigned high = 0, low = 0;
        if (!U16(at, high) || !U16(at + 2, low))
            return false;
        out = size_t{high} << 16 | low;
        return true;
    }
};

// Calls `found(glyph, index)` for each glyph of `glyphs` (sorted) that the coverage table at `at` holds, with its
// coverage index: every entry that holds it, in whatever order the table lists them. False where it cannot be read.
template <typename Found>
bool ForEachCovered(const FontTableReader& t, size_t at, const std::vector<uint32_t>& glyphs, const Found& found) {
    unsigned format = 0, count = 0;
    if (!t.U16(at, format) || !t.U16(at + 2, count) || (format != 1 && format != 2))
        return false;
    for (size_t i = 0; i < count; ++i) {
        unsigned first = 0, last = 0, index = 0;
        if (format == 1) {
            if (!t.U16(at + 4 + 2 * i, first))
                return false;
            // Format 1 lists single glyphs, so entry i is a range of one whose coverage index is
            // i.
            last = first;
            index = static_cast<unsigned>(i);
        } else if (!t.U16(at + 4 + 6 * i, first) || !t.U16(at + 6 + 6 * i, last) || !t.U16(at + 8 + 6 * i, index)) {
            return false;
        }
        // Only text glyphs inside the range are visited. Format 2 stores the index of the range's
        // first glyph: with first 10, last 20 and index 5, glyph 12 gets 5 + 2 = 7.
        for (auto g = std::lower_bound(glyphs.begin(), glyphs.end(), first); g != glyphs.end() && *g <= last; ++g) {
            if (!t.Spend())
                return false;
            found(*g, index + (*g - first));
        }
        // The callback may itself have spent the last reads, and its result would then be
        // incomplete.
        if (t.Exhausted())
            return false;
    }
    return true;
}

} // namespace

LookupReach ReadLookupReach(std::span<const uint8_t> table, bool positioning, unsigned index,
                            const std::vector<uint32_t>& text, std::vector<uint32_t>& starts) {
    const FontTableReader t{table.data(), table.size()};
    constexpr unsigned kPairPositioning = 2, kLigature = 4, kIgnoreBaseGlyphs = 0x0002;
    const unsigned extension = positioning ? 9 : 7;
    const unsigned context = positioning ? 7 : 5;
    const unsigned chainContext = positioning ? 8 : 6;
    LookupReach out;
    unsigned major = 0, listOffset = 0, count = 0, lookupOffset = 0;
    if (!t.U16(0, major) || major != 1 || !t.U16(8, listOffset) || listOffset == 0 || !t.U16(listOffset, count) ||
        index >= count || !t.U16(listOffset + 2 + 2 * size_t{index}, lookupOffset))
        return out;
    const size_t lookup = size_t{listOffset} + lookupOffset;
    unsigned type = 0, flag = 0, subtables = 0;
    if (!t.U16(lookup, type) || !t.U16(lookup + 2, flag) || !t.U16(lookup + 4, subtables))
        return out;
    auto inText = [&](unsigned glyph) { return std::binary_search(text.begin(), text.end(), glyph); };
    auto start = [&](uint32_t glyph) {
        if (std::find(starts.begin(), starts.end(), glyph) == starts.end())
            starts.push_back(glyph);
    };
    // A coverage that cannot be read counts as present, so a rule is not ruled out for lack of
    // evidence.
    auto anyInText = [&](size_t coverage) {
        bool any = false;
        return ForEachCovered(t, coverage, text, [&](uint32_t, unsigned) { any = true; }) ? any : true;
    };
    // Stays true only while each subtable passes the check below; one failure settles it for the
    // whole lookup.
    bool pairOnly = positioning && !(flag & kIgnoreBaseGlyphs);
    for (unsigned i = 0; i < subtables; ++i) {
        unsigned subtableOffset = 0, kind = type, format = 0;
        if (!t.U16(lookup + 6 + 2 * size_t{i}, subtableOffset))
            return out;
        size_t subtable = lookup + subtableOffset;
        if (type == extension) {
            size_t far = 0;
            // An extension names the real kind and a 32-bit offset from its own start; one that
            // points to another extension is refused.
            if (!t.U16(subtable, format) || format != 1 || !t.U16(subtable + 2, kind) || kind == extension ||
                !t.U32(subtable + 4, far))
                return out;
            subtable += far;
        }
        if (!t.U16(subtable, format))
            return out;
        unsigned secondValue = 0;
        pairOnly = pairOnly && kind == kPairPositioning && (format == 1 || format == 2) &&
                   t.U16(subtable + 6, secondValue) && secondValue == 0;
        unsigned coverage = 0;
        bool reachable = true;
        if ((kind == context || kind == chainContext) && format == 3) {
            // Coverages: the backtrack's (where chained), the input's, the lookahead's (where chained).
            unsigned backtrack = 0, input = 0, lookahead = 0;
            if (kind == chainContext && !t.U16(subtable + 2, backtrack))
                return out;
            // With two backtrack coverages the chained input count sits at byte 4 + 4 = 8 and its
            // first offset at 10; with one input the lookahead count follows at 12. The unchained
            // form has its count at 2 and its offsets from 6.
            const size_t inputAt = kind == chainContext ? subtable + 4 + 2 * size_t{backtrack} : subtable + 2;
            const size_t firstInput = kind == chainContext ? inputAt + 2 : subtable + 6;
            if (!t.U16(inputAt, input) || input == 0 || !t.U16(firstInput, coverage) ||
                (kind == chainContext && !t.U16(firstInput + 2 * size_t{input}, lookahead)))
                return out;
            std::vector<size_t> rest;
            for (unsigned k = 0; k < backtrack; ++k)
                rest.push_back(subtable + 4 + 2 * size_t{k});
            for (unsigned k = 1; k < input; ++k)
                rest.push_back(firstInput + 2 * size_t{k});
            for (unsigned k = 0; k < lookahead; ++k)
                rest.push_back(firstInput + 2 * size_t{input} + 2 + 2 * size_t{k});
            for (size_t at : rest) {
                unsigned offset = 0;
                if (!t.U16(at, offset))
                    return out;
                reachable = reachable && anyInText(subtable + offset);
            }
        } else if (!t.U16(subtable + 2, coverage)) {
            return out;
        }
        // Some required coverage holds no glyph of the text, so this subtable cannot match.
        if (!reachable)
            continue;
        const bool ligature = !positioning && kind == kLigature && format == 1;
        unsigned sets = 0;
        if (ligature && !t.U16(subtable + 4, sets))
            return out;
        bool read = ForEachCovered(t, subtable + coverage, text, [&](uint32_t glyph, unsigned at) {
            // A ligature needs each of its components in the text.
            unsigned setOffset = 0, ligatures = 0;
            if (!ligature || at >= sets || !t.U16(subtable + 6 + 2 * size_t{at}, setOffset) ||
                !t.U16(subtable + setOffset, ligatures)) {
                // Not a ligature, or its set cannot be read: the glyph counts as a start without
                // further proof.
                start(glyph);
                return;
            }
            const size_t set = subtable + setOffset;
            for (unsigned l = 0; l < ligatures && !t.Exhausted(); ++l) {
                unsigned ligatureOffset = 0, components = 0, component = 0;
                bool possible = true;
                // The component count includes the covered glyph, which is not listed, so k starts
                // at 1 and the first listed component lies at byte 4 of the ligature.
                if (t.U16(set + 2 + 2 * size_t{l}, ligatureOffset) && t.U16(set + ligatureOffset + 2, components) &&
                    components > 1)
                    for (unsigned k = 1; possible && k < components; ++k)
                        possible = !t.U16(set + ligatureOffset + 2 + 2 * size_t{k}, component) || inText(component);
                if (possible) {
                    start(glyph);
                    break;
                }
            }
        });
        if (!read || t.Exhausted())
            return out;
    }
    out.read = true;
    out.pairOnly = pairOnly;
    return out;
}

// Characters in an order that has every ordered pair of them (a character twice too) as neighbours exactly once.
std::string EveryPairOnce(const std::string& chars) {
    // For "abc" this gives aabacbbcca: n * n pairs need n * n + 1 characters, here 10. Exactly
    // once holds only if the characters of chars are distinct.
    std::string out;
    const size_t n = chars.size();
    if (n == 0)
        return out;
    out.reserve(n * n + 1);
    // The words "i" and "ij" (i < j) in order, closed by the first character.
    for (size_t i = 0; i < n; ++i) {
        out += chars[i];
        for (size_t j = i + 1; j < n; ++j) {
            out += chars[i];
            out += chars[j];
        }
    }
    out += chars[0];
    return out;
}

} // namespace platform::gdi
