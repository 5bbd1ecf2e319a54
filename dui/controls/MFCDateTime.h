#pragma once
// The date edit ("mfcdatetime"): an edit box showing a date as "yyyy-mm-dd" that opens a month calendar
// under its text when clicked. Read-only by default: then it only shows its date. The date comes from
// "datetime", or relative to the day the skin is loaded from "value" ("yestoday", "now", "tomorrow").

#include "dui/controls/DuiEdit.h"

#include <memory>

class CMFCMonthCalCtrl;

class CMFCDateTime : public CDuiEdit {
public:
    enum ValueMode : std::int32_t { ValueNone = 0, ValueYesterday = 1, ValueNow = 2, ValueTomorrow = 3 };

    CMFCDateTime(HWND hWnd, CDuiObject* parentObject);
    ~CMFCDateTime() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    static LPCWSTR GetClassNameStatic() { return L"mfcdatetime"; }

    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL OnAttributeLoaded() override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void SetControlWndVisible(BOOL isVisible) override;
    int SetControlFocus(BOOL focused) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetTitleText(CString text) override;

    void OpenCalendar();
    CMFCMonthCalCtrl* GetCalendar() const { return calendar.get(); }
    const SYSTEMTIME& GetDate() const { return date; }
    CRect GetCalendarRect() const { return calendarRect; }

    static CString FormatDate(const SYSTEMTIME& day);

    CRect calendarRect;
    std::int32_t focusSeen{0};
    SYSTEMTIME date{};
    std::int32_t valueMode{ValueNone};
    std::int32_t calendarHeight{170};
    std::int32_t calendarWidth{210};
    std::int32_t clickInCalendar{0};
    std::int32_t relative{1};

private:
    void DestroyCalendar();
    void HideCalendar();
    void TakePick(const POINT& point);
    bool CalendarWindowExists() const;

    std::unique_ptr<CMFCMonthCalCtrl> calendar;
    bool creatingCalendar{false};
};
