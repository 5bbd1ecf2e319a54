#pragma once
// The win-rate bubble chart ("main_force_invest_prefer_win_rate"): named entries as translucent circles,
// placed by win rate (up) and winner count (across), sized by a third value, coloured by whether the rate is
// above, below or at 50 %. The owner (a companion module) fills the data, then marks the control stale
// (`SetUpdate(FALSE)`) and repaints it. UI thread only.

#include "dui/core/ControlBaseFont.h"
#include "platform/gdi/Gdiplus.h"
#include "screens/DiscComposite.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

class CMainForceInvestPreferWinRate : public CControlBaseFont {
public:
    struct Item {
        CString name;
        std::int32_t winRate{0};
        std::int32_t count{0};
        std::int32_t size{0};
    };

    CMainForceInvestPreferWinRate(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    void SetRect(int left, int top, int right, int bottom) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"main_force_invest_prefer_win_rate"; }

    // Drawn in this order; owned here.
    std::vector<std::unique_ptr<Item>> items;
    std::set<std::int32_t> ticks;
    std::int32_t countMinimum{0};
    std::int32_t countSpan{0};
    std::int32_t sizeMaximum{0};
    std::int32_t sizeMinimum{0};
    std::int32_t rateMinimum{0};
    std::int32_t rateMaximum{0};
    float scale{1.0f};
    std::int32_t baseWidth{0};

    // The room the drawn discs may keep between frames. A disc widened n times takes n² the room, so the room
    // is counted in bytes: a frame whose discs would not fit shares them between near radii instead.
    static constexpr std::size_t kDiscBytesKept = std::size_t{48} << 20;
    std::size_t DiscBytesKept() const { return discBytes; }
    // How many discs have been drawn so far: a frame that finds all its discs kept draws none.
    std::uint64_t DiscsDrawn() const { return discsDrawn; }

    ~CMainForceInvestPreferWinRate() override;

private:
    // A 32-bit top-down bitmap whose pixels are written directly.
    struct Canvas {
        HDC dc{nullptr};
        HBITMAP bitmap{nullptr};
        HGDIOBJ replaced{nullptr};
        std::uint32_t* bits{nullptr};
        int width{0};
        int height{0};
        bool Fit(HDC like, int w, int h);
        void Release();
    };
    // A white picture's cover, placed at an offset from its anchor point.
    struct Sprite {
        // Per row, `pitch` alphas: the picture's width and at least a group of eight of nothing after it, so
        // that a row is laid in whole groups.
        std::vector<std::uint8_t> alphas;
        int width{0};
        int height{0};
        int pitch{0};
        // Per row, the first and past-the-last pixel with any cover: the rest is not visited.
        std::vector<std::pair<int, int>> spans;
        // The box of all cover, laid whole where it lies inside the plot.
        int inkLeft{0};
        int inkTop{0};
        int inkRight{0};
        int inkBottom{0};
        void FindSpans();
    };
    // A name's measured box and its drawings at the quarter-pixel phases met so far.
    struct NameSprites {
        Gdiplus::SizeF measured;
        // By phase: the quarter across times four, plus the quarter down.
        std::array<std::unique_ptr<Sprite>, 16> phases;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>{}(text); }
    };
    // What the axes, titles and labels were drawn from: they are drawn again only when one part changes.
    struct FrameKey {
        int width{0};
        int height{0};
        CString face;
        int size{0};
        int style{0};
        int hAlign{0};
        int vAlign{0};
        std::set<std::int32_t> ticks;
        std::int32_t rateMinimum{0};
        std::int32_t rateMaximum{0};
        bool operator==(const FrameKey&) const = default;
    };

    void Render(HDC target, int width, int height);
    void DrawFrame(Canvas& into, int width, int height);
    // One drawn disc per colour and whole radius, kept across rebuilds: the shapes repeat while the data
    // changes.
    const disccomposite::Picture& Disc(int colour, int radius);
    // The step between the radii this frame draws, 1 unless their discs would not fit the room; makes room for
    // them among the kept ones.
    int KeepDiscsFor(std::vector<std::tuple<int, int>>& wanted);
    // One drawn name per text and phase, kept while the font stays, for the same reason.
    NameSprites& NameOf(const CString& name, const Gdiplus::Font& font);
    const Sprite& NamePhase(NameSprites& drawn, const CString& name, const Gdiplus::Font& font, int phaseX, int phaseY);

    struct KeptDisc {
        disccomposite::Picture picture;
        std::size_t bytes{0};
        // The last frame that placed it.
        std::uint64_t frame{0};
    };
    std::map<std::tuple<int, int>, KeptDisc> discs;
    std::size_t discBytes{0};
    std::uint64_t discsDrawn{0};
    std::uint64_t frameCount{0};
    // Per bubble of the frame being built: colour, whole radius and whole centre.
    struct Bubble {
        int colour;
        int radius;
        int x;
        int y;
    };
    std::vector<Bubble> bubbles;
    // What placing an item gives: its bubble (of no radius when none), its name's measures, and where
    // its name's drawing of `phase` goes (no phase when it is not drawn), with that drawing when it was made
    // already. A name not measured yet is placed again once it is.
    struct ItemPlace {
        Bubble bubble;
        NameSprites* drawn;
        const Sprite* sprite;
        int phase;
        int nameX;
        int nameY;
        bool unmeasured;
    };
    std::vector<std::tuple<int, int>> discsWanted;
    std::vector<std::uint8_t> discSeen;
    // The frame's discs by colour and radius on its step's grid, 1 << discShift: colour * discStride +
    // (radius >> discShift).
    std::vector<const disccomposite::Picture*> discOf;
    int discStride{0};
    int discShift{0};
    using NameMap = std::unordered_map<std::wstring, NameSprites, TextHash, std::equal_to<>>;
    NameMap names;
    // The name found last, or none since the names were cleared.
    NameMap::value_type* lastName{nullptr};
    // Per plot pixel, the share the names let through, rebuilt at each frame.
    std::vector<std::uint16_t> nameCover;
    // A name's drawing and the place of its top left.
    struct NameLaid {
        const Sprite* sprite;
        int x;
        int y;
    };
    // Kept across rebuilds so that they are not asked for again at each: the discs and names placed, and
    // the compositor's room.
    std::vector<disccomposite::Placed> discsPlaced;
    std::vector<NameLaid> namesLaid;
    // What each part of the items placed on the composite's threads gives, in the items' order: the bubbles,
    // the names, and the names still to be measured or drawn, by their place in `names` and their item.
    struct PlacedPart {
        std::vector<Bubble> bubbles;
        std::vector<NameLaid> names;
        std::vector<std::pair<std::size_t, std::size_t>> pending;
    };
    std::vector<PlacedPart> placedParts;
    // One per slice of the plot laid at once.
    std::vector<disccomposite::Workspace> workspaces;
    disccomposite::SliceWorkers workers;
    std::tuple<CString, int, int> nameFont;
    Canvas background;
    Canvas incoming;
    Canvas frame;
    Canvas work;
    FrameKey frameKey;
    bool frameDrawn{false};
    // The work canvas's pixels that hold the frame outside the plot, or none since the frame was drawn.
    const std::uint32_t* workOf{nullptr};
    // Where the last rebuild left the control's picture: the work canvas, or none when it could not be made.
    HDC shown{nullptr};
};
