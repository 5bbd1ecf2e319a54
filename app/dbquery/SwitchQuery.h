#pragma once
// "switch.ini": id | switch name | enabled (a number, enabled when greater than 0) | text.

#include "app/dbquery/QueryBase.h"

namespace dbquery {

struct CSwitchData {
    CString name;
    bool enabled{false};
    CString text;
};

class CSwitchQuery : public CQueryBase<CSwitchData> {
public:
    explicit CSwitchQuery(std::string fileName = "switch.ini") : CQueryBase(std::move(fileName)) {}
    CSwitchData ParseRow(CRowFields& fields) override;
    std::size_t FieldCount() const override { return 4; }
};

} // namespace dbquery
