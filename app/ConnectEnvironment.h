#pragma once
// Classifies the server environment (development, acceptance test or production) from the chosen server
// address, against built-in host lists that CoverEnvir.ini may replace.

#include "platform/base/String.h"

#include <cstdint>
#include <vector>

class CConnectEnvironment {
public:
    CConnectEnvironment();

    // Reads [ENVIR] "develop" and "UAT" of the ini file; a non-empty value replaces the built-in list by its
    // comma-separated pieces, sorted. A missing file changes nothing.
    void LoadLists(const CString& iniPath);
    // Sets state 1 or 2 on a match (exact for lists read from the file, substring for the built-in ones), or
    // 3 when nothing matched and the state is still 0.
    void Classify(const CString& address);
    // "開發", "UAT" (with a leading "*" when overridden), or an empty text.
    CString GetLabel() const;

    std::int32_t state{0}; // 0 not classified, 1 development, 2 UAT, 3 production
    std::uint8_t overridden{0};
    std::uint8_t developFromFile{0};
    std::uint8_t uatFromFile{0};
    std::vector<CString> developHosts;
    std::vector<CString> uatHosts;
};
