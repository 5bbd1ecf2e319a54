/*
 * Checks how colour texts become numbers and how colour handles find their value in a colour
 * centre. The fixture puts a centre built from a few literal rows into the singleton manager and
 * restores the former one in TearDown. Handles consult that shared centre when GetValue is called,
 * so a theme change also shows in handles made before it.
 */
#include "app/Color.h"
#include "app/ColorCenter.h"
#include "app/ColorRef.h"
#include "app/ColorText.h"
#include "app/SingletonManager.h"
#include "app/dbquery/ColorQuery.h"

#include <gtest/gtest.h>

namespace color_test {

namespace {

TEST(ColorTextTest, HexToColorRef) {
    // A COLORREF keeps red in its lowest byte, so the pairs come out reversed: "123456" gives
    // 0x563412. Characters that are not hex digits count as zero: "zz11" is red 00, green 11.
    const std::pair<const wchar_t*, COLORREF> cases[] = {
        {L"FF0000", 0x0000FF}, {L"00FF00", 0x00FF00}, {L"123456", 0x563412},     {L"", 0},
        {L"F", 0x00000F},      {L"zz11", 0x001100},   {L"80FF0000", 0x0000FF80}, // the first six characters only
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(HexToColorRef(text), value) << text;
}

TEST(ColorTextTest, HexToArgb) {
    // Here the order of the text is kept and alpha is on top. Six digits get alpha FF, and empty
    // or unreadable text gives opaque black, not transparent.
    const std::pair<const wchar_t*, DWORD> cases[] = {
        {L"80FF0000", 0x80FF0000}, {L"FF0000", 0xFFFF0000}, {L"000000", 0xFF000000},
        {L"", 0xFF000000},         {L"xyz", 0xFF000000},    {L"1FFFFFFFFF", 0xFFFFFFFF},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(HexToArgb(text), value) << text;
    EXPECT_EQ(IntToString(-12), CString(L"-12"));
}

// Installs a colour centre built from the given table text as the registry's, for one test.
class ColorTest : public ::testing::Test {
protected:
    void Install(const std::string& tableText) {
        dbquery::CColorQuery table;
        table.LoadText(tableText);
        // Call this once per test: a second call would save the test's own centre as the previous
        // one, and TearDown would then leave it in the registry.
        m_previous = CSingletonManager::GetInstance()->colorCenter;
        CSingletonManager::GetInstance()->colorCenter = std::make_shared<CColorCenter>(table);
    }
    void TearDown() override { CSingletonManager::GetInstance()->colorCenter = m_previous; }
    CColorCenter& Centre() { return *CSingletonManager::GetInstance()->colorCenter; }

    std::shared_ptr<CColorCenter> m_previous;
};

TEST_F(ColorTest, HandlesResolveByKeyOrIdInTheCurrentTheme) {
    Install("12|FF0000|00FF00|K\n");
    CColorRef byKey(L"K");
    EXPECT_EQ(byKey.GetValue(), 0x0000FFu);
    CColor byId(12);
    EXPECT_EQ(byId.GetValue(), 0xFFFF0000u);

    Centre().theme = 2;
    EXPECT_EQ(byKey.GetValue(), 0x00FF00u);
    EXPECT_EQ(byId.GetValue(), 0xFF00FF00u);
    // A handle made from a number holds the colour itself and ignores the theme.
    CColorRef fixed(static_cast<COLORREF>(0x123456));
    EXPECT_EQ(fixed.GetValue(), 0x123456u);
}

TEST_F(ColorTest, UnknownNamesResolveToBlack) {
    Install("12|FF0000|00FF00|K\n");
    EXPECT_EQ(CColorRef(L"nope").GetValue(), 0u);
    EXPECT_EQ(CColor(L"nope").GetValue(), 0xFF000000u);
    EXPECT_EQ(CColor(99).GetValue(), 0xFF000000u);
    Centre().theme = 3; // a theme the table does not have
    EXPECT_EQ(CColorRef(L"K").GetValue(), 0u);
}

TEST_F(ColorTest, LowerIdDecidesADuplicateKeyAndKeysMeetIdTexts) {
    // Row 20 stands before row 10 in the text, yet K resolves to row 10, so the id decides and not
    // the position.
    Install("20|0000FF|0000FF|K\n10|00FF00|00FF00|K\n30|FFFFFF|FFFFFF|20\n");
    EXPECT_EQ(CColorRef(L"K").GetValue(), 0x00FF00u);
    // The key "20" of row 30 meets the id text of row 20, which was entered first.
    EXPECT_EQ(CColorRef(L"20").GetValue(), 0xFF0000u);
    // Row 30 lost its key to row 20's id text but can still be reached by its id.
    EXPECT_EQ(CColorRef(30).GetValue(), 0xFFFFFFu);
}

TEST_F(ColorTest, DefaultsAndConversionToColorRef) {
    Install("12|FF0000|00FF00|K\n");
    EXPECT_EQ(CColorRef().GetValue(), 0xFFFFFFu);
    EXPECT_EQ(CColor().GetValue(), 0xFFFFFFFFu);
    // The conversion drops alpha 80 and swaps red and blue: 112233 becomes 0x332211.
    EXPECT_EQ(CColor(static_cast<DWORD>(0x80112233)).ToColorRef().GetValue(), 0x00332211u);
    CColorRef keyed = CColor(L"K").ToColorRef();
    EXPECT_EQ(keyed.key, CString(L"K"));
    EXPECT_EQ(keyed.GetValue(), 0x0000FFu);
    // A converted handle keeps the id, not the colour of the moment, which is why it follows the
    // theme change below.
    CColorRef byId = CColor(12).ToColorRef();
    EXPECT_EQ(byId.id, 12);
    Centre().theme = 2;
    EXPECT_EQ(byId.GetValue(), 0x00FF00u);
}

TEST_F(ColorTest, CopiesFollowThemeChanges) {
    Install("12|FF0000|00FF00|K\n");
    CColor original(L"K");
    CColor copy = original;
    Centre().theme = 2;
    EXPECT_EQ(copy.GetValue(), 0xFF00FF00u);
    EXPECT_EQ(Centre().GetColorText(L"K"), CString(L"000000"));
}

} // namespace

} // namespace color_test
