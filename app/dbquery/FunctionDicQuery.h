#pragma once
// "function_dic.ini": id | name, then five entries of five fields: text1 | text2 | number | items
// (separated by ";") | text3. An entry with a text3 draws a handle from the table's pool.

#include "app/dbquery/HandlePool.h"
#include "app/dbquery/QueryBase.h"

#include <memory>
#include <vector>

namespace dbquery {

struct CFunctionDicEntry {
    CString text1;
    CString text2;
    std::int32_t number{0};
    std::vector<CString> items;
    // No handle was drawn for an entry without text3.
    std::uint32_t handle{kNoHandle};
    CString text3;

    static constexpr std::uint32_t kNoHandle = 0xFFFFFFFFu;
};

struct CFunctionDicData {
    CString name;
    std::vector<CFunctionDicEntry> entries;
};

class CFunctionDicQuery : public CQueryBase<CFunctionDicData> {
public:
    static constexpr int kEntries = 5;

    explicit CFunctionDicQuery(std::string fileName = "function_dic.ini")
        : CQueryBase(std::move(fileName)), handlePool(std::make_unique<CHandlePool>()) {}
    CFunctionDicData ParseRow(CRowFields& fields) override;
    std::size_t FieldCount() const override { return 2 + 5 * kEntries; }

    std::unique_ptr<CHandlePool> handlePool;
};

} // namespace dbquery
