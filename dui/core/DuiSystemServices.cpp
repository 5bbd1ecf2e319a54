// The framework log's set-up and the DPI awareness chosen by the skin.

#include "dui/core/DuiDpi.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/base/Crt.h"
#include "platform/sys/RegisteredMessage.h"
#include "platform/sys/SharedMemory.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cstring>
#include <memory>

void DuiSystem::InitLog() {
    CString logFile = GetConfig(L"logfile");
    if (logFile.IsEmpty())
        return;
    CDuiLog* log = CDuiLog::GetInstance();
    log->SetLogLevel(_wtoi(GetConfig(L"loglevel")));
    log->SetMaxSize(static_cast<std::int64_t>(_wtoi(GetConfig(L"logFileSize"))) * 1024);
    log->SetBackupCount(_wtoi(GetConfig(L"logFileNumber")));
    log->SetLogFile(GetExeFolder() + logFile);
    LogEvent(LOG_LEVEL_DEBUG, L"------------------%s-%s Start-------------------", GetString(L"APP_NAME").GetString(),
             GetString(L"APP_VER").GetString());
}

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
    static const UINT message = RegisterWindowMessageW(DuiBroadcastMessageName);
    return message;
}

bool DuiSystem::SendInterprocessMessage(UINT msg, WPARAM wParam, UINT value, const CString& targetName,
                                        const CString& text) {
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DuiShareMemorySize, DuiShareMemoryName);
    if (!mapping)
        return false;
    // A block that another program made smaller than the record cannot be mapped to that size.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DuiShareMemoryData));
    if (!view) {
        CloseHandle(mapping);
        return false;
    }
    auto record = std::make_unique<DuiShareMemoryData>();
    std::memset(record.get(), 0, sizeof(DuiShareMemoryData));
    auto copy = [](char16_t* field, std::size_t size, const CString& source) {
        std::u16string wide = platform::ToUtf16(source.Left(static_cast<int>(size) - 1));
        std::copy(wide.begin(), wide.begin() + std::min(wide.size(), size - 1), field);
    };
    copy(record->targetName, 128, targetName);
    record->controlId = 100;
    record->msg = static_cast<std::int32_t>(msg);
    record->wParam = static_cast<std::int32_t>(wParam);
    record->value = static_cast<std::int32_t>(value);
    copy(record->text, 10240, text);
    std::memcpy(view, record.get(), sizeof(DuiShareMemoryData));
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, GetBroadcastMessage(), wParam, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &result);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return true;
}
