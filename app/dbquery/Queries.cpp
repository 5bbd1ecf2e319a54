/*
 * Builds the rows of the tables from the split fields of one line. The base class calls a parser
 * only when the line has enough fields, and has already read the id for the map key, so each
 * parser first discards it. Fields are then taken strictly in file order, so swapping two takes
 * would swap their meaning.
 */
#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/FunctionDicQuery.h"
#include "app/dbquery/ParamQuery.h"
#include "app/dbquery/SwitchQuery.h"

#include <algorithm>
#include <iterator>

namespace dbquery {

CParamData CParamQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CParamData row;
    row.value = TakeText(fields);
    return row;
}

CColorText& CColorText::operator=(const CColorText& other) {
    if (this == &other)
        return *this;
    std::copy(std::begin(other.shortText), std::end(other.shortText), shortText);
    length = other.length;
    // The long text is copied, not shared, and a short source drops the long text held before.
    longText = other.longText ? std::make_unique<std::wstring>(*other.longText) : nullptr;
    return *this;
}

CColorText CColorText::FromField(std::string_view field) {
    // Cut at a zero byte first, so that the length test below sees only the text that is kept.
    field = field.substr(0, field.find('\0'));
    CColorText text;
    if (field.size() <= kShort &&
        std::all_of(field.begin(), field.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::copy(field.begin(), field.end(), text.shortText);
        text.length = static_cast<std::uint8_t>(field.size());
    } else {
        text.longText = std::make_unique<std::wstring>(CRowFields::ToText(field).View());
    }
    return text;
}

CColorData CColorQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CColorData row;
    row.color1 = CColorText::FromField(fields.Take());
    row.color2 = CColorText::FromField(fields.Take());
    row.key = TakeText(fields);
    return row;
}

CSwitchData CSwitchQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CSwitchData row;
    row.name = TakeText(fields);
    // Text that is no number reads as 0, so "abc", "0" and "-1" all leave the switch off.
    row.enabled = TakeNumber(fields) > 0;
    row.text = TakeText(fields);
    return row;
}

CFunctionDicData CFunctionDicQuery::ParseRow(CRowFields& fields) {
    fields.Take();
    CFunctionDicData row;
    row.name = TakeText(fields);
    // The 27 of FieldCount are the id, the name and five rounds of the five fields taken here;
    // change them together.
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
