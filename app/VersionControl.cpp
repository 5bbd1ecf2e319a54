/*
 * Copies the names of enabled table rows into the switch set; disabled rows remove nothing from
 * it.
 */
#include "app/VersionControl.h"

#include "app/dbquery/SwitchQuery.h"

void CVersionControl::AddEnabledSwitches(const dbquery::CSwitchQuery& switchTable, CVersionControl& versionControl) {
    for (const auto& [id, row] : switchTable) {
        if (row.enabled)
            versionControl.switches.insert(row.name);
    }
}
