/*
 * Implements a date and time picker window: a format string is parsed into tokens, those that are
 * not literal text become fields, and keys, digits and clicks edit the current field. PickerProc
 * keeps a PickerState in the window's user data from WM_NCCREATE to WM_NCDESTROY and hands it to
 * the helpers. Edits by the user meet in Change, which validates, stores, repaints and notifies
 * the parent, while DTM_SETSYSTEMTIME stores a value without notifying. A popup month calendar
 * returns its picked day through WM_NOTIFY. A parent may destroy the picker while handling a
 * notification, which frees the state, so the window handle has to be checked before the state is
 * used again.
 */
#include "platform/controls/DateTimePicker.h"

#include "platform/controls/CalendarDate.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/Time.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace cal = platform::calendar;

namespace {

constexpr COLORREF kBack = RGB(255, 255, 255);
constexpr COLORREF kDisabledBack = RGB(240, 240, 240);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(109, 109, 109);
constexpr COLORREF kFrame = RGB(122, 122, 122);
constexpr COLORREF kButton = RGB(225, 225, 225);
constexpr COLORREF kHighlight = RGB(0, 120, 215);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr int kTextLeft = 4;

const wchar_t* const kShortDate = L"yyyy/M/d";
// Text in single quotes is literal. 5 March 2024 is shown as 2024年3月5日 星期二.
const wchar_t* const kLongDate = L"yyyy'年'M'月'd'日' dddd";
const wchar_t* const kTime = L"tt hh:mm:ss";

// Indexed by cal::DayOfWeek, so Sunday must stay first in both weekday tables.
const wchar_t* const kWeekDays[7] = {L"星期日", L"星期一", L"星期二", L"星期三", L"星期四", L"星期五", L"星期六"};
const wchar_t* const kWeekDaysShort[7] = {L"週日", L"週一", L"週二", L"週三", L"週四", L"週五", L"週六"};
const wchar_t* const kMonths[12] = {L"一月", L"二月", L"三月", L"四月", L"五月",   L"六月",
                                    L"七月", L"八月", L"九月", L"十月", L"十一月", L"十二月"};

enum class Kind { Literal, Year, Month, Day, WeekDay, Hour12, Hour24, Minute, Second, AmPm };

struct Token {
    Kind kind{Kind::Literal};
    // Length of the letter's run in the format, which selects padding, short name or full name; 0
    // for literal text.
    int letters{0};
    std::wstring literal;
};

struct PickerState {
    HWND hwnd{nullptr};
    SYSTEMTIME value{};
    // Set while a format given by DTM_SETFORMATW is in force; otherwise the window style picks the
    // format.
    bool ownFormat{false};
    std::wstring format;
    std::vector<Token> tokens;
    std::vector<size_t> fields; // indexes of the tokens that are fields
    // Also 0 when the format has no fields, so `fields` must be tested for empty before this is
    // used as an index.
    int current{0};             // among `fields`
    std::wstring typed;         // digits typed into the current field so far
    // The font from WM_SETFONT belongs to the sender and is not deleted here; `ownFont` is the
    // fallback that the state creates and deletes.
    HFONT font{nullptr};
    HFONT ownFont{nullptr};
    // This bound and `maximum` count only while their GDTR_ bits are set in `rangeFlags`.
    SYSTEMTIME minimum{};
    SYSTEMTIME maximum{};
    DWORD rangeFlags{0};
    // Created at the first opening, then hidden and reused; `dropped` tells whether it is showing.
    HWND dropDown{nullptr};
    bool dropped{false};
    bool focused{false};

    ~PickerState() {
        if (ownFont)
            DeleteObject(ownFont);
    }
    DWORD Style() const { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
    HFONT Font() const { return font ? font : ownFont; }
};

PickerState* StateOf(HWND hwnd) {
    // Null before WM_NCCREATE and after WM_NCDESTROY. The handle must be a picker's, since the
    // user data is cast without a check.
    return reinterpret_cast<PickerState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// ---- Formats ------------------------------------------------------------------------------------------------

Kind KindOf(wchar_t letter, int count) {
    // Case matters: M is the month and m the minute, H the 24-hour clock and h the 12-hour one.
    switch (letter) {
    case L'y':
        return Kind::Year;
    case L'M':
        return Kind::Month;
    case L'd':
        // d and dd are the day number; from ddd on it is the weekday.
        return count >= 3 ? Kind::WeekDay : Kind::Day;
    case L'h':
        return Kind::Hour12;
    case L'H':
        return Kind::Hour24;
    case L'm':
        return Kind::Minute;
    case L's':
        return Kind::Second;
    case L't':
        return Kind::AmPm;
    default:
        return Kind::Literal;
    }
}

// Splits a format into runs of one field letter and merged literal text. "yyyy/M/d" gives five
// tokens: Year with 4 letters, "/", Month with 1, "/", Day with 1.
std::vector<Token> Parse(const std::wstring& format) {
    std::vector<Token> tokens;
    auto literal = [&tokens](wchar_t c) {
        // Neighbouring literal characters are gathered in one token, whether they were quoted or
        // not.
        if (tokens.empty() || tokens.back().kind != Kind::Literal)
            tokens.push_back(Token{});
        tokens.back().literal.push_back(c);
    };
    for (size_t i = 0; i < format.size();) {
        wchar_t c = format[i];
        // Outside quoted text a pair of quotes stands for one quote character, so it must be
        // tested before a single quote opens a quoted part.
        if (c == L'\'' && i + 1 < format.size() && format[i + 1] == L'\'') {
            literal(L'\'');
            i += 2;
            continue;
        }
        if (c == L'\'') {
            // Quoted text; two quotes in a row stand for one.
            ++i;
            // A quote that is never closed makes the rest of the format literal.
            while (i < format.size()) {
                if (format[i] == L'\'') {
                    if (i + 1 < format.size() && format[i + 1] == L'\'') {
                        literal(L'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(format[i++]);
            }
            continue;
        }
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        Kind kind = KindOf(c, static_cast<int>(run));
        if (kind == Kind::Literal) {
            // Only one character is consumed; a repeated literal character comes round again and
            // joins the same token.
            literal(c);
            ++i;
            continue;
        }
        tokens.push_back(Token{kind, static_cast<int>(run), {}});
        i += run;
    }
    return tokens;
}

const wchar_t* DefaultFormat(DWORD style) {
    // These style values span several bits, so they are compared whole. The century format
    // contains the long-date bit and has to be tested before it.
    if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
        return kTime;
    if ((style & DTS_SHORTDATECENTURYFORMAT) == DTS_SHORTDATECENTURYFORMAT)
        return kShortDate;
    if (style & DTS_LONGDATEFORMAT)
        return kLongDate;
    return kShortDate;
}

// Rebuilds tokens and fields together, since `fields` holds indexes into `tokens`. It has to run
// after a change of format or style.
void ApplyFormat(PickerState& s) {
    s.tokens = Parse(s.ownFormat ? s.format : DefaultFormat(s.Style()));
    s.fields.clear();
    for (size_t i = 0; i < s.tokens.size(); ++i)
        if (s.tokens[i].kind != Kind::Literal)
            s.fields.push_back(i);
    // Keeps the current field valid under the new format: 5 becomes 2 when three fields remain,
    // and 0 when there are none.
    s.current = std::clamp(s.current, 0, std::max(0, static_cast<int>(s.fields.size()) - 1));
    s.typed.clear();
}

// Pads with zeros but does not cut: 7 with two digits gives "07", 2024 with two digits stays
// "2024".
std::wstring Number(int value, int minDigits) {
    std::wstring digits = std::to_wstring(value);
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), L'0');
    return digits;
}

std::wstring TokenText(const Token& t, const SYSTEMTIME& v) {
    // Needs a valid date in `v`, because the month indexes a table below.
    const int pad = t.letters >= 2 ? 2 : 1;
    // Midnight and noon both read 12; 13 reads 1.
    const int hour12 = v.wHour % 12 == 0 ? 12 : v.wHour % 12;
    // Worked out from the date itself, so a wrong wDayOfWeek cannot show.
    const int weekDay = cal::DayOfWeek(v.wYear, v.wMonth, v.wDay);
    switch (t.kind) {
    case Kind::Literal:
        return t.literal;
    case Kind::Year:
        // For 2005, yyyy gives "2005", yy gives "05" and y gives "5".
        return t.letters >= 3 ? Number(v.wYear, 4) : Number(v.wYear % 100, pad);
    case Kind::Month:
        if (t.letters >= 4)
            return kMonths[v.wMonth - 1];
        if (t.letters == 3)
            return std::to_wstring(v.wMonth) + L"月";
        return Number(v.wMonth, pad);
    case Kind::Day:
        return Number(v.wDay, pad);
    case Kind::WeekDay:
        return t.letters >= 4 ? kWeekDays[weekDay] : kWeekDaysShort[weekDay];
    case Kind::Hour12:
        return Number(hour12, pad);
    case Kind::Hour24:
        return Number(v.wHour, pad);
    case Kind::Minute:
        return Number(v.wMinute, pad);
    case Kind::Second:
        return Number(v.wSecond, pad);
    case Kind::AmPm:
        // A single t keeps only the first character, 上 or 下.
        return std::wstring(v.wHour < 12 ? L"上午" : L"下午").substr(0, t.letters >= 2 ? 2 : 1);
    }
    return {};
}

std::wstring ShownText(const PickerState& s) {
    std::wstring text;
    for (const Token& t : s.tokens)
        text += TokenText(t, s.value);
    return text;
}

// ---- Geometry -----------------------------------------------------------------------------------------------

RECT ButtonRect(const PickerState& s) {
    RECT client;
    GetClientRect(s.hwnd, &client);
    int height = client.bottom - client.top;
    // As wide as it is high within the one-pixel frame, held between 12 and 20. A client area of
    // 100 by 24 gives the button {79, 1, 99, 23}.
    int width = std::clamp(height - 2, 12, 20);
    return RECT{client.right - 1 - width, client.top + 1, client.right - 1, client.bottom - 1};
}

// Horizontal extent in client coordinates; `right` is exclusive and equals the next token's
// `left`.
struct Span {
    int left;
    int right;
};

// Where each token is drawn, measured with the font.
std::vector<Span> TokenSpans(const PickerState& s, HDC dc) {
    // Runs parallel to `s.tokens`. The picker's font must already be selected into `dc`. Painting
    // and hit testing both measure here, so clicks land on what is drawn.
    std::vector<Span> spans;
    int x = kTextLeft;
    for (const Token& t : s.tokens) {
        std::wstring text = TokenText(t, s.value);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        spans.push_back(Span{x, x + size.cx});
        x += size.cx;
    }
    return spans;
}

std::vector<Span> MeasureSpans(const PickerState& s) {
    // A memory device context is enough to measure text outside painting; the old font goes back
    // before the context is deleted.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, s.Font());
    std::vector<Span> spans = TokenSpans(s, dc);
    SelectObject(dc, old);
    DeleteDC(dc);
    return spans;
}

// ---- Values -------------------------------------------------------------------------------------------------

bool InRange(const PickerState& s, const SYSTEMTIME& t) {
    // Validity comes first, then the bounds by day only: 23:59 on the maximum day is still in
    // range.
    if (!cal::IsValidDate(t))
        return false;
    if ((s.rangeFlags & GDTR_MIN) && cal::CompareDates(t, s.minimum) < 0)
        return false;
    return !((s.rangeFlags & GDTR_MAX) && cal::CompareDates(t, s.maximum) > 0);
}

void Redraw(PickerState& s) {
    InvalidateRect(s.hwnd, nullptr, TRUE);
}

// Tells the parent of a change the user made; answers whether the window still exists afterwards.
bool NotifyChange(PickerState& s) {
    // Copied because the parent's handler may destroy the window, and the state with it, before
    // the final check.
    HWND hwnd = s.hwnd;
    HWND parent = GetParent(hwnd);
    if (!parent)
        return true;
    NMDATETIMECHANGE nm{};
    nm.nmhdr.hwndFrom = hwnd;
    nm.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm.nmhdr.code = DTN_DATETIMECHANGE;
    nm.dwFlags = GDT_VALID;
    nm.st = s.value;
    SendMessageW(parent, WM_NOTIFY, nm.nmhdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    return IsWindow(hwnd) != FALSE;
}

// Unlike NotifyChange it does not report whether the window survived, so a caller that goes on
// must check that itself.
void NotifyCode(PickerState& s, UINT code) {
    if (HWND parent = GetParent(s.hwnd)) {
        NMHDR nm{s.hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(s.hwnd)), code};
        SendMessageW(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
    }
}

// Takes a value the user chose when it is a valid date inside the range and differs from the current one.
bool Change(PickerState& s, SYSTEMTIME next) {
    // Set before the comparison below, so that an outdated weekday alone does not count as a
    // change.
    next.wDayOfWeek =
        cal::IsValidDate(next) ? static_cast<WORD>(cal::DayOfWeek(next.wYear, next.wMonth, next.wDay)) : WORD{0};
    // The result says only that the window still exists, so a refused or unchanged value answers
    // true as well.
    if (!InRange(s, next) || next.wHour > 23 || next.wMinute > 59 || next.wSecond > 59)
        return true;
    // A bytewise comparison works because SYSTEMTIME is eight WORDs without padding.
    if (std::memcmp(&next, &s.value, sizeof next) == 0)
        return true;
    s.value = next;
    Redraw(s);
    return NotifyChange(s);
}

int Wrap(int value, int low, int high) {
    int span = high - low + 1;
    // The second addition of `span` handles negative remainders. In 1 to 12, the value 13 gives 1,
    // and 0 gives 1 + (-1 + 12) % 12 = 12.
    return low + ((value - low) % span + span) % span;
}

SYSTEMTIME WithDayInMonth(SYSTEMTIME t) {
    int last = cal::DaysInMonth(t.wYear, t.wMonth);
    // 31 January moved to February becomes the 28th, or the 29th in a leap year. An invalid month
    // has no last day; it is left alone for Change to refuse.
    if (last > 0 && t.wDay > last)
        t.wDay = static_cast<WORD>(last);
    return t;
}

// The current field moved up (+1) or down (-1) by one step.
bool Step(PickerState& s, int delta) {
    if (s.fields.empty())
        return true;
    const Token& t = s.tokens[s.fields[static_cast<size_t>(s.current)]];
    SYSTEMTIME v = s.value;
    switch (t.kind) {
    case Kind::Year:
        // The year stops at its limits, while the other numeric fields wrap round.
        v.wYear = static_cast<WORD>(std::clamp(v.wYear + delta, cal::kMinYear, cal::kMaxYear));
        v = WithDayInMonth(v);
        break;
    case Kind::Month:
        // Wrapping does not carry into the year: one step up from December gives January of the
        // same year.
        v.wMonth = static_cast<WORD>(Wrap(v.wMonth + delta, 1, 12));
        v = WithDayInMonth(v);
        break;
    case Kind::Day:
    case Kind::WeekDay:
        // A weekday field steps the day too; after the last day of the month comes the 1st of that
        // month.
        v.wDay = static_cast<WORD>(Wrap(v.wDay + delta, 1, cal::DaysInMonth(v.wYear, v.wMonth)));
        break;
    case Kind::Hour12:
    case Kind::Hour24:
        // Runs through the whole day even for a 12-hour field, so a step from 11 to 12 also turns
        // morning into afternoon.
        v.wHour = static_cast<WORD>(Wrap(v.wHour + delta, 0, 23));
        break;
    case Kind::Minute:
        v.wMinute = static_cast<WORD>(Wrap(v.wMinute + delta, 0, 59));
        break;
    case Kind::Second:
        v.wSecond = static_cast<WORD>(Wrap(v.wSecond + delta, 0, 59));
        break;
    case Kind::AmPm:
        // Up and down do the same here: 15 becomes 3, and 3 becomes 15.
        v.wHour = static_cast<WORD>((v.wHour + 12) % 24);
        break;
    case Kind::Literal:
        break;
    }
    return Change(s, v);
}

// A digit typed into the current numeric field: the digits typed so far make its new value once they form a
// valid one; the field starts over when no further digit could make a valid value.
bool TypeDigit(PickerState& s, int digit) {
    if (s.fields.empty())
        return true;
    const Token& t = s.tokens[s.fields[static_cast<size_t>(s.current)]];
    int maxDigits = 2, maxValue = 0;
    SYSTEMTIME v = s.value;
    s.typed.push_back(static_cast<wchar_t>(L'0' + digit));
    // At most four digits gather before the field starts over, so the conversion cannot overflow.
    int typed = std::stoi(s.typed);
    switch (t.kind) {
    case Kind::Year:
        if (t.letters >= 3) {
            maxDigits = 4;
            maxValue = cal::kMaxYear;
            v.wYear = static_cast<WORD>(typed);
        } else {
            maxValue = 99;
            // Two-digit years split at 30: 29 means 2029 and 30 means 1930.
            v.wYear = static_cast<WORD>(typed < 30 ? 2000 + typed : 1900 + typed);
        }
        v = WithDayInMonth(v);
        break;
    case Kind::Month:
        maxValue = 12;
        v.wMonth = static_cast<WORD>(typed);
        v = WithDayInMonth(v);
        break;
    case Kind::Day:
        maxValue = cal::DaysInMonth(v.wYear, v.wMonth);
        v.wDay = static_cast<WORD>(typed);
        break;
    case Kind::Hour12:
        maxValue = 12;
        // 99 is an hour that Change refuses, so typing 0 leaves the value as it was.
        if (typed < 1 || typed > 12)
            v.wHour = 99;
        else
            v.wHour = static_cast<WORD>(typed % 12 + (s.value.wHour >= 12 ? 12 : 0));
        break;
    case Kind::Hour24:
        maxValue = 23;
        v.wHour = static_cast<WORD>(typed);
        break;
    case Kind::Minute:
        maxValue = 59;
        v.wMinute = static_cast<WORD>(typed);
        break;
    case Kind::Second:
        maxValue = 59;
        v.wSecond = static_cast<WORD>(typed);
        break;
    // Weekday and morning/afternoon fields take no digits.
    default:
        s.typed.clear();
        return true;
    }
    // In a month field, 1 waits for another digit because 10 is possible, while 2 starts over
    // because 20 exceeds 12. This has to happen before Change, whose notification may free the
    // state.
    if (static_cast<int>(s.typed.size()) >= maxDigits || typed * 10 > maxValue)
        s.typed.clear();
    // A four-digit year is held back until it reaches the minimum: for 2024, the steps 2, 20 and
    // 202 change nothing. A month or day of 0 passes here and is refused by Change.
    bool valid = typed <= maxValue && (t.kind != Kind::Year || t.letters < 3 || typed >= cal::kMinYear);
    return valid ? Change(s, v) : true;
}

// ---- The drop-down calendar ---------------------------------------------------------------------------------

void CloseDropDown(PickerState& s) {
    if (!s.dropped)
        return;
    // Cleared before the capture is released, so that an NM_RELEASEDCAPTURE arriving in response
    // finds the calendar closed and does not close it again.
    s.dropped = false;
    if (s.dropDown && IsWindow(s.dropDown)) {
        if (GetCapture() == s.dropDown)
            ReleaseCapture();
        ShowWindow(s.dropDown, SW_HIDE);
    }
    Redraw(s);
    // Sent last, since the parent's handler may destroy the picker.
    NotifyCode(s, DTN_CLOSEUP);
}

void OpenDropDown(PickerState& s) {
    if (s.dropped)
        return;
    if (!s.dropDown || !IsWindow(s.dropDown)) {
        platform::RegisterMonthCalClass();
        // The size is provisional; the window stays hidden until SetWindowPos below gives it its
        // place and size.
        s.dropDown = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, MONTHCAL_CLASSW, L"", WS_POPUP | WS_BORDER, 0, 0,
                                     10, 10, s.hwnd, nullptr, nullptr, s.hwnd);
        if (!s.dropDown)
            return;
    }
    // Font, range and selection are sent again at each opening, as they may have changed while the
    // calendar was hidden. The font goes before the size request, which depends on it.
    SendMessageW(s.dropDown, WM_SETFONT, reinterpret_cast<WPARAM>(s.Font()), FALSE);
    SYSTEMTIME range[2]{s.minimum, s.maximum};
    SendMessageW(s.dropDown, MCM_SETRANGE, s.rangeFlags, reinterpret_cast<LPARAM>(range));
    SendMessageW(s.dropDown, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&s.value));
    RECT need{};
    SendMessageW(s.dropDown, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need));
    RECT mine;
    GetWindowRect(s.hwnd, &mine);
    // The two extra pixels are for the one-pixel border on either side.
    const int width = need.right + 2, height = need.bottom + 2;
    // Right alignment matches the right edges: with the picker ending at 300 and a width of 182,
    // the calendar starts at 118.
    const int x = (s.Style() & DTS_RIGHTALIGN) ? mine.right - width : mine.left;
    NotifyCode(s, DTN_DROPDOWN);
    if (!IsWindow(s.dropDown))
        return;
    s.dropped = true;
    s.typed.clear();
    // The calendar must not take the focus: WM_KILLFOCUS would close it at once, and KeyDown
    // forwards its keys from the picker.
    SetWindowPos(s.dropDown, HWND_TOP, x, mine.bottom, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Brings mouse messages from outside the calendar to it as well; once it reports the capture
    // released, DropDownNotify closes it.
    SetCapture(s.dropDown);
    Redraw(s);
}

// The drop-down's notifications: a picked day becomes the date (the time of day stays) and closes it.
LRESULT DropDownNotify(PickerState& s, const NMHDR& nm) {
    if (nm.hwndFrom != s.dropDown)
        return 0;
    if (nm.code == MCN_SELECT) {
        // Valid only for this code, whose NMHDR is the first member of an NMSELECT.
        const auto& sel = reinterpret_cast<const NMSELECT&>(nm);
        SYSTEMTIME v = s.value;
        v.wYear = sel.stSelStart.wYear;
        v.wMonth = sel.stSelStart.wMonth;
        v.wDay = sel.stSelStart.wDay;
        HWND hwnd = s.hwnd;
        // Closing comes first, so the parent receives DTN_CLOSEUP before DTN_DATETIMECHANGE. It
        // may destroy the picker during the former, hence the saved handle.
        CloseDropDown(s);
        if (IsWindow(hwnd))
            Change(s, v);
    } else if (nm.code == NM_RELEASEDCAPTURE) {
        CloseDropDown(s);
    }
    return 0;
}

// ---- Painting -----------------------------------------------------------------------------------------------

void Fill(HDC dc, const RECT& rc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

void Paint(PickerState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s.hwnd, &ps);
    if (!dc) {
        EndPaint(s.hwnd, &ps);
        return;
    }
    const bool enabled = IsWindowEnabled(s.hwnd) != FALSE;
    RECT client;
    GetClientRect(s.hwnd, &client);
    // Covers the whole client area, because WM_ERASEBKGND erases nothing.
    Fill(dc, client, enabled ? kBack : kDisabledBack);
    HBRUSH frame = CreateSolidBrush(kFrame);
    FrameRect(dc, &client, frame);
    DeleteObject(frame);

    RECT button = ButtonRect(s);
    Fill(dc, button, kButton);
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    POINT arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    HBRUSH arrowBrush = CreateSolidBrush(enabled ? kText : kGrayText);
    HPEN arrowPen = CreatePen(PS_SOLID, 1, enabled ? kText : kGrayText);
    HGDIOBJ oldBrush = SelectObject(dc, arrowBrush), oldPen = SelectObject(dc, arrowPen);
    Polygon(dc, arrow, 3);
    // The old brush and pen go back first, as GDI objects must not be deleted while selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(arrowBrush);
    DeleteObject(arrowPen);

    HGDIOBJ oldFont = SelectObject(dc, s.Font());
    SetBkMode(dc, TRANSPARENT);
    // Keeps long text off the frame and the button.
    IntersectClipRect(dc, client.left + 1, client.top + 1, button.left, client.bottom - 1);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int y = (client.bottom - client.top - tm.tmHeight) / 2;
    std::vector<Span> spans = TokenSpans(s, dc);
    for (size_t i = 0; i < s.tokens.size(); ++i) {
        std::wstring text = TokenText(s.tokens[i], s.value);
        // The highlight shows only with the focus and a closed calendar. The test for empty
        // `fields` must come before the index.
        bool current = s.focused && !s.dropped && !s.fields.empty() && s.fields[static_cast<size_t>(s.current)] == i;
        if (current)
            Fill(dc, RECT{spans[i].left, y, spans[i].right, y + tm.tmHeight}, kHighlight);
        SetTextColor(dc, current ? kHighlightText : enabled ? kText : kGrayText);
        TextOutW(dc, spans[i].left, y, text.c_str(), static_cast<int>(text.size()));
    }
    SelectObject(dc, oldFont);
    EndPaint(s.hwnd, &ps);
}

// ---- Input --------------------------------------------------------------------------------------------------

void ButtonDown(PickerState& s, POINT pt) {
    // Keys and digits reach the picker only while it has the focus.
    SetFocus(s.hwnd);
    RECT button = ButtonRect(s);
    if (PtInRect(&button, pt)) {
        if (s.dropped)
            CloseDropDown(s);
        else
            OpenDropDown(s);
        return;
    }
    std::vector<Span> spans = MeasureSpans(s);
    // Only fields can be hit; a click on literal text or empty space leaves the current field as
    // it is.
    for (size_t f = 0; f < s.fields.size(); ++f) {
        const Span& span = spans[s.fields[f]];
        if (pt.x >= span.left && pt.x < span.right) {
            s.current = static_cast<int>(f);
            s.typed.clear();
            Redraw(s);
            return;
        }
    }
}

void KeyDown(PickerState& s, UINT vk, bool alt) {
    // The focus stays on the picker while the calendar is open, so navigation keys are passed on
    // to it and other keys are dropped.
    if (s.dropped) {
        switch (vk) {
        case VK_ESCAPE:
        case VK_F4:
            CloseDropDown(s);
            return;
        case VK_UP:
        case VK_DOWN:
            // With Alt the arrows close the calendar; without it they fall through and move its
            // selection.
            if (alt) {
                CloseDropDown(s);
                return;
            }
            [[fallthrough]];
        case VK_LEFT:
        case VK_RIGHT:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
        case VK_RETURN:
            SendMessageW(s.dropDown, WM_KEYDOWN, vk, 0);
            return;
        default:
            return;
        }
    }
    // -1 when the format has no fields, which turns the field keys off.
    const int last = static_cast<int>(s.fields.size()) - 1;
    switch (vk) {
    case VK_F4:
        OpenDropDown(s);
        break;
    case VK_LEFT:
    case VK_RIGHT:
        if (last >= 0) {
            // Stops at the first and last field without wrapping.
            s.current = std::clamp(s.current + (vk == VK_LEFT ? -1 : 1), 0, last);
            s.typed.clear();
            Redraw(s);
        }
        break;
    case VK_HOME:
    case VK_END:
        if (last >= 0) {
            s.current = vk == VK_HOME ? 0 : last;
            s.typed.clear();
            Redraw(s);
        }
        break;
    case VK_UP:
    case VK_DOWN:
        if (alt && vk == VK_DOWN) {
            OpenDropDown(s);
            break;
        }
        // Digits typed so far belong to the old value. They are cleared before Step, after which
        // the state may be gone.
        s.typed.clear();
        Step(s, vk == VK_UP ? 1 : -1);
        break;
    default:
        break;
    }
}

LRESULT PickerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    PickerState* s = StateOf(hwnd);
    // Windows can send messages before WM_NCCREATE and after WM_NCDESTROY, when there is no state.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE: {
        auto* state = new PickerState;
        state->hwnd = hwnd;
        state->ownFont =
            CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"微軟正黑體");
        GetLocalTime(&state->value);
        state->value.wMilliseconds = 0;
        // Stored before the default handling, so that messages sent from there already find the
        // state.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        ApplyFormat(*state);
        return r;
    }
    case WM_NCDESTROY:
        // Cleared before the delete, so that later messages see no state instead of a freed one.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete s;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_DESTROY:
        if (s->dropDown && IsWindow(s->dropDown)) {
            // Reset by hand instead of through CloseDropDown, so the parent gets no DTN_CLOSEUP
            // while the picker is being destroyed.
            s->dropped = false;
            DestroyWindow(s->dropDown);
        }
        s->dropDown = nullptr;
        return 0;
    case WM_PAINT:
        Paint(*s);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erasing as done; Paint fills the background itself, which avoids flicker.
        return 1;
    case WM_SIZE:
    case WM_ENABLE:
    case WM_STYLECHANGED:
        // The style selects the default format, so the tokens may no longer fit it.
        if (msg == WM_STYLECHANGED)
            ApplyFormat(*s);
        Redraw(*s);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            Redraw(*s);
        return 0;
    case WM_GETFONT:
        // Null while the picker draws with its own fallback font.
        return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE:
        // Keeps a dialog from using the arrow keys to move between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
        s->focused = true;
        Redraw(*s);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        s->typed.clear();
        CloseDropDown(*s);
        // Closing the calendar notifies the parent, which may have destroyed this window.
        if (IsWindow(hwnd))
            Redraw(*s);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        ButtonDown(*s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_KEYDOWN:
        KeyDown(*s, static_cast<UINT>(wParam), false);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt combinations arrive as system keys. Only the arrows are taken, so Alt+F4 and the
        // like keep their usual effect.
        if (wParam == VK_DOWN || wParam == VK_UP) {
            KeyDown(*s, static_cast<UINT>(wParam), true);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_CHAR:
        if (!s->dropped && wParam >= L'0' && wParam <= L'9')
            TypeDigit(*s, static_cast<int>(wParam - L'0'));
        return 0;
    case WM_NOTIFY:
        return lParam ? DropDownNotify(*s, *reinterpret_cast<const NMHDR*>(lParam)) : 0;
    case DTM_GETSYSTEMTIME:
        if (!lParam)
            return GDT_ERROR;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = s->value;
        return GDT_VALID;
    case DTM_SETSYSTEMTIME: {
        auto* t = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // A refused value leaves the old one in place. GDT_NONE is refused too, so the picker
        // holds a date at all times.
        if (wParam != GDT_VALID || !t || !InRange(*s, *t) || t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59)
            return FALSE;
        s->value = *t;
        s->value.wDayOfWeek = static_cast<WORD>(cal::DayOfWeek(t->wYear, t->wMonth, t->wDay));
        s->typed.clear();
        Redraw(*s);
        return TRUE;
    }
    case DTM_SETFORMATW: {
        auto* format = reinterpret_cast<LPCWSTR>(lParam);
        // A null format returns the picker to the one its style selects.
        s->ownFormat = format != nullptr;
        s->format = format ? format : L"";
        ApplyFormat(*s);
        Redraw(*s);
        return TRUE;
    }
    case DTM_GETMONTHCAL:
        return s->dropped ? reinterpret_cast<LRESULT>(s->dropDown) : 0;
    case DTM_SETRANGE: {
        auto* range = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (!range)
            return FALSE;
        // Only bounds whose flag is set are checked; the other entry may hold anything.
        if (((wParam & GDTR_MIN) && !cal::IsValidDate(range[0])) ||
            ((wParam & GDTR_MAX) && !cal::IsValidDate(range[1])))
            return FALSE;
        // A minimum after the maximum would leave no value to hold: refused, the old range stays.
        if ((wParam & GDTR_MIN) && (wParam & GDTR_MAX) && cal::CompareDates(range[0], range[1]) > 0)
            return FALSE;
        // Replaces the earlier flags: a call with GDTR_MIN alone removes a former maximum.
        s->rangeFlags = static_cast<DWORD>(wParam) & (GDTR_MIN | GDTR_MAX);
        s->minimum = range[0];
        s->maximum = range[1];
        return TRUE;
    }
    case DTM_GETRANGE:
        // The caller's array must have room for two entries; a bound that is not set comes back as
        // zeros.
        if (auto* out = reinterpret_cast<SYSTEMTIME*>(lParam)) {
            out[0] = (s->rangeFlags & GDTR_MIN) ? s->minimum : SYSTEMTIME{};
            out[1] = (s->rangeFlags & GDTR_MAX) ? s->maximum : SYSTEMTIME{};
        }
        return s->rangeFlags;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace platform {

void RegisterDateTimePickerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        // With this style the second of two quick clicks arrives as WM_LBUTTONDBLCLK, which
        // PickerProc therefore treats as another press.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = PickerProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = DATETIMEPICK_CLASSW;
        RegisterClassW(&wc);
    });
}

std::wstring DateTimePickerText(HWND hwnd) {
    PickerState* s = StateOf(hwnd);
    return s ? ShownText(*s) : std::wstring();
}

bool DateTimePickerButtonRect(HWND hwnd, RECT* rect) {
    PickerState* s = StateOf(hwnd);
    if (!s || !rect)
        return false;
    *rect = ButtonRect(*s);
    return true;
}

int DateTimePickerCurrentField(HWND hwnd) {
    PickerState* s = StateOf(hwnd);
    // Counts among the fields, not the tokens; -1 when the window has no state or its format no
    // fields.
    return s && !s->fields.empty() ? s->current : -1;
}

} // namespace platform

BOOL CDateTimeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The class must exist before the window is created; repeated calls register it only once.
    platform::RegisterDateTimePickerClass();
    return CWnd::Create(DATETIMEPICK_CLASSW, L"", style, rect, parent, id);
}

BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum) {
    // A null pointer leaves that side open, and two null pointers remove the range. The control
    // refuses a minimum later than the maximum.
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
    return DateTime_SetRange(m_hWnd, flags, range);
}

DWORD CDateTimeCtrl::GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const {
    SYSTEMTIME range[2]{};
    // The returned flags tell which bounds are set; the others are written as zeros, which is not
    // a valid date.
    DWORD flags = DateTime_GetRange(m_hWnd, range);
    if (minimum)
        *minimum = range[0];
    if (maximum)
        *maximum = range[1];
    return flags;
}
