#pragma once
// A configuration table: the rows of one encrypted file, keyed by row id. Each line of the decrypted text is
// one row, its fields separated by "|"; field 1 is the id, the row type's parser takes the rest.

#include "app/Stream.h"
#include "app/StringUtil.h"
#include "app/dbquery/EncryptedFile.h"
#include "app/dbquery/IQuery.h"
#include "platform/base/String.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace dbquery {

// The folder of the tables, relative to the current directory.
inline constexpr const wchar_t* kTableFolder = L"./SYS/UPDATE/";

template <class T> class CQueryBase : public std::map<std::uint32_t, T>, public IQuery {
public:
    using Row = T;
    using IQuery::IQuery;

    // Builds one row from the fields of a line; the id is still at the front of the stream.
    virtual T ParseRow(utility::CStream& fields) = 0;
    // How many fields (the id included) a line needs; shorter lines (an empty one included) are skipped.
    virtual std::size_t FieldCount() const = 0;

    // Reads the file, adds its rows (an id already present keeps its first row) and marks the table loaded.
    // A missing or undecipherable file gives no rows.
    void Load() {
        CString path = kTableFolder;
        path += CString(fileName.c_str(), static_cast<int>(fileName.size()));
        LoadText(ReadEncryptedFile(path));
    }

    // The same from an already decrypted text.
    void LoadText(std::string_view text) {
        // Lines as the narrow split takes them: none after a final line feed.
        utility::CStream fields;
        std::size_t position = 0;
        while (position < text.size()) {
            std::size_t end = text.find('\n', position);
            if (end == std::string_view::npos)
                end = text.size();
            ParseLine(text.substr(position, end - position), fields);
            position = end + 1;
        }
        loaded = true;
    }

    void ParseLine(std::string_view line) {
        utility::CStream fields;
        ParseLine(line, fields);
    }

    // `fields` is scratch space, reused from line to line.
    void ParseLine(std::string_view line, utility::CStream& fields) {
        fields.Clear();
        std::size_t position = 0;
        while (position < line.size()) {
            std::size_t end = line.find('|', position);
            if (end == std::string_view::npos)
                end = line.size();
            fields << std::string(line.substr(position, end - position));
            position = end + 1;
        }
        // The split gives no piece after a final separator; that piece is an empty last field.
        if (!line.empty() && line.back() == '|')
            fields << std::string();
        if (fields.Size() < FieldCount())
            return;
        const auto id =
            static_cast<std::uint32_t>(std::atoi(boost::any_cast<std::string&>(fields.values.front()).c_str()));
        T row = ParseRow(fields);
        this->emplace(id, std::move(row));
    }

protected:
    static CString TakeText(utility::CStream& fields) {
        CString text;
        Utf8ToWide(fields.Take<std::string>().c_str(), text);
        return text;
    }
    static int TakeNumber(utility::CStream& fields) { return std::atoi(fields.Take<std::string>().c_str()); }
};

} // namespace dbquery
