#pragma once
// The set of enabled feature switches. A name in the set is enabled; "http" chooses the HTTPS road over
// the TCP one. The set grows once, after the update stage, and is read from any thread afterwards.

#include "platform/base/String.h"

#include <set>

namespace dbquery {
class CSwitchQuery;
}

class CVersionControl {
public:
    bool IsEnabled(const CString& name) const { return switches.count(name) != 0; }

    // Adds the name of every enabled row of the switch table, in ascending row-id order.
    static void AddEnabledSwitches(const dbquery::CSwitchQuery& switchTable, CVersionControl& versionControl);

    std::set<CString> switches;
};
