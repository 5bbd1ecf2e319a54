// The network layer's records, tables and locks that timer and network threads use outlive the process exit: a
// task may still build or send a request as the program returns from main.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "app/CipherSettings.h"
#include "net/AATreeList.h"
#include "net/AlertCondition.h"
#include "net/HostLookup.h"
#include "net/HttpSession.h"
#include "net/PatchFileList.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/ServerDirectory.h"
#include "net/TcpConnectionInfo.h"
#include "tests/platform/ReadAtExit.h"

namespace records_at_exit_test {

namespace {

using testsupport::g_readAtExit;

TEST(NetRecordsAtExitTest, TheRecordsTablesAndLocksOfRequestsOutliveTheProcessExit) {
    // The statement runs in a child process, so the records it changes and its std::exit do not
    // reach the other tests. The hook set first reads back, during exit, what the lines after it
    // store.
    EXPECT_EXIT(
        {
            g_readAtExit = [] {
                int failed = 0;
                // Packs the results into one number, one bit for each check, the latest in the
                // lowest bit. If only the last check fails, failed is 1 and the exit status 11; if
                // only the one before it fails, 2 and 12.
                auto check = [&failed](bool kept) { failed = failed * 2 + (kept ? 0 : 1); };
                check(VXP::GetPatchFileList().ver == L"L9" && VXP::GetPatchFileList().list.size() == 1);
                check(VXP::GetAATreeList().ver == L"T3");
                check(VXP::GetAlertCondition().version == L"A2");
                check(GetBuiltInServers().newsBaseUrl == L"https://news.exit.test");
                // Asks first whether the callback is still set, since calling an empty one would
                // throw, then calls it and expects the false it was given.
                check(GetRequestRoads().fenwaConnected && !GetRequestRoads().fenwaConnected());
                check(GetLocalIPAddress() == L"10.0.0.7");
                // Starts at 0, so the 1 checked below can only come from the source set before the
                // exit.
                BYTE connected = 0;
                VXPServerEntry server;
                GetTcpConnectionInfo(connected, server);
                check(connected == 1);
                std::vector<sockaddr_in> found;
                int error = 0;
                // Answered by the resolver installed below, so no real name lookup takes place.
                check(ResolveHost("exit.test", 443, std::chrono::seconds(5), found, error) && found.size() == 1);
                check(CipherSettings::Get().keySeparator == '|' && !CipherSettings::Get().textKey.empty());
                { std::lock_guard lock(SharedHttpSessionLock()); }
                // Ends the process at once with this status, which replaces the 0 given to
                // std::exit.
                std::_Exit(failed == 0 ? 0 : 10 + failed);
            };
            VXP::GetPatchFileList().ver = L"L9";
            VXP::GetPatchFileList().list.push_back({L"a/b.dll", L"2", -1, L""});
            VXP::GetAATreeList().ver = L"T3";
            VXP::GetAlertCondition().version = L"A2";
            GetBuiltInServers().newsBaseUrl = L"https://news.exit.test";
            GetRequestRoads().fenwaConnected = [] { return false; };
            NoteServerLocalAddress(L"10.0.0.7");
            SetTcpConnectionInfoSource([](BYTE& connected, VXPServerEntry&) { connected = 1; });
            SetHostResolver([](const std::string&, unsigned, std::vector<sockaddr_in>& addresses) {
                // One zeroed address is enough, as only the count is checked; returning 0 reports
                // no error.
                addresses.resize(1);
                return 0;
            });
            CipherSettings::Get();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace records_at_exit_test
