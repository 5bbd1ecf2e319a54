// Skin XML as the archive hands it over (UTF-8 bytes), walked whole, with every attribute value read by
// each value grammar of the attribute setters: positions, integers, flags, colours, cursors, shortcuts.

#include "dui/core/DuiValues.h"
#include "dui/core/DuiXmlDocument.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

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

void Walk(DuiXmlNode node, int& budget) {
    for (DuiXmlNode child = node.first_child(); child && budget > 0; child = child.next_sibling()) {
        --budget;
        child.name();
        child.text();
        for (DuiXmlNode attribute = child.first_attribute(); attribute && budget > 0;
             attribute = attribute.next_attribute()) {
            --budget;
            attribute.name();
            ReadValue(attribute.value());
        }
        Walk(child, budget);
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
    Walk(document.Root(), budget);
    document.Root().first_child().ToText();
    return 0;
}
