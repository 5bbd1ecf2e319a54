// The framework log's set-up and the DPI awareness chosen by the skin.

#include "dui/core/DuiBroadcast.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/Crt.h"

// Starts the file log only when the skin names a "logfile". It reads the configuration table, so
// the skin has to be loaded first.
void DuiSystem::InitLog() {
    CString logFile = GetConfig(L"logfile");
    if (logFile.IsEmpty())
        return;
    CDuiLog* log = CDuiLog::GetInstance();
    log->SetLogLevel(_wtoi(GetConfig(L"loglevel")));
    // The setting is in units of 1024 bytes: 512 becomes 524288. It is widened before the
    // multiplication, so a large value does not overflow an int.
    log->SetMaxSize(static_cast<std::int64_t>(_wtoi(GetConfig(L"logFileSize"))) * 1024);
    log->SetBackupCount(_wtoi(GetConfig(L"logFileNumber")));
    log->SetLogFile(GetExeFolder() + logFile);
    LogEvent(LOG_LEVEL_DEBUG, L"------------------%s-%s Start-------------------", GetString(L"APP_NAME").GetString(),
             GetString(L"APP_VER").GetString());
}

// Type 1 only declares awareness, type 2 also sets up the DPI values, and type 3 also picks a
// style by DPI. Other values, including a missing setting that reads as 0, end here.
void DuiSystem::InitDpiAware(int configuredHorizontal, int configuredVertical) {
    m_dpiAwareType = _wtoi(GetConfig(L"dpiAware"));
    if (m_dpiAwareType < 1 || m_dpiAwareType > 3)
        return;
    SetDpiAware();
    if (m_dpiAwareType == 1)
        return;
    InitDpi(configuredHorizontal, configuredVertical);
    if (m_dpiAwareType != 3)
        return;
    if (m_styleName.IsEmpty())
        m_styleName = L"default";
    int dpiX = 96;
    int dpiY = 96;
    GetDpi(dpiX, dpiY);
    // Tested from the largest threshold down, on the horizontal DPI alone. At 144 "default"
    // becomes "default2x"; below 120 the name stays as it is.
    if (dpiX >= 192)
        m_styleName += L"4x";
    else if (dpiX >= 168)
        m_styleName += L"3x";
    else if (dpiX >= 144)
        m_styleName += L"2x";
    else if (dpiX >= 120)
        m_styleName += L"1x";
}

// ---- Cross-process broadcast -----------------------------------------------------------------------------------

UINT DuiSystem::GetBroadcastMessage() {
    return DuiBroadcast::Message();
}

bool DuiSystem::SendInterprocessMessage(UINT msg, WPARAM wParam, UINT value, const CString& targetName,
                                        const CString& text) {
    return DuiBroadcast::Send(msg, wParam, value, targetName, text);
}
