#pragma once
// The interface of every configuration table: its file name (in the update folder) and whether it has been
// loaded.

#include <string>

namespace dbquery {

class IQuery {
public:
    explicit IQuery(std::string fileName) : fileName(std::move(fileName)) {}
    virtual ~IQuery() = default;

    std::string fileName;
    bool loaded{false};
};

} // namespace dbquery
