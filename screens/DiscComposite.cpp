#include "screens/DiscComposite.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace disccomposite {

namespace {

// Pixels are blended eight at a time, in bands of rows whose sums stay in the cache.
constexpr int kChunk = 8;
constexpr int kBand = 16;
// Per pixel, the colour gathered so far (8.8 fixed) and the share still let through to what lies under
// (of 65535). Below this share, nothing under the pixel can move it by a quarter of a level.
constexpr std::uint16_t kDoneBelow = 64;

inline std::uint16_t MulHigh(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>((a * b) >> 16);
}

// Takes the eight picture pixels at `source` under the eight pixels' sums; true when none of them lets
// through more than kDoneBelow any longer.
inline bool TakeChunk(std::uint16_t* colour, std::uint16_t* through, const std::uint32_t* source) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero;
    const __m128i done = _mm_set1_epi16(static_cast<short>(kDoneBelow));
    for (int k = 0; k < kChunk / 2; ++k) {
        const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + 2 * k)), zero);
        auto* c = reinterpret_cast<__m128i*>(colour + 8 * k);
        auto* t = reinterpret_cast<__m128i*>(through + 8 * k);
        __m128i share = _mm_loadu_si128(t);
        _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_mulhi_epu16(share, _mm_slli_epi16(s, 8))));
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        share = _mm_sub_epi16(share, _mm_mulhi_epu16(share, _mm_or_si128(_mm_slli_epi16(alpha, 8), alpha)));
        _mm_storeu_si128(t, share);
        left = _mm_or_si128(left, _mm_subs_epu16(share, done));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi16(left, zero)) == 0xFFFF;
#else
    bool finished = true;
    for (int p = 0; p < kChunk; ++p) {
        const std::uint32_t s = source[p];
        const std::uint32_t alpha = s >> 24;
        for (int ch = 0; ch < 4; ++ch) {
            std::uint16_t& share = through[4 * p + ch];
            colour[4 * p + ch] = static_cast<std::uint16_t>(colour[4 * p + ch] + MulHigh(share, ((s >> (8 * ch)) & 0xFF) << 8));
            share = static_cast<std::uint16_t>(share - MulHigh(share, alpha * 257));
            finished = finished && share <= kDoneBelow;
        }
    }
    return finished;
#endif
}

// What the sums make of the pixels under them.
inline void Resolve(std::uint32_t* pixels, const std::uint16_t* colour, const std::uint16_t* through, int count) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    for (; i + 2 <= count; i += 2) {
        const __m128i under =
            _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + i)), zero), 8);
        __m128i sum = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + 4 * i)),
                                    _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(through + 4 * i)), under));
        sum = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(sum, zero));
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t out = 0;
        for (int ch = 0; ch < 4; ++ch) {
            const std::uint32_t under = (pixels[i] >> (8 * ch)) & 0xFF;
            const std::uint32_t sum = colour[4 * i + ch] + MulHigh(through[4 * i + ch], under << 8) + 0x80;
            out |= std::min<std::uint32_t>(sum >> 8, 255) << (8 * ch);
        }
        pixels[i] = out;
    }
}

} // namespace

void Picture::Set(const std::uint32_t* pixels, int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    const int stride = width + 2 * kPad;
    padded.assign(static_cast<std::size_t>(stride) * height, 0);
    spans.assign(static_cast<std::size_t>(height), {0, 0});
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * width;
        std::memcpy(&padded[static_cast<std::size_t>(y) * stride + kPad], row, static_cast<std::size_t>(width) * 4);
        int first = 0;
        while (first < width && row[first] == 0)
            ++first;
        int last = width;
        while (last > first && row[last - 1] == 0)
            --last;
        spans[static_cast<std::size_t>(y)] = {first, last};
    }
}

void Composite(std::uint32_t* bits, int stride, int left, int top, int right, int bottom,
               const std::vector<Placed>& placed) {
    if (right <= left || bottom <= top || placed.empty())
        return;
    const int width = right - left;
    const int chunks = (width + kChunk - 1) / kChunk;
    const int span = chunks * kChunk;
    const int bands = (bottom - top + kBand - 1) / kBand;

    // Which pictures reach each band, in their order.
    auto bandsOf = [&](const Placed& p, int& first, int& last) {
        const int y0 = std::max(top, p.y);
        const int y1 = std::min(bottom, p.y + p.picture->height);
        if (y1 <= y0 || std::min(right, p.x + p.picture->width) <= std::max(left, p.x))
            return false;
        first = (y0 - top) / kBand;
        last = (y1 - 1 - top) / kBand;
        return true;
    };
    std::vector<std::size_t> start(static_cast<std::size_t>(bands) + 1, 0);
    for (const Placed& p : placed) {
        int first = 0;
        int last = 0;
        if (bandsOf(p, first, last))
            for (int b = first; b <= last; ++b)
                ++start[static_cast<std::size_t>(b) + 1];
    }
    for (int b = 0; b < bands; ++b)
        start[static_cast<std::size_t>(b) + 1] += start[static_cast<std::size_t>(b)];
    std::vector<std::uint32_t> inBand(start.back());
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            int first = 0;
            int last = 0;
            if (bandsOf(placed[i], first, last))
                for (int b = first; b <= last; ++b)
                    inBand[next[static_cast<std::size_t>(b)]++] = static_cast<std::uint32_t>(i);
        }
    }

    const std::size_t sums = static_cast<std::size_t>(kBand) * span * 4;
    std::vector<std::uint16_t> colour(sums);
    std::vector<std::uint16_t> through(sums);
    // Per row, each chunk leads to the first chunk from it on that is not done (chunks: none), so that rows
    // already done cost nothing to pass.
    const int links = chunks + 1;
    std::vector<int> open(static_cast<std::size_t>(kBand) * links);
    // Per chunk column, how many of the band's rows are done there.
    std::vector<int> rowsDone(static_cast<std::size_t>(chunks));
    for (int b = 0; b < bands; ++b) {
        const int bandTop = top + b * kBand;
        const int rows = std::min(kBand, bottom - bandTop);
        std::fill(colour.begin(), colour.end(), 0);
        for (int r = 0; r < rows; ++r) {
            std::uint16_t* row = &through[static_cast<std::size_t>(r) * span * 4];
            std::fill(row, row + static_cast<std::ptrdiff_t>(width) * 4, 0xFFFF);
            // Past the right edge nothing shows through: those pixels count as done.
            std::fill(row + static_cast<std::ptrdiff_t>(width) * 4, row + static_cast<std::ptrdiff_t>(span) * 4, 0);
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < links; ++c)
                open[static_cast<std::size_t>(r) * links + c] = c;
        std::fill(rowsDone.begin(), rowsDone.end(), 0);
        int openChunks = rows * chunks;
        for (std::size_t k = start[static_cast<std::size_t>(b) + 1]; k-- > start[static_cast<std::size_t>(b)] && openChunks > 0;) {
            const Placed& p = placed[inBand[k]];
            const Picture& picture = *p.picture;
            const int c0 = (std::max(left, p.x) - left) / kChunk;
            const int c1 = (std::min(right, p.x + picture.width) - 1 - left) / kChunk;
            bool hidden = true;
            for (int c = c0; c <= c1 && hidden; ++c)
                hidden = rowsDone[static_cast<std::size_t>(c)] == rows;
            if (hidden)
                continue;
            const int pictureStride = picture.width + 2 * kPad;
            const int r0 = std::max(bandTop, p.y);
            const int r1 = std::min(bandTop + rows, p.y + picture.height);
            for (int y = r0; y < r1; ++y) {
                const auto& [first, last] = picture.spans[static_cast<std::size_t>(y - p.y)];
                const int from = std::max(left, p.x + first);
                const int to = std::min(right, p.x + last);
                if (from >= to)
                    continue;
                const int r = y - bandTop;
                int* next = &open[static_cast<std::size_t>(r) * links];
                auto firstOpen = [next](int c) {
                    while (next[c] != c) {
                        next[c] = next[next[c]];
                        c = next[c];
                    }
                    return c;
                };
                const std::uint32_t* source = picture.padded.data() +
                                              static_cast<std::ptrdiff_t>(y - p.y) * pictureStride + kPad + left - p.x;
                const int end = (to - 1 - left) / kChunk;
                for (int c = firstOpen((from - left) / kChunk); c <= end; c = firstOpen(c + 1)) {
                    const std::size_t at = (static_cast<std::size_t>(r) * span + static_cast<std::size_t>(c) * kChunk) * 4;
                    if (TakeChunk(&colour[at], &through[at], source + c * kChunk)) {
                        next[c] = c + 1;
                        ++rowsDone[static_cast<std::size_t>(c)];
                        --openChunks;
                    }
                }
            }
        }
        for (int r = 0; r < rows; ++r)
            Resolve(bits + static_cast<std::ptrdiff_t>(bandTop + r) * stride + left,
                    &colour[static_cast<std::size_t>(r) * span * 4], &through[static_cast<std::size_t>(r) * span * 4], width);
    }
}

} // namespace disccomposite
