// Queued-connection requests: member information, public notice, the announcement filter, bookkeeping and
// order, and the two main-force telegram functions, against the test server.

#include <gtest/gtest.h>

#include "net/QueuedRequests.h"
#include "net/TelegramRegistry.h"
#include "net/UpdateNote.h"
#include "platform/sys/Profile.h"
#include "platform/sys/Time.h"
#include "tests/net/RegistryLog.h"
#include "tests/net/RequestTestSupport.h"

using namespace reqtest;

namespace queued_requests_test {

namespace {

class QueuedRequestsTest : public RequestTest {
protected:
    // A failed assertion here keeps the test body from running, so the tests can take a ready
    // server and connection for granted.
    void SetUp() override {
        RequestTest::SetUp();
        ASSERT_TRUE(server.Ready());
        ASSERT_TRUE(server.Connect());
    }
    // Copies the ids in list order, so comparing them checks the sorting as well as the filter.
    std::vector<std::wstring> Ids() const {
        std::vector<std::wstring> ids;
        for (const auto& entry : VXP::GetVXPInfo().announcementList)
            ids.push_back(entry.id.GetString());
        return ids;
    }
    // The local date as 2025-01-02, the form in which LoginDate is stored.
    static CString Today() {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        CString text;
        text.Format(L"%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
        return text;
    }

    ServerConnections server;
};

TEST_F(QueuedRequestsTest, MemberInformationAndPublicNotice) {
    server.Answer(229, 1, R"({"t":"標題","d":"內容","url":"https://x.test"})");
    // The reply has no kind, so this old value must be cleared, not kept beside the new title.
    VXP::GetVXPInfo().noticeKind = L"old";
    CString error;
    EXPECT_TRUE(TCPGetMemberInfo(L"M1", error));
    EXPECT_EQ(VXP::GetVXPInfo().noticeTitle, L"標題");
    EXPECT_EQ(VXP::GetVXPInfo().noticeKind, L"");
    EXPECT_EQ(VXP::GetVXPInfo().noticeLink, L"https://x.test");

    // Here the notice sits inside "pub", while the reply to 229 above has the same members at its
    // top level.
    server.Answer(214, 3, R"({"code":"00000","pub":{"t":"T2","d":"D2"}})");
    CString code;
    EXPECT_TRUE(TCPGetPublicNotice(code, error));
    EXPECT_EQ(VXP::GetVXPInfo().noticeText, L"D2");
    server.Answer(214, 3, R"({"code":"91000"})");
    EXPECT_FALSE(TCPGetPublicNotice(code, error));
    EXPECT_EQ(error, L"0");

    // A damaged packet gives a text for the user here, not a number as in the file list's errors.
    ASSERT_EQ(server.server->Order("fault bad-magic api=229"), "ok");
    EXPECT_FALSE(TCPGetMemberInfo(L"M1", error));
    EXPECT_EQ(error, L"封包解析失敗");
}

TEST_F(QueuedRequestsTest, AnnouncementsAreFilteredRecordedAndOrderedNewestFirst) {
    WritePrivateProfileStringW(L"Announcement", L"ReadIDList", L",12,34", UserInstructionsPath());
    // A login date in the past makes today a new day, so the once-a-day announcements may show
    // once more.
    WritePrivateProfileStringW(L"Announcement", L"LoginDate", L"2000-01-01", UserInstructionsPath());
    server.Answer(228, 1,
                  R"({"code":"00000","list":[)"
                  R"({"id":"2","c":"2","sdt":"2024-05-03 00:00:00"},)"
                  R"({"id":"7","p":"3","sdt":"2024-05-01 10:00:00"},)"
                  R"({"id":"8","p":"1","sdt":"2024-05-02 09:00:00"},)"
                  R"({"id":"9","p":"1","sdt":"2024-05-02 09:00:00"}]})");
    CString error;
    EXPECT_EQ(TCPGetAnnouncementList(error), 1);
    // Entry 2 has the newest date but is filtered out; it is the one with "c":"2". The rest are
    // sorted by sdt, newest first: 8 and 9 share a time and keep the order of the reply, and 7 is
    // a day older.
    EXPECT_EQ(Ids(), (std::vector<std::wstring>{L"8", L"9", L"7"}));
    // Only 7, the entry with "p":"3", is added to the read list. 8 and 9 have "p":"1" and are held
    // back by LoginDate instead, which is why the second run below shows none of the three.
    EXPECT_EQ(ReadAnnouncementValue(L"ReadIDList"), L",12,34,7");
    EXPECT_EQ(ReadAnnouncementValue(L"LoginDate"), Today());

    // The same day again: the once-a-day ones and the read one stay hidden.
    VXP::GetVXPInfo().announcementList.clear();
    // Still 1 although each entry is hidden: the result tells whether the server sent a list with
    // entries, not whether one is left to show. The empty list below gives 0.
    EXPECT_EQ(TCPGetAnnouncementList(error), 1);
    EXPECT_TRUE(Ids().empty());

    server.Answer(228, 1, R"({"code":"00000","list":[]})");
    EXPECT_EQ(TCPGetAnnouncementList(error), 0);
    EXPECT_FALSE(ParseAnnouncementList(R"({"code":"91000","list":[{"id":"1"}]})"));
    EXPECT_TRUE(ParseAnnouncementList(R"({"list":[{"id":"1"}]})")); // no code is no refusal
}

TEST_F(QueuedRequestsTest, AnnouncementListIsBounded) {
    std::string list = R"({"code":"00000","list":[)";
    // Ids run from a0 to a1499, and the comma goes before each entry but the first. The test needs
    // kMaxAnnouncements to be below 1500, or the limit would not be reached.
    for (int i = 0; i < 1500; ++i)
        list += (i ? "," : "") + std::string(R"({"id":"a)") + std::to_string(i) + R"(","sdt":"2024-05-01"})";
    list += "]}";
    EXPECT_TRUE(ParseAnnouncementList(list));
    EXPECT_EQ(VXP::GetVXPInfo().announcementList.size(), kMaxAnnouncements);
}

TEST_F(QueuedRequestsTest, MainForceTelegrams) {
    // Must come before the requests, because the last check reads the error log.
    StartRegistryLog();
    utility::CStream request, response;
    // A number where a list of codes is expected.
    request << 5;
    EXPECT_EQ(TCPSetMainForceCommonUse(request, response), 0); // not a list: nothing sent
    utility::CStream listRequest;
    listRequest << std::vector<CString>{L"2330", L"2317"};
    EXPECT_EQ(TCPSetMainForceCommonUse(listRequest, response), 1);
    // The call takes the list out of the request stream, so the same stream can be filled again
    // further down.
    EXPECT_TRUE(listRequest.IsEmpty());

    server.Answer(169, 1, R"({"code":"00000","list":["2330",7,"台積"]})");
    EXPECT_EQ(TCPGetMainForceCommonUse(request, response), 1);
    // The 7 in the reply is not a string and is dropped; the strings around it keep their order.
    EXPECT_EQ(response.Take<std::vector<CString>>(), (std::vector<CString>{L"2330", L"台積"}));

    // Without "code" neither telegram is refused.
    server.Answer(168, 1, R"({})");
    // The << operator returns the stream itself, so it is filled and passed on in one expression.
    EXPECT_EQ(TCPSetMainForceCommonUse(listRequest << std::vector<CString>{L"1101"}, response), 1);
    server.Answer(169, 1, R"({"list":["1101"]})");
    EXPECT_EQ(TCPGetMainForceCommonUse(request, response), 1);
    EXPECT_EQ(response.Take<std::vector<CString>>(), (std::vector<CString>{L"1101"}));

    server.Answer(169, 1, R"({"code":"93000"})");
    EXPECT_EQ(TCPGetMainForceCommonUse(request, response), 0);
    // A refusal leaves nothing in the response, so the caller has no half-filled list to read; the
    // code goes to the error log.
    EXPECT_TRUE(response.IsEmpty());
    EXPECT_NE(ReadRegistryErrorLog().find(L"TCPGetMainForceCommonUse Failed Error Code:93000"), std::wstring::npos);
}

} // namespace

} // namespace queued_requests_test
