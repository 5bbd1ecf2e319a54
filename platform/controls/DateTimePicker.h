#pragma once
// The date-time picker window class ("SysDateTimePick32"): a date (and time) shown through a format of
// fields, edited field by field with the keys, and a button that drops a month calendar below it. The
// parent hears DTN_DATETIMECHANGE with the new value after every change the user makes, and DTN_DROPDOWN /
// DTN_CLOSEUP around the drop-down. Formats: the short date (default, "yyyy/M/d"), the long date, the time,
// or the caller's own through DTM_SETFORMATW (d dd ddd dddd, M MM MMM MMMM, y yy yyyy, h hh H HH, m mm,
// s ss, t tt, 'quoted text'). CDateTimeCtrl is the MFC wrapper.

#include "platform/controls/MonthCal.h"

#include <string>

#define DATETIMEPICK_CLASSW L"SysDateTimePick32"

#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_SHORTDATECENTURYFORMAT 0x000C
#define DTS_TIMEFORMAT 0x0009
#define DTS_RIGHTALIGN 0x0020

#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_GETMONTHCAL (DTM_FIRST + 8)
#define DTM_SETFORMATW (DTM_FIRST + 50)
#define DTM_SETFORMAT DTM_SETFORMATW

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1

#define DTN_FIRST (0U - 740U)
#define DTN_FIRST2 (0U - 753U)
#define DTN_DATETIMECHANGE (DTN_FIRST2 - 6)
#define DTN_DROPDOWN (DTN_FIRST2 - 1)
#define DTN_CLOSEUP (DTN_FIRST2)

struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;
    SYSTEMTIME st;
};
using LPNMDATETIMECHANGE = NMDATETIMECHANGE*;

inline DWORD DateTime_GetSystemtime(HWND hwnd, SYSTEMTIME* time) {
    return static_cast<DWORD>(::SendMessageW(hwnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
}
inline BOOL DateTime_SetSystemtime(HWND hwnd, DWORD flag, const SYSTEMTIME* time) {
    return static_cast<BOOL>(::SendMessageW(hwnd, DTM_SETSYSTEMTIME, flag, reinterpret_cast<LPARAM>(time)));
}
inline BOOL DateTime_SetFormat(HWND hwnd, LPCWSTR format) {
    return static_cast<BOOL>(::SendMessageW(hwnd, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format)));
}
inline HWND DateTime_GetMonthCal(HWND hwnd) {
    return reinterpret_cast<HWND>(::SendMessageW(hwnd, DTM_GETMONTHCAL, 0, 0));
}
inline BOOL DateTime_SetRange(HWND hwnd, DWORD flags, const SYSTEMTIME* range) {
    return static_cast<BOOL>(::SendMessageW(hwnd, DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)));
}
inline DWORD DateTime_GetRange(HWND hwnd, SYSTEMTIME* range) {
    return static_cast<DWORD>(::SendMessageW(hwnd, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
}

namespace platform {
void RegisterDateTimePickerClass();

// The shown text of the picker, as drawn (tests read it).
std::wstring DateTimePickerText(HWND hwnd);
// The drop-down button, in client coordinates.
bool DateTimePickerButtonRect(HWND hwnd, RECT* rect);
// The field the keys edit now (an index among the format's fields), or -1 when the format has none.
int DateTimePickerCurrentField(HWND hwnd);
} // namespace platform

class CDateTimeCtrl : public CWnd {
public:
    CDateTimeCtrl() { platform::RegisterDateTimePickerClass(); }

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    DWORD GetTime(SYSTEMTIME* time) const { return DateTime_GetSystemtime(m_hWnd, time); }
    BOOL SetTime(const SYSTEMTIME* time) { return DateTime_SetSystemtime(m_hWnd, time ? GDT_VALID : GDT_NONE, time); }
    // Null goes back to the format of the window's style.
    BOOL SetFormat(LPCWSTR format) { return DateTime_SetFormat(m_hWnd, format); }
    // The drop-down calendar while it is open, else null.
    HWND GetMonthCal() const { return DateTime_GetMonthCal(m_hWnd); }
    BOOL SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum);
    DWORD GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const;
};
