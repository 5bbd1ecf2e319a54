#include "dui/controls/DuiRichEdit.h"

#include <cwchar>

CDuiRichEdit::CDuiRichEdit(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiRichEdit::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiRichEdit::GetClassName() const {
    return GetClassNameStatic();
}

void CDuiRichEdit::FreeTextServicesLibrary() {}
