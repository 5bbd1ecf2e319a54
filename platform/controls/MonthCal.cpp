/*
 * Draws and runs a month calendar window with one selected day. Creating the window allocates a
 * CalState that hangs on its user-data slot until WM_NCDESTROY, and MonthCalProc hands it to the
 * painting, input and range functions. Apart from the cell of a pending press no geometry is kept:
 * painting, hit-testing and the rectangle queries all ask ComputeLayout, so what is drawn and what
 * is clicked agree. Mouse and keys change the date through Select, which clamps it, turns the page
 * and notifies the target. The target may destroy the window meanwhile, so the state must not be
 * touched after a notification without a check.
 */
#include "platform/controls/MonthCal.h"

#include "platform/controls/CalendarDate.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/Time.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace cal = platform::calendar;

namespace {

constexpr COLORREF kHighlight = RGB(0, 120, 215);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr COLORREF kTodayMark = RGB(230, 40, 40);
constexpr int kColourCount = 6;
// A 31-day month that starts on a Saturday has six cells before it and needs 37 in all, more than
// five rows hold. Six rows fit every month and keep the height constant.
constexpr int kWeekRows = 6;

// Sunday comes first, in step with FirstCellDay, which starts each row on a Sunday. Changing one
// without the other would put the names over the wrong columns.
const wchar_t* const kDayNames[7] = {L"日", L"一", L"二", L"三", L"四", L"五", L"六"};

// Rectangles in client coordinates, worked out from the window size, the line height and the
// style. A Layout is out of date once any of these changes, so it is built per use and not stored.
struct Layout {
    RECT title{};
    RECT prev{};
    RECT next{};
    RECT header{};
    RECT grid{};
    RECT today{};
    int cellWidth{0};
    int cellHeight{0};
};

// One per window. The page shown follows the selection: each place that sets the selection sets
// viewYear and viewMonth with it, and turning the page moves the selection too. New code has to
// keep the two together.
struct CalState {
    HWND hwnd{nullptr};
    HWND notify{nullptr}; // a pop-up's notification target; else the parent
    SYSTEMTIME selection{};
    int viewYear{0};
    int viewMonth{0};
    SYSTEMTIME today{};
    bool todaySet{false};
    // Each limit counts only while its GDTR_ bit is set in rangeFlags; without the bit it may
    // still hold the date of an earlier range.
    SYSTEMTIME minimum{};
    SYSTEMTIME maximum{};
    DWORD rangeFlags{0};
    // Indexed by the MCSC_ constants, so the order of the entries is tied to their values.
    COLORREF colours[kColourCount]{RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 84, 153),
                                   RGB(255, 255, 255), RGB(255, 255, 255), RGB(150, 150, 150)};
    // Borrowed from the parent or from WM_SETFONT and not deleted here. ownFont is the fallback,
    // belongs to this state and is deleted with it.
    HFONT font{nullptr};
    HFONT ownFont{nullptr};
    int lineHeight{16};
    int digitWidth{7};
    bool pressedDay{false}; // a button press on a day waits for its release over the same cell
    RECT pressedCell{};

    ~CalState() {
        if (ownFont)
            DeleteObject(ownFont);
    }
    DWORD Style() const { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
    bool Popup() const { return (Style() & WS_POPUP) != 0; }
    HFONT Font() const { return font ? font : ownFont; }
};

// Casts whatever the user-data slot holds, so the handle has to be a window of this class. Null
// before WM_NCCREATE has stored the state and after WM_NCDESTROY.
CalState* StateOf(HWND hwnd) {
    return reinterpret_cast<CalState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Has to run after each font change, because the layout and the minimum size are built on these
// two numbers. If a measurement fails, the previous value stays, at first 16 and 7. The lower
// bounds keep a tiny font from collapsing the cells.
void MeasureFont(CalState& s) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, s.Font());
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm))
        s.lineHeight = std::max<int>(8, tm.tmHeight);
    SIZE size{};
    if (GetTextExtentPoint32W(dc, L"00", 2, &size))
        s.digitWidth = std::max<int>(4, size.cx / 2);
    SelectObject(dc, old);
    DeleteDC(dc);
}

// ---- Range and selection ------------------------------------------------------------------------------------

bool BelowMinimum(const CalState& s, const SYSTEMTIME& t) {
    return (s.rangeFlags & GDTR_MIN) && cal::CompareDates(t, s.minimum) < 0;
}
bool AboveMaximum(const CalState& s, const SYSTEMTIME& t) {
    return (s.rangeFlags & GDTR_MAX) && cal::CompareDates(t, s.maximum) > 0;
}
bool InRange(const CalState& s, const SYSTEMTIME& t) {
    return cal::IsValidDate(t) && !BelowMinimum(s, t) && !AboveMaximum(s, t);
}
// SetRange refuses a minimum later than the maximum, so when both limits are set the second step
// cannot push the date below the first.
SYSTEMTIME ClampToRange(const CalState& s, SYSTEMTIME t) {
    if (BelowMinimum(s, t))
        t = cal::MakeDate(s.minimum.wYear, s.minimum.wMonth, s.minimum.wDay);
    if (AboveMaximum(s, t))
        t = cal::MakeDate(s.maximum.wYear, s.maximum.wMonth, s.maximum.wDay);
    return t;
}

// Without a date from MCM_SETTODAY the clock is read on each call, so after midnight the next
// repaint marks the new day.
SYSTEMTIME Today(const CalState& s) {
    if (s.todaySet)
        return s.today;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return cal::MakeDate(now.wYear, now.wMonth, now.wDay);
}

// Whether any day of the month lies inside the range.
bool MonthReachable(const CalState& s, int year, int month) {
    if (year < cal::kMinYear || year > cal::kMaxYear)
        return false;
    // Comparing the two ends of the month is enough. With a minimum of 15 March, March is
    // reachable because the 31st is not below it, while February is not because its last day is.
    SYSTEMTIME first = cal::MakeDate(year, month, 1);
    SYSTEMTIME last = cal::MakeDate(year, month, cal::DaysInMonth(year, month));
    return !AboveMaximum(s, first) && !BelowMinimum(s, last);
}

// ---- Layout -------------------------------------------------------------------------------------------------

Layout ComputeLayout(const CalState& s) {
    RECT client;
    GetClientRect(s.hwnd, &client);
    Layout l;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int titleHeight = s.lineHeight + 10;
    const int headerHeight = s.lineHeight + 4;
    const int todayHeight = (s.Style() & MCS_NOTODAY) ? 0 : s.lineHeight + 6;
    l.title = RECT{0, 0, width, titleHeight};
    const int button = std::max(8, titleHeight - 8);
    l.prev = RECT{4, (titleHeight - button) / 2, 4 + button, (titleHeight - button) / 2 + button};
    l.next = RECT{width - 4 - button, l.prev.top, width - 4, l.prev.bottom};
    // At least 1, here and for the height, because DayAt divides by the cell size and a very small
    // window would otherwise give zero.
    l.cellWidth = std::max(1, (width - 4) / 7);
    // The pixels left over by the division are split between both sides: a width of 205 gives
    // cells of 28, a grid of 196 and a left edge of 4.
    const int left = (width - l.cellWidth * 7) / 2;
    l.header = RECT{left, titleHeight, left + l.cellWidth * 7, titleHeight + headerHeight};
    l.cellHeight = std::max(1, (height - titleHeight - headerHeight - todayHeight - 2) / kWeekRows);
    l.grid = RECT{left, l.header.bottom + 1, l.header.right, l.header.bottom + 1 + l.cellHeight * kWeekRows};
    l.today = RECT{left, l.grid.bottom, l.header.right, l.grid.bottom + todayHeight};
    return l;
}

// The day number of the first cell of the grid: the Sunday on or before the first of the view month.
long FirstCellDay(const CalState& s) {
    // DayOfWeek counts from Sunday as 0. If the first is a Wednesday it answers 3, the grid starts
    // three days earlier and the first lands in cell 3.
    long first = cal::DaysFromCivil(s.viewYear, s.viewMonth, 1);
    return first - cal::DayOfWeek(s.viewYear, s.viewMonth, 1);
}

// Cells are numbered row by row from 0 to 41, so index 9 is row 1, column 2.
RECT CellRect(const Layout& l, int index) {
    int row = index / 7, col = index % 7;
    int x = l.grid.left + col * l.cellWidth, y = l.grid.top + row * l.cellHeight;
    return RECT{x, y, x + l.cellWidth, y + l.cellHeight};
}

// The day under a client point of the grid, or false.
bool DayAt(const CalState& s, const Layout& l, POINT pt, long& day) {
    if (!PtInRect(&l.grid, pt))
        return false;
    // The inverse of CellRect: the column and row found here lead back to the same cell number,
    // which is added to the day of cell 0.
    int col = (pt.x - l.grid.left) / l.cellWidth, row = (pt.y - l.grid.top) / l.cellHeight;
    if (col < 0 || col > 6 || row < 0 || row >= kWeekRows)
        return false;
    day = FirstCellDay(s) + row * 7 + col;
    return true;
}

// ---- Notifications ------------------------------------------------------------------------------------------

HWND Target(const CalState& s) {
    return s.notify ? s.notify : GetParent(s.hwnd);
}

// Sent synchronously, so the structure may live on the stack, and the receiver must copy what it
// wants to keep. Start and end are the same day because only one day can be selected.
void Notify(CalState& s, UINT code) {
    HWND target = Target(s);
    if (!target)
        return;
    NMSELCHANGE nm{};
    nm.nmhdr.hwndFrom = s.hwnd;
    nm.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(s.hwnd));
    nm.nmhdr.code = code;
    nm.stSelStart = nm.stSelEnd = s.selection;
    SendMessageW(target, WM_NOTIFY, nm.nmhdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void Redraw(CalState& s) {
    InvalidateRect(s.hwnd, nullptr, TRUE);
}

// Moves the selection (clamped to the range) and shows its month; MCN_SELCHANGE when it moved.
// Answers whether the window still exists: a parent may destroy the calendar while it hears of the change.
bool Select(CalState& s, SYSTEMTIME day) {
    day = ClampToRange(s, day);
    if (!cal::IsValidDate(day))
        return true;
    // Has to be compared before the selection is overwritten, or a change would never be noticed.
    bool changed = cal::CompareDates(day, s.selection) != 0;
    s.selection = cal::MakeDate(day.wYear, day.wMonth, day.wDay);
    s.viewYear = day.wYear;
    s.viewMonth = day.wMonth;
    Redraw(s);
    if (!changed)
        return true;
    // Copied because the state is deleted with the window; after the notification only the handle
    // may be used.
    HWND hwnd = s.hwnd;
    Notify(s, MCN_SELCHANGE);
    return IsWindow(hwnd) != FALSE;
}

// Reports a settled choice, by click or Enter, even if the day did not change, while moving with
// the arrow keys sends only the change. The state may be gone on return, so callers do nothing
// more with it.
void Pick(CalState& s) {
    Notify(s, MCN_SELECT);
}

// One month back or on, keeping the day where the month allows.
bool Scroll(CalState& s, int months) {
    // Counts from the first of the month, so no day number can overflow a shorter month on the
    // way.
    SYSTEMTIME target = cal::AddMonths(cal::MakeDate(s.viewYear, s.viewMonth, 1), months);
    if (!MonthReachable(s, target.wYear, target.wMonth))
        return true;
    SYSTEMTIME day = s.selection;
    day.wYear = target.wYear;
    day.wMonth = target.wMonth;
    // From 31 January one month on, the day becomes 28 or 29 February. Select then clamps it if
    // the range covers only part of that month.
    day.wDay = static_cast<WORD>(std::min<int>(s.selection.wDay, cal::DaysInMonth(target.wYear, target.wMonth)));
    return Select(s, day);
}

// ---- Painting -----------------------------------------------------------------------------------------------

void Fill(HDC dc, const RECT& rc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

void Text(HDC dc, const std::wstring& text, RECT rc, COLORREF colour) {
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// A negative direction points left, any other right. For the button 4,4 to 22,22 the centre is
// 13,13 and h is 4, so the left arrow has its tip at 11,13 and its back edge at x 16 from y 9 to
// 17.
void Arrow(HDC dc, const RECT& rc, int direction, COLORREF colour) {
    int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
    int h = std::max(3, (rc.bottom - rc.top) / 4);
    POINT pts[3];
    if (direction < 0)
        pts[0] = {cx - h / 2, cy}, pts[1] = {cx + h / 2 + 1, cy - h}, pts[2] = {cx + h / 2 + 1, cy + h};
    else
        pts[0] = {cx + h / 2, cy}, pts[1] = {cx - h / 2 - 1, cy - h}, pts[2] = {cx - h / 2 - 1, cy + h};
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    Polygon(dc, pts, 3);
    // The old objects go back first, since a brush or pen must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

std::wstring DateText(const SYSTEMTIME& t) {
    return std::to_wstring(t.wYear) + L"/" + std::to_wstring(t.wMonth) + L"/" + std::to_wstring(t.wDay);
}

void Paint(CalState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s.hwnd, &ps);
    if (!dc) {
        EndPaint(s.hwnd, &ps);
        return;
    }
    const Layout l = ComputeLayout(s);
    const COLORREF* c = s.colours;
    RECT client;
    GetClientRect(s.hwnd, &client);
    // Covers the whole client area, which is why WM_ERASEBKGND can skip the erasing.
    Fill(dc, client, c[MCSC_MONTHBK]);
    HGDIOBJ oldFont = SelectObject(dc, s.Font());
    SetBkMode(dc, TRANSPARENT);

    Fill(dc, l.title, c[MCSC_TITLEBK]);
    Text(dc, std::to_wstring(s.viewYear) + L"年" + std::to_wstring(s.viewMonth) + L"月", l.title, c[MCSC_TITLETEXT]);
    SYSTEMTIME here = cal::MakeDate(s.viewYear, s.viewMonth, 1);
    SYSTEMTIME before = cal::AddMonths(here, -1), after = cal::AddMonths(here, 1);
    // An arrow is drawn only where Scroll would agree to go, because both ask MonthReachable.
    if (MonthReachable(s, before.wYear, before.wMonth))
        Arrow(dc, l.prev, -1, c[MCSC_TITLETEXT]);
    if (MonthReachable(s, after.wYear, after.wMonth))
        Arrow(dc, l.next, 1, c[MCSC_TITLETEXT]);

    for (int i = 0; i < 7; ++i) {
        RECT cell{l.header.left + i * l.cellWidth, l.header.top, l.header.left + (i + 1) * l.cellWidth,
                  l.header.bottom};
        Text(dc, kDayNames[i], cell, c[MCSC_TEXT]);
    }
    Fill(dc, RECT{l.header.left + 2, l.header.bottom, l.header.right - 2, l.header.bottom + 1}, c[MCSC_TRAILINGTEXT]);

    const long first = FirstCellDay(s);
    const long selected = cal::DayNumber(s.selection);
    const long today = cal::DayNumber(Today(s));
    // The cells hold consecutive days and so run over into the neighbouring months.
    for (int i = 0; i < kWeekRows * 7; ++i) {
        SYSTEMTIME day = cal::DateFromDayNumber(first + i);
        RECT cell = CellRect(l, i);
        bool inMonth = day.wMonth == s.viewMonth;
        bool usable = InRange(s, day);
        // Days of other months and days outside the range share the grey colour, though only the
        // latter refuse a click.
        COLORREF colour = inMonth && usable ? c[MCSC_TEXT] : c[MCSC_TRAILINGTEXT];
        if (first + i == selected && usable) {
            RECT mark{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
            Fill(dc, mark, kHighlight);
            colour = kHighlightText;
        }
        // The ring comes after the highlight and before the number, so a selected today shows both
        // marks with the text on top.
        if (first + i == today && !(s.Style() & MCS_NOTODAYCIRCLE)) {
            HBRUSH ring = CreateSolidBrush(kTodayMark);
            FrameRect(dc, &cell, ring);
            DeleteObject(ring);
        }
        Text(dc, std::to_wstring(day.wDay), cell, colour);
    }

    if (!(s.Style() & MCS_NOTODAY))
        Text(dc, L"今天: " + DateText(Today(s)), l.today, c[MCSC_TEXT]);
    SelectObject(dc, oldFont);
    EndPaint(s.hwnd, &ps);
}

// ---- Input --------------------------------------------------------------------------------------------------

void ButtonDown(CalState& s, POINT pt) {
    // The order of the tests matters: outside the window, then the arrows, then the today line,
    // then the grid. Nothing after Scroll touches the state, since the window may be gone by then.
    RECT client;
    GetClientRect(s.hwnd, &client);
    if (!PtInRect(&client, pt)) {
        // A pop-up holds the capture while it is open: a click outside gives it up.
        if (s.Popup() && GetCapture() == s.hwnd)
            ReleaseCapture();
        return;
    }
    if (!s.Popup())
        SetFocus(s.hwnd);
    const Layout l = ComputeLayout(s);
    if (PtInRect(&l.prev, pt)) {
        Scroll(s, -1);
        return;
    }
    if (PtInRect(&l.next, pt)) {
        Scroll(s, 1);
        return;
    }
    if (!(s.Style() & MCS_NOTODAY) && PtInRect(&l.today, pt)) {
        // Picks at the press, without waiting for the release. Select answers false when the
        // window was destroyed, and then Pick must not run.
        if (InRange(s, Today(s)) && Select(s, Today(s)))
            Pick(s);
        return;
    }
    long day = 0;
    if (!DayAt(s, l, pt, day))
        return;
    SYSTEMTIME date = cal::DateFromDayNumber(day);
    if (!InRange(s, date))
        return;
    s.pressedDay = true;
    // Taken before Select turns the page. Where 1 July is a Wednesday, cell 0 shows 28 June;
    // pressing it brings up June, whose cell 0 is 31 May, and the 28th moves to cell 28. Looking
    // the day up at the release would give the wrong one.
    s.pressedCell = CellRect(l, static_cast<int>(day - FirstCellDay(s)));
    HWND hwnd = s.hwnd;
    if (!Select(s, date) || !IsWindow(hwnd))
        return;
    // With the capture, a release outside the window still arrives and ends the press.
    if (!s.Popup())
        SetCapture(s.hwnd);
}

void ButtonUp(CalState& s, POINT pt) {
    if (!s.pressedDay)
        return;
    // Cleared before Pick, since the state may no longer exist once the target has been told.
    s.pressedDay = false;
    if (!s.Popup() && GetCapture() == s.hwnd)
        ReleaseCapture();
    // A day of another month turned the page at the press; the cell still names the day picked.
    if (PtInRect(&s.pressedCell, pt))
        Pick(s);
}

// Each key leads to at most one call that notifies, and nothing follows it, so the results of
// Select and Scroll need no check here.
void KeyDown(CalState& s, UINT vk) {
    // The sign bit of GetKeyState says the key is down, so the value is negative then.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (vk) {
    case VK_LEFT:
        Select(s, cal::AddDays(s.selection, -1));
        break;
    case VK_RIGHT:
        Select(s, cal::AddDays(s.selection, 1));
        break;
    case VK_UP:
        Select(s, cal::AddDays(s.selection, -7));
        break;
    case VK_DOWN:
        Select(s, cal::AddDays(s.selection, 7));
        break;
    case VK_PRIOR:
        Scroll(s, ctrl ? -12 : -1);
        break;
    case VK_NEXT:
        Scroll(s, ctrl ? 12 : 1);
        break;
    case VK_HOME:
        Select(s, cal::MakeDate(s.selection.wYear, s.selection.wMonth, 1));
        break;
    case VK_END:
        Select(s, cal::MakeDate(s.selection.wYear, s.selection.wMonth,
                                cal::DaysInMonth(s.selection.wYear, s.selection.wMonth)));
        break;
    case VK_RETURN:
        Pick(s);
        break;
    default:
        break;
    }
}

// Mirrors the sums in ComputeLayout, so a change there belongs here too. With the line height 16
// and digit width 7 the answer is 200 by 203 with the today line and 181 high without it; laid out
// at 200 by 203, the cells come out as 28 by 22.
void MinimumSize(CalState& s, RECT* rc) {
    const int cell = s.digitWidth * 2 + 14;
    int width = cell * 7 + 4;
    int height = (s.lineHeight + 10) + (s.lineHeight + 4) + 3 + kWeekRows * (s.lineHeight + 6);
    if (!(s.Style() & MCS_NOTODAY))
        height += s.lineHeight + 6;
    *rc = RECT{0, 0, width, height};
}

// Checks everything before it changes anything, so a refused call leaves the old range in place.
// Only the ends named in the flags are looked at, and flags of 0 remove both limits.
LRESULT SetRange(CalState& s, DWORD flags, const SYSTEMTIME* range) {
    if (!range)
        return FALSE;
    if (((flags & GDTR_MIN) && !cal::IsValidDate(range[0])) || ((flags & GDTR_MAX) && !cal::IsValidDate(range[1])))
        return FALSE;
    if ((flags & GDTR_MIN) && (flags & GDTR_MAX) && cal::CompareDates(range[0], range[1]) > 0)
        return FALSE;
    // Has to be set before ClampToRange below, which reads the flags and both limits.
    s.rangeFlags = flags & (GDTR_MIN | GDTR_MAX);
    if (flags & GDTR_MIN)
        s.minimum = cal::MakeDate(range[0].wYear, range[0].wMonth, range[0].wDay);
    if (flags & GDTR_MAX)
        s.maximum = cal::MakeDate(range[1].wYear, range[1].wMonth, range[1].wDay);
    // The selection moves into the new range without a notification, as a programmatic change.
    SYSTEMTIME inside = ClampToRange(s, s.selection);
    s.selection = inside;
    s.viewYear = inside.wYear;
    s.viewMonth = inside.wMonth;
    Redraw(s);
    return TRUE;
}

LRESULT MonthCalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CalState* s = StateOf(hwnd);
    // Some messages reach a window before WM_NCCREATE, and others may come after the state is
    // deleted; both go to the default handling.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* state = new CalState;
        state->hwnd = hwnd;
        // The creation parameter is taken as a window handle for a pop-up only; for a child it is
        // ignored and the parent is notified.
        if (cs && (cs->style & WS_POPUP) && cs->lpCreateParams)
            state->notify = static_cast<HWND>(cs->lpCreateParams);
        // Drawn with the parent's font where it has one.
        HWND parent = cs ? cs->hwndParent : nullptr;
        state->font = parent ? reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0)) : nullptr;
        state->ownFont =
            CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"微軟正黑體");
        state->selection = Today(*state);
        state->viewYear = state->selection.wYear;
        state->viewMonth = state->selection.wMonth;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        // Comes after both fonts are set, because it measures whichever of them Font() chooses.
        MeasureFont(*state);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_NCDESTROY:
        // The slot is emptied before the delete, so a later message finds null and not a dead
        // pointer.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete s;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_PAINT:
        Paint(*s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
    case WM_ENABLE:
        Redraw(*s);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        MeasureFont(*s);
        if (LOWORD(lParam))
            Redraw(*s);
        return 0;
    case WM_GETFONT:
        // Null while the window draws with its own fallback font.
        return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move the focus between controls.
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second press of a fast pair arrives under this
    // message. Treating it as a plain press lets quick clicks on an arrow turn a page each time.
    case WM_LBUTTONDBLCLK:
        ButtonDown(*s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP:
        ButtonUp(*s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_CAPTURECHANGED:
        // Whoever takes the capture also cancels the pending press, so a later release picks
        // nothing.
        s->pressedDay = false;
        // lParam is the window gaining the capture. When a pop-up loses it to another window or to
        // none, its target hears NM_RELEASEDCAPTURE.
        if (s->Popup() && reinterpret_cast<HWND>(lParam) != hwnd) {
            NMHDR nm{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), NM_RELEASEDCAPTURE};
            if (HWND target = Target(*s))
                SendMessageW(target, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
        }
        return 0;
    case WM_KEYDOWN:
        KeyDown(*s, static_cast<UINT>(wParam));
        return 0;
    case MCM_GETCURSEL:
        if (!lParam)
            return FALSE;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = s->selection;
        return TRUE;
    case MCM_SETCURSEL: {
        auto* t = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // A date outside the range is refused, not clamped as in Select, and an accepted one sends
        // no notification.
        if (!t || !InRange(*s, *t))
            return FALSE;
        s->selection = cal::MakeDate(t->wYear, t->wMonth, t->wDay);
        s->viewYear = t->wYear;
        s->viewMonth = t->wMonth;
        Redraw(*s);
        return TRUE;
    }
    case MCM_SETCOLOR: {
        // The index comes from the caller and must not reach past the array; -1 reports a bad one.
        if (wParam >= static_cast<WPARAM>(kColourCount))
            return static_cast<LRESULT>(-1);
        COLORREF previous = s->colours[wParam];
        s->colours[wParam] = static_cast<COLORREF>(lParam);
        Redraw(*s);
        return previous;
    }
    case MCM_GETCOLOR:
        return wParam < static_cast<WPARAM>(kColourCount) ? static_cast<LRESULT>(s->colours[wParam])
                                                          : static_cast<LRESULT>(-1);
    case MCM_SETTODAY: {
        auto* t = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // A null or invalid date switches back to the system clock.
        s->todaySet = t && cal::IsValidDate(*t);
        if (s->todaySet)
            s->today = cal::MakeDate(t->wYear, t->wMonth, t->wDay);
        Redraw(*s);
        return 0;
    }
    case MCM_GETTODAY:
        if (!lParam)
            return FALSE;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = Today(*s);
        return TRUE;
    case MCM_SETRANGE:
        return SetRange(*s, static_cast<DWORD>(wParam), reinterpret_cast<const SYSTEMTIME*>(lParam));
    case MCM_GETRANGE:
        if (auto* out = reinterpret_cast<SYSTEMTIME*>(lParam)) {
            // An end without a limit comes back as all zeros; the returned flags tell which ends
            // count.
            out[0] = (s->rangeFlags & GDTR_MIN) ? s->minimum : SYSTEMTIME{};
            out[1] = (s->rangeFlags & GDTR_MAX) ? s->maximum : SYSTEMTIME{};
        }
        return s->rangeFlags;
    case MCM_GETMINREQRECT:
        if (!lParam)
            return FALSE;
        MinimumSize(*s, reinterpret_cast<RECT*>(lParam));
        return TRUE;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace platform {

// Registers once per process however often it is called, also from several threads, because
// call_once makes the others wait for the first.
void RegisterMonthCalClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = MonthCalProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = MONTHCAL_CLASSW;
        RegisterClassW(&wc);
    });
}

// Also finds days of the neighbouring months while they are on the page. Any day outside the 42
// cells shown gives false and leaves the rectangle alone.
bool MonthCalDayRect(HWND hwnd, const SYSTEMTIME& day, RECT* rect) {
    CalState* s = StateOf(hwnd);
    if (!s || !rect || !cal::IsValidDate(day))
        return false;
    long index = cal::DayNumber(day) - FirstCellDay(*s);
    if (index < 0 || index >= kWeekRows * 7)
        return false;
    *rect = CellRect(ComputeLayout(*s), static_cast<int>(index));
    return true;
}

// Answers the button's place even when no arrow is drawn there because the range ends.
bool MonthCalButtonRect(HWND hwnd, int direction, RECT* rect) {
    CalState* s = StateOf(hwnd);
    if (!s || !rect || direction == 0)
        return false;
    Layout l = ComputeLayout(*s);
    *rect = direction < 0 ? l.prev : l.next;
    return true;
}

} // namespace platform

BOOL CMonthCalCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The class has to exist before the window is created; repeated calls cost nothing.
    platform::RegisterMonthCalClass();
    return CWnd::Create(MONTHCAL_CLASSW, L"", style, rect, parent, id);
}

// A null end means no limit on that side, and two nulls lift the range altogether.
BOOL CMonthCalCtrl::SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum) {
    SYSTEMTIME range[2]{};
    DWORD flags = 0;
    if (minimum) {
        range[0] = *minimum;
        flags |= GDTR_MIN;
    }
    if (maximum) {
        range[1] = *maximum;
        flags |= GDTR_MAX;
    }
    return MonthCal_SetRange(m_hWnd, flags, range);
}

// Either pointer may be null if that end is not wanted. The flags say whether a date returned is a
// real limit or just zeros.
DWORD CMonthCalCtrl::GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const {
    SYSTEMTIME range[2]{};
    DWORD flags = MonthCal_GetRange(m_hWnd, range);
    if (minimum)
        *minimum = range[0];
    if (maximum)
        *maximum = range[1];
    return flags;
}
