#pragma once
// The month calendar a date edit opens under its text: a native calendar that reports to its owner (the
// date edit, a dialog or a popup) when it is made, on every second capture change, and when the user picks
// a day. Mouse moves and double clicks are not its business.

#include "platform/controls/MonthCal.h"

class CDuiObject;

class CMFCMonthCalCtrl : public CMonthCalCtrl {
public:
    // Report codes: a picked day (with the point in the owner window's client coordinates), and "raise me".
    enum : int { REPORT_PICK = 6, REPORT_RAISE = 7 };

    CMFCMonthCalCtrl(int ownerControlId, CDuiObject* ownerObject) : ownerId(ownerControlId), owner(ownerObject) {}

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // A report's point travels by value in its lParam, so a report queued for later still carries it.
    static LPARAM PackPoint(POINT point);
    static POINT UnpackPoint(LPARAM lParam);

    // Whether a report of this calendar is being delivered now.
    bool IsReporting() const { return m_reporting > 0; }
    // Inside one of its own messages the object cannot go: it forgets its owner, hides, and deletes itself
    // (with its window) when that message returns.
    bool IsInMessage() const { return m_messageDepth > 0; }
    void DeleteWhenIdle();

    int reportCode{REPORT_PICK};
    int ownerId{0};
    CDuiObject* owner{nullptr};
    BYTE captureToggle{0};

private:
    void Report(int code, POINT point);

    int m_reporting{0};
    int m_messageDepth{0};
    bool m_deleteWhenIdle{false};
};
