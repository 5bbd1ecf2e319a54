/*
 * Creates the process-wide registry, fills its start-up services and gives access to the query
 * manager. The cached pointers stay null until Init has run; GetService keeps each object in the
 * map, so later requests find the same one.
 */
#include "app/SingletonManager.h"

#include "app/BroadCastCenter.h"
#include "app/ColorCenter.h"
#include "app/ConnectEnvironment.h"
#include "app/Log_File.h"
#include "app/ParamCenter.h"
#include "app/UserSetting.h"
#include "app/VersionControl.h"
#include "app/dbquery/DBQueryManager.h"

CSingletonManager* CSingletonManager::GetInstance() {
    static CSingletonManager* const registry = new CSingletonManager();
    return registry;
}

// A second call would find the existing map entries and cache the same objects again.
void CSingletonManager::Init() {
    userSetting = GetService<CUserSetting>();
    log = GetService<CLog_File>();
    versionControl = GetService<CVersionControl>();
    broadCastCenter = GetService<CBroadCastCenter>();
    connectEnvironment = GetService<CConnectEnvironment>();
    colorCenter = GetService<CColorCenter>();
    paramCenter = GetService<CParamCenter>();
}

std::shared_ptr<dbquery::CDBQueryManager> CSingletonManager::GetDBQueryManager() {
    return GetService<dbquery::CDBQueryManager>();
}
