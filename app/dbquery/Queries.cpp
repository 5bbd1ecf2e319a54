#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/FunctionDicQuery.h"
#include "app/dbquery/ParamQuery.h"
#include "app/dbquery/SwitchQuery.h"

namespace dbquery {

CParamData CParamQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CParamData row;
    row.value = TakeText(fields);
    return row;
}

CColorData CColorQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CColorData row;
    row.color1 = TakeText(fields);
    row.color2 = TakeText(fields);
    row.key = TakeText(fields);
    return row;
}

CSwitchData CSwitchQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CSwitchData row;
    row.name = TakeText(fields);
    row.enabled = TakeNumber(fields) > 0;
    row.text = TakeText(fields);
    return row;
}

CFunctionDicData CFunctionDicQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CFunctionDicData row;
    row.name = TakeText(fields);
    for (int i = 0; i < kEntries; ++i) {
        CFunctionDicEntry entry;
        entry.text1 = TakeText(fields);
        entry.text2 = TakeText(fields);
        entry.number = TakeNumber(fields);
        for (const std::string& item : SplitString(std::string(fields.Take()), ';')) {
            CString text;
            Utf8ToWide(item.c_str(), text);
            entry.items.push_back(text);
        }
        entry.text3 = TakeText(fields);
        if (!entry.text3.IsEmpty())
            entry.handle = handlePool->Acquire();
        row.entries.push_back(std::move(entry));
    }
    return row;
}

} // namespace dbquery
