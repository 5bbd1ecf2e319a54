#include "dui/views/DuiMediaPlayer.h"

#include <cwchar>

CDuiMediaPlayer::CDuiMediaPlayer(HWND hWnd, CDuiObject* parentObject) : CDuiActiveX(hWnd, parentObject) {}

BOOL CDuiMediaPlayer::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiActiveX::IsClass(className);
}

LPCWSTR CDuiMediaPlayer::GetClassName() const {
    return GetClassNameStatic();
}

void CDuiMediaPlayer::SetDefaultClass() {
    CLSIDFromString(L"{6BF52A52-394A-11D3-B153-00C04F79FAA6}", &clsid);
}

void CDuiMediaPlayer::OnObjectCreated(IUnknown* created) {
    player = created;
}

int CDuiMediaPlayer::Navigate(const CString& target) {
    if (!player)
        return 1;
    if (!target.IsEmpty())
        url = target;
    return 1;
}
