#pragma once
// The cross-process broadcast: a record in a named shared block and a registered message sent to every
// top-level window, which the main dialog of the addressed program reads back.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <memory>

// The broadcast record, laid out as every process reads it (UTF-16 texts). Kept as is: other processes
// read this layout.
struct DuiShareMemoryData {
    char16_t targetName[128];
    std::int32_t controlId;
    char16_t controlName[64];
    std::int32_t msg;
    std::int32_t wParam;
    std::int32_t value;
    char16_t text[10240];
    std::int32_t zero;
};
static_assert(sizeof(DuiShareMemoryData) == 20884);
inline constexpr const wchar_t* DuiShareMemoryName = L"CD922319-3231-7609-5818-7E3FB94D1E8B";
inline constexpr DWORD DuiShareMemorySize = 41768;
inline constexpr const wchar_t* DuiBroadcastMessageName = L"##DUISKIN_APPLICATION##";

class DuiBroadcast {
public:
    // The registered message, the same in every process.
    static UINT Message();
    // Writes the record and sends the message to every top-level window; false when the block cannot be made.
    static bool Send(UINT msg, WPARAM wParam, UINT value, const CString& targetName, const CString& text);
    // A copy of the record the sender left; null when there is none.
    static std::unique_ptr<DuiShareMemoryData> ReadRecord();
    // A text field of the record, up to its terminator or its size.
    static CString FieldText(const char16_t* field, std::size_t size);
};
