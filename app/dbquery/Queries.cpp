#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/FunctionDicQuery.h"
#include "app/dbquery/ParamQuery.h"
#include "app/dbquery/SwitchQuery.h"

namespace dbquery {

CParamData CParamQuery::ParseRow(utility::CStream& fields) {
    fields.Take<std::string>();
    CParamData row;
    row.value = TakeText(fields);
    return row;
}

CColorData CColorQuery::ParseRow(utility::CStream& fields) {
    fields.Take<std::string>();
    CColorData row;
    row.color1 = TakeText(fields);
    row.color2 = TakeText(fields);
    row.key = TakeText(fields);
    return row;
}

CSwitchData CSwitchQuery::ParseRow(utility::CStream& fields) {
    fields.Take<std::string>();
    CSwitchData row;
    row.name = TakeText(fields);
    row.enabled = TakeNumber(fields) > 0;
    row.text = TakeText(fields);
    return row;
}

CFunctionDicData CFunctionDicQuery::ParseRow(utility::CStream& fields) {
    fields.Take<std::string>();
    CFunctionDicData row;
    row.name = TakeText(fields);
    for (int i = 0; i < kEntries; ++i) {
        CFunctionDicEntry entry;
        entry.text1 = TakeText(fields);
        entry.text2 = TakeText(fields);
        entry.number = TakeNumber(fields);
        for (const std::string& item : SplitString(fields.Take<std::string>(), ';')) {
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
