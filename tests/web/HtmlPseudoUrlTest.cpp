// The pseudo-URLs of the statement pages, cut into their messages and fields.

#include "dui/views/HtmlWebView.h"
#include "platform/base/CodePage.h"

#include <gtest/gtest.h>

namespace html_pseudo_url_test {

namespace {

// Checks how ParseHtmlPseudoUrl turns a page address into a message name and a list of fields. A
// table of addresses is parsed row by row, and this helper copies the parsed fields into plain
// strings so that a whole list, its order and length included, is compared at once.
std::vector<std::string> Fields(const HtmlPseudoUrl& call) {
    std::vector<std::string> out;
    for (const CStringA& f : call.fields)
        out.emplace_back(f.View());
    return out;
}

// The rows also pin malformed input: without its closing parenthesis "$INFO(Done" is still a
// pseudo-URL, but its text comes out empty, and "$GEN(a,,b,c,d)" gives four fields because the
// empty one is skipped. In "a%20b%29c" the decoded %29 is itself the closing parenthesis, so the
// field stops at "a b".
TEST(HtmlPseudoUrl, EachKindGivesItsMessageAndFields) {
    struct Case {
        const wchar_t* url;
        const wchar_t* message;
        std::vector<std::string> fields;
    } cases[] = {
        {L"https://h/p/$INFO(Done)", L"tp.e.statement.showMessage", {"Done", "INFO"}},
        {L"https://h/p/$INFO(Done", L"tp.e.statement.showMessage", {"", "INFO"}},
        {L"https://h/$FORM(FUN=W30202,EMAIL=a@b.c,C006=1,C007=2,)", L"tp.e.statement", {"a@b.c", "1", "2", ""}},
        {L"https://h/$FORM(FUN=W9050,)", L"tp.online.service", {"W9050"}},
        {L"https://h/$FORM(FUN=W9060,X)", L"tp.online.service", {"W9060"}},
        {L"https://h/$FORM(TYPE=1,SIGN=2,NO=3),FUN=W1,)", L"tp.online.signature", {"1", "2", "3", "W1"}},
        {L"https://h/$GEN(a,b,c,DEF)", L"tp.online.signature.trade", {"a", "b", "c", "DEF"}},
        {L"https://h/$GEN(a,,b,c,d)", L"tp.online.signature.trade", {"a", "b", "c", "d"}},
        // Both: a form.
        {L"https://h/$FORM(TYPE=1,SIGN=2,NO=3),FUN=W1,)$GEN(a,b,c,d)", L"tp.online.signature", {"1", "2", "3", "W1"}},
        // Escapes are decoded before the fields are cut.
        {L"https://h/$INFO(a%20b%29c)", L"tp.e.statement.showMessage", {"a b", "INFO"}},
    };
    for (const Case& c : cases) {
        HtmlPseudoUrl call = ParseHtmlPseudoUrl(c.url);
        // Expectations rather than assertions: a failing row names its address and the later rows
        // still run.
        EXPECT_TRUE(call.pseudo) << CStringA(platform::ToUtf8(c.url)).GetString();
        EXPECT_EQ(call.message, CString(c.message)) << CStringA(platform::ToUtf8(c.url)).GetString();
        EXPECT_EQ(Fields(call), c.fields) << CStringA(platform::ToUtf8(c.url)).GetString();
    }
    // Without the "$" before it, "INFO(" is ordinary address text.
    EXPECT_FALSE(ParseHtmlPseudoUrl(L"https://h/page.html?INFO(x)").pseudo);
}

TEST(HtmlPseudoUrl, EscapedTextIsUtf8AndArrivesInTheAnsiCodePage) {
    HtmlPseudoUrl call = ParseHtmlPseudoUrl(L"https://h/$INFO(%E4%BD%A0%E5%A5%BD)");
    // Must stop the test here, since the next line indexes the first field.
    ASSERT_EQ(call.fields.size(), 2u);
    // The expected bytes go through the same CP_ACP conversion, so no particular code page is
    // written into the test.
    EXPECT_EQ(std::string(call.fields[0].View()), std::string(platform::ToNarrow(L"你好", CP_ACP).View()));
}

} // namespace

} // namespace html_pseudo_url_test
