/*
 * Implements an edit window, single- or multi-line, with its own line layout, selection, undo,
 * scroll bars, clipboard use and context menu. The window procedure finds its EditState through
 * the window's user data, from WM_NCCREATE until WM_NCDESTROY frees it. Keys, paste and
 * EM_REPLACESEL meet in Replace, which changes the text, lays out the touched lines, scrolls to
 * the caret and tells the parent; SetText and Undo exchange the whole text and lay it out from the
 * start. The line table is derived from text, font and width, so it must be brought up to date
 * before the caret is placed or the text painted.
 */
#include "platform/controls/Edit.h"

#include "platform/gdi/Clipboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"
#include "platform/win/Caret.h"
#include "platform/win/Imm.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr COLORREF kWindowBack = RGB(255, 255, 255);
constexpr COLORREF kReadOnlyBack = RGB(240, 240, 240);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(109, 109, 109);
constexpr COLORREF kHighlight = RGB(0, 120, 215);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr int kDefaultMargin = 1;
constexpr int kDefaultLimit = 30000;
// One below the largest int, and the limit WM_NCCREATE gives an edit with ES_MULTILINE in place of
// kDefaultLimit.
constexpr int kMultiLineLimit = 0x7FFFFFFE;
constexpr UINT_PTR kBarRepeatTimer = 0x5C01;
// A held arrow or track waits 400 ms before its first repeat and then scrolls again after each 50
// ms: BeginBarPress starts the timer with the first value, WM_TIMER restarts it with the second.
constexpr UINT kBarRepeatFirstMs = 400;
constexpr UINT kBarRepeatMs = 50;
// A track shorter than this gets no thumb, and a thumb is not made shorter than this, so it can
// still be grabbed in a very long text.
constexpr int kMinThumb = 8;

// Overwrites a string's characters before its memory goes back to the heap, so no copy of a password
// outlives the window.
void Wipe(std::wstring& s) {
    // The writes go through a volatile pointer because the compiler may drop plain writes to
    // characters that are cleared or freed straight afterwards.
    volatile wchar_t* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

// Indexes into EditState::text, start included and end excluded. "ab\r\ncd" gives {0, 2} and {4,
// 6}: the gap is the hidden line break. The end of a soft line equals the start of the next, so
// that index has two places on screen.
struct Line {
    int start;
    int end;          // past the last shown character (a line break's "\r\n" is not shown)
    bool soft{false}; // wrapped: the next line goes on with the same paragraph at `end`
};

// One per edit window, owned by it. Positions are indexes into text from 0 to its size. Once
// SetText has run, lines holds at least one entry even for empty text, and much of the code
// indexes it without testing for empty.
struct EditState {
    HWND hwnd{nullptr};
    std::wstring text;
    int anchor{0}; // the fixed end of the selection
    int caret{0};  // the moving end, where the caret is
    // Belongs to the sender of WM_SETFONT and is not deleted here; while it is null, ownFont is
    // used instead.
    HFONT font{nullptr};
    HFONT ownFont{nullptr};
    wchar_t passwordChar{0};
    int limit{kDefaultLimit};
    int leftMargin{kDefaultMargin};
    int rightMargin{kDefaultMargin};
    // Pixels the text is shifted to the left. ScrollToCaret puts it back to 0 in an edit that
    // wraps.
    int scrollX{0};
    // Index in lines of the row at the top of the view; a single-line edit leaves it at 0.
    int firstLine{0};
    bool focused{false};
    bool dragging{false};
    bool modified{false};
    bool caretMade{false};
    // The caret sits at the end of a wrapped line rather than at the start of the next, which is the same index.
    bool caretAtLineEnd{false};
    HWND menu{nullptr}; // the open context menu
    // The scroll bar under the pointer while the button is held on it (SB_HORZ or SB_VERT, -1 for none), the
    // part pressed, and for the thumb where in it the pointer took hold.
    int trackBar{-1};
    int trackPart{0};
    int trackGrab{0};
    int trackPos{0};
    // Last pointer place during a bar press, in client coordinates, kept so that the repeat timer
    // can tell whether the pointer is still on the pressed part.
    POINT trackPoint{0, 0};
    // Wheel movement short of a full notch, carried over to the next wheel message.
    int wheelRest{0};
    // What DrawBars painted last, indexed by SB_HORZ and SB_VERT. The state starts at -1, a value
    // DrawBars does not compute, so its first call draws.
    RECT barsDrawn[2]{};
    int barsDrawnState[2]{-1, -1};
    // One level of undo: the text and selection before the last change; typing in a row is one change.
    std::wstring undoText;
    int undoAnchor{0};
    int undoCaret{0};
    bool canUndo{false};
    // True after a typed change. A moved selection, a change of another kind, an undo or a new
    // text ends the run, so the next typed character saves a fresh undo step.
    bool typingRun{false};

    std::vector<Line> lines;
    // Widths measured so far in the present font, filled on demand by CharWidth.
    std::unordered_map<wchar_t, int> widths;
    int lineHeight{16};
    int ascent{13};
    // Memory DC that keeps the present font selected, so that text can be measured outside of
    // painting.
    HDC measureDC{nullptr};

    ~EditState() {
        Wipe(text);
        Wipe(undoText);
        // The DC goes before the font: it still has the font selected, and a GDI object should not
        // be deleted while a DC holds it.
        if (measureDC)
            DeleteDC(measureDC);
        if (ownFont)
            DeleteObject(ownFont);
    }

    DWORD Style() const { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
    bool Multi() const { return (Style() & ES_MULTILINE) != 0; }
    // A multi-line edit without horizontal scrolling breaks its lines at the width of its text area.
    bool HasBar(int bar) const { return (Style() & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0; }
    // Compares both bits at once: ES_MULTILINE must be set and ES_AUTOHSCROLL clear.
    bool Wraps() const { return (Style() & (ES_MULTILINE | ES_AUTOHSCROLL)) == ES_MULTILINE; }
    bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }
    int SelStart() const { return std::min(anchor, caret); }
    int SelEnd() const { return std::max(anchor, caret); }
    bool Secret() const { return passwordChar != 0; }

    HFONT Font() const { return font ? font : ownFont; }
};

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, so callers
// outside the window procedure's main path must test it.
EditState* StateOf(HWND hwnd) {
    return reinterpret_cast<EditState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// ---- Layout -------------------------------------------------------------------------------------------------------

void MeasureFont(EditState& s) {
    // The DC is made on the first call and reused. This has to run after a change of font and
    // before lines are laid out, since wrapping measures with this DC.
    if (!s.measureDC)
        s.measureDC = CreateCompatibleDC(nullptr);
    SelectObject(s.measureDC, s.Font());
    TEXTMETRICW tm{};
    if (GetTextMetricsW(s.measureDC, &tm)) {
        s.lineHeight = std::max<int>(1, tm.tmHeight);
        s.ascent = tm.tmAscent;
    }
    // The cached widths belong to the font used before.
    s.widths.clear();
}

int CharWidth(EditState& s, wchar_t ch) {
    // The two halves of a line break take no room, so measuring across one adds nothing.
    if (ch == L'\r' || ch == L'\n')
        return 0;
    auto it = s.widths.find(ch);
    if (it != s.widths.end())
        return it->second;
    SIZE size{0, 0};
    // A tab is as wide as four blanks wherever it stands; there are no tab stops.
    if (ch == L'\t')
        GetTextExtentPoint32W(s.measureDC, L"    ", 4, &size);
    else
        GetTextExtentPoint32W(s.measureDC, &ch, 1, &size);
    s.widths.emplace(ch, size.cx);
    return size.cx;
}

// Measuring and drawing both go through this, so a password edit has the widths and glyphs of its
// password character while text keeps the real ones.
wchar_t Shown(const EditState& s, int i) {
    return s.passwordChar ? s.passwordChar : s.text[static_cast<size_t>(i)];
}

RECT TextArea(const EditState& s);

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Ideographs and kana break anywhere, as they have no spaces between words.
bool IsWide(wchar_t c) {
    // Full-width letters and digits (U+FF01 to U+FF60) are left out, so a word written in them
    // holds together as a Latin one does.
    return c >= 0x2E80 && !(c >= 0xFF01 && c <= 0xFF60 && std::iswalnum(static_cast<wint_t>(c)));
}

int WrapWidth(const EditState& s) {
    RECT area = TextArea(s);
    // At least 1, so a window narrower than its margins still gives a usable width.
    return std::max(1, static_cast<int>(area.right - area.left));
}

// Lays out one visual line from `from`: up to the paragraph's end, or, when the edit wraps, up to the last place
// a line may break before the width is full (after blanks, around ideographs; inside a word only when the word
// alone is wider). Blanks at a break stay on the line they end. Answers where the next line starts, -1 after the
// last one.
int NextLine(EditState& s, int from, int width, Line& line) {
    // With 10 pixels a character and a width of 50, "abc defg" sets breakAt to 4 at 'd', which
    // just fits (x = 50). 'e' would reach 60, so the line is {0, 4, soft}, and 4 is answered as
    // the start of "defg".
    const int n = static_cast<int>(s.text.size());
    const bool wrap = s.Wraps();
    int x = 0;
    int breakAt = -1;
    for (int i = from; i < n; ++i) {
        const wchar_t c = s.text[static_cast<size_t>(i)];
        // Tested before the wrap check, because line breaks end a line in both kinds of multi-line
        // edit. Without wrapping the loop does nothing else and measures no characters.
        if (c == L'\n') {
            line = Line{from, (i > from && s.text[static_cast<size_t>(i) - 1] == L'\r') ? i - 1 : i, false};
            return i + 1;
        }
        if (!wrap)
            continue;
        const int w = CharWidth(s, c);
        // Blanks add to x but do not start a new line, so a row of them may run past the width.
        // The next visible character then moves down.
        if (IsBlank(c) || c == L'\r') {
            x += w;
            continue;
        }
        if (i > from) {
            const wchar_t before = s.text[static_cast<size_t>(i) - 1];
            if (IsBlank(before) || IsWide(before) || IsWide(c))
                breakAt = i;
        }
        // The test i > from keeps at least one character on the line. Without it a character wider
        // than the window would answer its own start and BuildLines would not end.
        if (x + w > width && i > from) {
            const int at = breakAt > from ? breakAt : i;
            line = Line{from, at, true};
            return at;
        }
        x += w;
    }
    line = Line{from, n, false};
    return -1;
}

void BuildLines(EditState& s) {
    s.lines.clear();
    // A single-line edit is one line over the whole text, with nothing measured.
    if (!s.Multi()) {
        s.lines.push_back(Line{0, static_cast<int>(s.text.size())});
        return;
    }
    const int width = WrapWidth(s);
    // Text that ends in a line break gets an empty last line: "ab\r\n" gives {0, 2} and {4, 4}, so
    // the caret can stand below the last break. Empty text gives {0, 0}.
    for (int from = 0;;) {
        Line line{};
        from = NextLine(s, from, width, line);
        s.lines.push_back(line);
        if (from < 0)
            break;
    }
}

// The line an index is on: the last line starting at or before it. The end of a wrapped line is the start of the
// next, so it counts as the next line.
int LineOf(const EditState& s, int index) {
    // With lines starting at 0, 4 and 9, index 4 finds the line at 9 as the first one starting
    // later, and the line before it, number 1, is the answer.
    auto it =
        std::upper_bound(s.lines.begin(), s.lines.end(), index, [](int i, const Line& line) { return i < line.start; });
    return it == s.lines.begin() ? 0 : static_cast<int>(it - s.lines.begin()) - 1;
}

// The caret's line, which is the earlier of two when it stands at the end of a wrapped line.
int CaretLine(const EditState& s) {
    int l = LineOf(s, s.caret);
    // The flag alone is not enough: the line before must be wrapped and end exactly at the caret,
    // so a flag left over from another place has no effect.
    if (s.caretAtLineEnd && l > 0 && s.lines[static_cast<size_t>(l) - 1].soft &&
        s.lines[static_cast<size_t>(l) - 1].end == s.caret)
        return l - 1;
    return l;
}

// Lays the lines out again after text[start, oldEnd) became `newLength` characters. Only the lines from the one
// before the change are wrapped again, until a new line starts where an old one did past the change: from there
// the old lines hold, shifted. Answers the first and last line whose text or place may have changed.
std::pair<int, int> Relayout(EditState& s, int start, int oldEnd, int newLength) {
    // Without wrapping, finding the lines needs no measuring, so they are simply built anew.
    if (!s.Wraps() || s.lines.empty()) {
        BuildLines(s);
        return {LineOf(s, start), LineOf(s, start + newLength)};
    }
    // Replacing [5, 7) by three characters gives delta 1 and changeEnd 8: an old line that started
    // at 20 now starts at 21.
    const int delta = newLength - (oldEnd - start);
    const int changeEnd = start + newLength;
    size_t first = static_cast<size_t>(LineOf(s, start));
    if (first > 0 && s.lines[first - 1].soft)
        --first; // a shorter word may now fit on the line above
    // Lines before the first one wrapped again lie ahead of the change and are copied as they are.
    std::vector<Line> fresh(s.lines.begin(), s.lines.begin() + static_cast<std::ptrdiff_t>(first));
    const int width = WrapWidth(s);
    size_t old = first;
    int last = static_cast<int>(first);
    for (int from = s.lines[first].start;;) {
        Line line{};
        from = NextLine(s, from, width, line);
        last = static_cast<int>(fresh.size());
        fresh.push_back(line);
        if (from < 0)
            break;
        // A line starting inside the new characters has no counterpart in the old table. Past
        // changeEnd, a match means an old start at or after oldEnd, where the text itself did not
        // change.
        if (from < changeEnd)
            continue;
        // Both tables rise in order, so old moves forward without going back, and the search costs
        // one pass over the lines in total.
        while (old < s.lines.size() && s.lines[old].start + delta < from)
            ++old;
        // Layout depends just on where a line starts and the text after it, so from an equal start
        // the old lines would come out the same. Typing one letter thus wraps a few lines again,
        // not the whole text.
        if (old < s.lines.size() && s.lines[old].start + delta == from) {
            for (; old < s.lines.size(); ++old)
                fresh.push_back(Line{s.lines[old].start + delta, s.lines[old].end + delta, s.lines[old].soft});
            break;
        }
    }
    s.lines.swap(fresh);
    return {static_cast<int>(first), last};
}

int LineWidth(EditState& s, const Line& line, int upTo) {
    int w = 0;
    // Stops at line.end, so an index within the hidden line break measures as the end of the line.
    for (int i = line.start; i < std::min(upTo, line.end); ++i)
        w += CharWidth(s, Shown(s, i));
    return w;
}

RECT TextArea(const EditState& s) {
    RECT rc;
    GetClientRect(s.hwnd, &rc);
    rc.left += s.leftMargin;
    rc.right -= s.rightMargin;
    // Margins wider than the window give an empty area rather than one turned inside out.
    if (rc.right < rc.left)
        rc.right = rc.left;
    return rc;
}

int LineTop(const EditState& s, const RECT& area, int line) {
    // Lines above the view get tops above the area. VerticalMove relies on this to aim at a line
    // that is not on screen.
    if (s.Multi())
        return area.top + (line - s.firstLine) * s.lineHeight;
    return area.top + 1;
}

// The left of a line's text in client coordinates, with alignment and scrolling.
int LineLeft(EditState& s, const RECT& area, const Line& line) {
    int width = area.right - area.left;
    // Measured just for centred or right-aligned text, as a left-aligned line does not need its
    // width here.
    int textWidth = (s.Style() & (ES_CENTER | ES_RIGHT)) ? LineWidth(s, line, line.end) : 0;
    int offset = 0;
    // In an area 100 wide, a text of 40 starts at 30 when centred and at 60 when right-aligned.
    // Text that does not fit starts at the left edge and is scrolled.
    if (textWidth < width) {
        if (s.Style() & ES_CENTER)
            offset = (width - textWidth) / 2;
        else if (s.Style() & ES_RIGHT)
            offset = width - textWidth;
    }
    return area.left + offset - s.scrollX;
}

// Takes the line apart from the index, because the index at a wrap is both the end of one line and
// the start of the next.
POINT PosOnLine(EditState& s, int index, int l) {
    RECT area = TextArea(s);
    const Line& line = s.lines[static_cast<size_t>(l)];
    return POINT{LineLeft(s, area, line) + LineWidth(s, line, index), LineTop(s, area, l)};
}

// Gives the start of the next line for an index at a wrap; CaretPos honours caretAtLineEnd and may
// give the end of the line before.
POINT PosFromChar(EditState& s, int index) {
    index = std::clamp(index, 0, static_cast<int>(s.text.size()));
    return PosOnLine(s, index, LineOf(s, index));
}

POINT CaretPos(EditState& s) {
    return PosOnLine(s, s.caret, CaretLine(s));
}

// The character nearest a client point; `lineEnd` tells whether it is the end of a wrapped line (shown there,
// not at the start of the next line).
int CharFromPos(EditState& s, POINT pt, bool* lineEnd = nullptr) {
    RECT area = TextArea(s);
    int l = 0;
    // Division rounds towards zero, so a point above the area needs one more line taken off: with
    // lines of 16 and y 5 above the top, -5 / 16 is 0, and the extra 1 gives the line above the
    // view. A drag can so reach lines out of sight.
    if (s.Multi())
        l = std::clamp(s.firstLine + static_cast<int>((pt.y - area.top) / std::max(1, s.lineHeight)) -
                           (pt.y < area.top ? 1 : 0),
                       0, static_cast<int>(s.lines.size()) - 1);
    const Line& line = s.lines[static_cast<size_t>(l)];
    int x = LineLeft(s, area, line);
    // The middle of a character decides: a point in its left half answers the index before it, one
    // in its right half the index after.
    for (int i = line.start; i < line.end; ++i) {
        int w = CharWidth(s, Shown(s, i));
        if (pt.x < x + w / 2)
            return i;
        x += w;
    }
    // Written just when the point lies past the last character, so callers set their flag to false
    // beforehand.
    if (lineEnd)
        *lineEnd = line.soft;
    return line.end;
}

void PlaceCaret(EditState& s) {
    POINT p = CaretPos(s);
    // The system has one caret per thread, so it is moved just while this edit owns it.
    if (s.caretMade)
        SetCaretPos(p.x, p.y);
    // The input method's composition window follows the caret, so text being composed appears
    // where it will be inserted.
    if (HIMC imc = ImmGetContext(s.hwnd)) {
        COMPOSITIONFORM form{CFS_POINT, p, RECT{0, 0, 0, 0}};
        ImmSetCompositionWindow(imc, &form);
        ImmReleaseContext(s.hwnd, imc);
    }
}

// Scrolls so that the caret is inside the text area.
void ScrollToCaret(EditState& s) {
    RECT area = TextArea(s);
    int width = area.right - area.left;
    int l = CaretLine(s);
    const Line& line = s.lines[static_cast<size_t>(l)];
    // Aligned text that fits is placed by LineLeft and wrapped text fits by its layout, so neither
    // may keep a sideways shift.
    bool alignedFits = (s.Style() & (ES_CENTER | ES_RIGHT)) && LineWidth(s, line, line.end) <= width;
    if (alignedFits || s.Wraps()) {
        s.scrollX = 0;
    } else {
        // When the caret leaves the view, a quarter of the width is left beyond it. In an area 100
        // wide, a caret at 120 scrolls to 120 - 100 + 1 + 25 = 46, so the next few characters do
        // not scroll again.
        int x = LineWidth(s, line, s.caret);
        if (x < s.scrollX)
            s.scrollX = std::max(0, x - width / 4);
        else if (x > s.scrollX + width - 1)
            s.scrollX = x - width + 1 + width / 4;
        // Never scrolled past the end of the longest reach.
        int lineWidth = LineWidth(s, line, line.end);
        // Takes back room that would show nothing: if the line is also 120 long, 46 would leave
        // empty space at the right, so scrollX becomes 120 - 100 + 1 = 21, with the caret on the
        // last pixel column.
        if (s.scrollX > 0 && lineWidth - s.scrollX < width - 1)
            s.scrollX = std::max(0, std::max(x, lineWidth) - width + 1);
    }
    if (s.Multi()) {
        int visible = std::max(1, static_cast<int>((area.bottom - area.top) / std::max(1, s.lineHeight)));
        // The text may have become shorter than the place the view was scrolled to.
        s.firstLine = std::min(s.firstLine, static_cast<int>(s.lines.size()) - 1);
        if (l < s.firstLine)
            s.firstLine = l;
        else if (l >= s.firstLine + visible)
            s.firstLine = l - visible + 1;
    }
    PlaceCaret(s);
}

// ---- Scroll bars --------------------------------------------------------------------------------------------------
// WS_VSCROLL and WS_HSCROLL give the edit scroll bars of its own in its non-client area: the vertical one counts
// lines, the horizontal one pixels of the longest line. They send WM_VSCROLL / WM_HSCROLL to the edit itself.

enum BarPart { kNoPart, kArrowBack, kPageBack, kThumb, kPageForward, kArrowForward };

int VisibleLines(const EditState& s) {
    RECT area = TextArea(s);
    return std::max(1, static_cast<int>((area.bottom - area.top) / std::max(1, s.lineHeight)));
}

// Measures the whole text, character by character. It runs for the horizontal bar and sideways
// scrolling, so its cost grows with the text.
int LongestLine(EditState& s) {
    int widest = 0;
    for (const Line& line : s.lines)
        widest = std::max(widest, LineWidth(s, line, line.end));
    return widest;
}

// A snapshot computed by Bar from the window and the scroll position. It goes stale once the view
// scrolls or the window changes size, so it is computed anew for each use.
struct BarGeometry {
    RECT bar{}; // in window coordinates
    bool vertical{true};
    int pos{0}, maxPos{0}, page{1}, total{1};
    int arrow{0};                      // length of each arrow button
    int thumbStart{0}, thumbLength{0}; // along the bar, from its start; length 0 when there is no thumb
    bool Enabled() const { return maxPos > 0; }
    int Along(POINT p) const { return vertical ? p.y - bar.top : p.x - bar.left; }
    int Length() const { return vertical ? bar.bottom - bar.top : bar.right - bar.left; }
};

// The client area's top-left in window coordinates.
POINT ClientOffset(HWND hwnd) {
    // Bars lie outside the client area and are handled in window coordinates; adding this offset
    // to a client point converts it.
    RECT window;
    GetWindowRect(hwnd, &window);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return POINT{origin.x - window.left, origin.y - window.top};
}

BarGeometry Bar(EditState& s, int which) {
    BarGeometry g;
    g.vertical = which == SB_VERT;
    RECT client;
    GetClientRect(s.hwnd, &client);
    POINT o = ClientOffset(s.hwnd);
    OffsetRect(&client, o.x, o.y);
    const int thick = GetSystemMetrics(g.vertical ? SM_CXVSCROLL : SM_CYHSCROLL);
    if (g.vertical) {
        g.bar = RECT{client.right, client.top, client.right + thick, client.bottom};
        g.total = static_cast<int>(s.lines.size());
        g.page = VisibleLines(s);
        g.pos = s.firstLine;
    } else {
        g.bar = RECT{client.left, client.bottom, client.right, client.bottom + thick};
        RECT area = TextArea(s);
        // Wrapped lines leave nothing to scroll sideways: a total of 0 makes maxPos 0, which
        // disables the bar.
        g.total = s.Wraps() ? 0 : LongestLine(s);
        g.page = std::max(1, static_cast<int>(area.right - area.left));
        g.pos = s.scrollX;
    }
    g.maxPos = std::max(0, g.total - g.page);
    // The view can stand further down than the last full page, for example after lines were
    // deleted; the thumb then rests at the end.
    g.pos = std::clamp(g.pos, 0, g.maxPos);
    const int length = g.Length();
    // On a bar shorter than two arrows, the arrows share the length and no track is left.
    g.arrow = std::min(thick, length / 2);
    const int track = length - 2 * g.arrow;
    if (g.Enabled() && track >= kMinThumb) {
        // The products are taken in long long because a track times a large line or pixel count
        // may not fit an int.
        g.thumbLength =
            std::clamp(static_cast<int>(static_cast<long long>(track) * g.page / g.total), kMinThumb, track);
        g.thumbStart = g.arrow + static_cast<int>(static_cast<long long>(track - g.thumbLength) * g.pos / g.maxPos);
    }
    return g;
}

BarPart PartAt(const BarGeometry& g, POINT windowPoint) {
    if (!PtInRect(&g.bar, windowPoint))
        return kNoPart;
    const int at = g.Along(windowPoint);
    if (at < g.arrow)
        return kArrowBack;
    if (at >= g.Length() - g.arrow)
        return kArrowForward;
    // Without a thumb the track between the arrows takes no clicks.
    if (g.thumbLength == 0)
        return kNoPart;
    if (at < g.thumbStart)
        return kPageBack;
    if (at >= g.thumbStart + g.thumbLength)
        return kPageForward;
    return kThumb;
}

// From and to are distances along the bar from its start; the other direction keeps the bar's full
// thickness.
RECT PartRect(const BarGeometry& g, int from, int to) {
    RECT r = g.bar;
    if (g.vertical)
        r.top = g.bar.top + from, r.bottom = g.bar.top + to;
    else
        r.left = g.bar.left + from, r.right = g.bar.left + to;
    return r;
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A small triangle pointing back (up or left) or forward (down or right), centred in the button.
void DrawArrow(HDC dc, const RECT& r, bool vertical, bool forward, COLORREF colour) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // In a 17 by 17 button h is 4, so the rows are 1, 3, 5 and 7 pixels wide from the tip. A
    // forward arrow draws them in the opposite order.
    const int h = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    for (int i = 0; i < h; ++i) {
        const int step = forward ? h - 1 - i : i; // row distance from the tip
        RECT row = vertical ? RECT{cx - step, cy - h / 2 + i, cx + step + 1, cy - h / 2 + i + 1}
                            : RECT{cx - h / 2 + i, cy - step, cx - h / 2 + i + 1, cy + step + 1};
        FillSolid(dc, row, colour);
    }
}

void DrawBar(EditState& s, HDC dc, const BarGeometry& g, int which) {
    const bool enabled = g.Enabled() && IsWindowEnabled(s.hwnd);
    const COLORREF glyph = enabled ? RGB(96, 96, 96) : RGB(191, 191, 191);
    FillSolid(dc, g.bar, RGB(240, 240, 240));
    // Compares the bar as well as the part, so a press on one bar does not show on the other.
    auto pressed = [&](int part) { return s.trackBar == which && s.trackPart == part; };
    RECT back = PartRect(g, 0, g.arrow), forward = PartRect(g, g.Length() - g.arrow, g.Length());
    if (pressed(kArrowBack))
        FillSolid(dc, back, RGB(150, 150, 150));
    if (pressed(kArrowForward))
        FillSolid(dc, forward, RGB(150, 150, 150));
    DrawArrow(dc, back, g.vertical, false, glyph);
    DrawArrow(dc, forward, g.vertical, true, glyph);
    if (g.thumbLength > 0 && enabled) {
        RECT thumb = PartRect(g, g.thumbStart, g.thumbStart + g.thumbLength);
        if (g.vertical)
            InflateRect(&thumb, -2, 0);
        else
            InflateRect(&thumb, 0, -2);
        FillSolid(dc, thumb, pressed(kThumb) ? RGB(150, 150, 150) : RGB(205, 205, 205));
    }
}

// Draws the bars into the window's frame; unless `always`, only when what they show has changed.
void DrawBars(EditState& s, bool always) {
    if (!s.HasBar(SB_VERT) && !s.HasBar(SB_HORZ))
        return;
    HDC dc = nullptr;
    for (int which : {SB_HORZ, SB_VERT}) {
        if (!s.HasBar(which))
            continue;
        BarGeometry g = Bar(s, which);
        RECT shown = PartRect(g, g.thumbStart, g.thumbStart + g.thumbLength);
        // Stands for what the thumb's place does not tell: -2 for a bar with nothing to scroll,
        // otherwise the part pressed on this bar, or 0.
        int drawnKey = g.maxPos > 0 ? (s.trackBar == which ? s.trackPart : 0) : -2;
        if (!always && EqualRect(&shown, &s.barsDrawn[which]) && s.barsDrawnState[which] == drawnKey)
            continue;
        s.barsDrawn[which] = shown;
        s.barsDrawnState[which] = drawnKey;
        if (!dc)
            dc = GetWindowDC(s.hwnd);
        if (!dc)
            return;
        DrawBar(s, dc, g, which);
        // Where both bars are present, neither covers the square between their ends, so it is
        // filled here.
        if (which == SB_VERT && s.HasBar(SB_HORZ)) {
            RECT corner{g.bar.left, g.bar.bottom, g.bar.right, g.bar.bottom + GetSystemMetrics(SM_CYHSCROLL)};
            FillSolid(dc, corner, RGB(240, 240, 240));
        }
    }
    if (dc)
        ReleaseDC(s.hwnd, dc);
}

void Redraw(EditState& s);

// Scrolls the view without moving the caret; answers how far it went.
int ScrollLines(EditState& s, int lines) {
    if (!s.Multi())
        return 0;
    const int maxFirst = std::max(0, static_cast<int>(s.lines.size()) - VisibleLines(s));
    // The upper end is the present line when that already lies past maxFirst. With maxFirst 5 and
    // the view at 8, scrolling down stays at 8 and scrolling up goes to 7 rather than jumping to
    // 5.
    const int to = std::clamp(s.firstLine + lines, 0, std::max(maxFirst, s.firstLine));
    const int moved = to - s.firstLine;
    if (moved != 0) {
        s.firstLine = to;
        PlaceCaret(s);
        Redraw(s);
    }
    return moved;
}

int ScrollPixels(EditState& s, int pixels) {
    if (s.Wraps())
        return 0;
    RECT area = TextArea(s);
    // The extra pixel leaves room for the caret after the last character, in line with
    // ScrollToCaret.
    const int maxX = std::max(0, LongestLine(s) - static_cast<int>(area.right - area.left) + 1);
    const int to = std::clamp(s.scrollX + pixels, 0, std::max(maxX, s.scrollX));
    const int moved = to - s.scrollX;
    if (moved != 0) {
        s.scrollX = to;
        PlaceCaret(s);
        Redraw(s);
    }
    return moved;
}

int AverageCharWidth(EditState& s) {
    return std::max(1, CharWidth(s, L'x'));
}

// WM_VSCROLL and WM_HSCROLL: a request of the scroll bar (or of anyone) to move the view.
void OnScroll(EditState& s, int which, int request, int thumb) {
    // The bar is computed even if the edit does not show one, as page and range serve requests
    // from elsewhere too.
    BarGeometry g = Bar(s, which);
    const bool vertical = which == SB_VERT;
    const int line = vertical ? 1 : AverageCharWidth(s);
    int delta = 0;
    switch (request) {
    case SB_LINEUP:
        delta = -line;
        break;
    case SB_LINEDOWN:
        delta = line;
        break;
    case SB_PAGEUP:
        delta = -g.page;
        break;
    case SB_PAGEDOWN:
        delta = g.page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // ScrollLines and ScrollPixels take distances, so a position asked for is turned into the
        // distance from the present one.
        delta = std::clamp(thumb, 0, g.maxPos) - g.pos;
        break;
    case SB_TOP:
        delta = -g.pos;
        break;
    case SB_BOTTOM:
        delta = g.maxPos - g.pos;
        break;
    // SB_ENDSCROLL ends up here and moves nothing.
    default:
        return;
    }
    if (vertical)
        ScrollLines(s, delta);
    else
        ScrollPixels(s, delta);
}

// The edit's own bars go through the same messages as a request from outside, so OnScroll is the
// one place that carries them out. The position travels in the high word and is held to 0..65535.
void SendScroll(EditState& s, int which, int request, int thumb = 0) {
    SendMessageW(s.hwnd, which == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
                 MAKEWPARAM(request, static_cast<WORD>(std::clamp(thumb, 0, 0xFFFF))), 0);
}

void StepPressedPart(EditState& s) {
    // Computed at each step, because the step before has moved the thumb.
    BarGeometry g = Bar(s, s.trackBar);
    POINT o = ClientOffset(s.hwnd);
    POINT at{s.trackPoint.x + o.x, s.trackPoint.y + o.y};
    switch (s.trackPart) {
    case kArrowBack:
        SendScroll(s, s.trackBar, SB_LINEUP);
        break;
    case kArrowForward:
        SendScroll(s, s.trackBar, SB_LINEDOWN);
        break;
    case kPageBack:
    case kPageForward:
        // A held track click pages until the thumb reaches the pointer.
        if (PartAt(g, at) == s.trackPart)
            SendScroll(s, s.trackBar, s.trackPart == kPageBack ? SB_PAGEUP : SB_PAGEDOWN);
        break;
    default:
        break;
    }
}

// The button went down on a scroll bar: arrows and the track scroll at once and again while held; the thumb
// is dragged.
void BeginBarPress(EditState& s, int which, POINT screen) {
    BarGeometry g = Bar(s, which);
    RECT window;
    GetWindowRect(s.hwnd, &window);
    POINT at{screen.x - window.left, screen.y - window.top};
    // The point is turned into window coordinates, in which the bar's rectangle is given.
    BarPart part = PartAt(g, at);
    if (part == kNoPart || !g.Enabled() || !IsWindowEnabled(s.hwnd))
        return;
    // Focus is taken before the press is recorded, as SetFocus runs other handlers before it
    // returns.
    if (GetFocus() != s.hwnd)
        SetFocus(s.hwnd);
    s.trackBar = which;
    s.trackPart = part;
    s.trackPos = g.pos;
    // Distance from the thumb's start to the pointer: grabbed at 95 with the thumb starting at 90
    // it is 5, and DragBar takes it off so that the thumb does not jump under the pointer.
    s.trackGrab = g.Along(at) - g.thumbStart;
    POINT client = screen;
    ScreenToClient(s.hwnd, &client);
    s.trackPoint = client;
    // With the capture, moves and the release reach this window as client mouse messages even
    // outside the bar; WM_MOUSEMOVE and WM_LBUTTONUP look at trackBar first for that reason.
    SetCapture(s.hwnd);
    if (part != kThumb) {
        StepPressedPart(s);
        SetTimer(s.hwnd, kBarRepeatTimer, kBarRepeatFirstMs, nullptr);
    }
    DrawBars(s, false);
}

void DragBar(EditState& s, POINT client) {
    // Kept for a press on the arrows or track as well, since StepPressedPart compares it with the
    // moving thumb.
    s.trackPoint = client;
    if (s.trackPart != kThumb)
        return;
    BarGeometry g = Bar(s, s.trackBar);
    POINT o = ClientOffset(s.hwnd);
    const int along = g.Along(POINT{client.x + o.x, client.y + o.y}) - s.trackGrab;
    const int room = g.Length() - 2 * g.arrow - g.thumbLength;
    // The reverse of the thumb placing in Bar, rounded to the nearest position. With a room of 147
    // and maxPos 88, a thumb 73 past the arrow gives (73 * 88 + 73) / 147 = 44.
    int pos = room > 0 ? static_cast<int>((static_cast<long long>(along - g.arrow) * g.maxPos + room / 2) / room) : 0;
    SendScroll(s, s.trackBar, SB_THUMBTRACK, std::clamp(pos, 0, g.maxPos));
    DrawBars(s, false);
}

void EndBarPress(EditState& s) {
    // Reached from the button release and from WM_CAPTURECHANGED; the second call finds trackBar
    // at -1 and leaves.
    if (s.trackBar < 0)
        return;
    const int which = s.trackBar;
    KillTimer(s.hwnd, kBarRepeatTimer);
    if (s.trackPart == kThumb)
        SendScroll(s, which, SB_THUMBPOSITION, which == SB_VERT ? s.firstLine : s.scrollX);
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window and so
    // calls this function again while it is running.
    s.trackBar = -1;
    s.trackPart = kNoPart;
    if (GetCapture() == s.hwnd)
        ReleaseCapture();
    SendScroll(s, which, SB_ENDSCROLL);
    DrawBars(s, false);
}

// ---- Notifications and changes ------------------------------------------------------------------------------------

void Notify(EditState& s, WORD code) {
    HWND parent = GetParent(s.hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(s.hwnd), code), reinterpret_cast<LPARAM>(s.hwnd));
}

void Redraw(EditState& s) {
    InvalidateRect(s.hwnd, nullptr, TRUE);
}

void SaveUndo(EditState& s) {
    // The text saved before may be an old password, so it is overwritten rather than just
    // replaced.
    Wipe(s.undoText);
    s.undoText = s.text;
    s.undoAnchor = s.anchor;
    s.undoCaret = s.caret;
    s.canUndo = true;
}

// Typed changes in a row share one undo step; an Edited change saves a step of its own.
enum class Change { Typed, Edited, Set };

// Replaces the selection with `insert`, keeping to the limit and the window's kind; answers whether the text
// changed. A single-line edit keeps only the first line of what it is given.
bool Replace(EditState& s, std::wstring insert, Change how, bool canUndo = true) {
    if (!s.Multi()) {
        size_t brk = insert.find_first_of(L"\r\n");
        if (brk != std::wstring::npos)
            insert.resize(brk);
    }
    int start = s.SelStart(), end = s.SelEnd();
    // The selection makes way, so its length counts as free. With a limit of 10, 8 characters and
    // 3 of them selected, room is 5: of 7 new characters the first 5 go in and the parent gets
    // EN_MAXTEXT. The limit may have been set below the present length, which makes room negative.
    int room = s.limit - (static_cast<int>(s.text.size()) - (end - start));
    if (static_cast<int>(insert.size()) > room) {
        insert.resize(static_cast<size_t>(std::max(0, room)));
        Notify(s, EN_MAXTEXT);
    }
    if (insert.empty() && start == end)
        return false;
    // A typed change saves just at the start of a run, so one undo takes back the whole run. It
    // saves again if the undo buffer was emptied in the middle of one.
    if (canUndo && (how != Change::Typed || !s.typingRun || !s.canUndo))
        SaveUndo(s);
    s.typingRun = how == Change::Typed;
    s.text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), insert);
    s.anchor = s.caret = start + static_cast<int>(insert.size());
    s.caretAtLineEnd = false;
    s.modified = true;
    // Remembered before the layout and scrolling, to tell below whether the rest of the view
    // stayed in place.
    const int firstBefore = s.firstLine, scrollBefore = s.scrollX;
    const size_t countBefore = s.lines.size();
    // start and end still describe the old text, which is what Relayout needs to match old lines
    // with new ones.
    const auto [from, to] = Relayout(s, start, end, static_cast<int>(insert.size()));
    ScrollToCaret(s);
    // EN_UPDATE goes out before the changed part is invalidated, EN_CHANGE afterwards.
    Notify(s, EN_UPDATE);
    // Typing in a long text repaints only the lines it changed, unless lines came, went or the view moved.
    if (s.Multi() && s.firstLine == firstBefore && s.scrollX == scrollBefore && s.lines.size() == countBefore) {
        RECT area = TextArea(s), client;
        GetClientRect(s.hwnd, &client);
        RECT changed{client.left, LineTop(s, area, from), client.right, LineTop(s, area, to) + s.lineHeight};
        InvalidateRect(s.hwnd, &changed, TRUE);
    } else {
        Redraw(s);
    }
    Notify(s, EN_CHANGE);
    return true;
}

void SetSelection(EditState& s, int anchor, int caret, bool atLineEnd = false) {
    const int n = static_cast<int>(s.text.size());
    anchor = std::clamp(anchor, 0, n);
    caret = std::clamp(caret, 0, n);
    // Never between the two halves of a line break.
    auto settle = [&](int i) { return (i > 0 && i < n && s.text[i] == L'\n' && s.text[i - 1] == L'\r') ? i - 1 : i; };
    anchor = settle(anchor);
    caret = settle(caret);
    // An unchanged selection returns before typingRun is cleared, so it does not split the current
    // undo step, scroll or repaint.
    if (anchor == s.anchor && caret == s.caret && atLineEnd == s.caretAtLineEnd)
        return;
    s.anchor = anchor;
    s.caret = caret;
    s.caretAtLineEnd = atLineEnd;
    s.typingRun = false;
    ScrollToCaret(s);
    Redraw(s);
}

// ---- Clipboard ----------------------------------------------------------------------------------------------------

void CopySelection(EditState& s) {
    // Stands here, not in the menu alone, so that WM_COPY sent directly does not put a password on
    // the clipboard either.
    if (s.Secret() || s.SelStart() == s.SelEnd())
        return;
    std::wstring part =
        s.text.substr(static_cast<size_t>(s.SelStart()), static_cast<size_t>(s.SelEnd() - s.SelStart()));
    if (!OpenClipboard(s.hwnd))
        return;
    EmptyClipboard();
    // Room for the closing null as well. After SetClipboardData the clipboard owns the block, so
    // it is not freed here.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(wchar_t));
    if (auto* p = static_cast<wchar_t*>(GlobalLock(mem))) {
        std::memcpy(p, part.c_str(), (part.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(mem);
        SetClipboardData(CF_UNICODETEXT, mem);
    }
    CloseClipboard();
}

std::wstring ClipboardText(HWND hwnd) {
    std::wstring out;
    if (!OpenClipboard(hwnd))
        return out;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(mem))) {
            // The search for the closing null ends at the size of the block, so a block without
            // one is not read past its end.
            size_t max = GlobalSize(mem) / sizeof(wchar_t);
            out.assign(p, std::find(p, p + max, L'\0'));
            GlobalUnlock(mem);
        }
    }
    CloseClipboard();
    return out;
}

// A paste is taken whole or not at all: "12a" into a digits-only edit inserts nothing, not "12".
bool AcceptsAll(const EditState& s, const std::wstring& text) {
    if (!(s.Style() & ES_NUMBER))
        return true;
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

void Paste(EditState& s) {
    if (s.ReadOnly())
        return;
    std::wstring text = ClipboardText(s.hwnd);
    // A digits-only edit takes from the clipboard what it would take from the keyboard.
    if (!AcceptsAll(s, text))
        return;
    Replace(s, std::move(text), Change::Edited);
}

void Undo(EditState& s) {
    if (!s.canUndo || s.ReadOnly())
        return;
    // Swapping keeps the present state as the new undo state, so a second undo brings the change
    // back.
    std::swap(s.text, s.undoText);
    std::swap(s.anchor, s.undoAnchor);
    std::swap(s.caret, s.undoCaret);
    s.typingRun = false;
    s.caretAtLineEnd = false;
    s.modified = true;
    // No changed range is known here, so the whole text is laid out, unlike in Replace.
    BuildLines(s);
    ScrollToCaret(s);
    Notify(s, EN_UPDATE);
    Redraw(s);
    Notify(s, EN_CHANGE);
}

// ---- Keys ---------------------------------------------------------------------------------------------------------

bool IsWordChar(wchar_t c) {
    return !std::iswspace(static_cast<wint_t>(c)) && !std::iswpunct(static_cast<wint_t>(c));
}

// Skips what lies between words first and then the word: in "foo, bar" it goes from 8 to 5 and
// from there to 0.
int WordLeft(const EditState& s, int i) {
    while (i > 0 && !IsWordChar(s.text[static_cast<size_t>(i) - 1]))
        --i;
    while (i > 0 && IsWordChar(s.text[static_cast<size_t>(i) - 1]))
        --i;
    return i;
}

// Skips the rest of the word and then what follows it, landing on the start of the next word: in
// "foo, bar" from 0 to 5.
int WordRight(const EditState& s, int i) {
    const int n = static_cast<int>(s.text.size());
    while (i < n && IsWordChar(s.text[static_cast<size_t>(i)]))
        ++i;
    while (i < n && !IsWordChar(s.text[static_cast<size_t>(i)]))
        ++i;
    return i;
}

int Step(const EditState& s, int i, int dir) {
    const int n = static_cast<int>(s.text.size());
    i += dir;
    // The place between '\r' and '\n' is passed over: in "a\r\nb" a step right from 1 lands on 3
    // and a step left from 3 on 1. Backspace and Delete use this too and so remove both halves.
    if (i > 0 && i < n && s.text[static_cast<size_t>(i)] == L'\n' && s.text[static_cast<size_t>(i) - 1] == L'\r')
        i += dir;
    return std::clamp(i, 0, n);
}

// Where Up, Down, Page Up and Page Down take the caret: the same x on the target line.
int VerticalMove(EditState& s, int lines, bool& lineEnd) {
    int l = CaretLine(s);
    int target = std::clamp(l + lines, 0, static_cast<int>(s.lines.size()) - 1);
    const Line& line = s.lines[static_cast<size_t>(l)];
    // On the first or last line there is nowhere to go, so the caret moves to the start or end of
    // its own line.
    if (target == l) {
        lineEnd = lines > 0 && line.soft;
        return lines < 0 ? line.start : line.end;
    }
    // The x comes from where the caret is now and is not remembered between keys, so crossing a
    // short line leaves the caret in that line's column.
    POINT p = CaretPos(s);
    RECT area = TextArea(s);
    // Aims at the middle of the target row, so that CharFromPos finds that row whether it is in
    // view or not.
    p.y = LineTop(s, area, target) + s.lineHeight / 2;
    return CharFromPos(s, p, &lineEnd);
}

void KeyDown(EditState& s, UINT vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const int n = static_cast<int>(s.text.size());
    bool lineEnd = false;
    // Reads lineEnd when called, so a case must set it first; VerticalMove does so while the
    // argument is worked out.
    auto move = [&](int to) {
        // Left or Right without Shift or Ctrl closes a selection at its near edge instead of
        // stepping from the caret: with 3 to 7 selected, Left goes to 3 and Right to 7.
        if (!shift && s.anchor != s.caret && (vk == VK_LEFT || vk == VK_RIGHT) && !ctrl)
            to = vk == VK_LEFT ? s.SelStart() : s.SelEnd();
        SetSelection(s, shift ? s.anchor : to, to, lineEnd);
    };
    const Line& caretLine = s.lines[static_cast<size_t>(CaretLine(s))];
    switch (vk) {
    case VK_LEFT:
        move(ctrl ? WordLeft(s, s.caret) : Step(s, s.caret, -1));
        break;
    case VK_RIGHT:
        move(ctrl ? WordRight(s, s.caret) : Step(s, s.caret, 1));
        break;
    case VK_HOME:
        move(ctrl ? 0 : caretLine.start);
        break;
    case VK_END:
        // The end of a wrapped line is the start of the next as an index, so the flag is needed to
        // keep the caret on the line where End was pressed.
        lineEnd = !ctrl && caretLine.soft;
        move(ctrl ? n : caretLine.end);
        break;
    case VK_UP:
        if (s.Multi())
            move(VerticalMove(s, -1, lineEnd));
        break;
    case VK_DOWN:
        if (s.Multi())
            move(VerticalMove(s, 1, lineEnd));
        break;
    case VK_PRIOR:
    case VK_NEXT:
        if (s.Multi()) {
            RECT area = TextArea(s);
            int page = std::max(1, static_cast<int>((area.bottom - area.top) / std::max(1, s.lineHeight)));
            move(VerticalMove(s, vk == VK_PRIOR ? -page : page, lineEnd));
        }
        break;
    case VK_DELETE:
        if (shift) {
            // Sent as messages, so the checks for read-only and password edits in their handlers
            // hold for these keys as well.
            SendMessageW(s.hwnd, WM_CUT, 0, 0);
        } else if (!s.ReadOnly()) {
            // With nothing selected, the next character is selected and removed. At the end of the
            // text Step stays put and Replace finds nothing to do.
            if (s.anchor == s.caret)
                s.caret = Step(s, s.caret, 1);
            Replace(s, L"", Change::Edited);
        }
        break;
    case VK_INSERT:
        if (ctrl)
            SendMessageW(s.hwnd, WM_COPY, 0, 0);
        else if (shift)
            SendMessageW(s.hwnd, WM_PASTE, 0, 0);
        break;
    default:
        break;
    }
}

void Char(EditState& s, wchar_t ch) {
    // Ctrl with a letter arrives as a control character numbered by the letter: A is 1, C is 3.
    switch (ch) {
    case 0x01: // Ctrl+A
        SetSelection(s, 0, static_cast<int>(s.text.size()));
        return;
    case 0x03: // Ctrl+C
        SendMessageW(s.hwnd, WM_COPY, 0, 0);
        return;
    case 0x16: // Ctrl+V
        SendMessageW(s.hwnd, WM_PASTE, 0, 0);
        return;
    case 0x18: // Ctrl+X
        SendMessageW(s.hwnd, WM_CUT, 0, 0);
        return;
    case 0x1A: // Ctrl+Z
        SendMessageW(s.hwnd, WM_UNDO, 0, 0);
        return;
    default:
        break;
    }
    // Stands after the control characters, so selecting and copying still work in a read-only
    // edit.
    if (s.ReadOnly())
        return;
    if (ch == VK_BACK) {
        if (s.anchor == s.caret)
            s.anchor = Step(s, s.caret, -1);
        // Counts as typing, so correcting a word while typing it stays in the same undo step.
        Replace(s, L"", Change::Typed);
        return;
    }
    if (ch == L'\r' || ch == L'\n') {
        // Stored as "\r\n" whichever character came. Being an Edited change it also ends the
        // typing run, so undo works back paragraph by paragraph.
        if (s.Multi())
            Replace(s, L"\r\n", Change::Edited);
        return;
    }
    if (ch == L'\t') {
        if (s.Multi())
            Replace(s, L"\t", Change::Typed);
        return;
    }
    if (ch < 0x20 || ch == 0x7F)
        return;
    if ((s.Style() & ES_NUMBER) && (ch < L'0' || ch > L'9')) {
        return;
    }
    // The case styles act on typed characters; text that is pasted or set keeps its case.
    std::wstring one(1, ch);
    if (s.Style() & ES_UPPERCASE)
        one[0] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    else if (s.Style() & ES_LOWERCASE)
        one[0] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    Replace(s, one, Change::Typed);
}

// ---- The context menu ---------------------------------------------------------------------------------------------

constexpr wchar_t kMenuClass[] = L"QxEditMenu";
constexpr int kMenuItemHeight = 22;
constexpr int kMenuWidth = 140;

// command is the message that is sent to the edit when the item is chosen. label is not owned.
struct MenuItem {
    const wchar_t* label;
    UINT command;
    bool enabled;
};

// Made by ShowContextMenu, stored in the menu window and freed with its font in the menu's
// WM_NCDESTROY.
struct MenuState {
    HWND edit{nullptr};
    std::vector<MenuItem> items;
    int hot{-1};
    HFONT font{nullptr};
    bool closing{false};
};

MenuState* MenuOf(HWND menu) {
    return reinterpret_cast<MenuState*>(GetWindowLongPtrW(menu, GWLP_USERDATA));
}

int MenuItemAt(HWND menu, POINT pt) {
    RECT rc;
    GetClientRect(menu, &rc);
    if (!PtInRect(&rc, pt))
        return -1;
    MenuState* m = MenuOf(menu);
    // The first item starts 2 pixels down: y = 30 gives 28 / 22 = 1, the second item.
    int i = (pt.y - 2) / kMenuItemHeight;
    return m && i >= 0 && i < static_cast<int>(m->items.size()) ? i : -1;
}

void CloseMenu(HWND menu) {
    MenuState* m = MenuOf(menu);
    if (!m || m->closing)
        return;
    // Set before the capture is released, because that sends WM_CAPTURECHANGED to the menu, which
    // would otherwise post another close. m is gone once DestroyWindow returns.
    m->closing = true;
    if (GetCapture() == menu)
        ReleaseCapture();
    DestroyWindow(menu);
}

void PaintMenu(HWND menu, MenuState& m) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(menu, &ps);
    if (dc) {
        RECT rc;
        GetClientRect(menu, &rc);
        HBRUSH back = CreateSolidBrush(RGB(249, 249, 249));
        HBRUSH border = CreateSolidBrush(RGB(160, 160, 160));
        HBRUSH hot = CreateSolidBrush(RGB(204, 232, 255));
        FillRect(dc, &rc, back);
        FrameRect(dc, &rc, border);
        HGDIOBJ old = SelectObject(dc, m.font);
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < m.items.size(); ++i) {
            RECT item{2, 2 + static_cast<int>(i) * kMenuItemHeight, rc.right - 2,
                      2 + static_cast<int>(i + 1) * kMenuItemHeight};
            if (static_cast<int>(i) == m.hot && m.items[i].enabled)
                FillRect(dc, &item, hot);
            SetTextColor(dc, m.items[i].enabled ? kText : kGrayText);
            item.left += 12;
            DrawTextW(dc, m.items[i].label, -1, &item, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        SelectObject(dc, old);
        DeleteObject(back);
        DeleteObject(border);
        DeleteObject(hot);
    }
    EndPaint(menu, &ps);
}

LRESULT MenuProc(HWND menu, UINT msg, WPARAM wParam, LPARAM lParam) {
    MenuState* m = MenuOf(menu);
    // Messages before WM_NCCREATE and after WM_NCDESTROY find no state and take the default
    // handling.
    if (!m && msg != WM_NCCREATE)
        return DefWindowProcW(menu, msg, wParam, lParam);
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
    case WM_NCCREATE:
        SetWindowLongPtrW(menu, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        return DefWindowProcW(menu, msg, wParam, lParam);
    case WM_NCDESTROY:
        // The edit may already point to a newer menu or be without its state, so the pointer is
        // cleared just when it still names this one.
        if (EditState* s = StateOf(m->edit); s && s->menu == menu)
            s->menu = nullptr;
        SetWindowLongPtrW(menu, GWLP_USERDATA, 0);
        DeleteObject(m->font);
        delete m;
        return DefWindowProcW(menu, msg, wParam, lParam);
    case WM_MOUSEACTIVATE:
        // A click must not take the focus from the edit: LoseFocus would close the menu before the
        // item is carried out.
        return MA_NOACTIVATE;
    case WM_PAINT:
        PaintMenu(menu, *m);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE: {
        int hot = MenuItemAt(menu, pt);
        if (hot != m->hot) {
            m->hot = hot;
            InvalidateRect(menu, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The menu holds the capture, so clicks elsewhere arrive here too, with a point outside
        // its client area, and close it.
        if (MenuItemAt(menu, pt) < 0)
            CloseMenu(menu);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        int i = MenuItemAt(menu, pt);
        // A release outside (the end of the click that opened the menu) or on a grey item does nothing.
        if (i < 0 || !m->items[static_cast<size_t>(i)].enabled)
            return 0;
        // Copied first, since CloseMenu frees m.
        HWND edit = m->edit;
        UINT command = m->items[static_cast<size_t>(i)].command;
        CloseMenu(menu);
        // Select All needs the range (0, -1) as its parameters; the other commands take none.
        if (command == EM_SETSEL)
            SendMessageW(edit, EM_SETSEL, 0, -1);
        else
            SendMessageW(edit, command, 0, 0);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // The capture went elsewhere. The close is posted, so the window is not destroyed in the
        // middle of the capture change.
        if (!m->closing)
            PostMessageW(menu, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        CloseMenu(menu);
        return 0;
    default:
        return DefWindowProcW(menu, msg, wParam, lParam);
    }
}

void RegisterMenuClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = MenuProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kMenuClass;
        RegisterClassW(&wc);
    });
}

bool ClipboardHasText(HWND hwnd) {
    return !ClipboardText(hwnd).empty();
}

// Opens the menu of cut, copy, paste, delete and select all at a screen point.
void ShowContextMenu(EditState& s, POINT screen) {
    RegisterMenuClass();
    // Closed before the focus is set and the new state made, so one edit has one menu at most.
    if (s.menu)
        CloseMenu(s.menu);
    if (GetFocus() != s.hwnd)
        SetFocus(s.hwnd);
    bool selection = s.anchor != s.caret;
    bool writable = !s.ReadOnly();
    bool allSelected = s.SelStart() == 0 && s.SelEnd() == static_cast<int>(s.text.size());
    auto* m = new MenuState;
    m->edit = s.hwnd;
    // In a password edit Cut and Copy are grey while Paste and Delete stay usable, matching what
    // WM_CUT, WM_COPY, WM_PASTE and WM_CLEAR do there.
    m->items = {{L"Cut", WM_CUT, selection && writable && !s.Secret()},
                {L"Copy", WM_COPY, selection && !s.Secret()},
                {L"Paste", WM_PASTE, writable && ClipboardHasText(s.hwnd)},
                {L"Delete", WM_CLEAR, selection && writable},
                {L"Select All", EM_SETSEL, !s.text.empty() && !allSelected}};
    m->font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"微軟正黑體");
    int height = static_cast<int>(m->items.size()) * kMenuItemHeight + 4;
    HWND owner = GetAncestor(s.hwnd, GA_ROOT);
    HWND menu = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kMenuClass, L"", WS_POPUP, screen.x, screen.y,
                                kMenuWidth, height, owner, nullptr, nullptr, m);
    if (!menu)
        return;
    s.menu = menu;
    ShowWindow(menu, SW_SHOWNOACTIVATE);
    // Taken after the menu is shown, so that the click which dismisses it is seen wherever it
    // falls.
    SetCapture(menu);
}

// ---- Painting -----------------------------------------------------------------------------------------------------

HBRUSH AskColours(EditState& s, HDC dc) {
    bool staticLook = s.ReadOnly() || !IsWindowEnabled(s.hwnd);
    // Set before the parent is asked, so its handler can replace these colours in the DC or leave
    // them.
    SetTextColor(dc, IsWindowEnabled(s.hwnd) ? kText : kGrayText);
    SetBkColor(dc, staticLook ? kReadOnlyBack : kWindowBack);
    HWND parent = GetParent(s.hwnd);
    HBRUSH brush = nullptr;
    if (parent)
        brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, staticLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                                      reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(s.hwnd)));
    // Stays the parent's property, so Paint does not delete it. Null means the parent gave none.
    return brush;
}

void DrawRun(EditState& s, HDC dc, int x, int y, int from, int to, bool selected) {
    if (from >= to)
        return;
    std::wstring run;
    // Reserved up front so the string does not move while it grows and leave pieces of the text in
    // freed memory; the run itself is wiped at the end.
    run.reserve(static_cast<size_t>(to - from));
    int width = 0;
    for (int i = from; i < to; ++i) {
        wchar_t c = Shown(s, i);
        width += CharWidth(s, c);
        run.push_back(c == L'\t' ? L' ' : c);
    }
    if (selected) {
        RECT rc{x, y, x + width, y + s.lineHeight};
        HBRUSH hl = CreateSolidBrush(kHighlight);
        FillRect(dc, &rc, hl);
        DeleteObject(hl);
        COLORREF old = SetTextColor(dc, kHighlightText);
        TextOutW(dc, x, y, run.c_str(), static_cast<int>(run.size()));
        SetTextColor(dc, old);
    } else {
        TextOutW(dc, x, y, run.c_str(), static_cast<int>(run.size()));
    }
    Wipe(run);
}

void Paint(EditState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s.hwnd, &ps);
    if (!dc) {
        EndPaint(s.hwnd, &ps);
        return;
    }
    RECT client;
    GetClientRect(s.hwnd, &client);
    HGDIOBJ oldFont = SelectObject(dc, s.Font());
    HBRUSH brush = AskColours(s, dc);
    if (brush) {
        FillRect(dc, &client, brush);
    } else {
        // Uses the DC's background colour, which may be the parent's choice even when it returned
        // no brush.
        HBRUSH back = CreateSolidBrush(GetBkColor(dc));
        FillRect(dc, &client, back);
        DeleteObject(back);
    }
    SetBkMode(dc, TRANSPARENT);
    RECT area = TextArea(s);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    // Without the focus the selection is hidden unless ES_NOHIDESEL asks for it; an empty range at
    // 0 then stands in for it below.
    bool showSel = s.focused || (s.Style() & ES_NOHIDESEL);
    int selStart = showSel ? s.SelStart() : 0, selEnd = showSel ? s.SelEnd() : 0;
    int lastLine = static_cast<int>(s.lines.size()) - 1;
    // Goes past the rows that fit whole, so a row cut off by the bottom edge is drawn too.
    if (s.Multi())
        lastLine = std::min(lastLine, s.firstLine + (area.bottom - area.top) / std::max(1, s.lineHeight) + 1);
    for (int l = s.Multi() ? s.firstLine : 0; l <= lastLine; ++l) {
        const Line& line = s.lines[static_cast<size_t>(l)];
        int y = LineTop(s, area, l);
        // Rows outside the area being repainted are skipped, which is what makes the narrow
        // invalidation in Replace worthwhile.
        if (y >= ps.rcPaint.bottom || y + s.lineHeight <= ps.rcPaint.top)
            continue;
        int x = LineLeft(s, area, line);
        // Only the characters that fall inside the area are drawn, so a long line costs what its visible part does.
        int i = line.start;
        while (i < line.end) {
            int w = CharWidth(s, Shown(s, i));
            if (x + w >= area.left)
                break;
            x += w;
            ++i;
        }
        int stop = i;
        for (int xr = x; stop < line.end && xr <= area.right; ++stop)
            xr += CharWidth(s, Shown(s, stop));
        // Cuts the visible part in three, the middle one selected. Characters 0 to 10 with 3 to 6
        // selected give 0, 3, 6, 10. A selection out of sight is clamped to an empty middle piece.
        int cuts[4] = {i, std::clamp(selStart, i, stop), std::clamp(selEnd, i, stop), stop};
        for (int k = 0; k < 3; ++k) {
            DrawRun(s, dc, x, y, cuts[k], cuts[k + 1], k == 1);
            for (int j = cuts[k]; j < cuts[k + 1]; ++j)
                x += CharWidth(s, Shown(s, j));
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(s.hwnd, &ps);
    // Scrolling merely invalidates the client area, so the bars catch up here if what they show
    // has changed.
    DrawBars(s, false);
}

// ---- Focus --------------------------------------------------------------------------------------------------------

void GainFocus(EditState& s) {
    s.focused = true;
    // As tall as a text line, which is why WM_SETFONT has to make the caret again.
    s.caretMade = CreateCaret(s.hwnd, nullptr, 1, s.lineHeight) != FALSE;
    PlaceCaret(s);
    ShowCaret(s.hwnd);
    Redraw(s);
    Notify(s, EN_SETFOCUS);
}

void LoseFocus(EditState& s) {
    s.focused = false;
    if (s.menu)
        CloseMenu(s.menu);
    s.dragging = false;
    if (s.caretMade) {
        // The caret is shared by the thread's windows, so it is given up before another one needs
        // it.
        HideCaret(s.hwnd);
        DestroyCaret();
        s.caretMade = false;
    }
    Redraw(s);
    Notify(s, EN_KILLFOCUS);
}

void SetText(EditState& s, const wchar_t* text) {
    // Overwrites the old characters before assigning, as the new text may be placed in other
    // memory.
    Wipe(s.text);
    s.text = text ? text : L"";
    s.anchor = s.caret = 0;
    s.scrollX = 0;
    s.firstLine = 0;
    // A text set from outside cannot be undone, and the wipe below removes what the undo step
    // still held.
    s.canUndo = false;
    s.typingRun = false;
    s.modified = false;
    Wipe(s.undoText);
    // Sends no notification; WM_SETTEXT does that itself and creation stays silent. The length
    // limit is not applied here either.
    BuildLines(s);
    PlaceCaret(s);
    Redraw(s);
}

// ---- The window procedure -----------------------------------------------------------------------------------------

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EditState* s = StateOf(hwnd);
    if (!s && msg != WM_NCCREATE)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* state = new EditState;
        state->hwnd = hwnd;
        state->ownFont =
            CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"微軟正黑體");
        // Stored before the default handling runs, so messages sent during creation find the
        // state.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        if (cs && (cs->style & ES_MULTILINE))
            state->limit = kMultiLineLimit;
        if (cs && (cs->style & ES_PASSWORD))
            state->passwordChar = L'*';
        // SetText lays out the lines further down and needs the measuring DC and font to be ready.
        MeasureFont(*state);
        // The text lives in the edit alone, never in the window's title.
        CREATESTRUCTW copy = cs ? *cs : CREATESTRUCTW{};
        std::wstring initial = (cs && cs->lpszName) ? cs->lpszName : L"";
        copy.lpszName = L"";
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(&copy));
        SetText(*state, initial.c_str());
        Wipe(initial);
        return r;
    }
    case WM_NCDESTROY:
        // The menu goes while the state is still in place, because its own WM_NCDESTROY looks the
        // state up to clear s->menu.
        if (s->menu)
            DestroyWindow(s->menu);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete s;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_NCCALCSIZE: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        if (!lParam)
            return r;
        // Both forms of the message begin with the proposed window rectangle, and what is left in
        // it becomes the client area. Bar counts on the bars' thickness being taken off here.
        RECT* rc = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        if (s->HasBar(SB_VERT))
            rc->right = std::max(rc->left, rc->right - GetSystemMetrics(SM_CXVSCROLL));
        if (s->HasBar(SB_HORZ))
            rc->bottom = std::max(rc->top, rc->bottom - GetSystemMetrics(SM_CYHSCROLL));
        return r;
    }
    case WM_NCPAINT:
        // The frame has just been uncovered or invalidated, so the bars are drawn even if what
        // they show is unchanged.
        DrawBars(*s, true);
        return 0;
    case WM_NCHITTEST: {
        POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT window;
        GetWindowRect(hwnd, &window);
        POINT at{screen.x - window.left, screen.y - window.top};
        for (int which : {SB_VERT, SB_HORZ})
            if (s->HasBar(which)) {
                // The answer comes back as wParam of WM_NCLBUTTONDOWN, which starts the press on
                // that bar.
                BarGeometry g = Bar(*s, which);
                if (PtInRect(&g.bar, at))
                    return which == SB_VERT ? HTVSCROLL : HTHSCROLL;
            }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTVSCROLL || wParam == HTHSCROLL) {
            BeginBarPress(*s, wParam == HTVSCROLL ? SB_VERT : SB_HORZ,
                          POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_TIMER:
        if (wParam == kBarRepeatTimer) {
            if (s->trackBar >= 0) {
                // Setting a timer with the same number replaces it, so after the long first wait
                // the short one takes over.
                SetTimer(hwnd, kBarRepeatTimer, kBarRepeatMs, nullptr);
                StepPressedPart(*s);
            } else {
                KillTimer(hwnd, kBarRepeatTimer);
            }
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_VSCROLL:
    case WM_HSCROLL:
        OnScroll(*s, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case EM_SCROLL: {
        if (!s->Multi())
            return FALSE;
        const int page = VisibleLines(*s);
        int lines = 0;
        switch (wParam) {
        case SB_LINEUP:
            lines = -1;
            break;
        case SB_LINEDOWN:
            lines = 1;
            break;
        case SB_PAGEUP:
            lines = -page;
            break;
        case SB_PAGEDOWN:
            lines = page;
            break;
        default:
            return FALSE;
        }
        // The lines moved go in the low word as a signed 16-bit value, so -3 is sent as 0xFFFD.
        return MAKELRESULT(static_cast<WORD>(static_cast<short>(ScrollLines(*s, lines))), TRUE);
    }
    case EM_LINESCROLL:
        if (!s->Multi())
            return FALSE;
        // wParam counts characters, taken as the width of an x, and lParam counts lines; both may
        // be negative.
        ScrollPixels(*s, static_cast<int>(static_cast<intptr_t>(wParam)) * AverageCharWidth(*s));
        ScrollLines(*s, static_cast<int>(lParam));
        return TRUE;
    case WM_MOUSEWHEEL: {
        // A multi-line edit scrolls its own lines while it can; at either end the parent gets the wheel.
        if (!s->Multi())
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        UINT perNotch = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
        // Fine wheels send parts of a notch: three messages of 40 add up to 120, one notch, which
        // scrolls perNotch lines up. The remainder keeps its sign and waits for the next message.
        s->wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
        const int lines = -(s->wheelRest / WHEEL_DELTA) * static_cast<int>(perNotch);
        s->wheelRest %= WHEEL_DELTA;
        if (lines == 0)
            return 0;
        if (ScrollLines(*s, lines) == 0) {
            s->wheelRest = 0;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        return 0;
    }
    case WM_STYLECHANGED:
        if (wParam == static_cast<WPARAM>(GWL_STYLE) && lParam) {
            struct StyleChange { // STYLESTRUCT
                DWORD styleOld, styleNew;
            };
            auto* change = reinterpret_cast<const StyleChange*>(lParam);
            // Adding or removing a bar changes the client area, so SWP_FRAMECHANGED makes the
            // window compute its frame again through WM_NCCALCSIZE.
            if ((change->styleOld ^ change->styleNew) & (WS_VSCROLL | WS_HSCROLL))
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        }
        return 0;
    case WM_SIZE:
        // Without wrapping the breaks do not depend on the width, so the lines still hold.
        if (s->Wraps())
            BuildLines(*s);
        ScrollToCaret(*s);
        Redraw(*s);
        return 0;
    case WM_PAINT:
        Paint(*s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // A multi-line edit that types new lines keeps Enter; Tab and Escape still walk and close its dialog, so
        // the keyboard can always leave it.
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        // key is null when the dialog asks in general and not about one message.
        if (s->Multi() && (s->Style() & ES_WANTRETURN) && key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SETTEXT:
        SetText(*s, reinterpret_cast<const wchar_t*>(lParam));
        // A multi-line edit does not report its own text setting.
        if (!s->Multi()) {
            Notify(*s, EN_UPDATE);
            Notify(*s, EN_CHANGE);
        }
        return TRUE;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        int max = static_cast<int>(wParam);
        if (!buffer || max <= 0)
            return 0;
        // One place is kept for the closing null: a buffer of 5 gets "abcd" of "abcdefg", and 4 is
        // returned.
        int n = std::min(max - 1, static_cast<int>(s->text.size()));
        std::copy_n(s->text.data(), n, buffer);
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(s->text.size());
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        // Comes before the layout and the new caret, which use the widths and line height measured
        // here.
        MeasureFont(*s);
        if (s->Wraps())
            BuildLines(*s);
        if (s->caretMade) {
            DestroyCaret();
            s->caretMade = CreateCaret(hwnd, nullptr, 1, s->lineHeight) != FALSE;
            ShowCaret(hwnd);
        }
        ScrollToCaret(*s);
        if (LOWORD(lParam))
            Redraw(*s);
        return 0;
    case WM_GETFONT:
        // Null while the edit uses its own font.
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS:
        GainFocus(*s);
        return 0;
    case WM_KILLFOCUS:
        LoseFocus(*s);
        return 0;
    case WM_ENABLE:
        Redraw(*s);
        DrawBars(*s, true);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        bool lineEnd = false;
        int at = CharFromPos(*s, pt, &lineEnd);
        // Shift keeps the fixed end where it is and extends the selection to the click.
        SetSelection(*s, (wParam & MK_SHIFT) ? s->anchor : at, at, lineEnd);
        s->dragging = true;
        SetCapture(hwnd);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int at = CharFromPos(*s, pt);
        int n = static_cast<int>(s->text.size());
        int from = at, to = at;
        bool word = at < n && IsWordChar(s->text[static_cast<size_t>(at)]);
        // A double-click just behind a word takes that word: in "foo bar" at index 3 the search
        // starts from the last 'o' and selects 0 to 3.
        if (!word && at > 0 && IsWordChar(s->text[static_cast<size_t>(at) - 1]))
            word = true, from = to = at - 1;
        if (word) {
            while (from > 0 && IsWordChar(s->text[static_cast<size_t>(from) - 1]))
                --from;
            while (to < n && IsWordChar(s->text[static_cast<size_t>(to)]))
                ++to;
        }
        SetSelection(*s, from, to);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->trackBar >= 0) {
            DragBar(*s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        // CharFromPos answers lines above or below the view and SetSelection scrolls to the caret,
        // so dragging out of the window scrolls the text.
        if (s->dragging && GetCapture() == hwnd) {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            bool lineEnd = false;
            int at = CharFromPos(*s, pt, &lineEnd);
            SetSelection(*s, s->anchor, at, lineEnd);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->trackBar >= 0) {
            EndBarPress(*s);
            return 0;
        }
        if (s->dragging) {
            s->dragging = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // The capture may be taken away without a button release, so both kinds of drag end here
        // as well.
        s->dragging = false;
        EndBarPress(*s);
        return 0;
    case WM_KEYDOWN:
        // A key closes the open menu and then still does its work, except Escape, which would
        // otherwise also go on to KeyDown.
        if (s->menu) {
            CloseMenu(s->menu);
            if (wParam == VK_ESCAPE)
                return 0;
        }
        if (wParam == VK_APPS || (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)) {
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
            return 0;
        }
        KeyDown(*s, static_cast<UINT>(wParam));
        return 0;
    case WM_RBUTTONUP: {
        POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &screen);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(screen.x, screen.y));
        return 0;
    }
    case WM_CONTEXTMENU: {
        POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // An lParam of -1 means the keyboard asked, so the menu opens just below the caret's line.
        if (lParam == -1) {
            screen = CaretPos(*s);
            screen.y += s->lineHeight;
            ClientToScreen(hwnd, &screen);
        }
        ShowContextMenu(*s, screen);
        return 0;
    }
    case WM_CHAR:
        Char(*s, static_cast<wchar_t>(wParam));
        return 0;
    case WM_CUT:
        if (!s->Secret() && !s->ReadOnly() && s->anchor != s->caret) {
            CopySelection(*s);
            Replace(*s, L"", Change::Edited);
        }
        return 0;
    case WM_COPY:
        CopySelection(*s);
        return 0;
    case WM_PASTE:
        Paste(*s);
        return 0;
    case WM_CLEAR:
        if (!s->ReadOnly())
            Replace(*s, L"", Change::Edited);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        Undo(*s);
        // Undo swaps the two states, so this stays true after an undo and the next one redoes the
        // change.
        return s->canUndo;
    case EM_CANUNDO:
        return s->canUndo;
    case EM_EMPTYUNDOBUFFER:
        s->canUndo = false;
        Wipe(s->undoText);
        return 0;
    case EM_GETSEL: {
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s->SelStart());
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(s->SelEnd());
        // Each half holds 16 bits, so positions beyond 65535 are capped in the result; the
        // pointers receive them in full.
        return MAKELRESULT(std::min(s->SelStart(), 0xFFFF), std::min(s->SelEnd(), 0xFFFF));
    }
    case EM_SETSEL: {
        int start = static_cast<int>(static_cast<intptr_t>(wParam));
        int end = static_cast<int>(lParam);
        const int n = static_cast<int>(s->text.size());
        if (start < 0) { // (-1, x) takes the selection away, leaving the caret where it is
            SetSelection(*s, s->caret, s->caret);
            return 1;
        }
        // A negative end stands for the end of the text, so (0, -1) selects everything.
        if (end < 0)
            end = n;
        // Ordered first, so the caret ends at the larger position: (5, 2) gives the same selection
        // as (2, 5).
        SetSelection(*s, std::min(start, end), std::max(start, end));
        return 1;
    }
    case EM_REPLACESEL: {
        // Replace does not look at ES_READONLY, so a program can write into a read-only edit this
        // way; the handlers for user input make that test themselves.
        auto* text = reinterpret_cast<const wchar_t*>(lParam);
        Replace(*s, text ? text : L"", Change::Edited, wParam != 0);
        return 0;
    }
    case EM_SCROLLCARET:
        ScrollToCaret(*s);
        Redraw(*s);
        return TRUE;
    case EM_LIMITTEXT:
        s->limit = wParam == 0 ? (s->Multi() ? kMultiLineLimit : 0x7FFFFFFE)
                               : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        return 0;
    case EM_GETLIMITTEXT:
        return s->limit;
    case EM_SETPASSWORDCHAR: {
        wchar_t ch = static_cast<wchar_t>(wParam);
        if (s->Multi() || ch == s->passwordChar)
            return 0;
        s->passwordChar = ch;
        // Keeps the style bit in step with the character, so code that reads the window's style
        // sees the same state.
        SetWindowLongW(hwnd, GWL_STYLE, ch ? (s->Style() | ES_PASSWORD) : (s->Style() & ~ES_PASSWORD));
        // The shown characters have other widths now, so the caret's x has changed.
        ScrollToCaret(*s);
        Redraw(*s);
        return 0;
    }
    case EM_GETPASSWORDCHAR:
        return s->passwordChar;
    case EM_SETREADONLY:
        SetWindowLongW(hwnd, GWL_STYLE, wParam ? (s->Style() | ES_READONLY) : (s->Style() & ~ES_READONLY));
        Redraw(*s);
        return TRUE;
    case EM_SETMARGINS:
        if (wParam & EC_LEFTMARGIN)
            s->leftMargin = LOWORD(lParam) == EC_USEFONTINFO ? kDefaultMargin : LOWORD(lParam);
        if (wParam & EC_RIGHTMARGIN)
            s->rightMargin = HIWORD(lParam) == EC_USEFONTINFO ? kDefaultMargin : HIWORD(lParam);
        // The margins narrow the text area and with it the width the lines are wrapped at.
        if (s->Wraps())
            BuildLines(*s);
        ScrollToCaret(*s);
        Redraw(*s);
        return 0;
    case EM_GETMARGINS:
        return MAKELRESULT(s->leftMargin, s->rightMargin);
    case EM_GETRECT:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = TextArea(*s);
        return 0;
    case EM_GETMODIFY:
        return s->modified;
    case EM_SETMODIFY:
        s->modified = wParam != 0;
        return 0;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(s->lines.size());
    case EM_GETFIRSTVISIBLELINE:
        return s->Multi() ? s->firstLine : 0;
    case EM_LINEINDEX: {
        int l = static_cast<int>(static_cast<intptr_t>(wParam));
        // A negative number asks for the caret's line, which at a wrap may be the earlier one; a
        // line past the end answers -1.
        if (l < 0)
            l = CaretLine(*s);
        return l < static_cast<int>(s->lines.size()) ? s->lines[static_cast<size_t>(l)].start : -1;
    }
    case EM_LINEFROMCHAR: {
        int i = static_cast<int>(static_cast<intptr_t>(wParam));
        return i < 0 ? CaretLine(*s) : LineOf(*s, i);
    }
    case EM_LINELENGTH: {
        // The parameter is a character index and not a line number; the answer leaves out the
        // hidden line break.
        int i = static_cast<int>(static_cast<intptr_t>(wParam));
        const Line& line = s->lines[static_cast<size_t>(i < 0 ? CaretLine(*s) : LineOf(*s, i))];
        return line.end - line.start;
    }
    case EM_POSFROMCHAR: {
        // An index equal to the size is allowed and gives the place after the last character.
        if (static_cast<size_t>(wParam) > s->text.size())
            return -1;
        POINT p = PosFromChar(*s, static_cast<int>(wParam));
        return MAKELRESULT(p.x, p.y);
    }
    case EM_CHARFROMPOS: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int i = CharFromPos(*s, pt);
        // The character goes in the low word and its line in the high word.
        return MAKELRESULT(i, LineOf(*s, i));
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace platform {

void RegisterEditClass() {
    static std::once_flag once;
    // Runs once however often and from whichever thread it is called, so CEdit::Create can call it
    // each time.
    std::call_once(once, [] {
        WNDCLASSW wc{};
        // Without this style the window would get two plain presses instead of WM_LBUTTONDBLCLK,
        // and double-click would not select a word.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = EditProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
        wc.lpszClassName = WC_EDITW;
        RegisterClassW(&wc);
    });
}

} // namespace platform

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    platform::RegisterEditClass();
    return CWnd::Create(WC_EDITW, L"", style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
    // Asks through the pointers rather than the packed result, which cannot hold positions above
    // 65535.
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
    // The cast through intptr_t keeps the sign, so a start of -1 arrives as negative and clears
    // the selection.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(start)), end);
    if (!noScroll)
        SendMessage(EM_SCROLLCARET);
}

CPoint CEdit::PosFromChar(UINT index) const {
    LRESULT r = SendMessage(EM_POSFROMCHAR, index);
    // The halves are widened as signed numbers, because a character scrolled out to the left or
    // top has negative coordinates.
    return CPoint(static_cast<short>(LOWORD(r)), static_cast<short>(HIWORD(r)));
}
