/*
 * Parses XML from wide text, UTF-8 bytes or a file and reads the result back through node handles.
 * An element or attribute that isn't there gives a handle that tests false and can still be asked
 * for more, so lookups chain without checks. A refused load returns false and leaves the document
 * empty, whether the text is malformed, too deeply nested or cut by the length limit. The last
 * test covers the UTF-8 decoder on its own.
 */
#include "dui/core/DuiXmlDocument.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(DuiXmlDocumentTest, KeepsWhiteSpaceInAttributesAndExpandsReferences) {
    DuiXmlDocument document;
    // Standard attribute normalization would turn the tab and the line break into spaces. Here the
    // tab survives and "\r\n" becomes a single "\n".
    ASSERT_TRUE(document.LoadText(L"<root a=\"x\ty\" b=\"R&amp;D\" c=\"line1\r\nline2\" d=\"中文\"><res/></root>"));
    DuiXmlNode root = document.Child(L"root");
    EXPECT_EQ(root.attr(L"a"), L"x\ty");
    EXPECT_EQ(root.attr(L"b"), L"R&D");
    EXPECT_EQ(root.attr(L"c"), L"line1\nline2");
    EXPECT_EQ(root.attr(L"d"), L"中文");
    EXPECT_EQ(root.attr(L"missing"), L"");
    EXPECT_EQ(root.child(L"res").name(), L"res");
}

TEST(DuiXmlDocumentTest, MissingNodesGiveEmptyHandles) {
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(L"<dlg><res/></dlg>"));
    DuiXmlNode root = document.Child(L"root");
    EXPECT_FALSE(root);
    EXPECT_FALSE(root.child(L"res"));
    EXPECT_EQ(root.child(L"res").attr(L"type"), L"");
    EXPECT_FALSE(root.first_attribute().next_attribute());
    EXPECT_FALSE(document.Child(L"dlg").child(L"RES")) << "names compare case-sensitively";
}

TEST(DuiXmlDocumentTest, WalksAttributesAndSiblingsInDocumentOrder) {
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(L"<r><a x=\"1\" y=\"2\" z=\"3\"/><b/><a x=\"4\"/></r>"));
    CString names;
    // Attributes use the same handle type as elements, so next_sibling() steps from x to y to z
    // and ends in a handle that tests false.
    for (DuiXmlNode attribute = document.Child(L"r").child(L"a").first_attribute(); attribute;
         attribute = attribute.next_sibling())
        names += attribute.name() + attribute.value();
    EXPECT_EQ(names, L"x1y2z3");
    EXPECT_EQ(document.Child(L"r").child(L"a").next_sibling(L"a").attr(L"x"), L"4");
    EXPECT_EQ(document.Child(L"r").first_child().next_sibling().name(), L"b");
}

TEST(DuiXmlDocumentTest, MalformedTextAndFilesFailWithAnEmptyDocument) {
    DuiXmlDocument document;
    EXPECT_FALSE(document.LoadText(L"<root><unclosed></root>"));
    EXPECT_FALSE(document.Child(L"root"));
    EXPECT_FALSE(document.LoadText(L""));
    EXPECT_FALSE(document.LoadFile(L"/nonexistent/file.xml"));
    EXPECT_FALSE(document.LoadUtf8("<a", 2));
}

TEST(DuiXmlDocumentTest, RefusesDocumentsNestedDeeperThanTheLoadersCanRecurse) {
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<node id=\"1\">";
        text += "x";
        for (int i = 0; i < levels; ++i)
            text += "</node>";
        return text;
    };
    DuiXmlDocument document;
    // 256 levels are the deepest accepted. Each call to nested() makes its own temporary, but the
    // texts are equal, so one's size fits the other's data, and both live until the statement
    // ends.
    EXPECT_TRUE(document.LoadUtf8(nested(256).data(), nested(256).size()));
    EXPECT_FALSE(document.LoadUtf8(nested(257).data(), nested(257).size()));
    EXPECT_FALSE(document.Child(L"node")) << "a refused document is empty";
    const std::string deep = nested(200000);
    EXPECT_FALSE(document.LoadUtf8(deep.data(), deep.size())) << "refused without recursing";
    const std::string wide = "<menu>" + nested(100) + nested(100) + "</menu>";
    EXPECT_TRUE(document.LoadUtf8(wide.data(), wide.size())) << "siblings do not add up";
}

TEST(DuiXmlDocumentTest, ReadsAtMostTheLengthLimit) {
    // The closing tag lies one character past the limit.
    std::wstring text = L"<a>" + std::wstring(DuiXmlMaxLength - 6, L'x') + L"</a>";
    // 3 characters of "<a>", the limit less 6 of filler and 4 of "</a>" make the limit plus 1, so
    // reading stops just before the final ">".
    ASSERT_EQ(text.size(), DuiXmlMaxLength + 1);
    DuiXmlDocument document;
    EXPECT_FALSE(document.LoadText(text.c_str()));
    text.erase(3, 1);
    EXPECT_TRUE(document.LoadText(text.c_str()));

    std::string bytes = "<a>" + std::string(DuiXmlMaxLength - 6, 'x') + "</a>";
    EXPECT_FALSE(document.LoadUtf8(bytes.data(), bytes.size()));
}

TEST(DuiXmlDocumentTest, DetectsFileEncodings) {
    TempFolder dir;
    dir.Write("utf8.xml", "\xEF\xBB\xBF<root v=\"\xE4\xB8\xAD\"/>");
    // The explicit length of 22 keeps the zero bytes, at which a plain C string would end: 2 bytes
    // of byte order mark and ten 2-byte characters.
    dir.Write("utf16.xml", std::string("\xFF\xFE<\0r\0 \0v\0=\0\"\0-N\"\0/\0>\0", 22));
    for (const char* name : {"utf8.xml", "utf16.xml"}) {
        DuiXmlDocument document;
        ASSERT_TRUE(document.LoadFile(dir.W(name).c_str())) << name;
        // The top elements have different names, "root" and "r", so the test takes the first child
        // instead of asking by name.
        EXPECT_EQ(document.Root().first_child().attr(L"v"), L"中") << name;
    }
}

TEST(DuiXmlDocumentTest, WritesANodeWithTabIndentation) {
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(L"<a><b c=\"1\"/></a>"));
    EXPECT_EQ(document.Child(L"a").ToText(), L"<a>\n\t<b c=\"1\" />\n</a>\n");
}

TEST(DuiUtf8ToWideTest, DecodesAndReplacesInvalidBytes) {
    // Each byte that can't be decoded gives its own U+FFFD, so a three-byte character cut after
    // two bytes gives two. "\xC0\xAF" is an overlong form of "/" and must not decode to it. The
    // literals are split before "b" because a hex escape would take it as another digit.
    struct Case {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"abc", L"abc"},
        {"\xE5\xBE\xAE\xE8\xBB\x9F", L"微軟"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"a\xFF"
         "b",
         L"a\xFFFD"
         L"b"},
        {"\xE5\xBE", L"\xFFFD\xFFFD"},
        {"\xC0\xAF", L"\xFFFD\xFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuiUtf8ToWide(c.bytes.data(), c.bytes.size()).Str(), c.wide) << c.bytes;
}
