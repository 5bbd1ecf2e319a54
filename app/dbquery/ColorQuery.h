#pragma once
// "color.ini": id | colour of theme 1 | colour of theme 2 | key name. Colours are six hexadecimal digits
// (red, green, blue) or eight with alpha first.

#include "app/dbquery/QueryBase.h"

namespace dbquery {

struct CColorData {
    CString color1;
    CString color2;
    CString key;
};

class CColorQuery : public CQueryBase<CColorData> {
public:
    explicit CColorQuery(std::string fileName = "color.ini") : CQueryBase(std::move(fileName)) {}
    CColorData ParseRow(CRowFields& fields) override;
    std::size_t FieldCount() const override { return 4; }
};

} // namespace dbquery
