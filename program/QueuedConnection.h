#pragma once
// Start and stop of the process's queued connection: the update flow starts it with the manager servers of
// the server directory and the request identity, and the shutdown task stops it.

// Decides plain or TLS sockets (SYS\SET\VXP.ini), prepares the manager-server list and starts the manager.
// True when it was created.
bool StartVXPSocketManager();
// The stop sequence: heartbeat timer, I/O thread, stop message, worker; then the manager is gone. Nothing
// when there is none.
void StopVXPSocketManager();
