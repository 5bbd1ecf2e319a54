#include "screens/MainForceInvestPreferWinRate.h"

#include "dui/core/DrawHelpers.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int kPlotLeft = 53;
constexpr int kPlotTop = 6;
constexpr Gdiplus::ARGB kWhite = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kLabelColor = 0xFFA3AEB2;
constexpr Gdiplus::ARGB kAxisColor = 0xFF596166;
constexpr Gdiplus::ARGB kHalfLineColor = 0xFFE1E1E1;
constexpr Gdiplus::ARGB kAboveColor = 0x66AF0000;
constexpr Gdiplus::ARGB kBelowColor = 0x66005900;
constexpr Gdiplus::ARGB kEvenColor = 0x66FFB600;

// A rebuild lays the plot's discs on up to four threads, cut by rows: ten thousand discs take a few
// milliseconds of one core, and a data change should show within a frame.
int CompositeHelpers() {
    static const int helpers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4) - 1;
    return helpers;
}

Gdiplus::StringAlignment AlignmentOf(int flag, int centre, int far) {
    if (flag == far)
        return Gdiplus::StringAlignmentFar;
    return flag == centre ? Gdiplus::StringAlignmentCenter : Gdiplus::StringAlignmentNear;
}

// Room around a drawn name for ink past its measured box.
constexpr int kNamePad = 4;
constexpr int kPhases = 4;
static_assert(kPhases * kPhases == 16, "a name keeps a drawing per phase");

float RateY(int rate, int low, int high, float plotHeight) {
    const double span = static_cast<double>(high) - static_cast<double>(low);
    // A flat rate range puts every rate on the middle line rather than dividing by nothing.
    const double share = span != 0 ? (static_cast<double>(rate) - low) / span : 0.5;
    return static_cast<float>((1.0 - share) * plotHeight + kPlotTop);
}

// Rounds half away from zero, as lround does, without its library call: for values well inside int's range,
// where adding the half in double precision is exact.
inline int RoundNear(float value) {
    const double v = value;
    return static_cast<int>(v + (v < 0 ? -0.5 : 0.5));
}

// The bytes a drawn disc keeps: its pixels, its alphas with their padding, and its groups of eight per phase.
std::size_t DiscBytes(int radius) {
    const std::size_t side = 2 * static_cast<std::size_t>(radius) + 2;
    return side * (side * sizeof(std::uint32_t) + side + 2 * disccomposite::kPad) +
           8 * (side / 8 + 2) * sizeof(disccomposite::Picture::GroupRows);
}

// A radius on a grid of `step`, so that near radii share a disc.
int StepRadius(int radius, int step) {
    return step == 1 ? radius : std::max(1, (radius + step / 2) / step * step);
}

struct Clip {
    int left;
    int top;
    int right;
    int bottom;
    bool Empty() const { return right <= left || bottom <= top; }
};

// Copies the pixels of one w x h bitmap into another, but for those of `hole`.
void CopyAround(std::uint32_t* into, const std::uint32_t* from, int w, int h, const Clip& hole) {
    if (hole.Empty()) {
        std::memcpy(into, from, static_cast<std::size_t>(w) * h * sizeof(std::uint32_t));
        return;
    }
    auto copy = [&](int row, int left, int right) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * w + left;
        if (right > left)
            std::memcpy(into + at, from + at, static_cast<std::size_t>(right - left) * sizeof(std::uint32_t));
    };
    for (int row = 0; row < h; ++row) {
        if (row < hole.top || row >= hole.bottom) {
            copy(row, 0, w);
            continue;
        }
        copy(row, 0, hole.left);
        copy(row, hole.right, w);
    }
}

} // namespace

CMainForceInvestPreferWinRate::CMainForceInvestPreferWinRate(HWND hWnd, CDuiObject* parentObject)
    : CControlBaseFont(hWnd, parentObject), workers(CompositeHelpers()) {}

BOOL CMainForceInvestPreferWinRate::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CMainForceInvestPreferWinRate::GetClassName() const {
    return GetClassNameStatic();
}

void CMainForceInvestPreferWinRate::SetRect(int left, int top, int right, int bottom) {
    CControlBaseFont::SetRect(left, top, right, bottom);
    // A first layout without width teaches nothing: the next one with a width becomes the base.
    if (baseWidth > 0)
        scale = static_cast<float>(right - left) / static_cast<float>(baseWidth);
    else
        baseWidth = std::max(right - left, 0);
}

void CMainForceInvestPreferWinRate::DrawControl(HDC dc, CRect) {
    const int width = rect.Width();
    const int height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    if (!updated || !memDC || memWidth != width || memHeight != height) {
        PrepareMemDC(dc, width, height);
        Render(dc, width, height);
    }
    ::BitBlt(dc, rect.left, rect.top, width, height, shown ? shown : memDC, 0, 0, SRCCOPY);
}

void CMainForceInvestPreferWinRate::Sprite::FindSpans() {
    spans.resize(static_cast<std::size_t>(height));
    inkLeft = width;
    inkTop = height;
    inkRight = 0;
    inkBottom = 0;
    for (int y = 0; y < height; ++y) {
        const auto [first, last] = disccomposite::CoverSpan(alphas.data() + static_cast<std::ptrdiff_t>(y) * pitch, width);
        spans[static_cast<std::size_t>(y)] = {first, last};
        if (first < last) {
            inkLeft = std::min(inkLeft, first);
            inkRight = std::max(inkRight, last);
            inkTop = std::min(inkTop, y);
            inkBottom = y + 1;
        }
    }
}

CMainForceInvestPreferWinRate::~CMainForceInvestPreferWinRate() {
    for (Canvas* canvas : {&background, &incoming, &frame, &work})
        canvas->Release();
}

bool CMainForceInvestPreferWinRate::Canvas::Fit(HDC like, int w, int h) {
    if (dc && width == w && height == h)
        return true;
    Release();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    bitmap = ::CreateDIBSection(like, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    dc = bitmap ? ::CreateCompatibleDC(like) : nullptr;
    if (!bitmap || !dc || !pixels) {
        Release();
        return false;
    }
    replaced = ::SelectObject(dc, bitmap);
    bits = static_cast<std::uint32_t*>(pixels);
    width = w;
    height = h;
    return true;
}

void CMainForceInvestPreferWinRate::Canvas::Release() {
    if (dc && replaced)
        ::SelectObject(dc, replaced);
    if (bitmap)
        ::DeleteObject(bitmap);
    if (dc)
        ::DeleteDC(dc);
    *this = Canvas{};
}

const disccomposite::Picture& CMainForceInvestPreferWinRate::Disc(int colour, int radius) {
    KeptDisc& kept = discs[{colour, radius}];
    kept.frame = frameCount;
    disccomposite::Picture& disc = kept.picture;
    if (disc.pixels.empty()) {
        ++discsDrawn;
        kept.bytes = DiscBytes(radius);
        discBytes += kept.bytes;
        static constexpr Gdiplus::ARGB kColours[] = {kAboveColor, kBelowColor, kEvenColor};
        const Gdiplus::ARGB argb = kColours[colour];
        const double alpha = static_cast<double>(argb >> 24);
        const int side = 2 * radius + 2;
        std::vector<std::uint8_t> alphas(static_cast<std::size_t>(side) * side, 0);
        // The disc's centre is the corner between pixels radius and radius + 1; each pixel is covered by
        // the share of it inside the circle, as an antialiased fill gives.
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double dx = x + 0.5 - (radius + 1);
                const double dy = y + 0.5 - (radius + 1);
                const double cover = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
                alphas[static_cast<std::size_t>(y) * side + x] = static_cast<std::uint8_t>(std::lround(alpha * cover));
            }
        }
        disc.Set(alphas.data(), argb & 0xFFFFFFu, side, side);
    }
    return disc;
}

int CMainForceInvestPreferWinRate::KeepDiscsFor(std::vector<std::tuple<int, int>>& wanted) {
    // Doubling the step until the frame's discs fit ends at the widest radius, where each colour has one disc.
    int widest = 1;
    for (const Bubble& bubble : bubbles)
        widest = std::max(widest, bubble.radius);
    int step = 1;
    // The step is a power of two: a radius on its grid is found by a shift, not a division, for each bubble.
    int shift = 0;
    int stride = 0;
    for (;; step *= 2, ++shift) {
        // Per colour, a mark per radius on this step's grid.
        stride = widest / step + 2;
        discSeen.assign(static_cast<std::size_t>(3 * stride), 0);
        wanted.clear();
        std::size_t bytes = 0;
        for (const Bubble& bubble : bubbles) {
            const int radius = StepRadius(bubble.radius, step);
            std::uint8_t& seen = discSeen[static_cast<std::size_t>(bubble.colour * stride + (radius >> shift))];
            if (!seen) {
                seen = 1;
                wanted.emplace_back(bubble.colour, radius);
                bytes += DiscBytes(radius);
            }
        }
        if (bytes <= kDiscBytesKept || step >= widest)
            break;
    }
    // Room for the missing ones, taken from the discs this frame does not place.
    std::size_t missing = 0;
    for (const auto& key : wanted) {
        auto found = discs.find(key);
        if (found == discs.end())
            missing += DiscBytes(std::get<1>(key));
        else
            found->second.frame = frameCount;
    }
    for (auto it = discs.begin(); it != discs.end() && discBytes + missing > kDiscBytesKept;) {
        if (it->second.frame == frameCount) {
            ++it;
            continue;
        }
        discBytes -= it->second.bytes;
        it = discs.erase(it);
    }
    // Each bubble then finds its disc by colour and radius in a table, not in the map.
    discStride = stride;
    discShift = shift;
    discOf.assign(discSeen.size(), nullptr);
    for (const auto& [colour, radius] : wanted)
        discOf[static_cast<std::size_t>(colour * stride + (radius >> shift))] = &Disc(colour, radius);
    return step;
}

CMainForceInvestPreferWinRate::NameSprites& CMainForceInvestPreferWinRate::NameOf(const CString& name,
                                                                                 const Gdiplus::Font& font) {
    const std::wstring_view text(name.GetString(), static_cast<std::size_t>(name.GetLength()));
    // Names often repeat the one before: that one is not looked up again.
    if (lastName && lastName->first == text)
        return lastName->second;
    auto found = names.find(text);
    if (found == names.end()) {
        found = names.emplace(std::wstring(text), NameSprites{}).first;
        Gdiplus::Bitmap measuring(1, 1, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics measure(&measuring);
        const Gdiplus::RectF box = MeasureStringCentered(measure, name, Gdiplus::PointF(0, 0), font);
        found->second.measured = Gdiplus::SizeF(box.Width, box.Height);
    }
    lastName = &*found;
    return found->second;
}

const CMainForceInvestPreferWinRate::Sprite& CMainForceInvestPreferWinRate::NamePhase(NameSprites& drawn,
                                                                                       const CString& name,
                                                                                       const Gdiplus::Font& font,
                                                                                       int phaseX, int phaseY) {
    // The quarter-pixel phase of the name's position picks the drawing, so that a name lands where the text
    // itself would.
    const int phase = phaseX * kPhases + phaseY;
    auto& slot = drawn.phases[static_cast<std::size_t>(phase)];
    if (slot)
        return *slot;
    slot = std::make_unique<Sprite>();
    Sprite& sprite = *slot;
    // Room around the measured box for ink that reaches past it.
    sprite.width = static_cast<int>(std::ceil(drawn.measured.Width)) + 2 * kNamePad;
    sprite.height = static_cast<int>(std::ceil(drawn.measured.Height)) + 2 * kNamePad;
    Gdiplus::Bitmap bitmap(sprite.width, sprite.height, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        graphics.Clear(Gdiplus::Color(0));
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        Gdiplus::SolidBrush white{Gdiplus::Color(kWhite)};
        graphics.DrawString(name, name.GetLength(), &font,
                            Gdiplus::PointF(kNamePad + static_cast<float>(phaseX) / kPhases,
                                            kNamePad + static_cast<float>(phaseY) / kPhases),
                            Gdiplus::StringFormat::GenericDefault(), &white);
    }
    sprite.pitch = (sprite.width + 15) / 8 * 8;
    sprite.alphas.assign(static_cast<std::size_t>(sprite.pitch) * sprite.height, 0);
    Gdiplus::Rect all(0, 0, sprite.width, sprite.height);
    Gdiplus::BitmapData data{};
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
        for (int y = 0; y < sprite.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(data.Scan0) +
                                                                     static_cast<std::ptrdiff_t>(y) * data.Stride);
            for (int x = 0; x < sprite.width; ++x)
                sprite.alphas[static_cast<std::size_t>(y) * sprite.pitch + x] = static_cast<std::uint8_t>(row[x] >> 24);
        }
        bitmap.UnlockBits(&data);
    }
    sprite.FindSpans();
    return sprite;
}

void CMainForceInvestPreferWinRate::DrawFrame(Canvas& into, int w, int h) {
    Gdiplus::Graphics graphics(into.dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(AlignmentOf(hAlign, 0x4000, 0x8000));
    format.SetLineAlignment(AlignmentOf(vAlign, 0x1000, 0x2000));

    const float plotHeight = static_cast<float>(h - kPlotTop - 36);
    const float plotWidth = static_cast<float>(w - kPlotLeft - 16);
    auto rateY = [&](int rate) { return RateY(rate, rateMinimum, rateMaximum, plotHeight); };

    Gdiplus::SolidBrush whiteText{Gdiplus::Color(kWhite)};
    Gdiplus::SolidBrush labelText{Gdiplus::Color(kLabelColor)};
    const CString rateTitle = L"勝率";
    graphics.DrawString(rateTitle.GetString(), rateTitle.GetLength(), &font, Gdiplus::PointF(17, 0), &format,
                        &whiteText);

    Gdiplus::Pen axis(Gdiplus::Color(kAxisColor), 1.0f);
    const float plotBottom = kPlotTop + plotHeight;
    graphics.DrawLine(&axis, static_cast<float>(kPlotLeft), static_cast<float>(kPlotTop), static_cast<float>(kPlotLeft),
                      static_cast<float>(h - 36));
    graphics.DrawLine(&axis, static_cast<float>(kPlotLeft), plotBottom, static_cast<float>(w - 16), plotBottom);

    format.SetAlignment(Gdiplus::StringAlignmentFar);
    const CString countTitle = L"贏家次數";
    graphics.DrawString(countTitle.GetString(), countTitle.GetLength(), &font,
                        Gdiplus::PointF(kPlotLeft + plotWidth, plotHeight + 12), &format, &whiteText);

    if (rateMinimum < 50 && 50 < rateMaximum) {
        const float y = rateY(50);
        DrawStringCentered(graphics, L"50%", Gdiplus::PointF(29, y), font, &labelText);
        axis.SetDashStyle(Gdiplus::DashStyleDash);
        axis.SetColor(Gdiplus::Color(kHalfLineColor));
        graphics.DrawLine(&axis, static_cast<float>(kPlotLeft), y, kPlotLeft + plotWidth, y);
    }
    for (int tick : ticks) {
        CString text;
        text.Format(L"%d%%", tick);
        DrawStringCentered(graphics, text, Gdiplus::PointF(29, rateY(tick)), font, &labelText);
    }
}

void CMainForceInvestPreferWinRate::Render(HDC target, int w, int h) {
    shown = nullptr;
    if (!incoming.Fit(memDC, w, h) || !background.Fit(memDC, w, h) || !frame.Fit(memDC, w, h) ||
        !work.Fit(memDC, w, h)) {
        frameDrawn = false;
        return;
    }
    const float plotHeight = static_cast<float>(h - kPlotTop - 36);
    const float plotWidth = static_cast<float>(w - kPlotLeft - 16);
    const float plotBottom = kPlotTop + plotHeight;
    // Bubbles and their names stay inside the plot: what lies past its edges is not drawn over the axes,
    // their labels or the control's border.
    Clip plot{kPlotLeft + 1, kPlotTop, std::min(w, kPlotLeft + static_cast<int>(plotWidth)),
              std::min(h, kPlotTop + static_cast<int>(plotHeight))};
    plot.left = std::max(plot.left, 0);
    plot.top = std::max(plot.top, 0);

    const double sizeSpan = static_cast<double>(sizeMaximum) - static_cast<double>(sizeMinimum);
    // A disc whose centre lies in the plot and whose radius reaches past the plot's far corner covers the whole
    // plot: a larger one would draw the same.
    const double diagonal = std::hypot(std::max(plotWidth, 0.0f), std::max(plotHeight, 0.0f));
    const int largest = static_cast<int>(std::ceil(diagonal)) + 2;
    ++frameCount;
    bubbles.clear();
    discsPlaced.clear();
    namesLaid.clear();
    const std::tuple<CString, int, int> fontNow{fontFace, static_cast<int>(fontSize), static_cast<int>(fontStyle)};
    // Cleared only between frames: the names placed in this one are laid after the last is drawn.
    if (fontNow != nameFont || names.size() > 16384) {
        names.clear();
        lastName = nullptr;
        nameFont = fontNow;
    }
    const Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    const float plotX = static_cast<float>(kPlotLeft) + 1;
    const float plotY = static_cast<float>(kPlotTop);
    const float plotRight = plotX + plotWidth - 1;
    const float plotBottomEdge = plotY + plotHeight;
    // The places of the bubbles and names, which each item has alone, are worked out in parts on the
    // composite's threads, which only look the names' measures and drawings up; a name met for the first time
    // is measured and drawn on this thread, which keeps them, and the lists are taken in the items' order.
    const std::size_t itemCount = items.size();
    // `known` is the name's measures when this thread has looked them up, else none.
    auto place = [&](ItemPlace& at, std::size_t i, NameSprites* known, NameMap::value_type*& last) {
        at.bubble.radius = 0;
        at.drawn = known;
        at.sprite = nullptr;
        at.phase = -1;
        at.unmeasured = false;
        const Item* item = items[i].get();
        if (!item)
            return;
        float x = countSpan != 0
                      ? static_cast<float>((static_cast<double>(item->count) - countMinimum) / countSpan * plotWidth +
                                           kPlotLeft)
                      : static_cast<float>(kPlotLeft);
        float y = rateMaximum == 0 ? plotBottom : RateY(item->winRate, rateMinimum, rateMaximum, plotHeight);
        const int colour = item->winRate > 50 ? 0 : item->winRate < 50 ? 1 : 2;
        const double unscaled =
            sizeSpan != 0 ? (static_cast<double>(item->size) - sizeMinimum) / sizeSpan * 36 + 24 : 60.0;
        const float radius = std::max(0.0f, static_cast<float>(unscaled * scale));
        // Whole-pixel centres and radii, so that the drawn discs can be reused.
        const int wholeRadius = RoundNear(std::min({radius, 4096.0f, static_cast<float>(largest)}));
        // A bubble at the end of a range is moved in by its radius, so that it lies whole inside the plot
        // instead of being cut by its edge; its name goes with it.
        const auto inside = [](float v, float low, float high) {
            return low <= high ? std::clamp(v, low, high) : (low + high) / 2;
        };
        const float reach = static_cast<float>(wholeRadius) + 1;
        if (std::isfinite(x) && std::isfinite(y)) {
            x = inside(x, static_cast<float>(plot.left) + reach, static_cast<float>(plot.right) - reach);
            y = inside(y, static_cast<float>(plot.top) + reach, static_cast<float>(plot.bottom) - reach);
        }
        if (wholeRadius > 0 && std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e6f && std::fabs(y) < 1e6f)
            at.bubble = {colour, wholeRadius, RoundNear(x), RoundNear(y)};
        if (plot.Empty())
            return;
        if (!at.drawn) {
            // Names often repeat the one before.
            const std::wstring_view text(item->name.GetString(), static_cast<std::size_t>(item->name.GetLength()));
            if (!last || last->first != text) {
                const auto found = names.find(text);
                if (found == names.end()) {
                    at.unmeasured = true;
                    return;
                }
                last = &*found;
            }
            at.drawn = &last->second;
        }
        // The name centred on its bubble, kept inside the plot.
        const Gdiplus::SizeF size = at.drawn->measured;
        const float left = std::clamp(x - size.Width / 2, plotX, std::max(plotX, plotRight - size.Width));
        const float top = std::clamp(y - size.Height / 2, plotY, std::max(plotY, plotBottomEdge - size.Height));
        if (!std::isfinite(left) || !std::isfinite(top) || std::fabs(left) > 1e6f || std::fabs(top) > 1e6f)
            return;
        const int quartersX = RoundNear(left * kPhases);
        const int quartersY = RoundNear(top * kPhases);
        const int wholeX = quartersX >= 0 ? quartersX / kPhases : -((-quartersX + kPhases - 1) / kPhases);
        const int wholeY = quartersY >= 0 ? quartersY / kPhases : -((-quartersY + kPhases - 1) / kPhases);
        at.phase = (quartersX - wholeX * kPhases) * kPhases + (quartersY - wholeY * kPhases);
        at.nameX = wholeX - kNamePad;
        at.nameY = wholeY - kNamePad;
        at.sprite = at.drawn->phases[static_cast<std::size_t>(at.phase)].get();
    };
    // Parts of a few thousand items: fewer are not worth the hand-over.
    const int parts =
        static_cast<int>(std::clamp<std::size_t>(itemCount / 2048, 1, static_cast<std::size_t>(workers.Threads())));
    // Left to the helpers while this thread draws the frame, which they do not touch.
    // A name on the plot goes into its part's list; one whose measures or drawing are still to be made holds its
    // place there with no drawing until this thread has made them.
    auto visible = [&](const Sprite& name, int y) {
        return name.inkLeft < name.inkRight && y + name.inkBottom > plot.top && y + name.inkTop < plot.bottom;
    };
    if (placedParts.size() < static_cast<std::size_t>(parts))
        placedParts.resize(static_cast<std::size_t>(parts));
    workers.Start(parts, [&](int part) {
        PlacedPart& out = placedParts[static_cast<std::size_t>(part)];
        out.bubbles.clear();
        out.names.clear();
        out.pending.clear();
        const std::size_t end = itemCount * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts);
        NameMap::value_type* last = nullptr;
        for (std::size_t i = itemCount * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts); i < end;
             ++i) {
            ItemPlace at;
            place(at, i, nullptr, last);
            if (at.bubble.radius > 0)
                out.bubbles.push_back(at.bubble);
            if (at.unmeasured || (at.phase >= 0 && !at.sprite)) {
                out.pending.emplace_back(out.names.size(), i);
                out.names.push_back({nullptr, 0, 0});
            } else if (at.phase >= 0 && visible(*at.sprite, at.nameY)) {
                out.names.push_back({at.sprite, at.nameX, at.nameY});
            }
        }
    });
    {
        // The helpers are done with what their jobs refer to before this block is left, however it is left; a
        // job's failure is rethrown at the block's end, not from the destructor.
        struct Finishing {
            disccomposite::SliceWorkers& workers;
            ~Finishing() {
                try {
                    workers.Finish();
                } catch (...) {
                }
            }
        } finishing{workers};
        const std::size_t pixelCount = static_cast<std::size_t>(w) * h;
        // What lies under the control, over white where the target has nothing.
        std::fill_n(incoming.bits, pixelCount, 0xFFFFFFFFu);
        ::BitBlt(incoming.dc, 0, 0, w, h, target, rect.left, rect.top, SRCCOPY);
        ::GdiFlush();
        FrameKey key{w,
                     h,
                     fontFace,
                     static_cast<int>(fontSize),
                     static_cast<int>(fontStyle),
                     static_cast<int>(hAlign),
                     static_cast<int>(vAlign),
                     ticks,
                     rateMinimum,
                     rateMaximum};
        // The axes, titles and labels do not change with the items: drawn again only when they or what lies
        // under the control changed.
        if (!frameDrawn || !(key == frameKey) ||
            std::memcmp(incoming.bits, background.bits, pixelCount * sizeof(std::uint32_t)) != 0) {
            std::swap(incoming, background);
            std::memcpy(frame.bits, background.bits, pixelCount * sizeof(std::uint32_t));
            DrawFrame(frame, w, h);
            ::GdiFlush();
            frameKey = std::move(key);
            frameDrawn = true;
            workOf = nullptr;
        }
        // The discs are laid from the frame into the work canvas, whose pixels outside the plot stay the frame's
        // until the frame is drawn again; those inside are all laid anew.
        if (workOf != work.bits) {
            CopyAround(work.bits, frame.bits, w, h, plot);
            workOf = work.bits;
        }
        workers.Finish();
    }
    for (int part = 0; part < parts; ++part) {
        PlacedPart& out = placedParts[static_cast<std::size_t>(part)];
        bubbles.insert(bubbles.end(), out.bubbles.begin(), out.bubbles.end());
        if (out.pending.empty()) {
            namesLaid.insert(namesLaid.end(), out.names.begin(), out.names.end());
            continue;
        }
        for (const auto& [slot, i] : out.pending) {
            ItemPlace at;
            NameMap::value_type* none = nullptr;
            place(at, i, &NameOf(items[i]->name, font), none);
            if (at.phase < 0)
                continue;
            const Sprite& name =
                at.sprite ? *at.sprite
                          : NamePhase(*at.drawn, items[i]->name, font, at.phase / kPhases, at.phase % kPhases);
            if (visible(name, at.nameY))
                out.names[slot] = {&name, at.nameX, at.nameY};
        }
        for (const NameLaid& laid : out.names)
            if (laid.sprite)
                namesLaid.push_back(laid);
    }
    // The discs are kept only between frames: all those placed are read after the last one is made.
    const int step = KeepDiscsFor(discsWanted);
    for (const Bubble& bubble : bubbles) {
        const int stepped = StepRadius(bubble.radius, step);
        discsPlaced.push_back({discOf[static_cast<std::size_t>(bubble.colour * discStride + (stepped >> discShift))],
                               bubble.x - stepped - 1, bubble.y - stepped - 1});
    }
    if (!plot.Empty()) {
        const int coverWidth = plot.right - plot.left;
        nameCover.resize(static_cast<std::size_t>(coverWidth) * (plot.bottom - plot.top));
        // The names are all white: their cover is gathered alone, by each slice for its own rows, and laid over
        // the discs with them. Each pixel takes the names in their order, whatever the slices.
        auto layNames = [&](int from, int to) {
            auto cover = [&](int row, int x) {
                return nameCover.data() + static_cast<std::ptrdiff_t>(row - plot.top) * coverWidth + (x - plot.left);
            };
            std::fill(cover(from, plot.left), cover(to, plot.left), std::uint16_t{0xFFFF});
            for (const NameLaid& laid : namesLaid) {
                const Sprite& name = *laid.sprite;
                const int rowFrom = std::max(from, laid.y + name.inkTop);
                const int rowTo = std::min(to, laid.y + name.inkBottom);
                if (rowFrom >= rowTo)
                    continue;
                const int inkStart = laid.x + name.inkLeft;
                if (inkStart >= plot.left && laid.x + name.inkRight <= plot.right) {
                    // All its ink across inside the plot: the box is laid row by row in whole groups of eight,
                    // which reach past the ink only over the sprite's blank.
                    const int count = std::min((name.inkRight - name.inkLeft + 7) / 8 * 8, plot.right - inkStart);
                    std::uint16_t* into = cover(rowFrom, inkStart);
                    const std::uint8_t* alphas =
                        name.alphas.data() + static_cast<std::ptrdiff_t>(rowFrom - laid.y) * name.pitch + name.inkLeft;
                    for (int row = rowFrom; row < rowTo; ++row, into += coverWidth, alphas += name.pitch)
                        disccomposite::LayWhite(into, alphas, count);
                    continue;
                }
                for (int row = rowFrom; row < rowTo; ++row) {
                    const auto& [first, last] = name.spans[static_cast<std::size_t>(row - laid.y)];
                    const int start = std::max(plot.left, laid.x + first);
                    const int end = std::min(plot.right, laid.x + last);
                    if (start >= end)
                        continue;
                    // In whole groups of eight where the sprite's blank after the ink allows, which leaves the
                    // cover as it is; never past the plot's right edge, where another slice's row may begin.
                    const int count = std::min((end - start + 7) / 8 * 8, plot.right - start);
                    disccomposite::LayWhite(
                        cover(row, start),
                        name.alphas.data() + static_cast<std::ptrdiff_t>(row - laid.y) * name.pitch + (start - laid.x),
                        end == laid.x + last ? count : end - start);
                }
            }
        };
        disccomposite::CompositeInSlices(work.bits, w, plot.left, plot.top, plot.right, plot.bottom, discsPlaced,
                                         nameCover.data(), workspaces, frame.bits, workers, layNames);
    }
    shown = work.dc;
}
