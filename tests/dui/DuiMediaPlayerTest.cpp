// The media player host's url: what the player is given for each form of the "url" attribute.

#include "dui/views/DuiMediaPlayer.h"

#include "tests/dui/DlgBaseFixture.h"

#include <gtest/gtest.h>

namespace dui_media_player_test {

namespace {

class DuiMediaPlayerTest : public dlgtest::DialogFixture {
protected:
    void SetUp() override {
        platform::gdi::InstallWindowDCs();
        StartSystem("  <res type=\"img\" name=\"intro\" file=\"media\\intro.ogg\"/>\n"
                    "  <res type=\"img\" name=\"remote\" file=\"http://host/intro.ogg\"/>\n");
    }
};

TEST_F(DuiMediaPlayerTest, AUrlResolvesToAFileOfThePlatformFolderOrStaysAsItIs) {
    const CString folder = DuiSystem::GetPlatformPath();
    struct Case {
        const wchar_t* url;
        CString player;
    };
    // Apart from skin: urls, one with a dot and no colon gets the platform folder in front, and
    // one with a colon or without a dot stays as it is. A skin: url is looked up by name among the
    // image resources and its file follows the same rule, so intro gets the folder and remote does
    // not; an unknown name gives an empty url.
    for (const Case& c :
         {Case{L"clip.ogg", folder + L"clip.ogg"}, Case{L"media\\clip.ogg", folder + L"media\\clip.ogg"},
          Case{L"http://host/clip.ogg", L"http://host/clip.ogg"}, Case{L"/abs:clip.ogg", L"/abs:clip.ogg"},
          Case{L"mms:live", L"mms:live"}, Case{L"nodot", L"nodot"}, Case{L"skin:intro", folder + L"media\\intro.ogg"},
          Case{L"skin:remote", L"http://host/intro.ogg"}, Case{L"skin:nosuchimage", L""}}) {
        EXPECT_EQ(CDuiMediaPlayer::ResolveUrl(c.url), c.player) << platform::ToUtf8(c.url).Str();
    }
}

} // namespace

} // namespace dui_media_player_test
