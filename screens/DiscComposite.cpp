#include "screens/DiscComposite.h"
#include "platform/sys/Thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace disccomposite {

namespace {

// Pixels are blended eight at a time, in bands of rows whose sums stay in the cache.
constexpr int kChunk = 8;
constexpr int kBand = 32;
// One bit per row of a band.
using RowBits = Workspace::RowBits;
static_assert(kBand <= 8 * static_cast<int>(sizeof(RowBits)));
// Below this share of 65535 let through, nothing under a pixel can move it by a quarter of a level.
constexpr std::uint16_t kDoneBelow = 64;

inline int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

inline std::uint16_t MulHigh(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>((a * b) >> 16);
}

// The sums of a chunk lie together: each colour channel gathered so far (8.8 fixed), then the share still
// let through, each for the chunk's eight pixels; 64 bytes, a cache line.
constexpr int kShare = kPlanes - 1;
constexpr int kSums = kPlanes * kChunk;

// Takes the picture's chunk of alphas at `source` under the chunk's sums, in the picture's colour (its
// channels, each in every word); true when none of its pixels lets through more than kDoneBelow any longer.
#ifdef __SSE2__
inline bool TakeChunk(std::uint16_t* sums, const std::uint8_t* source, const __m128i* colour) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source)), zero);
    auto* t = reinterpret_cast<__m128i*>(sums + kShare * kChunk);
    const __m128i share = _mm_loadu_si128(t);
    for (int ch = 0; ch < 3; ++ch) {
        // The channel times the alpha over 255, rounded as the premultiplied pixel has it, times 256.
        const __m128i product = _mm_add_epi16(_mm_mullo_epi16(alpha, colour[ch]), _mm_set1_epi16(0x80));
        const __m128i channel =
            _mm_and_si128(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), _mm_set1_epi16(static_cast<short>(0xFF00)));
        auto* c = reinterpret_cast<__m128i*>(sums + ch * kChunk);
        _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_mulhi_epu16(share, channel)));
    }
    const __m128i left = _mm_sub_epi16(share, _mm_mulhi_epu16(share, _mm_or_si128(alpha, _mm_slli_epi16(alpha, 8))));
    _mm_storeu_si128(t, left);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(left, _mm_set1_epi16(static_cast<short>(kDoneBelow))), zero)) == 0xFFFF;
}
#else
inline bool TakeChunk(std::uint16_t* sums, const std::uint8_t* source, std::uint32_t colour) {
    bool finished = true;
    for (int p = 0; p < kChunk; ++p) {
        std::uint16_t& share = sums[kShare * kChunk + p];
        const std::uint32_t a = source[p];
        for (int ch = 0; ch < 3; ++ch) {
            const std::uint32_t product = ((colour >> (8 * ch)) & 0xFF) * a + 0x80;
            const std::uint32_t channel = (product + (product >> 8)) >> 8;
            sums[ch * kChunk + p] = static_cast<std::uint16_t>(sums[ch * kChunk + p] + MulHigh(share, channel << 8));
        }
        share = static_cast<std::uint16_t>(share - MulHigh(share, a * 257));
        finished = finished && share <= kDoneBelow;
    }
    return finished;
}
#endif

// As TakeChunk, for a chunk all of one pixel, given as its sums' planes.
#ifdef __SSE2__
inline bool TakeSolid(std::uint16_t* sums, const __m128i* planes) {
    auto* t = reinterpret_cast<__m128i*>(sums + kShare * kChunk);
    const __m128i share = _mm_loadu_si128(t);
    for (int ch = 0; ch < 3; ++ch) {
        auto* c = reinterpret_cast<__m128i*>(sums + ch * kChunk);
        _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_mulhi_epu16(share, planes[ch])));
    }
    const __m128i left = _mm_sub_epi16(share, _mm_mulhi_epu16(share, planes[kShare]));
    _mm_storeu_si128(t, left);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(left, _mm_set1_epi16(static_cast<short>(kDoneBelow))),
                                             _mm_setzero_si128())) == 0xFFFF;
}
#endif

// What a row's sums make of the pixels `under` them, written to `pixels`.
inline void Resolve(std::uint32_t* pixels, const std::uint32_t* under, const std::uint16_t* sums, int count,
                    std::ptrdiff_t step) {
    for (int start = 0; start < count; start += kChunk, sums += step) {
        const int n = std::min(kChunk, count - start);
        std::uint32_t* out = pixels + start;
        const std::uint32_t* in = under + start;
#ifdef __SSE2__
        if (n == kChunk) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4));
            const __m128i byte = _mm_set1_epi32(0xFF);
            const __m128i half = _mm_set1_epi16(0x80);
            const __m128i share = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + kShare * kChunk));
            __m128i channel[4];
            for (int ch = 0; ch < 4; ++ch) {
                const __m128i under = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, 8 * ch), byte),
                                                      _mm_and_si128(_mm_srli_epi32(high, 8 * ch), byte));
                // Saturating, as the plain path clamps: rounding can carry a bright pixel's sum past 16 bits.
                // The alpha is what the share let through leaves: all of it, less the share of what is not
                // under.
                const __m128i sum =
                    ch < 3 ? _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + ch * kChunk)),
                                            _mm_mulhi_epu16(share, _mm_slli_epi16(under, 8)))
                           : _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(0xFF00)),
                                           _mm_mulhi_epu16(share, _mm_slli_epi16(_mm_xor_si128(under, _mm_set1_epi16(0xFF)), 8)));
                channel[ch] = _mm_srli_epi16(_mm_adds_epu16(sum, half), 8);
            }
            const __m128i blueGreen = _mm_or_si128(channel[0], _mm_slli_epi16(channel[1], 8));
            const __m128i redAlpha = _mm_or_si128(channel[2], _mm_slli_epi16(channel[3], 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(blueGreen, redAlpha));
            continue;
        }
#endif
        for (int p = 0; p < n; ++p) {
            std::uint32_t result = 0;
            for (int ch = 0; ch < 4; ++ch) {
                const std::uint32_t under = (in[p] >> (8 * ch)) & 0xFF;
                const std::uint16_t share = sums[kShare * kChunk + p];
                const std::uint32_t sum =
                    (ch < 3 ? sums[ch * kChunk + p] + MulHigh(share, under << 8) : 0xFF00u - MulHigh(share, (255 - under) << 8)) + 0x80;
                result |= std::min<std::uint32_t>(sum >> 8, 255) << (8 * ch);
            }
            out[p] = result;
        }
    }
}

} // namespace

void Picture::Set(const std::uint8_t* alphas, std::uint32_t rgb, int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    colour = rgb & 0xFFFFFFu;
    const int pitch = width + 2 * kPad;
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    alpha.assign(static_cast<std::size_t>(pitch) * height, 0);
    most = width * height > 0 ? *std::max_element(alphas, alphas + static_cast<std::ptrdiff_t>(width) * height) : 0;
    solid = static_cast<std::uint32_t>(most) << 24;
    for (int ch = 0; ch < 3; ++ch)
        solid |= static_cast<std::uint32_t>(std::lround(((colour >> (8 * ch)) & 0xFF) * most / 255.0)) << (8 * ch);
    for (int y = 0; y < height && width > 0; ++y) {
        const std::uint8_t* row = alphas + static_cast<std::ptrdiff_t>(y) * width;
        std::memcpy(&alpha[static_cast<std::size_t>(y) * pitch + kPad], row, static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = static_cast<std::uint32_t>(row[x]) << 24;
            for (int ch = 0; ch < 3; ++ch)
                pixel |= static_cast<std::uint32_t>(std::lround(((colour >> (8 * ch)) & 0xFF) * row[x] / 255.0)) << (8 * ch);
            pixels[static_cast<std::size_t>(y) * width + x] = pixel;
        }
    }
    // Per column, the rows with any cover, and the first run of rows of the most cover.
    std::vector<std::pair<int, int>> cover(static_cast<std::size_t>(width));
    std::vector<std::pair<int, int>> full(static_cast<std::size_t>(width), {0, 0});
    for (int x = 0; x < width; ++x) {
        cover[static_cast<std::size_t>(x)] = CoverSpan(alphas + x, height, width);
        if (most == 0)
            continue;
        int y = 0;
        while (y < height && alphas[static_cast<std::ptrdiff_t>(y) * width + x] != most)
            ++y;
        int end = y;
        while (end < height && alphas[static_cast<std::ptrdiff_t>(end) * width + x] == most)
            ++end;
        full[static_cast<std::size_t>(x)] = {y, end};
    }
    groupCount = (width + 2 * kChunk - 2) / kChunk;
    groups.assign(static_cast<std::size_t>(kChunk) * groupCount, GroupRows{0, 0, 0, 0});
    for (int phase = 0; phase < kChunk; ++phase)
        for (int k = 0; k < groupCount; ++k) {
            const int x0 = k * kChunk - phase;
            GroupRows& g = groups[static_cast<std::size_t>(phase) * groupCount + k];
            int coverTop = height;
            int coverBottom = 0;
            int solidTop = 0;
            int solidBottom = height;
            for (int x = x0; x < x0 + kChunk; ++x) {
                if (x < 0 || x >= width) {
                    // Nothing lies outside the picture, so the group is never all of the most cover.
                    solidBottom = 0;
                    continue;
                }
                const auto& [first, last] = cover[static_cast<std::size_t>(x)];
                if (first < last) {
                    coverTop = std::min(coverTop, first);
                    coverBottom = std::max(coverBottom, last);
                }
                solidTop = std::max(solidTop, full[static_cast<std::size_t>(x)].first);
                solidBottom = std::min(solidBottom, full[static_cast<std::size_t>(x)].second);
            }
            if (coverTop < coverBottom)
                g = GroupRows{coverTop, coverBottom, solidTop, std::max(solidTop, solidBottom)};
        }
}

// Built a second time for processors with the wider vector encoding, chosen when the program loads: the same
// integer steps, so the same pixels, in fewer instructions. Not under the sanitizers, whose runtimes are not
// ready when the loader makes that choice.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) &&                \
    !defined(__SANITIZE_ADDRESS__)
#define QX_WIDER_WHERE_AVAILABLE __attribute__((target_clones("avx2", "default")))
#else
#define QX_WIDER_WHERE_AVAILABLE
#endif

QX_WIDER_WHERE_AVAILABLE void Composite(std::uint32_t* bits, int stride, int left, int top, int right, int bottom,
                                        const std::vector<Placed>& placed, const std::uint16_t* front,
                                        Workspace* workspace, const std::uint32_t* under) {
    if (right <= left || bottom <= top || (placed.empty() && !front))
        return;
    Workspace local;
    Workspace& room = workspace ? *workspace : local;
    const int width = right - left;
    const int chunks = (width + kChunk - 1) / kChunk;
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
    std::vector<std::size_t>& start = room.bandStarts;
    start.assign(static_cast<std::size_t>(bands) + 1, 0);
    for (const Placed& p : placed) {
        int first = 0;
        int last = 0;
        if (bandsOf(p, first, last))
            for (int b = first; b <= last; ++b)
                ++start[static_cast<std::size_t>(b) + 1];
    }
    for (int b = 0; b < bands; ++b)
        start[static_cast<std::size_t>(b) + 1] += start[static_cast<std::size_t>(b)];
    std::vector<std::uint32_t>& inBand = room.inBand;
    inBand.resize(start.back());
    // Each band's start serves as its place to write, and ends where the next band starts.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        int first = 0;
        int last = 0;
        if (bandsOf(placed[i], first, last))
            for (int b = first; b <= last; ++b)
                inBand[start[static_cast<std::size_t>(b)]++] = static_cast<std::uint32_t>(i);
    }
    for (int b = bands; b > 0; --b)
        start[static_cast<std::size_t>(b)] = start[static_cast<std::size_t>(b) - 1];
    start[0] = 0;

    // A chunk column's sums for the band's rows lie together, as the discs are taken a column at a time.
    // Each band sets all its sums before it reads them.
    // Each chunk's sums start a cache line, so that a take touches one.
    constexpr std::size_t kLine = 64 / sizeof(std::uint16_t);
    room.sums.resize(static_cast<std::size_t>(kBand) * chunks * kSums + kLine);
    std::uint16_t* const sumsAt =
        room.sums.data() + (kLine - reinterpret_cast<std::uintptr_t>(room.sums.data()) / sizeof(std::uint16_t) % kLine) % kLine;
    auto sumsOf = [sumsAt](int r, int c) { return sumsAt + (static_cast<std::ptrdiff_t>(c) * kBand + r) * kSums; };
    // Per chunk column, a bit for each of the band's rows where the chunk is not yet done.
    std::vector<RowBits>& open = room.openRows;
    open.resize(static_cast<std::size_t>(chunks));
    // A bit for each chunk column with any row not done: late in a band only a few columns are left, and a
    // disc's other columns are passed without a look.
    const int words = (chunks + 63) / 64;
    std::vector<std::uint64_t>& columnsOpen = room.openColumns;
    columnsOpen.resize(static_cast<std::size_t>(words));
    auto rowsBetween = [](int from, int to) {
        auto below = [](int n) { return n >= kBand ? ~RowBits{0} : static_cast<RowBits>((RowBits{1} << n) - 1); };
        return static_cast<RowBits>(below(to) & ~below(from));
    };
    for (int b = 0; b < bands; ++b) {
        const int bandTop = top + b * kBand;
        const int rows = std::min(kBand, bottom - bandTop);
        std::fill(open.begin(), open.end(), rowsBetween(0, rows));
        for (int w = 0; w < words; ++w)
            columnsOpen[static_cast<std::size_t>(w)] =
                chunks - 64 * w >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (chunks - 64 * w)) - 1;
        int openChunks = rows * chunks;
        auto close = [&](int r, int c) {
            if ((open[static_cast<std::size_t>(c)] &= static_cast<RowBits>(~(RowBits{1} << r))) == 0)
                columnsOpen[static_cast<std::size_t>(c / 64)] &= ~(std::uint64_t{1} << (c % 64));
            --openChunks;
        };
        auto firstOpen = [&](int c) {
            int w = c / 64;
            if (w >= words)
                return chunks;
            std::uint64_t mask = columnsOpen[static_cast<std::size_t>(w)] & (~std::uint64_t{0} << (c % 64));
            while (mask == 0) {
                if (++w == words)
                    return chunks;
                mask = columnsOpen[static_cast<std::size_t>(w)];
            }
            return w * 64 + __builtin_ctzll(mask);
        };
        for (int r = 0; r < rows; ++r) {
            const std::uint16_t* shares = front ? front + static_cast<std::ptrdiff_t>(bandTop - top + r) * width : nullptr;
            for (int c = 0; c < chunks; ++c) {
                std::uint16_t* chunk = sumsOf(r, c);
                bool hidden = true;
#ifdef __SSE2__
                if ((c + 1) * kChunk <= width) {
                    const __m128i share = shares ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(shares + c * kChunk))
                                                 : _mm_set1_epi16(-1);
                    const __m128i white = _mm_mulhi_epu16(_mm_xor_si128(share, _mm_set1_epi16(-1)),
                                                          _mm_set1_epi16(static_cast<short>(0xFF00)));
                    for (int ch = 0; ch < kShare; ++ch)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk + ch * kChunk), white);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk + kShare * kChunk), share);
                    hidden = _mm_movemask_epi8(_mm_cmpeq_epi16(
                                 _mm_subs_epu16(share, _mm_set1_epi16(static_cast<short>(kDoneBelow))),
                                 _mm_setzero_si128())) == 0xFFFF;
                }
                for (int p = 0; p < kChunk && (c + 1) * kChunk > width; ++p) {
#else
                for (int p = 0; p < kChunk; ++p) {
#endif
                    const int x = c * kChunk + p;
                    // Past the right edge nothing shows through: those pixels count as done. The white on
                    // top starts each pixel's sums.
                    const std::uint16_t share = x >= width ? 0 : shares ? shares[x] : 0xFFFF;
                    const std::uint16_t white = x >= width ? 0 : MulHigh(0xFFFFu - share, 0xFF00u);
                    for (int ch = 0; ch < kShare; ++ch)
                        chunk[ch * kChunk + p] = white;
                    chunk[kShare * kChunk + p] = share;
                    hidden = hidden && share <= kDoneBelow;
                }
                // Where the white hides all, the discs need not be taken.
                if (hidden)
                    close(r, c);
            }
        }
        for (std::size_t k = start[static_cast<std::size_t>(b) + 1]; k-- > start[static_cast<std::size_t>(b)] && openChunks > 0;) {
            const Placed& p = placed[inBand[k]];
            const Picture& picture = *p.picture;
            // The chunk grid against the picture: chunk c starts at the picture's column 8 * (c - shift) - phase.
            const int offset = p.x - left;
            const int shift = FloorDiv(offset, kChunk);
            const int phase = offset - shift * kChunk;
            const int c0 = std::max(0, shift);
            const int c1 = std::min(chunks, shift + picture.groupCount);
            const Picture::GroupRows* group = picture.groups.data() + static_cast<std::ptrdiff_t>(phase) * picture.groupCount;
            // The band's rows against the picture's.
            const int down = p.y - bandTop;
            const std::ptrdiff_t pitch = picture.width + 2 * kPad;
            const std::uint8_t* const alpha = picture.alpha.data();
            const std::ptrdiff_t origin = kPad - offset - down * pitch;
#ifdef __SSE2__
            __m128i solid[kPlanes];
            bool solidSet = false;
            __m128i colour[3];
            for (int ch = 0; ch < 3; ++ch)
                colour[ch] = _mm_set1_epi16(static_cast<short>((picture.colour >> (8 * ch)) & 0xFF));
#endif
            for (int c = firstOpen(c0); c < c1; c = firstOpen(c + 1)) {
                const Picture::GroupRows& g = group[c - shift];
                RowBits under = open[static_cast<std::size_t>(c)] &
                                rowsBetween(std::clamp(g.coverTop + down, 0, rows), std::clamp(g.coverBottom + down, 0, rows));
                if (under == 0)
                    continue;
                const RowBits full = rowsBetween(std::clamp(g.solidTop + down, 0, rows), std::clamp(g.solidBottom + down, 0, rows));
#ifdef __SSE2__
                if ((under & full) != 0 && !solidSet) {
                    for (int ch = 0; ch < kShare; ++ch)
                        solid[ch] = _mm_set1_epi16(static_cast<short>(((picture.solid >> (8 * ch)) & 0xFF) << 8));
                    solid[kShare] = _mm_set1_epi16(static_cast<short>(picture.most * 257));
                    solidSet = true;
                }
#endif
                for (; under != 0; under &= static_cast<RowBits>(under - 1)) {
                    const int r = __builtin_ctzll(under);
#ifdef __SSE2__
                    const bool done = (full >> r) & 1 ? TakeSolid(sumsOf(r, c), solid)
                                                      : TakeChunk(sumsOf(r, c), alpha + (origin + r * pitch + c * kChunk), colour);
#else
                    const bool done = TakeChunk(sumsOf(r, c), alpha + (origin + r * pitch + c * kChunk), picture.colour);
#endif
                    if (done)
                        close(r, c);
                }
            }
        }
        for (int r = 0; r < rows; ++r)
            Resolve(bits + static_cast<std::ptrdiff_t>(bandTop + r) * stride + left,
                    (under ? under : bits) + static_cast<std::ptrdiff_t>(bandTop + r) * stride + left, sumsOf(r, 0), width,
                    kBand * kSums);
    }
}

struct SliceWorkers::Batch {
    std::function<void(int)> job;
    int count{0};
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    // The first job's failure (memory running out): every job still counts as done, so that the caller's wait
    // ends and no helper runs a job after the caller's frame is gone; the caller rethrows it.
    std::mutex failureLock;
    std::exception_ptr failure;

    void RunJob(int i) {
        try {
            job(i);
        } catch (...) {
            std::lock_guard guard(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    }
};

SliceWorkers::~SliceWorkers() {
    try {
        Finish();
    } catch (...) {
        // Nobody to tell: the batch is over either way.
    }
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& helper : m_helpers)
        helper.join();
}

void SliceWorkers::Serve() {
    std::uint64_t seen = 0;
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || m_batches != seen; });
            if (m_stopping)
                return;
            seen = m_batches;
            batch = m_batch;
        }
        // A helper woken late may find the batch over and gone.
        if (!batch)
            continue;
        // The job is run only for a claimed index, and the caller is still waiting for every claimed one.
        for (int i; (i = batch->next.fetch_add(1)) < batch->count;) {
            batch->RunJob(i);
            if (batch->done.fetch_add(1) + 1 == batch->count)
                batch->done.notify_all();
        }
    }
}

void SliceWorkers::Start(int count, const std::function<void(int)>& job) {
    Finish();
    if (count <= 0)
        return;
    auto batch = std::make_shared<Batch>();
    batch->job = job;
    batch->count = count;
    if (count > 1) {
        {
            std::lock_guard guard(m_lock);
            try {
                while (static_cast<int>(m_helpers.size()) < m_wanted)
                    m_helpers.push_back(platform::sys::StartThread([this] { Serve(); }));
            } catch (const std::system_error&) {
                // No more threads to be had: those there are, the caller among them, take all the work.
                m_wanted = static_cast<int>(m_helpers.size());
            }
            m_batch = batch;
            ++m_batches;
        }
        m_wake.notify_all();
    }
    m_started = std::move(batch);
}

void SliceWorkers::Finish() {
    if (!m_started)
        return;
    const std::shared_ptr<Batch> batch = std::move(m_started);
    for (int i; (i = batch->next.fetch_add(1)) < batch->count;) {
        batch->RunJob(i);
        batch->done.fetch_add(1);
    }
    for (int done; (done = batch->done.load()) < batch->count;)
        batch->done.wait(done);
    if (batch->count > 1) {
        // Not kept past the call: what the job refers to is the caller's.
        std::lock_guard guard(m_lock);
        if (m_batch == batch)
            m_batch.reset();
    }
    if (batch->failure)
        std::rethrow_exception(batch->failure);
}

void SliceWorkers::Run(int count, const std::function<void(int)>& job) {
    Start(count, job);
    Finish();
}

void CompositeInSlices(std::uint32_t* bits, int stride, int left, int top, int right, int bottom,
                       const std::vector<Placed>& placed, const std::uint16_t* front,
                       std::vector<Workspace>& workspaces, const std::uint32_t* under, SliceWorkers& workers,
                       const std::function<void(int top, int bottom)>& prepare) {
    // A slice of fewer bands than this costs more in handing it over than it saves.
    constexpr int kBandsPerSlice = 2;
    const int bands = bottom > top ? (bottom - top + kBand - 1) / kBand : 0;
    const int slices = std::clamp(std::min(workers.Threads(), bands / kBandsPerSlice), 1, 16);
    if (workspaces.size() < static_cast<std::size_t>(slices))
        workspaces.resize(static_cast<std::size_t>(slices));
    const int width = right - left;
    workers.Run(slices, [&](int slice) {
        // Even shares of the rows: a pixel's sums depend only on the discs over it, not on where its band
        // starts, and the slices end together.
        const int from = top + static_cast<int>(static_cast<std::int64_t>(bottom - top) * slice / slices);
        const int to = top + static_cast<int>(static_cast<std::int64_t>(bottom - top) * (slice + 1) / slices);
        if (prepare)
            prepare(from, to);
        Composite(bits, stride, left, from, right, to, placed,
                  front ? front + static_cast<std::ptrdiff_t>(from - top) * width : nullptr,
                  &workspaces[static_cast<std::size_t>(slice)], under);
    });
}

} // namespace disccomposite
