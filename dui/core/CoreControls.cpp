// Gives the framework's own built-in tags their classes.

#include "dui/core/ControlFactory.h"
#include "dui/core/DuiLayout.h"
#include "dui/core/DuiNativeWnd.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiStar.h"
#include "dui/core/MenuItem.h"

namespace {

template <class T> CControlBase* Construct(HWND ownerWnd, CDuiObject* parent) {
    return new T(ownerWnd, parent);
}

// The class itself supplies the tag it is registered under, so each type listed needs a static
// GetClassNameStatic.
template <class... T> void Register() {
    (DuiSkin::SetBuiltinControl(T::GetClassNameStatic(), &Construct<T>), ...);
}

} // namespace

namespace DuiSkin {

// A new core control joins by being added here, with a window-and-parent constructor.
void RegisterCoreControls() {
    Register<CDuiPanel, CDuiLayout, CDuiNativeWnd, CMenuItem, CDuiStar>();
}

} // namespace DuiSkin
