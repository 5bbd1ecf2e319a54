/*
 * Builds the per-theme colour maps from the colour table once, so that colour handles can resolve
 * a name or row id by a map lookup.
 */
#include "app/ColorCenter.h"

#include "app/ColorText.h"
#include "app/SingletonManager.h"
#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/DBQueryManager.h"

CColorCenter::CColorCenter() {
    // Without a table the maps stay empty and lookups end in the fallback text.
    auto table = CSingletonManager::GetDBQueryManager()->GetQuery<dbquery::CColorQuery>();
    if (table)
        Build(*table);
}

CColorCenter::CColorCenter(const dbquery::CColorQuery& table) {
    Build(table);
}

void CColorCenter::Build(const dbquery::CColorQuery& table) {
    for (const auto& [id, row] : table) {
        const CString idText = IntToString(static_cast<int>(id));
        const CString color1 = row.color1.Text(), color2 = row.color2.Text();
        // Each row is entered under its key name and its id text. emplace keeps an existing entry,
        // so on a clash the row reached first wins.
        for (const CString* lookup : {&row.key, &idText}) {
            colorRefs[1].emplace(*lookup, HexToColorRef(color1));
            colorRefs[2].emplace(*lookup, HexToColorRef(color2));
            argbColors[1].emplace(*lookup, HexToArgb(color1));
            argbColors[2].emplace(*lookup, HexToArgb(color2));
        }
    }
}

CString CColorCenter::GetColorText(const CString& lookup) const {
    auto entry = colorTexts.find(lookup);
    return entry == colorTexts.end() ? CString(L"000000") : entry->second;
}

CColorCenter* CColorCenter::Current() {
    CSingletonManager* registry = CSingletonManager::GetInstance();
    if (CColorCenter* centre = registry->colorCenter.get())
        return centre;
    // Reached only while the registry's own pointer is still empty.
    return CSingletonManager::GetService<CColorCenter>().get();
}
