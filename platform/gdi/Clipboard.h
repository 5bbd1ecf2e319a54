#pragma once
// The clipboard: text handed between the program's windows and, through a display backend that offers
// one, other programs. Data is movable global memory as the clipboard functions expect.

#include "platform/base/WinTypes.h"

#include <functional>
#include <optional>
#include <string>

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The clipboard takes the memory; it frees it when the data is replaced.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Memory owned by the clipboard, valid until the clipboard changes.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();

namespace platform {

// What a display backend offers so that the clipboard reaches other programs: it is told when the
// program puts text on the clipboard, and asked for the text another program holds (nothing when the
// program's own text is current or there is none).
struct ClipboardBridge {
    std::function<void(const std::wstring& text)> publish;
    std::function<std::optional<std::wstring>()> fetch;
};
void SetClipboardBridge(ClipboardBridge bridge);

} // namespace platform
