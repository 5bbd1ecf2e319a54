// The win-rate chart's disc compositor, which skips what lies under enough discs, against laying every disc
// in turn over the pixels, for data of several shapes.

#include "screens/DiscComposite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace disc_composite_test {

namespace {

using disccomposite::Picture;
using disccomposite::Placed;

// An antialiased disc of one premultiplied colour, as the chart draws them.
std::unique_ptr<Picture> DiscPicture(std::uint32_t argb, int radius) {
    const int side = 2 * radius + 2;
    std::vector<std::uint8_t> alphas(static_cast<std::size_t>(side) * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double cover = std::clamp(radius - std::hypot(x + 0.5 - (radius + 1), y + 0.5 - (radius + 1)) + 0.5, 0.0, 1.0);
            alphas[static_cast<std::size_t>(y) * side + x] = static_cast<std::uint8_t>(std::lround((argb >> 24) * cover));
        }
    auto picture = std::make_unique<Picture>();
    picture->Set(alphas.data(), argb & 0xFFFFFFu, side, side);
    return picture;
}

struct Shape {
    const char* name;
    int count;
    int minRadius;
    int maxRadius;
    // Bitmap size and the area laid over, which need not be a whole number of blended groups.
    int width;
    int height;
    int left;
    int top;
    int right;
    int bottom;
    // How far past the area's edges the discs' centres may go.
    int overhang;
};

TEST(DiscCompositeTest, MatchesEveryDiscLaidInTurnWithinALevel) {
    const Shape shapes[] = {
        {"dense", 4000, 20, 50, 320, 220, 10, 6, 310, 206, 0},
        {"sparse", 12, 5, 40, 320, 220, 10, 6, 310, 206, 0},
        {"overlapping the edges", 600, 10, 45, 200, 150, 21, 13, 187, 131, 50},
        {"narrow and odd", 900, 3, 30, 120, 300, 7, 3, 12, 297, 30},
        {"resized larger", 6000, 30, 90, 700, 260, 53, 6, 684, 226, 20},
        {"one pixel", 50, 1, 8, 40, 40, 20, 20, 21, 21, 10},
    };
    const std::uint32_t colours[] = {0x66AF0000u, 0x66005900u, 0x66FFB600u, 0xFF3080C0u, 0x08FFFFFFu};
    std::vector<std::unique_ptr<Picture>> kept;
    std::vector<std::vector<std::unique_ptr<Picture>>> discs(std::size(colours));
    // Kept across the shapes, as a chart keeps them across rebuilds.
    disccomposite::SliceWorkers workers(3);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::uint32_t seed = 12345;
        auto next = [&](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        std::vector<Placed> placed;
        for (int i = 0; i < shape.count; ++i) {
            const std::size_t colour = static_cast<std::size_t>(next(static_cast<int>(std::size(colours))));
            const int radius = shape.minRadius + next(shape.maxRadius - shape.minRadius + 1);
            auto& sizes = discs[colour];
            if (sizes.size() <= static_cast<std::size_t>(radius))
                sizes.resize(static_cast<std::size_t>(radius) + 1);
            if (!sizes[static_cast<std::size_t>(radius)])
                sizes[static_cast<std::size_t>(radius)] = DiscPicture(colours[colour], radius);
            const int x = shape.left - shape.overhang + next(shape.right - shape.left + 2 * shape.overhang);
            const int y = shape.top - shape.overhang + next(shape.bottom - shape.top + 2 * shape.overhang);
            placed.push_back({sizes[static_cast<std::size_t>(radius)].get(), x - radius - 1, y - radius - 1});
        }
        // A background that changes everywhere, so that what shows through counts.
        std::vector<std::uint32_t> fast(static_cast<std::size_t>(shape.width) * shape.height);
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x)
                fast[static_cast<std::size_t>(y) * shape.width + x] =
                    0xFF000000u | static_cast<std::uint32_t>((x * 7) % 256) << 16 | static_cast<std::uint32_t>((y * 5) % 256) << 8 |
                    static_cast<std::uint32_t>((x + y) % 256);
        const std::vector<std::uint32_t> under = fast;
        disccomposite::Composite(fast.data(), shape.width, shape.left, shape.top, shape.right, shape.bottom, placed);
        // Laid from a separate bitmap under them, into one that holds something else, the area comes out the same.
        std::vector<std::uint32_t> apart(under.size(), 0x12345678u);
        disccomposite::Composite(apart.data(), shape.width, shape.left, shape.top, shape.right, shape.bottom, placed,
                                 nullptr, nullptr, under.data());
        int differing = 0;
        for (int y = shape.top; y < shape.bottom; ++y)
            for (int x = shape.left; x < shape.right; ++x)
                differing += apart[static_cast<std::size_t>(y) * shape.width + x] != fast[static_cast<std::size_t>(y) * shape.width + x];
        EXPECT_EQ(differing, 0);
        // Laid in slices of rows on several threads, with white over part of it, the area comes out the same
        // as laid at once.
        std::vector<std::uint16_t> front(static_cast<std::size_t>(shape.right - shape.left) *
                                         (shape.bottom - shape.top));
        for (std::size_t i = 0; i < front.size(); ++i)
            front[i] = static_cast<std::uint16_t>(i % 3 == 0 ? 0xFFFF : (i * 2654435761u) >> 16);
        std::vector<std::uint32_t> whole(under.size(), 0x12345678u);
        std::vector<std::uint32_t> sliced(under.size(), 0x12345678u);
        disccomposite::Composite(whole.data(), shape.width, shape.left, shape.top, shape.right, shape.bottom, placed,
                                 front.data(), nullptr, under.data());
        std::vector<disccomposite::Workspace> workspaces;
        disccomposite::CompositeInSlices(sliced.data(), shape.width, shape.left, shape.top, shape.right, shape.bottom,
                                         placed, front.data(), workspaces, under.data(), workers);
        EXPECT_EQ(sliced, whole);

        // Every disc over every pixel, back to front, without rounding.
        std::vector<double> exact(under.size() * 4);
        for (std::size_t i = 0; i < under.size(); ++i)
            for (int ch = 0; ch < 4; ++ch)
                exact[i * 4 + static_cast<std::size_t>(ch)] = (under[i] >> (8 * ch)) & 0xFF;
        for (const Placed& p : placed) {
            const Picture& picture = *p.picture;
            for (int y = std::max(shape.top, p.y); y < std::min(shape.bottom, p.y + picture.height); ++y)
                for (int x = std::max(shape.left, p.x); x < std::min(shape.right, p.x + picture.width); ++x) {
                    const std::uint32_t s = picture.pixels[static_cast<std::size_t>(y - p.y) * picture.width +
                                                           static_cast<std::size_t>(x - p.x)];
                    const double through = 1.0 - (s >> 24) / 255.0;
                    double* d = &exact[(static_cast<std::size_t>(y) * shape.width + x) * 4];
                    for (int ch = 0; ch < 4; ++ch)
                        d[ch] = d[ch] * through + ((s >> (8 * ch)) & 0xFF);
                }
        }
        double worst = 0;
        int worstAt = -1;
        for (std::size_t i = 0; i < fast.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) {
                const double off = std::fabs(((fast[i] >> (8 * ch)) & 0xFF) - exact[i * 4 + static_cast<std::size_t>(ch)]);
                if (off > worst) {
                    worst = off;
                    worstAt = static_cast<int>(i);
                }
            }
        // Half a level of rounding to whole levels, and up to a quarter from what the skipped discs would add.
        EXPECT_LE(worst, 0.8) << "at " << worstAt % shape.width << "," << worstAt / shape.width;
    }
}

// Bad placements lay nothing and leave the pixels as they were.
TEST(DiscCompositeTest, AnEmptyAreaOrDiscsOutsideItChangeNothing) {
    auto disc = DiscPicture(0x66AF0000u, 10);
    std::vector<std::uint32_t> pixels(100 * 50, 0xFF204060u);
    const std::vector<Placed> placed{{disc.get(), -40, 5}, {disc.get(), 30, 60}, {disc.get(), 200, 200}};
    disccomposite::Composite(pixels.data(), 100, 10, 10, 90, 40, placed);
    disccomposite::Composite(pixels.data(), 100, 50, 10, 50, 40, {{disc.get(), 40, 10}});
    disccomposite::Composite(pixels.data(), 100, 60, 30, 20, 10, {{disc.get(), 40, 10}});
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF204060u), 100 * 50);
}

// A job that fails (memory running out) leaves no job unrun or run twice, reaches the caller once all have run,
// and the workers take the next batch as before.
TEST(DiscCompositeTest, AFailingJobReachesTheCallerAfterEveryOtherJobHasRun) {
    disccomposite::SliceWorkers workers(3);
    for (int failing : {0, 7, 63}) {
        std::vector<std::atomic<int>> runs(64);
        EXPECT_THROW(workers.Run(64,
                                 [&](int i) {
                                     runs[static_cast<std::size_t>(i)].fetch_add(1);
                                     if (i == failing)
                                         throw std::bad_alloc();
                                 }),
                     std::bad_alloc);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "job " << i << ", failing " << failing;
    }
    std::atomic<int> after{0};
    workers.Run(16, [&](int) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 16);
}

} // namespace

} // namespace disc_composite_test
