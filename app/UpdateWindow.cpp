/*
 * Compares a time with two minute values from an ini file; the overload without arguments supplies
 * the local time and the file's path.
 */
#include "app/UpdateWindow.h"

#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"

bool IsOutsideUpdateWindow(const CString& systemSettingIni, const SYSTEMTIME& now) {
    const int before = static_cast<int>(GetPrivateProfileIntW(L"UPDATE", L"UpdateBefore", 0, systemSettingIni));
    const int after = static_cast<int>(GetPrivateProfileIntW(L"UPDATE", L"UpdateAfter", 0, systemSettingIni));
    const int minute = now.wHour * 60 + now.wMinute;
    // Missing keys read as 0, so an absent file means no window.
    if (before == 0 && after == 0)
        return true;
    // Both ends belong to the window: with 120 and 300, 05:00 is still inside.
    return minute < before || minute > after;
}

bool IsOutsideUpdateWindow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString ini;
    ini.Format(L"%s\\SYS\\SET\\SystemSetting.ini", platform::GetProgramFolder().c_str());
    return IsOutsideUpdateWindow(ini, now);
}
