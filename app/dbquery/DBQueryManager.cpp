/*
 * Registers the tables unread, so building the manager touches no file, and can refill the switch
 * table in place, so holders of its pointer see the new rows.
 */
#include "app/dbquery/DBQueryManager.h"

#include "app/SingletonManager.h"
#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/FunctionDicQuery.h"
#include "app/dbquery/ParamQuery.h"
#include "app/dbquery/SwitchQuery.h"

namespace dbquery {

CDBQueryManager::CDBQueryManager() {
    Register(std::make_shared<CFunctionDicQuery>("function_dic.ini"));
    Register(std::make_shared<CSwitchQuery>("switch.ini"));
    Register(std::make_shared<CColorQuery>("color.ini"));
    Register(std::make_shared<CParamQuery>("Param.ini"));
}

void ReloadSwitchQuery() {
    auto manager = CSingletonManager::GetDBQueryManager();
    auto entry = manager->queries.find(std::type_index(typeid(CSwitchQuery)));
    if (entry == manager->queries.end())
        return;
    auto table = std::dynamic_pointer_cast<CSwitchQuery>(entry->second);
    if (!table)
        return;
    // Load keeps the first row of an id already present, so without this step changed rows would
    // stay old.
    table->clear();
    table->Load();
}

} // namespace dbquery
