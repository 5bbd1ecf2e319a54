#pragma once
// A configuration table: the rows of one encrypted file, keyed by row id. Each line of the decrypted text is
// one row, its fields separated by "|"; field 1 is the id, the row type's parser takes the rest.

#include "app/StringUtil.h"
#include "app/dbquery/EncryptedFile.h"
#include "app/dbquery/IQuery.h"
#include "platform/base/String.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dbquery {

// The folder of the tables, relative to the current directory.
inline constexpr const wchar_t* kTableFolder = L"./SYS/UPDATE/";

// The fields of one line, taken front to back. They point into the line's text, so a table of a megabyte
// is split without a string per field.
class CRowFields {
public:
    // The next field; an empty one once all are taken.
    std::string_view Take() { return next < fields.size() ? fields[next++] : std::string_view(); }
    // How many fields are left to take.
    std::size_t Size() const { return fields.size() - next; }

    void Clear() {
        fields.clear();
        next = 0;
    }
    void Add(std::string_view field) { fields.push_back(field); }

    // A field as atoi reads it.
    static int ToNumber(std::string_view field) {
        // Plain digits, the common case, need no C string.
        if (!field.empty() && field.size() <= 9) {
            int value = 0;
            std::size_t i = 0;
            for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
                value = value * 10 + (field[i] - '0');
            if (i == field.size())
                return value;
        }
        char buffer[32];
        if (field.size() >= sizeof buffer)
            return std::atoi(std::string(field).c_str());
        buffer[field.copy(buffer, field.size())] = '\0';
        return std::atoi(buffer);
    }
    // A field as UTF-8 text, up to a zero byte as a C string would end it.
    static CString ToText(std::string_view field) {
        // Fields are mostly ASCII, which widens byte by byte in one pass.
        std::wstring wide(field.size(), L'\0');
        for (std::size_t i = 0; i < field.size(); ++i) {
            const auto byte = static_cast<unsigned char>(field[i]);
            if (byte == 0) {
                wide.resize(i);
                break;
            }
            if (byte >= 0x80) {
                CString text;
                Utf8ToWide(field.substr(0, field.find('\0')), text);
                return text;
            }
            wide[i] = static_cast<wchar_t>(byte);
        }
        return CString(std::move(wide));
    }

private:
    std::vector<std::string_view> fields;
    std::size_t next{0};
};

template <class T> class CQueryBase : public std::map<std::uint32_t, T>, public IQuery {
public:
    using Row = T;
    using IQuery::IQuery;

    // Builds one row from the fields of a line; the id is still at the front.
    virtual T ParseRow(CRowFields& fields) = 0;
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
        CRowFields fields;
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
        CRowFields fields;
        ParseLine(line, fields);
    }

    // `fields` is scratch space, reused from line to line.
    void ParseLine(std::string_view line, CRowFields& fields) {
        fields.Clear();
        std::size_t position = 0;
        while (position < line.size()) {
            std::size_t end = line.find('|', position);
            if (end == std::string_view::npos)
                end = line.size();
            fields.Add(line.substr(position, end - position));
            position = end + 1;
        }
        // The split gives no piece after a final separator; that piece is an empty last field.
        if (!line.empty() && line.back() == '|')
            fields.Add({});
        if (fields.Size() < FieldCount())
            return;
        const auto id = static_cast<std::uint32_t>(CRowFields::ToNumber(line.substr(0, line.find('|'))));
        T row = ParseRow(fields);
        // Tables are mostly written in id order, so a new last row needs no search from the root.
        if (this->empty() || this->rbegin()->first < id)
            this->emplace_hint(this->end(), id, std::move(row));
        else
            this->try_emplace(id, std::move(row)); // makes no node for an id already present
    }

protected:
    static CString TakeText(CRowFields& fields) { return CRowFields::ToText(fields.Take()); }
    static int TakeNumber(CRowFields& fields) { return CRowFields::ToNumber(fields.Take()); }
};

} // namespace dbquery
