#pragma once
// A set of whole pixels as non-overlapping rectangles: the update region of a window and the damage of its
// surface. A value type; an empty region holds nothing.

#include "platform/win/WinUser.h"

#include <vector>

typedef struct _cairo_region cairo_region_t;

namespace platform {

class UpdateRegion {
public:
    UpdateRegion();
    UpdateRegion(const RECT& rect); // NOLINT: a rectangle is a region
    // Made at once from many rectangles, which is far quicker than adding them one by one.
    static UpdateRegion FromRects(const std::vector<RECT>& rects);
    ~UpdateRegion();
    UpdateRegion(const UpdateRegion& other);
    UpdateRegion& operator=(const UpdateRegion& other);
    UpdateRegion(UpdateRegion&& other) noexcept;
    UpdateRegion& operator=(UpdateRegion&& other) noexcept;

    bool Empty() const;
    // The bounding box; all zero when empty.
    RECT Bounds() const;
    int RectCount() const;
    std::vector<RECT> Rects() const;
    bool Contains(POINT pt) const;
    bool operator==(const UpdateRegion& other) const;

    void Clear();
    void Add(const RECT& rect);
    void Add(const UpdateRegion& other);
    void Subtract(const RECT& rect);
    void Subtract(const UpdateRegion& other);
    void Intersect(const RECT& rect);
    void Intersect(const UpdateRegion& other);
    void Offset(int dx, int dy);

private:
    cairo_region_t* m_region;
};

} // namespace platform
