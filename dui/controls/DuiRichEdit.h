#pragma once
// The rich edit ("richedit"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiRichEdit : public CControlBaseFont {
public:
    CDuiRichEdit(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    // Frees the text-services library and forgets its entry point.
    static void FreeTextServicesLibrary();

    static LPCWSTR GetClassNameStatic() { return L"richedit"; }
};
