#include "dui/views/DuiActiveX.h"

#include <cwchar>

CDuiActiveX::CDuiActiveX(HWND hWnd, CDuiObject* parentObject) : CDuiNativeWnd(hWnd, parentObject) {}

BOOL CDuiActiveX::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiNativeWnd::IsClass(className);
}

LPCWSTR CDuiActiveX::GetClassName() const {
    return GetClassNameStatic();
}

void* AllocIfFlashPlayerInstalled(std::size_t size) {
    // No Flash player exists for this desktop.
    static const bool installed = false;
    return installed ? ::operator new(size) : nullptr;
}
