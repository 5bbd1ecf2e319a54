#pragma once
// The month calendar window class ("SysMonthCal32"): one month of days under a title with the month and
// buttons to the previous and next month, a today mark and an optional today line. A day is picked by the
// mouse or moved to by the keys; the selection stays inside the range limits. The parent hears MCN_SELCHANGE
// whenever the selection moves and MCN_SELECT when the user picks a day (click, Enter, the today line).
// A calendar made as a pop-up sends its notifications to the window given as its creation parameter, and
// tells it NM_RELEASEDCAPTURE when it loses the capture its owner gave it (a click outside). CMonthCalCtrl is
// the MFC wrapper.

#include "platform/win/Wnd.h"

#define MONTHCAL_CLASSW L"SysMonthCal32"

#define MCS_DAYSTATE 0x0001
#define MCS_MULTISELECT 0x0002
#define MCS_WEEKNUMBERS 0x0004
#define MCS_NOTODAYCIRCLE 0x0008
#define MCS_NOTODAY 0x0010

#define MCM_FIRST 0x1000
#define MCM_GETCURSEL (MCM_FIRST + 1)
#define MCM_SETCURSEL (MCM_FIRST + 2)
#define MCM_GETMINREQRECT (MCM_FIRST + 9)
#define MCM_SETCOLOR (MCM_FIRST + 10)
#define MCM_GETCOLOR (MCM_FIRST + 11)
#define MCM_SETTODAY (MCM_FIRST + 12)
#define MCM_GETTODAY (MCM_FIRST + 13)
#define MCM_GETRANGE (MCM_FIRST + 17)
#define MCM_SETRANGE (MCM_FIRST + 18)

#define MCSC_BACKGROUND 0
#define MCSC_TEXT 1
#define MCSC_TITLEBK 2
#define MCSC_TITLETEXT 3
#define MCSC_MONTHBK 4
#define MCSC_TRAILINGTEXT 5

#define GDTR_MIN 0x0001
#define GDTR_MAX 0x0002

#define MCN_FIRST (0U - 746U)
#define MCN_SELCHANGE (MCN_FIRST - 3)
#define MCN_SELECT (MCN_FIRST)

struct NMSELCHANGE {
    NMHDR nmhdr;
    SYSTEMTIME stSelStart;
    SYSTEMTIME stSelEnd;
};
using LPNMSELCHANGE = NMSELCHANGE*;
using NMSELECT = NMSELCHANGE;
using LPNMSELECT = NMSELCHANGE*;

inline BOOL MonthCal_GetCurSel(HWND hwnd, SYSTEMTIME* time) {
    return static_cast<BOOL>(::SendMessageW(hwnd, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(time)));
}
inline BOOL MonthCal_SetCurSel(HWND hwnd, const SYSTEMTIME* time) {
    return static_cast<BOOL>(::SendMessageW(hwnd, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(time)));
}
inline COLORREF MonthCal_SetColor(HWND hwnd, int which, COLORREF colour) {
    return static_cast<COLORREF>(::SendMessageW(hwnd, MCM_SETCOLOR, static_cast<WPARAM>(which), colour));
}
inline COLORREF MonthCal_GetColor(HWND hwnd, int which) {
    return static_cast<COLORREF>(::SendMessageW(hwnd, MCM_GETCOLOR, static_cast<WPARAM>(which), 0));
}
inline void MonthCal_SetToday(HWND hwnd, const SYSTEMTIME* time) {
    ::SendMessageW(hwnd, MCM_SETTODAY, 0, reinterpret_cast<LPARAM>(time));
}
inline BOOL MonthCal_GetToday(HWND hwnd, SYSTEMTIME* time) {
    return static_cast<BOOL>(::SendMessageW(hwnd, MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(time)));
}
// `range` holds the minimum and the maximum; `flags` says which of them apply.
inline BOOL MonthCal_SetRange(HWND hwnd, DWORD flags, const SYSTEMTIME* range) {
    return static_cast<BOOL>(::SendMessageW(hwnd, MCM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)));
}
inline DWORD MonthCal_GetRange(HWND hwnd, SYSTEMTIME* range) {
    return static_cast<DWORD>(::SendMessageW(hwnd, MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
}
inline BOOL MonthCal_GetMinReqRect(HWND hwnd, RECT* rect) {
    return static_cast<BOOL>(::SendMessageW(hwnd, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(rect)));
}

namespace platform {
void RegisterMonthCalClass();

// Where the calendar draws a day of the month it shows, and its month buttons (-1 previous, +1 next), in
// client coordinates; false when it does not show them.
bool MonthCalDayRect(HWND hwnd, const SYSTEMTIME& day, RECT* rect);
bool MonthCalButtonRect(HWND hwnd, int direction, RECT* rect);
} // namespace platform

class CMonthCalCtrl : public CWnd {
public:
    CMonthCalCtrl() { platform::RegisterMonthCalClass(); }

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    BOOL GetCurSel(SYSTEMTIME* time) const { return MonthCal_GetCurSel(m_hWnd, time); }
    BOOL SetCurSel(const SYSTEMTIME* time) { return MonthCal_SetCurSel(m_hWnd, time); }
    COLORREF SetColor(int which, COLORREF colour) { return MonthCal_SetColor(m_hWnd, which, colour); }
    COLORREF GetColor(int which) const { return MonthCal_GetColor(m_hWnd, which); }
    void SetToday(const SYSTEMTIME* time) { MonthCal_SetToday(m_hWnd, time); }
    BOOL GetToday(SYSTEMTIME* time) const { return MonthCal_GetToday(m_hWnd, time); }
    // Either limit may be null: that side is open.
    BOOL SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum);
    DWORD GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const;
    BOOL GetMinReqRect(RECT* rect) const { return MonthCal_GetMinReqRect(m_hWnd, rect); }
};
