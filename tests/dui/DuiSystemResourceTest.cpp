/*
 * Checks how DuiSystem reads a skin index, from plain files beside the program or from a zip
 * archive, and answers lookups of strings, fonts, images and files from it. A test writes the
 * index and its files into the SkinFolder and then builds a SystemScope, which reads them, so the
 * files have to come first. Lookups go through that scope; a few tests read again with Init or
 * LoadResource. The DPI set while reading outlives the scope, so the fixture puts it back to 96
 * after its tests.
 */
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiSystem.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace dui_system_resource_test {

namespace {

// Keyed by name, so the map's size is the number of different libraries reported; a second report
// of one name would replace the first.
struct RecordingCallback : IDuiLoadCallback {
    void OnLoadApi(CString name, CString file) override { apis[name] = file; }
    std::map<CString, CString> apis;
};

// The attribute text goes into the XML unchanged, so callers write the quotes themselves and
// escape markup, as in &lt; for a less-than sign.
std::string Res(const std::string& attributes) {
    return "  <res " + attributes + "/>\n";
}

class DuiSystemResourceTest : public ::testing::Test {
protected:
    // A dpiAware entry changes the DPI for whatever runs next, and font sizes are scaled by it, so
    // it must not leak into another test.
    void TearDown() override { InitDpi(96, 96); }

    SkinFolder folder;
    // Turns on the "http" switch, which lets index entries marked version="http" pass the version
    // filter.
    SwitchScope switches{{L"http"}};
};

TEST_F(DuiSystemResourceTest, EmptyResourceFileReadsThePlainIndexBesideTheProgram) {
    folder.WriteFile("xml/resource.xml", IndexXml(Res("type=\"cfg\" name=\"appMutex\" value=\"QX\"")));
    SystemScope system(L"");
    EXPECT_EQ(system->GetResourceFile(), L"xml\\resource.xml");
    EXPECT_EQ(system->GetConfig(L"appMutex"), L"QX");
    // An unknown key gives an empty string and not an error.
    EXPECT_EQ(system->GetConfig(L"missing"), L"");
    EXPECT_FALSE(system->HasSkinArchive());
}

TEST_F(DuiSystemResourceTest, MissingSkinArchiveFallsBackToThePlainIndex) {
    folder.WriteFile("xml/resource.xml", IndexXml(Res("type=\"cfg\" name=\"k\" value=\"plain\"")));
    // No such archive is written, so the system falls back to the plain index. An archive that
    // exists but cannot be opened is handled differently, as
    // AnArchiveThatDoesNotOpenLeavesEmptyTables shows.
    SystemScope system(L".\\SYS\\SET\\QX.ui");
    EXPECT_EQ(system->GetResourceFile(), L"xml\\resource.xml");
    EXPECT_EQ(system->GetConfig(L"k"), L"plain");
}

TEST_F(DuiSystemResourceTest, ReadsTheIndexOfAZippedSkinWithMixedCaseMembers) {
    // Member names differ in case and in slashes from the paths in the index and in the lookups
    // below, so a lookup that compared them exactly would find nothing.
    ASSERT_TRUE(WriteZip(folder / "SYS/SET/Test.ui",
                         {{"XML/Resource.XML", IndexXml(Res("type=\"xml\" name=\"dlg_a\" file=\"xml\\Dlg_A.xml\"") +
                                                        Res("type=\"img\" name=\"IDB_A\" file=\"skins\\a.png\""))},
                          {"xml/DLG_a.XML", "<dlg title=\"A\"/>"},
                          {"Skins/A.PNG", "png-bytes"}}));
    SystemScope system(L".\\SYS\\SET\\Test.ui");
    ASSERT_TRUE(system->HasSkinArchive());
    EXPECT_EQ(system->GetXmlFile(L"dlg_a"), L"xml\\Dlg_A.xml");
    // The same document is asked for by resource name, by path behind the "xml:" prefix, by path
    // in other case, and with forward slashes.
    for (const wchar_t* name : {L"dlg_a", L"xml:xml\\Dlg_A.xml", L"xml\\dlg_a.xml", L"XML/DLG_A.XML"}) {
        DuiXmlDocument document;
        ASSERT_TRUE(system->LoadXmlFile(document, name)) << platform::ToUtf8(name).GetString();
        EXPECT_EQ(document.Child(L"dlg").attr(L"title"), L"A");
    }
    // FindSkinFile answers 2 for an archive member, 1 for a file on disk and 0 when neither
    // exists.
    EXPECT_EQ(system->FindSkinFile(system->GetSkin(L"skin:IDB_A")), 2);
    EXPECT_EQ(system->FindSkinFile(L"a.png"), 2) << "members are also looked for under skins\\";
    EXPECT_EQ(system->FindSkinFile(L"none.png"), 0);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(system->LoadFileToBuffer(L"skins\\a.png", bytes, size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "png-bytes");
    // One zero byte follows the data and is not counted in size, so the buffer can also be read as
    // a terminated string.
    EXPECT_EQ(bytes[size], 0);
}

TEST_F(DuiSystemResourceTest, AFileOnDiskWinsOverTheArchiveMember) {
    ASSERT_TRUE(
        WriteZip(folder / "SYS/SET/Test.ui", {{"xml/resource.xml", IndexXml("")}, {"a.xml", "<a v=\"zip\"/>"}}));
    // The same name now exists in both places with different content, so the value read tells
    // which copy was used.
    folder.WriteFile("a.xml", "<a v=\"disk\"/>");
    SystemScope system(L".\\SYS\\SET\\Test.ui");
    DuiXmlDocument document;
    ASSERT_TRUE(system->LoadXmlFile(document, L"a.xml"));
    EXPECT_EQ(document.Child(L"a").attr(L"v"), L"disk");
    EXPECT_EQ(system->FindSkinFile(L"a.xml"), 1);
}

TEST_F(DuiSystemResourceTest, VariantIndexOverlaysTheBaseIndex) {
    std::string base =
        IndexXml(Res("type=\"str\" name=\"A\" value=\"base\"") + Res("type=\"str\" name=\"B\" value=\"base\""));
    std::string variant = IndexXml(Res("type=\"str\" name=\"A\" value=\"variant\""));
    // The variant's index sits in a folder named xml_ plus the variant, and holds only A. Its
    // entries replace those of the same name in the base, and B must still come from the base.
    ASSERT_TRUE(WriteZip(folder / "SYS/SET/QX.ui", {{"xml/resource.xml", base}, {"xml_ZLM/resource.xml", variant}}));
    struct Case {
        const wchar_t* variant;
        const wchar_t* a;
    } cases[] = {{L"", L"base"}, {L"QVN", L"base"}, {L"ZLM", L"variant"}, {L"ABC", L"base"}};
    SystemScope system(L".\\SYS\\SET\\QX.ui");
    for (const Case& c : cases) {
        // Init runs again on the same system. ABC after ZLM must give "base" again, which shows
        // that entries of an earlier variant do not survive.
        system->Init(c.variant, nullptr, nullptr, 0, L".\\SYS\\SET\\QX.ui", 1116, 102, L"");
        EXPECT_EQ(system->GetString(L"A"), c.a) << platform::ToUtf8(c.variant).GetString();
        EXPECT_EQ(system->GetString(L"B"), L"base");
    }
}

TEST_F(DuiSystemResourceTest, FiltersEntriesByVersionLanguageAndStyle) {
    // Each entry tests one filter: "http" is switched on and "tcp" is not, an empty version is not
    // filtered, and language 1028 accepts zh-tw but not en-us. Entries of type "style" and
    // "unknown" must not stop the reading.
    folder.WriteFile("xml/resource.xml",
                     IndexXml(Res("type=\"str\" name=\"on\" version=\"http\" value=\"1\"") +
                              Res("type=\"xml\" name=\"off\" version=\"tcp\" file=\"x.xml\"") +
                              Res("type=\"str\" name=\"unchecked\" version=\"\" value=\"1\"") +
                              Res("type=\"str\" name=\"tw\" lang=\"zh-tw\" value=\"tw\"") +
                              Res("type=\"str\" name=\"tw\" lang=\"en-us\" value=\"en\"") +
                              Res("type=\"str\" name=\"upper\" lang=\"ZH-TW\" value=\"x\"") +
                              Res("type=\"cfg\" name=\"defaultStyle\" value=\"blue\"") +
                              Res("type=\"cfg\" name=\"defaultStyle\" value=\"red\"") +
                              Res("type=\"img\" name=\"bg\" style=\"blue\" file=\"blue.png\"") +
                              Res("type=\"img\" name=\"bg\" style=\"red\" file=\"red.png\"") +
                              Res("type=\"style\" name=\"s\" value=\"v\"") + Res("type=\"unknown\" name=\"u\"")));
    SystemScope system(L"", 1028);
    EXPECT_EQ(system->GetString(L"on"), L"1");
    EXPECT_EQ(system->GetXmlFile(L"off"), L"");
    EXPECT_EQ(system->GetString(L"unchecked"), L"1");
    EXPECT_EQ(system->GetString(L"tw"), L"tw");
    // The language tag is compared with its case, so "ZH-TW" is not accepted.
    EXPECT_EQ(system->GetString(L"upper"), L"");
    EXPECT_EQ(system->GetStyleName(), L"blue") << "a later defaultStyle finds the style already set";
    // Only the entry for the current style is kept; the later red one does not replace it.
    EXPECT_EQ(system->GetSkin(L"bg"), L"blue.png");
}

TEST_F(DuiSystemResourceTest, ResolvesFontsForLanguageOsAndDpi) {
    AppFontScope appFont(L"AppFace");
    // 144 DPI is 1.5 times 96, so size 12 becomes 18, 10 becomes 15, and 9 becomes 13.5, rounded
    // to 14. The italic flag is written "TRUE" on purpose: only lower-case "true" counts, so the
    // expected style has no italic.
    folder.WriteFile("xml/resource.xml",
                     IndexXml(Res("type=\"cfg\" name=\"dpiAware\" value=\"2\" dpix=\"144\" dpiy=\"144\"") +
                              Res("type=\"font\" name=\"f.general\" font=\"general\" size=\"12\" bold=\"true\" "
                                  "underline=\"true\" italic=\"TRUE\"") +
                              Res("type=\"font\" name=\"f.empty\" font=\"\" size=\"10\"") +
                              Res("type=\"font\" name=\"f.named\" font=\"Arial\" size=\"9\" strikeout=\"true\"") +
                              Res("type=\"font\" name=\"f.os\" font=\"Arial\" size=\"9\" os=\"win7,win8\"")));
    // An empty face or "general" stands for a default that depends on the language: the
    // application's font for 1028 and 4100, Segoe UI for 1033 and 2052. A named face such as Arial
    // is kept.
    struct Case {
        int language;
        const wchar_t* name;
        const wchar_t* face;
        int size;
        int style;
    } cases[] = {
        {1028, L"f.general", L"AppFace", 18, DuiFontInfo::Bold | DuiFontInfo::Underline},
        {1028, L"f.empty", L"AppFace", 15, 0},
        {1033, L"f.empty", L"Segoe UI", 15, 0},
        {2052, L"f.empty", L"Segoe UI", 15, 0},
        {4100, L"f.empty", L"AppFace", 15, 0},
        {1033, L"f.named", L"Arial", 14, DuiFontInfo::Strikeout},
    };
    for (const Case& c : cases) {
        // The language is given when the system is built, so each case needs its own scope and
        // reads the index again.
        SystemScope system(L"", c.language);
        DuiFontInfo font;
        ASSERT_TRUE(system->GetFont(c.name, font)) << c.language;
        EXPECT_EQ(font.face, c.face) << c.language;
        EXPECT_EQ(font.size, c.size);
        EXPECT_EQ(font.style, c.style);
        EXPECT_FALSE(system->GetFont(L"f.os", font)) << "this system's OS name is in no list";
    }
}

TEST(DuiOSNameTest, MapsSystemVersions) {
    // Only exact combinations have a name. A minor version between known ones (1, 4, 3), a newer
    // system (2, 6, 3 or 2, 10, 0) and another platform number (3, 6, 1) all give an empty string.
    struct Case {
        int platform, major, minor;
        const wchar_t* name;
    } cases[] = {{1, 4, 0, L"win95"}, {1, 4, 10, L"win98"},  {1, 4, 90, L"winme"}, {1, 4, 3, L""},
                 {2, 4, 0, L"winnt"}, {2, 5, 0, L"win2000"}, {2, 5, 1, L"winxp"},  {2, 5, 2, L"win2003"},
                 {2, 6, 0, L"vista"}, {2, 6, 1, L"win7"},    {2, 6, 2, L"win8"},   {2, 6, 3, L""},
                 {2, 10, 0, L""},     {3, 6, 1, L""}};
    for (const Case& c : cases)
        EXPECT_EQ(DuiOSNameFromVersion(c.platform, c.major, c.minor), c.name) << c.major << "." << c.minor;
    // The running system has no name in the table, which is why the font limited to win7 and win8
    // is not found in ResolvesFontsForLanguageOsAndDpi.
    EXPECT_EQ(DuiSystem::GetOSName(), L"");
}

TEST_F(DuiSystemResourceTest, DpiAwarenessScalesAndSuffixesTheStyle) {
    // Level 3 scales fonts and adds a suffix to the style, level 2 only scales fonts, and level 1
    // does neither. The suffix counts steps of 24 above 96: 144 gives (144 - 96) / 24 = 2, so
    // "2x", and 96 gives none. With no style set, level 3 starts from "default". Font size 10 at
    // 120 DPI is 12.5, rounded up to 13.
    struct Case {
        const char* aware;
        const char* dpix;
        const char* style;
        const wchar_t* expectedStyle;
        int fontSize;
    } cases[] = {
        {"3", "144", "", L"default2x", 15}, {"3", "96", "", L"default", 10},    {"3", "192", "big", L"big4x", 20},
        {"3", "120", "", L"default1x", 13}, {"3", "168", "", L"default3x", 18}, {"2", "120", "", L"", 13},
        {"1", "144", "", L"", 10},
    };
    for (const Case& c : cases) {
        // The DPI of the previous case is still set here; the last case, which must stay unscaled,
        // would otherwise start from 120.
        InitDpi(96, 96);
        // Entries are filtered in the order they are read, so the same style is placed once before
        // and once after the dpiAware entry that adds the suffix.
        folder.WriteFile("xml/resource.xml",
                         IndexXml(Res("type=\"img\" name=\"early\" style=\"default2x\" file=\"e.png\"") +
                                  Res(std::string("type=\"cfg\" name=\"dpiAware\" value=\"") + c.aware + "\" dpix=\"" +
                                      c.dpix + "\" dpiy=\"" + c.dpix + "\"") +
                                  Res("type=\"img\" name=\"late\" style=\"default2x\" file=\"l.png\"") +
                                  Res("type=\"font\" name=\"f\" font=\"Arial\" size=\"10\"")));
        SystemScope system(L"", 1028, CString(c.style));
        EXPECT_EQ(system->GetStyleName(), c.expectedStyle) << c.aware << "/" << c.dpix;
        DuiFontInfo font;
        ASSERT_TRUE(system->GetFont(L"f", font));
        EXPECT_EQ(font.size, c.fontSize) << c.aware << "/" << c.dpix;
        EXPECT_EQ(system->GetSkin(L"early"), L"") << "entries before dpiAware saw the style before the suffix";
        EXPECT_EQ(system->GetSkin(L"late"), system->GetStyleName() == L"default2x" ? L"l.png" : L"");
    }
}

TEST_F(DuiSystemResourceTest, ReportsApiEntriesAndKeepsTheFrameworkLibraries) {
    folder.WriteFile("xml/resource.xml", IndexXml(Res("type=\"api\" name=\"qxquote\" file=\"QXQuote.so\"") +
                                                  Res("type=\"api\" name=\"msftedit\" file=\"textsvc.so\"")));
    // Declared before the system, so it is destroyed after it and the pointer stays valid for the
    // system's whole life.
    RecordingCallback callback;
    SystemScope system(L"", 0, L"", &callback);
    // The size is checked before apis is indexed, because operator[] on a map would add a missing
    // name. One entry means that msftedit was not reported; its path is kept for GetApiLibraryPath
    // instead.
    EXPECT_EQ(callback.apis.size(), 1u);
    EXPECT_EQ(callback.apis[L"qxquote"], L"QXQuote.so");
    EXPECT_EQ(DuiSystem::GetApiLibraryPath(L"msftedit"), L"textsvc.so");
}

TEST_F(DuiSystemResourceTest, NestedIndexesAreReadAndACycleIsCut) {
    // The cfg entries switch on the log that is checked at the end. The en-us index must be
    // skipped under language 1028, so the string it holds may not appear.
    folder.WriteFile("xml/resource.xml",
                     IndexXml(Res("type=\"cfg\" name=\"logfile\" value=\"Log\\nested-index-test.log\"") +
                              Res("type=\"cfg\" name=\"loglevel\" value=\"1\"") +
                              Res("type=\"cfg\" name=\"logFileSize\" value=\"1024\"") +
                              Res("type=\"cfg\" name=\"logFileNumber\" value=\"2\"") +
                              Res("type=\"res\" file=\"xml/more.xml\"") +
                              Res("type=\"res\" lang=\"en-us\" file=\"xml/never.xml\"")));
    // This index names itself, so reading would never end without a limit on the depth.
    folder.WriteFile("xml/more.xml", IndexXml(Res("type=\"str\" name=\"more\" value=\"yes\"") +
                                              Res("type=\"res\" file=\"xml/more.xml\"")));
    folder.WriteFile("xml/never.xml", IndexXml(Res("type=\"str\" name=\"never\" value=\"yes\"")));
    // The framework log lives beside the executable.
    std::string logPath = platform::ToUtf8(GetExeFolder()).GetString() + std::string("Log/nested-index-test.log");
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path());
    // A log left by an earlier run could already hold the expected line, so it is removed first.
    std::filesystem::remove(logPath);
    {
        // The inner block ends the system before the log file is opened for reading.
        SystemScope system(L"", 1028);
        // The log starts after the first reading; read again to see the line.
        system->LoadResource();
        // Entries read before the cycle was cut are kept.
        EXPECT_EQ(system->GetString(L"more"), L"yes");
        EXPECT_EQ(system->GetString(L"never"), L"");
    }
    std::ifstream in(logPath);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("nested too deep"), std::string::npos) << log;
}

TEST_F(DuiSystemResourceTest, ZipMembersShareOneCacheEntryAndAreBounded) {
    // 4194304 bytes is 4 * 1024 * 1024, the largest member that is still loaded; huge.bin is one
    // byte over it.
    ASSERT_TRUE(WriteZip(folder / "SYS/SET/Test.ui", {{"xml/resource.xml", IndexXml("")},
                                                      {"Data/Big.bin", std::string(4194304, 'b')},
                                                      {"data/huge.bin", std::string(4194305, 'h')},
                                                      {"data/empty.bin", ""}}));
    SystemScope system(L".\\SYS\\SET\\Test.ui");
    DWORD size = 0;
    const BYTE* first = system->LoadZipFile(L"data\\big.bin", size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 4194304u);
    // An equal pointer shows that the cached bytes are returned, and that case and slashes do not
    // make a second entry.
    EXPECT_EQ(system->LoadZipFile(L"DATA/BIG.BIN", size), first);
    EXPECT_EQ(system->LoadZipFile(L"data/huge.bin", size), nullptr);
    // A refused member also resets size, which still held 4194304 from the call before.
    EXPECT_EQ(size, 0u);
    // An empty member gives null just like a missing one, so callers cannot tell them apart.
    EXPECT_EQ(system->LoadZipFile(L"data/empty.bin", size), nullptr);
    EXPECT_EQ(system->LoadZipFile(L"data/none.bin", size), nullptr);
}

TEST_F(DuiSystemResourceTest, AnArchiveThatDoesNotOpenLeavesEmptyTables) {
    folder.WriteFile("SYS/SET/Bad.ui", "not a zip archive");
    // A valid plain index is present, yet its key must not be found: a broken archive does not
    // fall back to it.
    folder.WriteFile("xml/resource.xml", IndexXml(Res("type=\"cfg\" name=\"k\" value=\"v\"")));
    SystemScope system(L".\\SYS\\SET\\Bad.ui");
    EXPECT_FALSE(system->HasSkinArchive());
    EXPECT_EQ(system->GetConfig(L"k"), L"");
}

std::string Repeat(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

TEST_F(DuiSystemResourceTest, ExpandsStringReferences) {
    // The values cover a reference inside other text, one at the very start, a value that names
    // itself, two that name each other, and one that names itself 200 times.
    folder.WriteFile("xml/resource.xml",
                     IndexXml(Res("type=\"str\" name=\"APP\" value=\"QX\"") +
                              Res("type=\"str\" name=\"wrapped\" value=\"&lt;[APP]&gt;\"") +
                              Res("type=\"str\" name=\"leading\" value=\"[APP]!\"") +
                              Res("type=\"str\" name=\"self\" value=\"a[self]\"") +
                              Res("type=\"str\" name=\"ping\" value=\"x[pong]\"") +
                              Res("type=\"str\" name=\"pong\" value=\"y[ping]\"") +
                              Res("type=\"str\" name=\"wide\" value=\"" + Repeat("[wide]", 200) + "\"")));
    SystemScope system(L"");
    // Unknown names, empty brackets and an unclosed bracket stay as written, and names are
    // compared with their case. Inside an inserted value a reference is expanded further, as in
    // "wrapped", except at its very start, so "x[leading]" stops at "x[APP]!".
    struct Case {
        const wchar_t* text;
        const wchar_t* expanded;
    } cases[] = {
        {L"[missing] [APP]", L"[missing] QX"},
        {L"] then [APP]", L"] then QX"},
        {L"[APP]-[APP]", L"QX-QX"},
        {L"[] [APP", L"[] [APP"},
        {L"x[wrapped]", L"x<QX>"},
        {L"x[leading]", L"x[APP]!"},
        {L"[app]", L"[app]"},
    };
    for (const Case& c : cases) {
        // ParseDuiString changes the text in place, so each case works on a copy.
        CString text = c.text;
        system->ParseDuiString(text);
        EXPECT_EQ(text, c.expanded) << platform::ToUtf8(c.text).GetString();
    }
    EXPECT_EQ(system->GetString(L"wrapped"), L"<QX>");
    // Only the beginning is compared, so the test does not depend on how many rounds are made
    // before the cycle is cut.
    EXPECT_EQ(system->GetString(L"self").Left(10), L"aaaaaaaaaa") << "a cycle ends";
    // The two values take turns: x[pong], xy[ping], xyx[pong] and so on.
    EXPECT_EQ(system->GetString(L"ping").Left(4), L"xyxy");
    // Each round can multiply the references by up to 200, so a limit on rounds alone would not
    // keep the text small; its length has to be capped too.
    EXPECT_LE(system->GetString(L"wide").GetLength(), static_cast<int>(DuiXmlMaxLength)) << "a cycle stays bounded";
}

TEST_F(DuiSystemResourceTest, GetSkinStripsOnlyALeadingPrefix) {
    // The second name contains "skin:" in its middle, so removing the prefix wherever it occurs
    // would break that lookup.
    folder.WriteFile("xml/resource.xml", IndexXml(Res("type=\"img\" name=\"IDB_TRAY_ICON\" file=\"101\"") +
                                                  Res("type=\"img\" name=\"a skin:b\" file=\"x.png\"")));
    SystemScope system(L"");
    EXPECT_EQ(system->GetSkin(L"IDB_TRAY_ICON"), L"101");
    EXPECT_EQ(system->GetSkin(L"skin:IDB_TRAY_ICON"), L"101");
    EXPECT_EQ(system->GetSkin(L"a skin:b"), L"x.png");
    EXPECT_EQ(system->GetSkin(L"missing"), L"");
}

} // namespace

} // namespace dui_system_resource_test
