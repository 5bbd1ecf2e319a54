#pragma once
// The dump folder, the crash-report record and the encrypted dump list "dmp.list" that ties a dump to its
// report. The list file is AES-256-CBC (own routines, key and IV from CipherSettings) of the compact JSON
// text, one zero byte and zero bytes up to a whole block; no length field. One list document lives in the
// process; every reader and writer of it goes through the one lock here, and the file is replaced whole
// (temporary file, then rename), so a crash mid-write leaves the old list.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The twelve texts of one report, UTF-8.
struct CrashReportInfo {
    std::string md5;
    std::string dumpPath;
    std::string id;
    std::string im;
    std::string st;
    std::string os;
    std::string cpu;
    std::string memory;
    std::string screen;
    std::string pn;
    std::string vc;
    std::string vn;
};

// Where the crash flow keeps its files and sends its reports. Empty values take the defaults: the program
// folder's SYS/DMP, and the [CRASH] "ReportURL" of SystemSetting.ini.
struct CrashReportSettings {
    std::string dumpFolder;
    std::string reportBase;
};
CrashReportSettings& GetCrashReportSettings();

struct DumpPaths {
    std::string folder;
    std::string list;
    // Empty when no report address is allowed: nothing is sent and the dumps stay pending.
    std::string reportBase;
};
// The dump folder (created), the list file and the report address: the configured one, or the server's
// "ex" entry when it is https.
DumpPaths DumpFolderPaths();
// True when `url` is https on one of `hosts`.
bool IsAllowedReportAddress(const std::string& url, const std::vector<std::string>& hosts);

std::string Md5OfBuffer(const void* bytes, std::size_t length);

std::string EncryptDumpList(const std::string& json);
// False when the length is not a whole number of blocks.
bool DecryptDumpList(const std::string& cipher, std::string& json);

// One list record, as stored.
struct DumpRecord {
    bool state{false};
    std::string date, code, loginid, os, mac, qx, quote, ombrix;
};

// The list operations; each takes the lock.
void ClearDumpList();
// Reads, decrypts and parses the list file; false (and an empty list) when there is none or it cannot be
// read. A list file that cannot be read is logged ('E'), renamed to "dmp.list.damaged-<local time>" beside
// it and replaced by an empty list.
bool LoadDumpList();
void AddDumpRecord(const std::string& date, const CrashReportInfo& report, const std::string& name);
void MarkDumpSent(const std::string& name);
// Removes the member and deletes the dump file.
void DeleteDumpFile(const std::string& name);
// Removes the member only.
void RemoveDumpRecord(const std::string& name);
bool WriteDumpList();
bool HasDumpRecord(const std::string& name);
std::vector<std::string> DumpRecordNames();
// The first record of the member; nothing when the member is not an array of an object with "state" and
// "date". `complete` tells whether every other field is present.
std::optional<DumpRecord> FindDumpRecord(const std::string& name, bool* complete = nullptr);
// The compact JSON text of the list.
std::string DumpListJson();
