// Skin XML as the archive hands it over (UTF-8 bytes), walked whole, with every attribute value read by
// each value grammar of the attribute setters: positions, integers, flags, colours, cursors, shortcuts.

#include "dui/core/DuiValues.h"
#include "dui/core/DuiXmlDocument.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

namespace {

// A value written into XML built in code reads back as it was and adds no node of its own. A carriage
// return is left out: the parser turns line ends into '\n' wherever they stand.
void CheckEscapeRoundTrip(const CString& value) {
    if (value.Find(L'\r') >= 0)
        return;
    DuiXmlDocument document;
    if (!document.LoadText(L"<a v=\"" + DuiXmlEscape(value) + L"\"/>"))
        std::abort();
    const DuiXmlNode element = document.Root().first_child();
    if (element.name() != L"a" || element.next_sibling() || element.first_child() || element.attr(L"v") != value ||
        element.first_attribute().next_attribute())
        std::abort();
}

void ReadValue(const CString& value) {
    DuiPosItem items[4];
    const int count = ParsePosItems(value, items, 4);
    for (int i = 0; i < count; ++i)
        CalcPosItem(items[i], -100, 1000);
    DuiParseInt(value);
    DuiParseFlag(value);
    DuiParseNumberFlag(value);
    HexToInt(value, value.GetLength());
    HexStringToArgb(value);
    ParseColorValue(value, 0xFF000000);
    ParseColorRefValue(value);
    DuiCursorIdFromName(value);
    int key = 0, modifier = 0;
    ParseAccelerator(value, key, modifier);
}

void Walk(DuiXmlNode node, int& budget, int& roundTrips) {
    for (DuiXmlNode child = node.first_child(); child && budget > 0; child = child.next_sibling()) {
        --budget;
        child.name();
        child.text();
        for (DuiXmlNode attribute = child.first_attribute(); attribute && budget > 0;
             attribute = attribute.next_attribute()) {
            --budget;
            attribute.name();
            ReadValue(attribute.value());
            if (roundTrips-- > 0)
                CheckEscapeRoundTrip(attribute.value());
        }
        Walk(child, budget, roundTrips);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string_view rest = input.Rest();
    DuiXmlDocument document;
    if (!document.LoadUtf8(rest.data(), rest.size()))
        return 0;
    int budget = 4096;
    int roundTrips = 8;
    Walk(document.Root(), budget, roundTrips);
    document.Root().first_child().ToText();
    return 0;
}
