#pragma once
// The native date-time picker of a "datetimectrl": it reports key-downs to its control when asked, and
// leaves a blank first display at the first change of its date.

#include "platform/controls/DateTimePicker.h"

class CDuiDateTimeCtrl;

class CDateTimeCtrlDui : public CDateTimeCtrl {
public:
    CDateTimeCtrlDui(CDuiDateTimeCtrl* ownerControl, bool notifyKeys) : owner(ownerControl), notify(notifyKeys) {}

    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Shows nothing until the user first changes the date.
    void ApplyBlankFormat();

    CDuiDateTimeCtrl* owner{nullptr};
    BYTE notify{0};
    BYTE blankFormatApplied{0};
};
