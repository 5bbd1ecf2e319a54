#pragma once
// The process-wide service registry. It holds one instance of each service type, found by the type's name,
// and keeps direct pointers to the seven start-up services. The companion modules receive the registry
// itself and find the same services through it, so the member order below is shared with them.
// Filled on the UI thread before any other thread starts; read without a lock afterwards.

#include "app/TypeNameLess.h"

#include <boost/any.hpp>

#include <map>
#include <memory>
#include <typeindex>

class CUserSetting;
class CLog_File;
class CVersionControl;
class CBroadCastCenter;
class CConnectEnvironment;
class CColorCenter;
class CParamCenter;
namespace dbquery {
class CDBQueryManager;
}

class CSingletonManager {
public:
    // The registry, created empty on the first call and never destroyed.
    static CSingletonManager* GetInstance();

    // Creates the seven start-up services in their fixed order and caches each.
    void Init();

    // The one service of type T, created on first use. An entry that holds something other than a
    // shared_ptr<T> throws boost::bad_any_cast.
    template <class T> static std::shared_ptr<T> GetService();

    static std::shared_ptr<dbquery::CDBQueryManager> GetDBQueryManager();

    std::map<std::type_index, boost::any, TypeNameLess> services;
    std::shared_ptr<CUserSetting> userSetting;
    std::shared_ptr<CLog_File> log;
    std::shared_ptr<CVersionControl> versionControl;
    std::shared_ptr<CBroadCastCenter> broadCastCenter;
    std::shared_ptr<CConnectEnvironment> connectEnvironment;
    std::shared_ptr<CColorCenter> colorCenter;
    std::shared_ptr<CParamCenter> paramCenter;
};

template <class T> std::shared_ptr<T> CSingletonManager::GetService() {
    static std::shared_ptr<T> instance;
    CSingletonManager* registry = GetInstance();
    const std::type_index identity(typeid(T));
    auto entry = registry->services.find(identity);
    if (entry == registry->services.end()) {
        if (!instance)
            instance = std::make_shared<T>();
        entry = registry->services.insert_or_assign(identity, boost::any(instance)).first;
    }
    return boost::any_cast<std::shared_ptr<T>>(entry->second);
}
