#include "screens/MainWindowServices.h"

#include "screens/QXMainDlg.h"

#include <mutex>
#include <utility>

namespace {

struct Installed {
    std::mutex lock;
    std::shared_ptr<const MainWindowServices> services = std::make_shared<const MainWindowServices>();
};

// Never destroyed: the application object, a static itself, empties the services when it goes.
Installed& TheInstalled() {
    static auto* installed = new Installed;
    return *installed;
}

} // namespace

std::shared_ptr<const MainWindowServices> CurrentMainWindowServices() {
    Installed& installed = TheInstalled();
    std::lock_guard lock(installed.lock);
    return installed.services;
}

void SetMainWindowServices(MainWindowServices services) {
    auto replacement = std::make_shared<const MainWindowServices>(std::move(services));
    Installed& installed = TheInstalled();
    {
        std::lock_guard lock(installed.lock);
        installed.services.swap(replacement);
    }
    // The replaced services go here, outside the lock, or with the last caller still using them.
}

CWnd* AppMainWnd() {
    const auto services = CurrentMainWindowServices();
    return services->appMainWnd ? services->appMainWnd() : nullptr;
}

HWND AppMainHwnd(bool mainDialogOnly) {
    if (const auto services = CurrentMainWindowServices(); services->appMainHwnd)
        return services->appMainHwnd(mainDialogOnly);
    // Without the service the window object is asked directly, which is safe on the UI thread only.
    CWnd* main = AppMainWnd();
    if (!main || (mainDialogOnly && !dynamic_cast<CQXMainDlg*>(main)))
        return nullptr;
    return main->GetSafeHwnd();
}
