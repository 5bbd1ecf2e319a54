#pragma once
// Orders type identities by their names. Separately built modules carry their own type-identity objects for
// the same classes; ordering by name, never by address, makes them land on the same map entries.

#include <cstring>
#include <typeindex>

struct TypeNameLess {
    bool operator()(const std::type_index& a, const std::type_index& b) const {
        return std::strcmp(a.name(), b.name()) < 0;
    }
};
