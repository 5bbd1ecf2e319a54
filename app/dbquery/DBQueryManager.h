#pragma once
// Knows the four configuration tables by type and loads each on its first request. A registry service;
// loaded and read on the UI thread.

#include "app/TypeNameLess.h"
#include "app/dbquery/IQuery.h"

#include <map>
#include <memory>
#include <typeindex>

namespace dbquery {

class CDBQueryManager {
public:
    // Registers the function dictionary, switch, colour and parameter tables, none loaded yet.
    CDBQueryManager();

    // The table of type T, loaded first when it is not; empty when T was never registered.
    template <class T> std::shared_ptr<T> GetQuery() {
        auto entry = queries.find(std::type_index(typeid(T)));
        if (entry == queries.end())
            return {};
        auto table = std::dynamic_pointer_cast<T>(entry->second);
        if (table && !table->loaded)
            table->Load();
        return table;
    }

    // Enters the table under its type unless that type is present already.
    template <class T> void Register(std::shared_ptr<T> table) {
        queries.emplace(std::type_index(typeid(T)), std::move(table));
    }

    std::map<std::type_index, std::shared_ptr<IQuery>, TypeNameLess> queries;
};

// Empties the switch table and reads its file again (once, after the update stage).
void ReloadSwitchQuery();

} // namespace dbquery
