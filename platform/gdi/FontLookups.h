#pragma once
// What a font's substitution and positioning lookups can do to a text of a few known glyphs, read from the tables'
// bytes: every read is checked against the table's end, and a table that cannot be read says so.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::gdi {

// A lookup of a substitution or positioning table, as far as plain text needs it: whether it could be read, and
// whether all it does is move the first glyph of two neighbours.
struct LookupReach {
    bool read{false}; // false also where the lookup would take more reads than a sound font's ever does
    // Pair positioning, directly or through extensions, that leaves the second glyph's record empty (so the
    // second glyph starts the next pair) and skips no base glyph: each glyph's place then depends only on the
    // glyph after it.
    bool pairOnly{false};
};

// Adds to `starts` (unsorted, each once) the glyphs of `text` (sorted) at which lookup `index` of `table` may act
// on a text of those glyphs only. A lookup acts only where the glyph at hand is in its subtable's first coverage, and a
// ligature or a rule of coverages only where each glyph it needs is one a text can have; other rules are taken to
// match.
LookupReach ReadLookupReach(std::span<const uint8_t> table, bool positioning, unsigned index,
                            const std::vector<uint32_t>& text, std::vector<uint32_t>& starts);

// Characters in an order that has every ordered pair of them (a character twice too) as neighbours exactly once.
std::string EveryPairOnce(const std::string& chars);

} // namespace platform::gdi
