/*
 * Keeps a date, shows it as the edit's title and lets the user change it through a month calendar
 * window. Attributes set the date directly or record a relative day, which OnAttributeLoaded
 * resolves. A click on the edit reaches HandleMessage, which opens the calendar; the calendar
 * reports a picked day back through the same method, and TakePick stores it. Calls that run
 * outside handlers may delete the edit, so several methods hold a life handle and check it before
 * touching members again.
 */
#include "dui/controls/MFCDateTime.h"

#include "dui/controls/MFCMonthCalCtrl.h"
#include "platform/controls/CalendarDate.h"
#include "platform/sys/Time.h"

#include <cwchar>
#include <memory>

namespace cal = platform::calendar;

namespace {

// The calendar's look in the date edit: child, clipped by its siblings, framed, without the today marks.
constexpr DWORD kCalendarStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | MCS_NOTODAYCIRCLE | MCS_NOTODAY;
// Fails the build if a change to the flags alters the combined style.
static_assert(kCalendarStyle == 0x44800018);

// Zero returns the present local time as it is; other counts go through AddDays, with -1 for
// yesterday.
SYSTEMTIME LocalDayFromToday(long days) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return days == 0 ? now : cal::AddDays(now, days);
}

} // namespace

CMFCDateTime::CMFCDateTime(HWND hWnd, CDuiObject* parentObject) : CDuiEdit(hWnd, parentObject) {
    GetLocalTime(&date);
    // While this is set OpenCalendar returns at once, so the calendar stays closed until the edit
    // is made writable.
    readOnly = 1;
}

CMFCDateTime::~CMFCDateTime() {
    DestroyCalendar();
}

BOOL CMFCDateTime::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiEdit::IsClass(className);
}

LPCWSTR CMFCDateTime::GetClassName() const {
    return GetClassNameStatic();
}

CString CMFCDateTime::FormatDate(const SYSTEMTIME& day) {
    CString text;
    text.Format(L"%4d-%02d-%02d", day.wYear, day.wMonth, day.wDay);
    return text;
}

// ---- Attributes ---------------------------------------------------------------------------------------------

HRESULT CMFCDateTime::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiEdit::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    // Only the choice is recorded here; the date is worked out in OnAttributeLoaded. The spelling
    // "yestoday" is the one matched.
    if (attributeName == L"value") {
        if (value == L"yestoday")
            valueMode = ValueYesterday;
        else if (value == L"now")
            valueMode = ValueNow;
        else if (value == L"tomorrow")
            valueMode = ValueTomorrow;
        else
            return E_FAIL;
        return 0;
    }
    if (attributeName == L"datetime") {
        if (value.IsEmpty())
            return E_FAIL;
        // The zeros stand in for parts the text leaves out: "2024-3-5 14:30" gives second 0, and a
        // date alone gives midnight.
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        std::swscanf(value.GetString(), L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
        // A text that names no real day (or time) is refused; the date stays as it was.
        if (!cal::IsValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
            second > 59)
            return E_FAIL;
        date = cal::MakeDate(year, month, day);
        date.wHour = static_cast<WORD>(hour);
        date.wMinute = static_cast<WORD>(minute);
        date.wSecond = static_cast<WORD>(second);
        // An explicit date wins over "value" whichever comes first, because OnAttributeLoaded then
        // skips the relative day.
        relative = 0;
        SetTitleText(FormatDate(date));
        return loading ? 1 : 0;
    }
    return E_FAIL;
}

BOOL CMFCDateTime::OnAttributeLoaded() {
    CDuiEdit::OnAttributeLoaded();
    if (relative) {
        switch (valueMode) {
        // With neither attribute given, the title is left alone and the date stays at the
        // construction time.
        case ValueNone:
            return TRUE;
        case ValueYesterday:
            date = LocalDayFromToday(-1);
            break;
        case ValueNow:
            date = LocalDayFromToday(0);
            break;
        case ValueTomorrow:
            date = LocalDayFromToday(1);
            break;
        default:
            break;
        }
    }
    SetTitleText(FormatDate(date));
    return TRUE;
}

// ---- Geometry and visibility --------------------------------------------------------------------------------

void CMFCDateTime::SetControlRect(int left, int top, int right, int bottom) {
    CDuiEdit::SetControlRect(left, top, right, bottom);
    // The calendar starts 2 pixels below the text, but its height is counted from the text itself.
    // A text rectangle of (10, 5) to (100, 25) gives (10, 27) to (220, 195) with the default
    // sizes, so the window is 168 high, not 170.
    calendarRect =
        CRect(textRect.left, textRect.bottom + 2, textRect.left + calendarWidth, textRect.bottom + calendarHeight);
    // An existing window still has the old position; the next OpenCalendar creates one at the new
    // rectangle.
    DestroyCalendar();
    focusSeen = 0;
}

void CMFCDateTime::SetControlWndVisible(BOOL isVisible) {
    // Showing the edit also tries to open the calendar, which OpenCalendar refuses for a read-only
    // or disabled edit.
    CDuiEdit::SetControlWndVisible(isVisible);
    if (isVisible)
        OpenCalendar();
    else
        HideCalendar();
    if (!isVisible)
        focusSeen = 0;
}

int CMFCDateTime::SetControlFocus(BOOL focused) {
    // Worked out before the base call, which may delete the edit, and before focusSeen is set. It
    // is TRUE for the first focus since a reset or when the last press fell in the calendar's
    // rectangle.
    int result = (!focusSeen || clickInCalendar) ? TRUE : FALSE;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    CDuiEdit::SetControlFocus(focused);
    if (alive.expired())
        return result;
    focusSeen = 1;
    // The calendar belongs to the edit being worked on: it closes when another control takes the focus.
    if (!focused)
        HideCalendar();
    return result;
}

BOOL CMFCDateTime::OnControlLButtonDown(UINT flags, CPoint point) {
    clickInCalendar = calendarRect.PtInRect(point) ? 1 : 0;
    return CDuiEdit::OnControlLButtonDown(flags, point);
}

void CMFCDateTime::SetTitleText(CString text) {
    CDuiEdit::SetTitleText(text);
    if (CalendarWindowExists())
        calendar->SetWindowText(title.GetString());
}

// ---- The calendar -------------------------------------------------------------------------------------------

bool CMFCDateTime::CalendarWindowExists() const {
    // The object can outlive its window, for instance when the parent window is destroyed, so the
    // handle is checked as well as the pointer.
    return calendar && calendar->GetSafeHwnd() && ::IsWindow(calendar->GetSafeHwnd());
}

// The first call creates the calendar window and fills it; later calls only raise and show the one
// that HideCalendar hid.
void CMFCDateTime::OpenCalendar() {
    if (readOnly || disabled)
        return;
    if (!calendar) {
        TestMainThread();
        calendar = std::make_unique<CMFCMonthCalCtrl>(id, this);
        // Create makes the calendar send a raise report, and HandleMessage answers it by calling
        // OpenCalendar again. The pointer is already set then, so this flag is what makes the
        // nested call return.
        creatingCalendar = true;
        BOOL made = calendar->Create(kCalendarStyle, calendarRect, CWnd::FromHandle(ownerWnd), static_cast<UINT>(id));
        creatingCalendar = false;
        if (!made || !calendar->GetSafeHwnd()) {
            // Dropping the object lets the next call try again from the start.
            calendar.reset();
            return;
        }
        // The calendar's text mirrors the title from the start, so that taking it back loses nothing.
        calendar->SetWindowText(title.GetString());
        if (cal::IsValidDate(date)) {
            SYSTEMTIME day = cal::MakeDate(date.wYear, date.wMonth, date.wDay);
            calendar->SetCurSel(&day);
        }
        // Grey behind white text. The three bytes of each value are equal, so the red and blue
        // order of COLORREF makes no difference.
        calendar->SetColor(MCSC_TITLEBK, 0x606060);
        calendar->SetColor(MCSC_MONTHBK, 0x606060);
        calendar->SetColor(MCSC_TITLETEXT, 0xFFFFFF);
        calendar->SetColor(MCSC_TEXT, 0xFFFFFF);
        ::BringWindowToTop(ownerWnd);
        ::SetWindowPos(ownerWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        calendar->ShowWindow(SW_SHOW);
        return;
    }
    if (creatingCalendar || !CalendarWindowExists())
        return;
    calendar->SetForegroundWindow();
    calendar->BringWindowToTop();
    calendar->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    calendar->ShowWindow(SW_SHOW);
}

// The title is not read back from the calendar's text: typing in the edit's own window changes the title
// directly, so that text may be older than the title.
void CMFCDateTime::HideCalendar() {
    if (!CalendarWindowExists())
        return;
    TestMainThread();
    // Read before hiding, which can itself move the focus. The owner then takes the keyboard back
    // from the hidden window.
    const bool hadFocus = ::GetFocus() == calendar->GetSafeHwnd();
    calendar->ShowWindow(SW_HIDE);
    if (hadFocus)
        ::SetFocus(ownerWnd);
}

void CMFCDateTime::DestroyCalendar() {
    if (!calendar)
        return;
    TestMainThread();
    if (calendar->IsInMessage()) {
        // Our handler runs inside the calendar's own message: it deletes itself once that returns.
        calendar.release()->DeleteWhenIdle();
        return;
    }
    // The window goes first, while the object that handles its last messages still exists.
    if (calendar->GetSafeHwnd())
        calendar->DestroyWindow();
    calendar.reset();
}

// The point is in client coordinates of the calendar's parent, the same space as calendarRect:
// with (10, 27) to (220, 195), a pick at (115, 100) is taken.
void CMFCDateTime::TakePick(const POINT& point) {
    if (!calendarRect.PtInRect(point) || !CalendarWindowExists())
        return;
    SYSTEMTIME picked{};
    if (!calendar->GetCurSel(&picked) || !cal::IsValidDate(picked))
        return;
    date = cal::MakeDate(picked.wYear, picked.wMonth, picked.wDay);
    const std::weak_ptr<const void> alive = GetLifeHandle();
    SetTitleText(FormatDate(date));
    // Setting the title may have removed the edit, so the repaint and the hiding must not run
    // then.
    if (alive.expired())
        return;
    UpdateControl(TRUE, FALSE);
    HideCalendar();
    // The next focus counts as a first one again, so SetControlFocus returns TRUE.
    focusSeen = 0;
}

LRESULT CMFCDateTime::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Reports count only while the calendar delivers them: the same numbers are DUI messages of other kinds.
    const bool fromCalendar = calendar && calendar->IsReporting();
    const UINT ownId = static_cast<UINT>(id);
    // The handler may remove this edit: nothing of it is read after the call unless it is still there.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    LRESULT result = CDuiEdit::HandleMessage(controlId, msg, wParam, lParam);
    if (alive.expired())
        return result;
    if (msg == CMFCMonthCalCtrl::REPORT_RAISE && fromCalendar) {
        ::SetWindowPos(ownerWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
        OpenCalendar();
    } else if (controlId == ownId && msg == MSG_EDIT_CLICK && (wParam == PART_SMALL_IMAGE || wParam == PART_TEXT) &&
               !fromCalendar) {
        // A click on the small image or the text opens the calendar, but not while a report is
        // being delivered, when the same number may mean something else.
        OpenCalendar();
    } else if (controlId == ownId && msg == CMFCMonthCalCtrl::REPORT_PICK && wParam == ownId && fromCalendar) {
        // Report passes the id both as control id and as wParam, so both are compared.
        TakePick(CMFCMonthCalCtrl::UnpackPoint(lParam));
    }
    return result;
}
