// Usage: qx_win_child <message name> <mapping name> <text>
// Puts the text into the named shared memory, then broadcasts first an unregistered message (which must stay in
// this process) and then the registered one, as a second instance of the program does.

#include "platform/base/CodePage.h"
#include "platform/sys/RegisteredMessage.h"
#include "platform/sys/SharedMemory.h"
#include "platform/win/WinUser.h"

#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    CString name = platform::FromUtf8(argv[1]);
    CString mapping = platform::FromUtf8(argv[2]);
    CString text = platform::FromUtf8(argv[3]);
    UINT msg = RegisterWindowMessageW(name);
    if (!msg)
        return 3;
    HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, mapping);
    if (!block)
        return 4;
    auto* view = static_cast<wchar_t*>(MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return 5;
    std::wcsncpy(view, text, 1000);
    SendMessageTimeoutW(HWND_BROADCAST, WM_USER + 77, 1116, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, nullptr);
    SendMessageTimeoutW(HWND_BROADCAST, msg, 1116, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, nullptr);
    UnmapViewOfFile(view);
    CloseHandle(block);
    return 0;
}
