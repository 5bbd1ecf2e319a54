#include "dui/views/DuiMediaPlayer.h"

#include <cwchar>

CDuiMediaPlayer::CDuiMediaPlayer(HWND hWnd, CDuiObject* parentObject) : CDuiActiveX(hWnd, parentObject) {}

BOOL CDuiMediaPlayer::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiActiveX::IsClass(className);
}

LPCWSTR CDuiMediaPlayer::GetClassName() const {
    return GetClassNameStatic();
}
