/*
 * Checks that GetTcpConnectionInfo answers through its two reference parameters: an empty source
 * clears the flag and leaves the server entry alone, while a lambda's writes to both reach the
 * caller.
 */
#include "net/TcpConnectionInfo.h"

#include <gtest/gtest.h>

namespace tcp_connection_info_test {

namespace {

TEST(TcpConnectionInfoTest, WithoutConnectionTheFlagIsClearedAndTheServerKept) {
    SetTcpConnectionInfoSource({});
    BYTE connected = 1;
    VXPServerEntry server{L"kept", 1, 2};
    GetTcpConnectionInfo(connected, server);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(server.host, CString(L"kept"));

    SetTcpConnectionInfoSource([](BYTE& flag, VXPServerEntry& current) {
        flag = 1;
        current = {L"mgr.test", 443, 3};
    });
    GetTcpConnectionInfo(connected, server);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(server.host, CString(L"mgr.test"));
    EXPECT_EQ(server.location, 3);
    // The source outlives the test, so an empty one is put back for whatever runs next.
    SetTcpConnectionInfoSource({});
}

} // namespace

} // namespace tcp_connection_info_test
