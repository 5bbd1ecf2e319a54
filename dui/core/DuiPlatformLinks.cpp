/*
 * Wraps the platform calls behind the framework's drawing, icons, resources, window checks and
 * control menus. StartDrawing and ShutdownDrawing share one GDI+ token under a lock.
 * CreateMemoryDC fills three handles that its caller keeps and later hands to ReleaseMemoryDC.
 * OpenControlMenu builds a menu for a control, places it in screen coordinates and shows it.
 */
#include "dui/core/DuiSystemDetail.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Icon.h"
#include "platform/gdi/Resource.h"
#include "platform/win/WinUser.h"

#include <mutex>

namespace DuiSkin::detail {
namespace {

std::mutex g_drawingLock;
ULONG_PTR g_lastToken = 0;

} // namespace

void StartDrawing() {
    std::lock_guard<std::mutex> guard(g_drawingLock);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
        g_lastToken = token;
}

// A zero token means GDI+ is not running as far as this code knows, so a call without a successful
// start, or a second call, does nothing.
void ShutdownDrawing() {
    std::lock_guard<std::mutex> guard(g_drawingLock);
    if (g_lastToken)
        Gdiplus::GdiplusShutdown(g_lastToken);
    g_lastToken = 0;
}

void DestroyTrayIcon(HICON icon) {
    if (icon)
        DestroyIcon(icon);
}

bool FindSkinResource(int number, const BYTE*& data, DWORD& size) {
    return platform::FindResourceData(L"UI", MAKEINTRESOURCEW(number), &data, &size);
}

// The program's users read traditional Chinese, as its ANSI code page says.
int SystemDefaultLanguageId() {
    return 1028;
}

// The replaced object stays null when either creation failed, which tells ReleaseMemoryDC that
// there is nothing to select back.
void CreateMemoryDC(HDC compatible, int width, int height, HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced) {
    dc = CreateCompatibleDC(compatible);
    bitmap = CreateCompatibleBitmap(compatible, width, height);
    replaced = dc && bitmap ? SelectObject(dc, bitmap) : nullptr;
}

void ReleaseMemoryDC(HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced) {
    // The old object goes back first, because GDI will not delete a bitmap that is still selected
    // into a DC.
    if (dc && replaced)
        SelectObject(dc, replaced);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    dc = nullptr;
    bitmap = nullptr;
    replaced = nullptr;
}

bool WindowExists(HWND window) {
    return window && ::IsWindow(window);
}

void RaiseWindow(HWND window) {
    ::SetForegroundWindow(window);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    ::BringWindowToTop(window);
}

void OpenControlMenu(CControlBase* control, const CString& menuXml) {
    auto* menu = new CDuiMenu(DuiSystem::Instance()->ResolveFontFace(L""), 14, 0);
    menu->SetParentObject(control);
    CRect area = control->GetRect();
    // By default the menu hangs from the middle of the control's bottom edge: left 100 and right
    // 180 give x = 80 / 2 + 100 = 140.
    POINT anchor{(area.right - area.left) / 2 + area.left, area.bottom};
    if (control->menuPosCount >= 2)
        anchor = POINT{CalcPosItem(control->menuPos[0], area.left, area.right),
                       CalcPosItem(control->menuPos[1], area.top, area.bottom)};
    control->ClientToScreen(anchor);
    CDlgBase* dialog = control->GetParentDialog(TRUE);
    // A menu that fails to load was never shown, so it is deleted here.
    if (menu->LoadXmlFile(menuXml, dialog, anchor.x, anchor.y, WM_DUI_MENU_CLOSED))
        menu->ShowWindow(SW_SHOW);
    else
        delete menu;
}

} // namespace DuiSkin::detail
