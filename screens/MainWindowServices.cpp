#include "screens/MainWindowServices.h"

#include "screens/QXMainDlg.h"

MainWindowServices& GetMainWindowServices() {
    static MainWindowServices services;
    return services;
}

CWnd* AppMainWnd() {
    auto& main = GetMainWindowServices().appMainWnd;
    return main ? main() : nullptr;
}

HWND AppMainHwnd(bool mainDialogOnly) {
    if (auto& handle = GetMainWindowServices().appMainHwnd)
        return handle(mainDialogOnly);
    // Without the service the window object is asked directly, which is safe on the UI thread only.
    CWnd* main = AppMainWnd();
    if (!main || (mainDialogOnly && !dynamic_cast<CQXMainDlg*>(main)))
        return nullptr;
    return main->GetSafeHwnd();
}
