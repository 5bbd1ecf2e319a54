#include "screens/MainWindowServices.h"

#include "screens/QXMainDlg.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_servicesLock;

std::shared_ptr<const MainWindowServices>& Installed() {
    static std::shared_ptr<const MainWindowServices> services = std::make_shared<const MainWindowServices>();
    return services;
}

} // namespace

std::shared_ptr<const MainWindowServices> CurrentMainWindowServices() {
    std::lock_guard lock(g_servicesLock);
    return Installed();
}

void SetMainWindowServices(MainWindowServices services) {
    auto replacement = std::make_shared<const MainWindowServices>(std::move(services));
    {
        std::lock_guard lock(g_servicesLock);
        Installed().swap(replacement);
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
