#pragma once
// The keys of the program's two ciphers. Each has a built-in default and can be replaced from the installed
// settings, SYS\SET\SystemSetting.ini, section [CIPHER]:
//   "TableKey"  16 characters, AES-128 key of the configuration tables
//   "TableIV"   16 digits, their initialisation vector
//   "TextKey"   32 characters, AES-256 key of the text cipher
//   "DumpListKey" 32 characters and "DumpListIV" 16 characters, AES-256-CBC of the crash-dump list
// A value of the wrong length is ignored. The keys are never logged.

#include <string>

struct CipherSettings {
    std::string tableKey;
    std::string tableIv;
    std::string textKey;
    std::string dumpListKey;
    std::string dumpListIv;
    char keySeparator{'|'};

    // The settings of this process, read once from the program folder's SystemSetting.ini.
    static const CipherSettings& Get();
    // The defaults overridden by the [CIPHER] section of the given ini file (a missing file gives the defaults).
    static CipherSettings Read(const std::wstring& iniPath);
    static CipherSettings Defaults();
};
