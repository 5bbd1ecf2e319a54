/*
 * Forwards two lookups, a named feature switch and a font face, to services fetched from the
 * registry on each call.
 */
#include "dui/core/DuiServices.h"

#include "app/SingletonManager.h"
#include "app/UserSetting.h"
#include "app/VersionControl.h"

namespace DuiSkin {

bool IsVersionEnabled(const CString& name) {
    return CSingletonManager::GetService<CVersionControl>()->IsEnabled(name);
}

} // namespace DuiSkin

CString GetAppFontFace() {
    return CSingletonManager::GetService<CUserSetting>()->font1.face;
}
