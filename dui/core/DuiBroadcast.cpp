/*
 * Passes one message and its texts to other processes. Send fills a named shared block and then
 * sends the registered message; a receiver copies the block with ReadRecord and takes each text
 * out with FieldText. Send closes its handle to the block as it returns, so a receiver has to read
 * the record while it handles the message.
 */
#include "dui/core/DuiBroadcast.h"

#include "platform/base/CodePage.h"
#include "platform/sys/RegisteredMessage.h"
#include "platform/sys/SharedMemory.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cstring>

UINT DuiBroadcast::Message() {
    static const UINT message = RegisterWindowMessageW(DuiBroadcastMessageName);
    return message;
}

bool DuiBroadcast::Send(UINT msg, WPARAM wParam, UINT value, const CString& targetName, const CString& text) {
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
    // The zeros terminate the texts, since copy writes no terminator, and fill controlName and
    // zero, which are not set below.
    std::memset(record.get(), 0, sizeof(DuiShareMemoryData));
    auto copy = [](char16_t* field, std::size_t size, const CString& source) {
        // A field of 128 units takes at most 127, which leaves its last zero in place. The length
        // is limited again after the conversion, because one wide character may become two UTF-16
        // units.
        std::u16string wide = platform::ToUtf16(source.Left(static_cast<int>(size) - 1));
        std::size_t length = std::min(wide.size(), size - 1);
        // A character beyond U+FFFF takes two units: a cut between them would leave half a character.
        if (length < wide.size() && length > 0 && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF)
            --length;
        std::copy(wide.begin(), wide.begin() + length, field);
    };
    copy(record->targetName, 128, targetName);
    record->controlId = 100;
    record->msg = static_cast<std::int32_t>(msg);
    record->wParam = static_cast<std::int32_t>(wParam);
    record->value = static_cast<std::int32_t>(value);
    copy(record->text, 10240, text);
    std::memcpy(view, record.get(), sizeof(DuiShareMemoryData));
    DWORD_PTR result = 0;
    // The block stays open until this call returns, so the windows can read it while they handle
    // the message. A window that does not answer holds the sender up for 200 ms at most.
    SendMessageTimeoutW(HWND_BROADCAST, Message(), wParam, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &result);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return true;
}

std::unique_ptr<DuiShareMemoryData> DuiBroadcast::ReadRecord() {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, DuiShareMemoryName);
    if (!mapping)
        return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DuiShareMemoryData));
    if (!view) {
        CloseHandle(mapping);
        return nullptr;
    }
    auto record = std::make_unique<DuiShareMemoryData>();
    std::memcpy(record.get(), view, sizeof(DuiShareMemoryData));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return record;
}

CString DuiBroadcast::FieldText(const char16_t* field, std::size_t size) {
    std::size_t length = 0;
    // The size is tested before the unit is read, so a text without a terminator ends at the edge
    // of its field.
    while (length < size && field[length])
        ++length;
    return platform::FromUtf16(std::u16string_view(field, length));
}
