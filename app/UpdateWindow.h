#pragma once
// The daily window in which the program may update itself: SYS\SET\SystemSetting.ini [UPDATE]
// "UpdateBefore" and "UpdateAfter", minutes after midnight.

#include "platform/base/String.h"
#include "platform/sys/Time.h"

// True when the current local minute lies outside [UpdateBefore, UpdateAfter], or both values are 0.
bool IsOutsideUpdateWindow();
bool IsOutsideUpdateWindow(const CString& systemSettingIni, const SYSTEMTIME& now);
