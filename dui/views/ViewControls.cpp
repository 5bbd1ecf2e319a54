// Gives the framework's built-in tags of the data views and embedded content their classes.

#include "dui/core/ControlFactory.h"
#include "dui/views/DuiActiveX.h"
#include "dui/views/DuiFlashCtrl.h"
#include "dui/views/DuiGridCtrl.h"
#include "dui/views/DuiListCtrl.h"
#include "dui/views/DuiMediaPlayer.h"
#include "dui/views/DuiTreeCtrl.h"
#include "dui/views/DuiWebBrowserCtrl.h"

#include <new>

namespace {

template <class T> CControlBase* Construct(HWND ownerWnd, CDuiObject* parent) {
    return new T(ownerWnd, parent);
}

// The Flash host exists only where a Flash player is installed.
CControlBase* ConstructFlash(HWND ownerWnd, CDuiObject* parent) {
    void* storage = AllocIfFlashPlayerInstalled(sizeof(CDuiFlashCtrl));
    return storage ? new (storage) CDuiFlashCtrl(ownerWnd, parent) : nullptr;
}

template <class... T> void Register() {
    (DuiSkin::SetBuiltinControl(T::GetClassNameStatic(), &Construct<T>), ...);
}

} // namespace

namespace DuiSkin {

void RegisterViewControls() {
    Register<CDuiListCtrl, CDuiGridCtrl, CDuiTreeCtrl, CDuiActiveX, CDuiWebBrowserCtrl, CDuiMediaPlayer>();
    SetBuiltinControl(CDuiFlashCtrl::GetClassNameStatic(), &ConstructFlash);
}

} // namespace DuiSkin
