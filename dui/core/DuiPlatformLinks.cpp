#include "dui/core/DuiSystemDetail.h"

namespace DuiSkin::detail {

void StartDrawing() {}

void ShutdownDrawing() {}

void DestroyTrayIcon(HICON) {}

bool FindSkinResource(int, const BYTE*&, DWORD&) {
    return false;
}

// The program's users read traditional Chinese, as its ANSI code page says.
int SystemDefaultLanguageId() {
    return 1028;
}

} // namespace DuiSkin::detail

namespace DuiSkin::detail {

void CreateMemoryDC(HDC, int, int, HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced) {
    dc = nullptr;
    bitmap = nullptr;
    replaced = nullptr;
}

void ReleaseMemoryDC(HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced) {
    dc = nullptr;
    bitmap = nullptr;
    replaced = nullptr;
}

bool WindowExists(HWND window) {
    return window != nullptr;
}

void OpenControlMenu(CControlBase*, const CString&) {}

} // namespace DuiSkin::detail

namespace DuiSkin::detail {
void RaiseWindow(HWND) {}
} // namespace DuiSkin::detail
