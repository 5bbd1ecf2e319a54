/*
 * Decides from the server address which environment the program is connected to and gives the
 * label for it. LoadLists has to come before Classify, because it sets both the host lists and the
 * way they are compared.
 */
#include "app/ConnectEnvironment.h"

#include "app/BuildSettings.h"
#include "app/StringUtil.h"
#include "platform/sys/File.h"
#include "platform/sys/Profile.h"

#include <algorithm>

namespace {

constexpr DWORD kValueSize = 2048;

bool ReadList(const CString& iniPath, const wchar_t* key, std::vector<CString>& hosts) {
    CString value;
    const DWORD n = GetPrivateProfileStringW(L"ENVIR", key, L"", value.GetBuffer(kValueSize), kValueSize, iniPath);
    value.ReleaseBuffer(static_cast<int>(n));
    // The caller's list is left alone here, so a missing or empty key keeps the hosts it had.
    if (value.IsEmpty())
        return false;
    hosts = SplitString(value, L",", 0);
    std::sort(hosts.begin(), hosts.end());
    return true;
}

bool Matches(const std::vector<CString>& hosts, bool exact, const CString& address) {
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const CString& host) { return exact ? host == address : address.Find(host) >= 0; });
}

} // namespace

CConnectEnvironment::CConnectEnvironment()
    : developHosts{buildsettings::kDevelopHost}, uatHosts{buildsettings::kUatHost} {}

void CConnectEnvironment::LoadLists(const CString& iniPath) {
    if (!PathFileExistsW(iniPath))
        return;
    // The two flags are independent: a file that names only one list leaves the other matched by
    // substring.
    if (ReadList(iniPath, L"develop", developHosts))
        developFromFile = 1;
    if (ReadList(iniPath, L"UAT", uatHosts))
        uatFromFile = 1;
}

void CConnectEnvironment::Classify(const CString& address) {
    bool matched = false;
    if (Matches(developHosts, developFromFile != 0, address)) {
        state = 1;
        matched = true;
    }
    // Tested second, so an address found in both lists ends as state 2.
    if (Matches(uatHosts, uatFromFile != 0, address)) {
        state = 2;
        matched = true;
    }
    // Without a match an earlier state 1 or 2 stays in place.
    if (!matched && state == 0)
        state = 3;
}

CString CConnectEnvironment::GetLabel() const {
    CString label;
    if (state == 1)
        label = L"開發";
    else if (state == 2)
        label = L"UAT";
    else
        return label;
    if (overridden) {
        CString starred;
        starred.Format(L"*%s", label.GetString());
        return starred;
    }
    return label;
}
