// The program qx: the application object and its start on the X display when there is one.

#include "platform/sys/Time.h"
#include "platform/win/WinApp.h"
#include "platform/x11/X11Backend.h"
#include "program/QXApp.h"

namespace {
CQXApp theApp;
}

int main(int argc, char** argv) {
    // What the loader and the static objects took, for the start-up timeline the log writes later.
    SetMainEnteredMs(GetProcessUptimeMs());
    platform::UseX11BackendIfAvailable();
    return AfxWinMain(argc, argv);
}
