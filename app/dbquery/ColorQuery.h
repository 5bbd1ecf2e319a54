#pragma once
// "color.ini": id | colour of theme 1 | colour of theme 2 | key name. Colours are six hexadecimal digits
// (red, green, blue) or eight with alpha first.

#include "app/dbquery/QueryBase.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace dbquery {

// A colour field as the file has it. Six or eight characters are kept in the row itself: a table of tens of
// thousands of rows then needs no heap block per colour. A longer or non-ASCII field is kept whole on the heap.
class CColorText {
public:
    CColorText() = default;
    CColorText(const CColorText& other) { *this = other; }
    CColorText& operator=(const CColorText& other);
    CColorText(CColorText&&) noexcept = default;
    CColorText& operator=(CColorText&&) noexcept = default;

    // The field's UTF-8 bytes, up to a zero byte as a C string would end it.
    static CColorText FromField(std::string_view field);

    std::wstring_view View() const { return longText ? std::wstring_view(*longText) : std::wstring_view(shortText, length); }
    CString Text() const { return CString(View()); }
    bool IsEmpty() const { return View().empty(); }

    friend bool operator==(const CColorText& a, const CString& b) { return a.View() == b.View(); }
    friend bool operator==(const CString& a, const CColorText& b) { return b == a; }
    friend bool operator!=(const CColorText& a, const CString& b) { return !(a == b); }

private:
    static constexpr std::size_t kShort = 10;
    wchar_t shortText[kShort]{};
    std::uint8_t length{0};
    std::unique_ptr<std::wstring> longText;
};

struct CColorData {
    CColorText color1;
    CColorText color2;
    CString key;
};

class CColorQuery : public CQueryBase<CColorData> {
public:
    explicit CColorQuery(std::string fileName = "color.ini") : CQueryBase(std::move(fileName)) {}
    CColorData ParseRow(CRowFields& fields) override;
    std::size_t FieldCount() const override { return 4; }
};

} // namespace dbquery
