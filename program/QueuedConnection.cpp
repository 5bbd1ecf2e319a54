/*
 * Builds the process's socket manager from the prepared server list and the request identity, and
 * later takes it back to stop it.
 */
#include "program/QueuedConnection.h"

#include "net/RequestIdentity.h"
#include "net/ServerDirectory.h"
#include "net/VXP.h"
#include "net/VXPSocketManager.h"

#include <memory>
#include <utility>
#include <vector>

bool StartVXPSocketManager() {
    const bool useTls = !UsePlainManagerSockets();
    // Must come before the loop, which copies the list prepared here.
    PrepareManagerServers();
    std::vector<VXPServerEntry> servers;
    for (const VXP::_ip_port& entry : VXP::GetVXPInfo().managerServers)
        servers.push_back({entry.host, entry.port, entry.location});
    const RequestIdentity& identity = GetRequestIdentity();
    VXPSocketManager::Identity texts{identity.productId, identity.applicationKey, identity.applicationVersion,
                                     identity.platform,  identity.hardwareId,     identity.osText};
    StartVXPSocketManager(std::make_shared<VXPSocketManager>(std::move(servers), useTls, std::move(texts)));
    return true;
}

void StopVXPSocketManager() {
    // The local pointer keeps the manager alive until Stop returns; null means there is nothing to
    // stop.
    if (const std::shared_ptr<VXPSocketManager> manager = ReleaseVXPSocketManager())
        manager->Stop();
}
