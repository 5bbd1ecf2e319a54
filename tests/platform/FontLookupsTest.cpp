/*
 * Builds small OpenType layout tables by hand and checks what ReadLookupReach says of them: at
 * which glyphs of a text a lookup can begin, and whether it is nothing but pair kerning. Put16 and
 * Words write the raw numbers, the builders above Table make subtables from them, and Table wraps
 * these into a complete one-lookup table. Cases lists such tables with the expected answers, and
 * ReadOf runs the reader on them. The same list serves twice, first intact and then cut or
 * damaged. The later tests use an oversized table, the tables of an installed font, and
 * EveryPairOnce, which orders characters so that each pair occurs.
 */
#include "platform/gdi/FontLookups.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace font_lookups_test {

namespace {

using Bytes = std::vector<uint8_t>;
using platform::gdi::LookupReach;
using platform::gdi::ReadLookupReach;

// OpenType numbers are stored high byte first, so 0x0102 becomes 01 02. Anything above 16 bits is
// dropped, which means that callers must keep offsets and counts below 65536.
void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

Bytes Words(std::initializer_list<unsigned> words) {
    Bytes b;
    for (unsigned w : words)
        Put16(b, w);
    return b;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Coverage format 1: the format, the count, then the glyphs one by one. The format wants them in
// ascending order and nothing here sorts them, so callers pass them sorted.
Bytes Coverage(const std::vector<unsigned>& glyphs) {
    Bytes b = Words({1, static_cast<unsigned>(glyphs.size())});
    for (unsigned g : glyphs)
        Put16(b, g);
    return b;
}

// A table of one lookup: the header, the lookup list, the lookup and its subtables one after another.
Bytes Table(unsigned type, unsigned flag, const std::vector<Bytes>& subtables) {
    // The header takes 10 bytes, and its last word, 10, points to the lookup list. The list holds
    // a count of 1 and the offset 4, counted from the list itself, so the lookup starts at byte 14
    // with its type, flag and number of subtables.
    Bytes b = Words({1, 0, 0, 0, 10, 1, 4, type, flag, static_cast<unsigned>(subtables.size())});
    // Subtable offsets count from the start of the lookup: three words of 2 bytes, then one offset
    // for each subtable. With two subtables the first lies at 6 + 4 = 10 and the second follows at
    // 10 plus the size of the first.
    unsigned at = 6 + 2 * static_cast<unsigned>(subtables.size());
    for (const Bytes& s : subtables) {
        Put16(b, at);
        at += static_cast<unsigned>(s.size());
    }
    for (const Bytes& s : subtables)
        b = Join(b, s);
    return b;
}

// Pair positioning with its first coverage; the pair sets are not read.
Bytes Pair(unsigned format, unsigned secondValue, const std::vector<unsigned>& first) {
    // Four words make 8 bytes, so the coverage begins at offset 8. The value 4 says that the first
    // glyph's advance is adjusted; a nonzero secondValue says that the second glyph is adjusted as
    // well.
    return Join(Words({format, 8, 4, secondValue}), Coverage(first));
}

Bytes Extension(unsigned type, const Bytes& inner) {
    // The offset is a 32-bit number written as the words 0 and 8. It counts from the extension's
    // own start, and the inner subtable follows right after these 8 bytes.
    return Join(Words({1, type, 0, 8}), inner);
}

// One ligature of `first` and `rest`.
Bytes Ligature(unsigned first, const std::vector<unsigned>& rest) {
    // The coverage of one glyph takes 6 bytes after the 8-byte head, which puts the ligature set
    // at 14.
    Bytes b = Join(Words({1, 8, 1, 14}), Coverage({first}));
    // The component count includes the first glyph, which is known from the coverage and not
    // written again. For a rest of {11, 12} the count is 3 and two glyphs follow.
    b = Join(b, Words({1, 4, 999, static_cast<unsigned>(rest.size() + 1)}));
    for (unsigned g : rest)
        Put16(b, g);
    return b;
}

// A chained rule of coverages: one glyph back, one input, one ahead.
Bytes ChainOfCoverages(const std::vector<unsigned>& back, const std::vector<unsigned>& input,
                       const std::vector<unsigned>& ahead) {
    const Bytes b = Coverage(back), i = Coverage(input);
    // The nine words below take 18 bytes, and the three coverages follow in the order back, input,
    // ahead. For {10}, {11, 12}, {13} they lie at 18, 24 and 32. A change to the head must change
    // this number too.
    const unsigned head = 18;
    Bytes out = Words({3, 1, head, 1, static_cast<unsigned>(head + b.size()), 1,
                       static_cast<unsigned>(head + b.size() + i.size()), 0, 0});
    return Join(Join(Join(out, b), i), Coverage(ahead));
}

// The starts are kept as a set, so comparisons depend neither on the order in which the reader
// finds glyphs nor on repeats.
struct Read {
    LookupReach reach;
    std::set<uint32_t> starts;
};

// The table copied to a buffer of its exact size, so that a read past its end is one the sanitizers see.
Read ReadOf(const Bytes& table, bool positioning, const std::vector<uint32_t>& text, unsigned index = 0) {
    auto copy = std::make_unique<uint8_t[]>(table.size() + (table.empty() ? 1 : 0));
    std::copy(table.begin(), table.end(), copy.get());
    std::vector<uint32_t> starts;
    Read out;
    out.reach = ReadLookupReach(std::span<const uint8_t>(copy.get(), table.size()), positioning, index, text, starts);
    out.starts.insert(starts.begin(), starts.end());
    return out;
}

// One table with the answers expected for kText: whether the lookup is plain pair kerning, and the
// glyphs it can begin at.
struct Case {
    const char* name;
    Bytes table;
    bool positioning;
    bool pairOnly;
    std::set<uint32_t> starts;
};

// Must stay in ascending order, because the damage test looks glyphs up in it by binary search.
const std::vector<uint32_t> kText = {10, 11, 12, 13};

std::vector<Case> Cases() {
    constexpr unsigned kIgnoreBaseGlyphs = 2, kIgnoreMarks = 8;
    // The expected starts are covered glyphs that the text also has: the coverage {11, 20} leaves
    // 11, and the range 9 to 11 leaves 10 and 11. A ligature or chained rule also needs its other
    // glyphs in the text, so a missing 40 or 50 leaves nothing. Starts are reported even when
    // pairOnly is false, as for pairs that move the second glyph.
    return {
        {"pairs", Table(2, 0, {Pair(1, 0, {11, 20})}), true, true, {11}},
        {"pairs by classes, skipping marks", Table(2, kIgnoreMarks, {Pair(2, 0, {10, 12})}), true, true, {10, 12}},
        {"pairs that move the second glyph too", Table(2, 0, {Pair(1, 4, {11})}), true, false, {11}},
        {"pairs skipping base glyphs", Table(2, kIgnoreBaseGlyphs, {Pair(1, 0, {11})}), true, false, {11}},
        {"pairs through an extension", Table(9, 0, {Extension(2, Pair(1, 0, {12, 13}))}), true, true, {12, 13}},
        {"pairs and a single adjustment",
         Table(9, 0, {Extension(2, Pair(1, 0, {12})), Extension(1, Pair(1, 0, {13}))}),
         true,
         false,
         {12, 13}},
        {"a mark attachment starts at marks only", Table(4, 0, {Pair(1, 0, {30})}), true, false, {}},
        {"a ranged coverage", Table(1, 0, {Join(Words({1, 6, 0}), Words({2, 1, 9, 11, 0}))}), false, false, {10, 11}},
        {"a ligature of glyphs no text has", Table(4, 0, {Ligature(10, {11, 40})}), false, false, {}},
        {"a ligature of the text's glyphs", Table(4, 0, {Ligature(10, {11, 12})}), false, false, {10}},
        {"a chained rule needing a glyph no text has",
         Table(6, 0, {ChainOfCoverages({10}, {11}, {50})}),
         false,
         false,
         {}},
        {"a chained rule of the text's glyphs",
         Table(6, 0, {ChainOfCoverages({10}, {11, 12}, {13})}),
         false,
         false,
         {11, 12}},
        {"a substitution through an extension",
         Table(7, 0, {Extension(1, Join(Words({1, 6, 0}), Coverage({13})))}),
         false,
         false,
         {13}},
    };
}

} // namespace

// Each kind of lookup reports where it can act on a text of known glyphs, and only pair positioning that moves the
// first glyph alone, skipping no base glyph, counts as pairs.
TEST(FontLookups, LookupsReportWhereTheyActAndWhetherTheyOnlyKernPairs) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Read r = ReadOf(c.table, c.positioning, kText);
        EXPECT_TRUE(r.reach.read);
        EXPECT_EQ(r.reach.pairOnly, c.pairOnly);
        EXPECT_EQ(r.starts, c.starts);
    }
    // The table holds one lookup, so index 1 is past the end. Both this and an extension that
    // wraps another extension must be reported as not read, instead of giving an empty but valid
    // answer.
    EXPECT_FALSE(ReadOf(Table(2, 0, {Pair(1, 0, {11})}), true, kText, 1).reach.read) << "no such lookup";
    EXPECT_FALSE(ReadOf(Table(9, 0, {Extension(9, Pair(1, 0, {11}))}), true, kText).reach.read) << "nested extension";
}

// Every table cut short anywhere, and bytes of it overwritten, is read within its bounds (the sanitizer build
// checks) and names only glyphs of the text.
TEST(FontLookups, CutAndDamagedTablesAreReadWithinBounds) {
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Lengths run from zero to one byte short of the full table. Whether the read succeeds is
        // left open, since a cut may fall behind everything the reader needs.
        for (size_t size = 0; size < c.table.size(); ++size) {
            const Read r =
                ReadOf(Bytes(c.table.begin(), c.table.begin() + static_cast<ptrdiff_t>(size)), c.positioning, kText);
            for (uint32_t g : r.starts)
                EXPECT_TRUE(std::binary_search(kText.begin(), kText.end(), g));
        }
        for (int i = 0; i < 2000; ++i) {
            Bytes damaged = c.table;
            for (int k = 0; k < 3; ++k)
                damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            const Read r = ReadOf(damaged, c.positioning, kText);
            for (uint32_t g : r.starts)
                EXPECT_TRUE(std::binary_search(kText.begin(), kText.end(), g));
        }
    }
}

// A damaged table whose many subtables all point at one coverage of many ranges over every glyph: the lookup is
// given up within a bounded number of reads, each glyph of the text named at most once.
TEST(FontLookups, ALookupPointingManyTimesAtOneHugeCoverageIsGivenUp) {
    // Walking the coverage anew for each subtable would visit 20000 * 60000 = 1.2 billion ranges,
    // so a reader without a limit would seem to hang here.
    const unsigned subtables = 20000, ranges = 60000;
    Bytes table = Words({1, 0, 0, 0, 10, 1, 4, 1, 0, subtables});
    // Each offset is the same 6 + 40000 = 40006, just behind the offset array and still within 16
    // bits, so the whole lookup shares one subtable.
    for (unsigned i = 0; i < subtables; ++i)
        Put16(table, 6 + 2 * subtables);
    table = Join(table, Words({1, 6, 0, 2, ranges}));
    // Each range runs from glyph 0 to 0xFFFF, so the very first one already covers the whole text.
    for (unsigned i = 0; i < ranges; ++i)
        for (unsigned word : {0u, 0xFFFFu, 0u})
            Put16(table, word);
    std::vector<uint32_t> text;
    for (uint32_t g = 10; g < 105; ++g)
        text.push_back(g);
    std::vector<uint32_t> starts;
    // Called directly and not through ReadOf, whose set would hide a glyph that was named twice.
    EXPECT_FALSE(ReadLookupReach(table, false, 0, text, starts).read);
    EXPECT_LE(starts.size(), text.size());
}

// An installed font's own tables: its kerning is pairs that reach letters, and damaged copies are read within
// bounds.
TEST(FontLookups, AnInstalledFontsKerningIsPairsOfLetters) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    ASSERT_TRUE(match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch);
    // `file` points into memory owned by `match`, so the font must be opened before the pattern is
    // destroyed.
    hb_blob_t* blob = hb_blob_create_from_file(reinterpret_cast<const char*>(file));
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    std::vector<uint32_t> text;
    std::map<char, uint32_t> glyphOf;
    for (char ch = 0x20; ch < 0x7F; ++ch) {
        hb_codepoint_t g = 0;
        if (hb_font_get_nominal_glyph(font, static_cast<hb_codepoint_t>(ch), &g))
            text.push_back(glyphOf[ch] = g);
    }
    // Two characters may share a glyph. Sorting and removing repeats gives the reader a text of
    // the same form as in the tests above.
    std::sort(text.begin(), text.end());
    text.erase(std::unique(text.begin(), text.end()), text.end());
    std::set<uint32_t> kernedFirst;
    std::mt19937 random(11);
    for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S')}) {
        hb_blob_t* table = hb_face_reference_table(face, tag);
        unsigned length = 0;
        const char* data = hb_blob_get_data(table, &length);
        // The bytes are copied because `data` belongs to the blob, which is released on the next
        // line.
        const Bytes bytes(data, data + length);
        hb_blob_destroy(table);
        ASSERT_GT(bytes.size(), 10u);
        const bool positioning = tag == HB_TAG('G', 'P', 'O', 'S');
        // Bytes 8 and 9 hold the offset of the lookup list, and the first word there is the number
        // of lookups. The size checks around this line keep these direct reads inside the table.
        const size_t list = static_cast<size_t>(bytes[8] << 8 | bytes[9]);
        ASSERT_LT(list + 2, bytes.size());
        const unsigned lookups = static_cast<unsigned>(bytes[list] << 8 | bytes[list + 1]);
        for (unsigned i = 0; i < lookups; ++i) {
            const Read r = ReadOf(bytes, positioning, text, i);
            EXPECT_TRUE(r.reach.read) << i;
            // Kerning may be spread over several lookups, so the first glyphs of the pair lookups
            // are gathered and checked together at the end.
            if (r.reach.pairOnly)
                kernedFirst.insert(r.starts.begin(), r.starts.end());
            for (int k = 0; k < 50; ++k) {
                Bytes damaged = bytes;
                for (int d = 0; d < 8; ++d)
                    damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
                // Cuts off less than a quarter: 1000 bytes keep at least 751. The result is
                // ignored, as this call is there for the sanitizers to watch.
                damaged.resize(damaged.size() - random() % (damaged.size() / 4));
                ReadOf(damaged, positioning, text, i);
            }
        }
    }
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    for (char ch : {'A', 'T', 'V', 'W', 'Y'})
        EXPECT_TRUE(kernedFirst.count(glyphOf[ch])) << ch;
}

// The order of characters for learning pairs has every ordered pair as neighbours once.
TEST(FontLookups, EveryPairOnceHasEachPairOnce) {
    std::string printable;
    for (char ch = 0x20; ch < 0x7F; ++ch)
        printable += ch;
    for (const std::string& chars : {std::string("a"), std::string("ab"), std::string("AVTo."), printable}) {
        const std::string every = platform::gdi::EveryPairOnce(chars);
        // A row of n * n neighbouring pairs needs one character more than it has pairs. For "ab"
        // that is 5, as in "aabba" with aa, ab, bb and ba.
        ASSERT_EQ(every.size(), chars.size() * chars.size() + 1);
        std::map<std::pair<char, char>, int> seen;
        for (size_t i = 0; i + 1 < every.size(); ++i)
            ++seen[{every[i], every[i + 1]}];
        EXPECT_EQ(seen.size(), chars.size() * chars.size());
        for (const auto& [pair, times] : seen) {
            EXPECT_EQ(times, 1);
            EXPECT_NE(chars.find(pair.first), std::string::npos);
            EXPECT_NE(chars.find(pair.second), std::string::npos);
        }
    }
    // Empty input gives an empty string, not the one character that the length rule above would
    // ask for.
    EXPECT_EQ(platform::gdi::EveryPairOnce(""), "");
}

} // namespace font_lookups_test
