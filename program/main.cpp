// The program qx: the application object and its start on the X display when there is one.

#include "platform/sys/Time.h"
#include "platform/web/EngineLibrary.h"
#include "platform/win/WinApp.h"
#include "platform/x11/X11Backend.h"
#include "program/QXApp.h"

namespace {
CQXApp theApp;
}

int main(int argc, char** argv) {
    // What the loader and the static objects took, for the start-up timeline the log writes later.
    SetMainEnteredMs(GetProcessUptimeMs());
    // The web engine's libraries load beside the update stage, not before main: the main window's web pane
    // finds them loaded.
    if (platform::UseX11BackendIfAvailable())
        web::PreloadEngineLibrary();
    return AfxWinMain(argc, argv);
}
