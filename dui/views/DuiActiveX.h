#pragma once
// The ActiveX host ("activex"), as the framework creates it from its tag; the browser, Flash and media
// player hosts derive from it.

#include "dui/core/DuiNativeWnd.h"

#include <cstddef>

class CDuiActiveX : public CDuiNativeWnd {
public:
    CDuiActiveX(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"activex"; }
};

// Storage for a Flash host, or null when no Flash player is installed (checked once per process).
void* AllocIfFlashPlayerInstalled(std::size_t size);
