/*
 * Gives the shared table loader a row of one text; fields after the second are ignored.
 */
#pragma once
// "Param.ini": id | value.

#include "app/dbquery/QueryBase.h"

namespace dbquery {

struct CParamData {
    CString value;
};

class CParamQuery : public CQueryBase<CParamData> {
public:
    explicit CParamQuery(std::string fileName = "Param.ini") : CQueryBase(std::move(fileName)) {}
    CParamData ParseRow(CRowFields& fields) override;
    std::size_t FieldCount() const override { return 2; }
};

} // namespace dbquery
