#include "screens/MainWindowServices.h"

MainWindowServices& GetMainWindowServices() {
    static MainWindowServices services;
    return services;
}

CWnd* AppMainWnd() {
    auto& main = GetMainWindowServices().appMainWnd;
    return main ? main() : nullptr;
}
