#pragma once
// Many translucent premultiplied pictures laid over a pixel area in order, as the win-rate chart draws its
// discs. A dense chart piles hundreds of discs on each point, of which only the top dozen or so show; the
// pictures are taken from the top down, and a pixel stops taking them once what lies under it can no longer
// move it by a quarter of a level.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace disccomposite {

// Columns of nothing on either side of each row of a laid picture, so that whole groups of pixels can be
// read across its edges.
constexpr int kPad = 8;

// Each pixel's sums: the three premultiplied colour channels gathered so far, then the share let through,
// from which the alpha follows.
constexpr int kPlanes = 4;

// One colour under a cover that changes from pixel to pixel, as a disc is.
struct Picture {
    // Premultiplied, as laid: each channel is the colour's times the pixel's alpha, rounded.
    std::vector<std::uint32_t> pixels;
    // Per row, width + 2 * kPad alphas, with kPad of nothing at each end.
    std::vector<std::uint8_t> alpha;
    // Red, green and blue; the cover is all in `alpha`.
    std::uint32_t colour{0};
    int width{0};
    int height{0};
    // The most cover any pixel has, and the pixel of that cover.
    std::uint8_t most{0};
    std::uint32_t solid{0};
    // Groups of eight columns, as the compositor blends them, starting `phase` (0-7) columns left of the
    // picture: per group, the rows where any of its pixels has cover, and the rows where all eight have the
    // most. Group k of phase f is at `groups[f * groupCount + k]` and starts at column 8 * k - f.
    struct GroupRows {
        std::int32_t coverTop;
        std::int32_t coverBottom;
        std::int32_t solidTop;
        std::int32_t solidBottom;
    };
    std::vector<GroupRows> groups;
    int groupCount{0};

    // From `w * h` alphas and the colour (0xRRGGBB).
    void Set(const std::uint8_t* alphas, std::uint32_t rgb, int w, int h);
};

// The first and past-the-last of `count` values, `step` apart, that are not zero; {0, 0} when all are.
template <typename T>
std::pair<int, int> CoverSpan(const T* values, int count, std::ptrdiff_t step = 1) {
    int first = 0;
    while (first < count && values[first * step] == 0)
        ++first;
    int last = count;
    while (last > first && values[(last - 1) * step] == 0)
        --last;
    return first < last ? std::pair<int, int>{first, last} : std::pair<int, int>{0, 0};
}

struct Placed {
    const Picture* picture;
    // The picture's top left.
    int x;
    int y;
};

// What the compositor works in, kept by a caller that composites often so that it is not asked for and
// cleared at every call.
struct Workspace {
    using RowBits = std::uint32_t;
    std::vector<std::size_t> bandStarts;
    std::vector<std::uint32_t> inBand;
    std::vector<std::uint16_t> sums;
    std::vector<RowBits> openRows;
    std::vector<std::uint64_t> openColumns;
};

// Lays `placed` in order (the last on top) over the pixels of [left, right) x [top, bottom) of a top-down
// bitmap of `stride` pixels a row. `front`, when given, is white laid over all of them: per pixel of the
// area, row by row, the share of 65535 it lets through. `under`, when given, is a bitmap of the same layout
// whose pixels are the ones laid over, so that they need not be copied into `bits` first.
void Composite(std::uint32_t* bits, int stride, int left, int top, int right, int bottom,
               const std::vector<Placed>& placed, const std::uint16_t* front = nullptr,
               Workspace* workspace = nullptr, const std::uint32_t* under = nullptr);

// Threads kept between composites, so that a rebuild hands its slices to helpers already waiting instead of
// starting them anew. Owned by one caller and used from its thread only; the helpers start with the first batch
// that has work for them and are joined when the object goes.
class SliceWorkers {
public:
    explicit SliceWorkers(int helpers) : m_wanted(helpers) {}
    ~SliceWorkers();
    SliceWorkers(const SliceWorkers&) = delete;
    SliceWorkers& operator=(const SliceWorkers&) = delete;

    // The caller and the helpers together.
    int Threads() const { return m_wanted + 1; }
    // Runs job(0) to job(count - 1), each once, on whichever of the caller and the helpers is free, and
    // returns when all have run. A helper the scheduler wakes late finds nothing left and holds nobody up.
    void Run(int count, const std::function<void(int)>& job);
    // As Run in two halves, so that the caller can do other work while the helpers take the jobs: Start hands
    // them over and returns at once; Finish takes those not yet taken and waits for all. What the job uses
    // must stay as it is until Finish, which Start and the destructor call for a batch still open. A job that
    // throws does not stop the others; Finish rethrows the first failure once all have run.
    void Start(int count, const std::function<void(int)>& job);
    void Finish();

private:
    struct Batch;
    void Serve();

    int m_wanted;
    std::vector<std::thread> m_helpers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // The batch being handed out and how many were handed out so far: a helper takes each batch once.
    std::shared_ptr<Batch> m_batch;
    std::uint64_t m_batches{0};
    // The batch started and not yet finished, as the caller sees it.
    std::shared_ptr<Batch> m_started;
    bool m_stopping{false};
};

// As Composite, with the area cut across into slices of about as many rows each, laid at once by `workers`, each
// slice in its own of `workspaces`. Every pixel comes out as Composite lays it: no pixel's sums depend on
// another row's. `prepare`, when given, is called on the slice's thread with the slice's rows [top, bottom)
// before they are laid, to fill those rows of `front`.
void CompositeInSlices(std::uint32_t* bits, int stride, int left, int top, int right, int bottom,
                       const std::vector<Placed>& placed, const std::uint16_t* front,
                       std::vector<Workspace>& workspaces, const std::uint32_t* under, SliceWorkers& workers,
                       const std::function<void(int top, int bottom)>& prepare = {});

// Lays white of `count` alphas over `through` (shares of 65535 let through). Inline: names lay it a few
// pixels at a time, thousands of times a frame.
inline void LayWhite(std::uint16_t* through, const std::uint8_t* alphas, int count) {
    int i = 0;
#ifdef __SSE2__
    for (; i + 8 <= count; i += 8) {
        const __m128i alpha = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphas + i));
        auto* t = reinterpret_cast<__m128i*>(through + i);
        const __m128i share = _mm_loadu_si128(t);
        // The alpha in both halves of each word: the alpha times 257.
        _mm_storeu_si128(t, _mm_sub_epi16(share, _mm_mulhi_epu16(share, _mm_unpacklo_epi8(alpha, alpha))));
    }
#endif
    for (; i < count; ++i)
        through[i] = static_cast<std::uint16_t>(through[i] - ((through[i] * (alphas[i] * 257u)) >> 16));
}

} // namespace disccomposite
