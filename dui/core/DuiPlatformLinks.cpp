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
