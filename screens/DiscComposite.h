#pragma once
// Many translucent premultiplied pictures laid over a pixel area in order, as the win-rate chart draws its
// discs. A dense chart piles hundreds of discs on each point, of which only the top dozen or so show; the
// pictures are taken from the top down, and a pixel stops taking them once what lies under it can no longer
// move it by half a level.

#include <cstdint>
#include <utility>
#include <vector>

namespace disccomposite {

// Columns of nothing on either side of each row of a laid picture, so that whole groups of pixels can be
// read across its edges.
constexpr int kPad = 8;

struct Picture {
    // Premultiplied, width + 2 * kPad a row, with kPad zero pixels at each end of every row.
    std::vector<std::uint32_t> padded;
    int width{0};
    int height{0};
    // Per row, the first and past-the-last column with any cover.
    std::vector<std::pair<int, int>> spans;

    // From `width * height` premultiplied pixels.
    void Set(const std::uint32_t* pixels, int w, int h);
};

struct Placed {
    const Picture* picture;
    // The picture's top left.
    int x;
    int y;
};

// Lays `placed` in order (the last on top) over the pixels of [left, right) x [top, bottom) of a top-down
// bitmap of `stride` pixels a row.
void Composite(std::uint32_t* bits, int stride, int left, int top, int right, int bottom,
               const std::vector<Placed>& placed);

} // namespace disccomposite
