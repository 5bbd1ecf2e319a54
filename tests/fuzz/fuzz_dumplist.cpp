// The crash-dump list "dmp.list": the bytes are the file, or (first byte odd) its JSON text that the target
// enciphers as the program does. The list is loaded, every record read, one record added, marked, removed,
// and the list written back (all inside the target's temporary folder).

#include "screens/DumpList.h"
#include "tests/fuzz/FuzzSupport.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        GetCrashReportSettings().dumpFolder = fuzz::TempFolder() + "/DMP";
        GetCrashReportSettings().reportBase = "https://localhost/";
        std::filesystem::create_directories(GetCrashReportSettings().dumpFolder);
        return true;
    }();
    (void)configured;
    fuzz::Input input(data, size);
    const bool encipher = input.Byte() & 1;
    const std::string rest(input.Rest());
    fuzz::WriteTempFile("DMP/dmp.list", encipher ? EncryptDumpList(rest) : rest);

    if (LoadDumpList()) {
        int records = 0;
        for (const std::string& name : DumpRecordNames()) {
            if (++records > 32)
                break;
            bool complete = false;
            FindDumpRecord(name, &complete);
            HasDumpRecord(name);
        }
        DumpListJson();
    }
    CrashReportInfo report;
    report.st = "LoginID: fuzz\n\nrest";
    AddDumpRecord("20260101", report, "fuzz.dmp");
    MarkDumpSent("fuzz.dmp");
    RemoveDumpRecord("fuzz.dmp");
    WriteDumpList();
    ClearDumpList();
    // A list that could not be read was kept aside: one copy per input would pile up.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(GetCrashReportSettings().dumpFolder, ignored)) {
        if (entry.path().filename().string().rfind("dmp.list.damaged-", 0) == 0)
            std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
