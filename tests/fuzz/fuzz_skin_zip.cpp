// A skin archive opened from bytes in memory, its resource index read from "xml\resource.xml", and every
// member the index names unpacked through the index's cache.

#include "dui/core/DuiSkinIndex.h"
#include "dui/core/DuiXmlDocument.h"
#include "dui/core/SkinArchive.h"
#include "tests/fuzz/FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DuiSkinIndex index;
    if (!index.Archive().Open(std::vector<char>(data, data + size)))
        return 0;
    DWORD length = 0;
    const BYTE* bytes = index.LoadMember(L"xml\\resource.xml", length);
    if (!bytes)
        return 0;
    DuiXmlDocument document;
    if (!document.LoadUtf8(reinterpret_cast<const char*>(bytes), length))
        return 0;
    int members = 0;
    for (DuiXmlNode entry = document.Child(L"root").child(L"res"); entry && members < 32;
         entry = entry.next_sibling(L"res")) {
        const CString file = entry.attr(L"file");
        index.Set(DuiSkinIndex::Table::XmlFile, entry.attr(L"name"), file);
        if (file.IsEmpty())
            continue;
        ++members;
        if (index.Archive().FindMember(file) >= 0)
            index.LoadMember(file, length);
    }
    index.CloseArchive();
    return 0;
}
