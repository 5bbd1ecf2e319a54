// Kept apart from the registry: the two functions belong to the queued-connection requests, and only the
// start-up sequence needs this file.
#include "net/TelegramRegistry.h"

int TCPSetMainForceCommonUse(utility::CStream& request, utility::CStream& response);
int TCPGetMainForceCommonUse(utility::CStream& request, utility::CStream& response);

void RegisterTelegramFunctions() {
    RegisterTelegramFunction(&TCPSetMainForceCommonUse, 1024);
    RegisterTelegramFunction(&TCPGetMainForceCommonUse, 1025);
}
