#pragma once
// Icons and cursors, and LoadImage of icons, cursors and bitmaps from the resource store or from files.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Resource.h"

#include <cstdint>
#include <vector>

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_DEFAULTSIZE = 0x0008;

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_ERROR MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_WARNING MAKEINTRESOURCEW(32515)
#define IDI_INFORMATION MAKEINTRESOURCEW(32516)

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// Without a module, the IDC_ system cursors; otherwise a cursor resource. Files: .cur, .ico, .png.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorFromFileW(LPCWSTR fileName);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
HICON CopyIcon(HICON icon);
BOOL GetIconInfo(HICON icon, ICONINFO* info);
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
inline HICON LoadIcon(HINSTANCE instance, LPCWSTR name) {
    return LoadIconW(instance, name);
}
inline HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name) {
    return LoadCursorW(instance, name);
}
inline HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    return LoadImageW(instance, name, type, cx, cy, flags);
}

namespace platform::gdi {

// The pixels of an icon or cursor (premultiplied ARGB, top-down), for the window backend's cursors.
bool GetIconPixels(HICON icon, std::vector<uint32_t>& pixels, int& width, int& height, POINT& hotspot);
// Whether the handle names a live icon or cursor.
bool IsIconAlive(HICON icon);

} // namespace platform::gdi
