// The configuration tables: an encrypted file in the update folder, deciphered and cut into rows of "|"
// fields by each table type. The first byte says whether the target enciphers the rest itself (so the
// row parsers see the text) or hands the bytes over as the file.

#include "app/CipherSettings.h"
#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/FunctionDicQuery.h"
#include "app/dbquery/ParamQuery.h"
#include "app/dbquery/SwitchQuery.h"
#include "tests/fuzz/FuzzSupport.h"

#include <filesystem>

namespace {

template <class Table> void Load(const std::string& fileBytes) {
    Table table;
    fuzz::WriteTempFile("SYS/UPDATE/" + table.fileName, fileBytes);
    table.Load();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool folder = std::filesystem::create_directories(fuzz::TempFolder() + "/SYS/UPDATE");
    (void)folder;
    fuzz::Input input(data, size);
    const bool encipher = input.Byte() & 1;
    const std::string rest(input.Rest());
    const CipherSettings& cipher = CipherSettings::Get();
    const std::string file = encipher ? dbquery::AesCbcEncryptString(rest, cipher.tableKey, cipher.tableIv) : rest;
    Load<dbquery::CColorQuery>(file);
    Load<dbquery::CFunctionDicQuery>(file);
    Load<dbquery::CParamQuery>(file);
    Load<dbquery::CSwitchQuery>(file);
    return 0;
}
