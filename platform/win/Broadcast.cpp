// Registered messages broadcast to the program's other processes.

#include "platform/win/WindowSystem.h"

namespace platform::win {

void BroadcastToOtherProcesses(UINT, WPARAM, LPARAM, UINT) {}

} // namespace platform::win
