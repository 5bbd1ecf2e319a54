// The "mediaplayer" control on a real X server with a window manager: media the test makes with GStreamer's own
// sources and encoders, played through a skinned dialog into the control's host window, read back from the
// screen as any X client sees it, and driven by a click on the player's own strip. Pictures go to the build
// folder as mediaplayer-*.png.

#include "dui/core/DuiLog.h"
#include "dui/views/DuiMediaPlayer.h"
#include "platform/com/MediaPlayer.h"
#include "platform/x11/X11Backend.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/platform/X11TestSupport.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dui_media_player_x11_test {

namespace {

constexpr std::uint32_t kStripColour = 0x202020;
constexpr int kStripHeight = 30;

// Runs a GStreamer description that writes a file, to its end.
bool Encode(const std::string& description) {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool made = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_TRUE(made) << description;
    return made;
}

// A clip of `seconds` at 20 frames a second: colour bars that move across the picture, with a tone.
bool MakeClip(const std::string& path, int seconds) {
    return Encode("videotestsrc num-buffers=" + std::to_string(20 * seconds) +
                  " pattern=smpte horizontal-speed=12 ! video/x-raw,width=160,height=120,framerate=20/1 ! "
                  "theoraenc ! oggmux name=mux ! filesink location=\"" +
                  path + "\" audiotestsrc num-buffers=" + std::to_string(20 * seconds) +
                  " samplesperbuffer=1102 ! audio/x-raw,rate=22050,channels=1 ! audioconvert ! vorbisenc ! mux.");
}

bool MakeTone(const std::string& path, int seconds) {
    return Encode("audiotestsrc num-buffers=" + std::to_string(20 * seconds) +
                  " samplesperbuffer=1102 ! audio/x-raw,rate=22050,channels=1,format=S16LE ! wavenc ! "
                  "filesink location=\"" +
                  path + "\"");
}

class MediaPlayerX11Test : public x11test::X11FixtureOn<dlgtest::DialogFixture> {
protected:
    // The audio output the player is told to use, read when a media opens.
    virtual const char* AudioSink() const { return "fakesink sync=true"; }

    void SetUp() override {
        // Before any thread of the test runs: the environment is read, never written, afterwards.
        setenv("QX_MEDIA_AUDIO_SINK", AudioSink(), 1);
        X11FixtureOn::SetUp();
    }
    std::string IndexEntries() override {
        // The framework log's file is fixed by its first test of the process; tests run side by side.
        const std::string name = "mediaplayer-" + std::to_string(getpid()) + ".log";
        logName = "Log/" + name;
        std::filesystem::create_directories(platform::ToUtf8(GetExeFolder()).Str() + "Log");
        return "  <res type=\"cfg\" name=\"logfile\" value=\"Log\\" + name +
               "\"/>\n  <res type=\"cfg\" name=\"loglevel\" value=\"4\"/>\n"
               "  <res type=\"cfg\" name=\"logFileSize\" value=\"1024\"/>\n"
               "  <res type=\"img\" name=\"intro\" file=\"clip.ogg\"/>\n";
    }

    std::string File(const std::string& name) const { return folder / name; }

    // A dialog with the player at 20,40 (240 x 150) in a holder, its "url" as given.
    CDuiMediaPlayer* OpenPlayer(const std::wstring& url) {
        const std::wstring body = L"<div name=\"holder\" pos=\"0,0,300,200\"><mediaplayer name=\"mp\" "
                                  L"pos=\"20,40,260,190\" url=\"" +
                                  url + L"\"/></div>";
        dialog = Open(L"crbk=\"203040\"", body.c_str());
        auto* player = dialog ? dynamic_cast<CDuiMediaPlayer*>(dialog->GetControl(L"mp")) : nullptr;
        // Where the window manager put it, once it shows.
        if (player && !PumpUntil([&] { return ScreenPixel(Screen(CPoint(280, 20))) == 0x203040u; }))
            ADD_FAILURE() << "the dialog was never drawn";
        return player;
    }

    CPoint Screen(CPoint client) const { return dlgtest::DialogFixture::Screen(dialog, client); }

    using X11FixtureOn::ScreenPixel;
    std::uint32_t ScreenPixel(CPoint at) { return ScreenPixel(at.x, at.y); }

    // A row of pixels across the picture: what changes from frame to frame.
    std::vector<std::uint32_t> PictureRow() {
        std::vector<std::uint32_t> row;
        for (int x = 30; x < 250; x += 11)
            row.push_back(ScreenPixel(Screen(CPoint(x, 100))));
        return row;
    }

    static bool AllBlack(const std::vector<std::uint32_t>& row) {
        return std::all_of(row.begin(), row.end(), [](std::uint32_t p) { return p == 0; });
    }
    // One colour all along: no picture of bars.
    static bool Uniform(const std::vector<std::uint32_t>& row) {
        return std::all_of(row.begin(), row.end(), [&](std::uint32_t p) { return p == row.front(); });
    }

    void SaveControlPng(const std::string& name) {
        const CPoint from = Screen(CPoint(20, 40));
        EXPECT_TRUE(
            SaveScreenPng(from.x, from.y, 240, 150, std::string(QX_TEST_BINARY_DIR) + "/mediaplayer-" + name + ".png"));
    }

    static WMPPlayState State(CDuiMediaPlayer* control) {
        WMPPlayState state = wmppsUndefined;
        if (control->player)
            control->player->get_playState(&state);
        return state;
    }
    static double Position(CDuiMediaPlayer* control) {
        double seconds = 0;
        if (control->player)
            control->player->get_currentPosition(&seconds);
        return seconds;
    }

    std::string Log() const {
        std::ifstream in(platform::ToUtf8(GetExeFolder()).Str() + logName);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The player draws its own background: a black picture area above its strip.
    void ExpectPlayerBackground() {
        EXPECT_EQ(ScreenPixel(Screen(CPoint(22, 188))), kStripColour) << "the strip";
        EXPECT_EQ(ScreenPixel(Screen(CPoint(140, 90))), 0u) << "the picture area";
    }

    CDlgBase* dialog{nullptr};
    std::string logName;
};

TEST_F(MediaPlayerX11Test, AFilePlaysIntoTheHostWindowToItsEndAndAnotherUrlClosesIt) {
    ASSERT_TRUE(MakeClip(File("clip.ogg"), 2));
    ASSERT_TRUE(MakeTone(File("tone.wav"), 2));
    CDuiMediaPlayer* control = OpenPlayer(L"clip.ogg");
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->player) << "no player was created";
    ASSERT_TRUE(PumpUntil([&] { return State(control) == wmppsPlaying; })) << "state " << State(control);

    // Frames that change: the bars move across the picture.
    std::vector<std::uint32_t> first;
    ASSERT_TRUE(PumpUntil([&] {
        first = PictureRow();
        return !AllBlack(first);
    })) << "no picture reached the screen";
    SaveControlPng("playing");
    EXPECT_TRUE(PumpUntil([&] { return PictureRow() != first; })) << "the picture never changed";
    EXPECT_EQ(ScreenPixel(Screen(CPoint(22, 188))), kStripColour) << "the strip";

    ASSERT_TRUE(PumpUntil([&] { return State(control) == wmppsMediaEnded; })) << "state " << State(control);
    EXPECT_NEAR(Position(control), 2.0, 0.2);

    // Another url closes the clip: its picture goes, and the new media plays from its start.
    control->SetAttribute(L"url", L"tone.wav", FALSE);
    BSTR url = nullptr;
    control->player->get_URL(&url);
    EXPECT_EQ(std::wstring(url), platform::FromUtf8(File("tone.wav")).GetString());
    ASSERT_TRUE(PumpUntil([&] { return State(control) == wmppsPlaying; })) << "state " << State(control);
    EXPECT_LT(Position(control), 1.5);
    EXPECT_TRUE(PumpUntil([&] { return AllBlack(PictureRow()); })) << "the clip's last picture stayed";
    SaveControlPng("second-url");
    EXPECT_TRUE(PumpUntil([&] { return State(control) == wmppsMediaEnded; })) << "state " << State(control);
}

TEST_F(MediaPlayerX11Test, InvisibleHidesThePictureWhileThePositionAdvancesAndTheStripsPauseStopsIt) {
    ASSERT_TRUE(MakeClip(File("clip.ogg"), 6));
    CDuiMediaPlayer* control = OpenPlayer(L"skin:intro");
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return State(control) == wmppsPlaying && !AllBlack(PictureRow()); }))
        << "the image resource's file did not play";

    control->SetControlWndVisible(FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Uniform(PictureRow()); })) << "the picture stayed";
    const double before = Position(control);
    bool shown = false;
    EXPECT_TRUE(PumpUntil([&] {
        shown = shown || !Uniform(PictureRow());
        return shown || Position(control) > before + 0.5;
    })) << "the position stopped";
    EXPECT_FALSE(shown) << "a picture showed while invisible";
    EXPECT_EQ(State(control), wmppsPlaying);
    SaveControlPng("invisible");

    control->SetControlWndVisible(TRUE);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(Screen(CPoint(22, 188))) == kStripColour; }))
        << "no strip in full mode";
    SaveControlPng("full");

    // The pause button, the strip's first, is clicked by another program's pointer.
    const CPoint pause = Screen(CPoint(20 + 4 + (kStripHeight - 8) / 2, 190 - kStripHeight / 2));
    const std::string command = "DISPLAY=" + std::string(Server().Name()) + " xdotool mousemove " +
                                std::to_string(pause.x) + " " + std::to_string(pause.y) +
                                " sleep 0.1 click 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "xdotool failed";
    ASSERT_TRUE(PumpUntil([&] { return State(control) == wmppsPaused; })) << "state " << State(control);
    const double paused = Position(control);
    EXPECT_LT(paused, 5.5);
    // The position stays while the strip is redrawn several times over.
    EXPECT_FALSE(PumpUntil([&] { return Position(control) > paused + 0.05; }, 1000)) << "the position moved on";
    SaveControlPng("paused");
}

TEST_F(MediaPlayerX11Test, WhatCannotPlayEndsInALogLineWithTheProgramRunningAndThePlayerDrawn) {
    folder.WriteFile("notmedia.ogg", "this is a text, not a clip\n");
    struct Case {
        const char* name;
        const wchar_t* url;
        const char* logged;
    };
    for (const Case& c :
         {Case{"missing", L"nosuch.ogg", "nosuch.ogg"}, Case{"notmedia", L"notmedia.ogg", "notmedia.ogg"},
          Case{"noimage", L"skin:nosuchimage", "skin:nosuchimage names no image resource"}}) {
        SCOPED_TRACE(c.name);
        CDuiMediaPlayer* control = OpenPlayer(c.url);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return Log().find(c.logged) != std::string::npos; })) << Log();
        EXPECT_NE(State(control), wmppsPlaying);
        // The dialog still answers, and the player shows its background.
        EXPECT_TRUE(::IsWindow(dialog->GetSafeHwnd()));
        EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(Screen(CPoint(22, 188))) == kStripColour; }));
        ExpectPlayerBackground();
        SaveControlPng(std::string("failed-") + c.name);
        (*system)->RemoveDuiDialog(dialog);
        Pump();
    }
    EXPECT_NE(Log().find("mediaplayer: cannot play"), std::string::npos) << Log();
}

// A machine without an audio device: a device that cannot be opened stands for it.
class MediaPlayerWithoutSoundX11Test : public MediaPlayerX11Test {
protected:
    const char* AudioSink() const override { return "alsasink device=hw:99"; }
};

TEST_F(MediaPlayerWithoutSoundX11Test, AMachineWithoutAnAudioDeviceLogsItAndPlaysOnSilently) {
    ASSERT_TRUE(MakeTone(File("tone.wav"), 1));
    CDuiMediaPlayer* control = OpenPlayer(L"tone.wav");
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return Log().find("no audio device") != std::string::npos; })) << Log();
    EXPECT_TRUE(PumpUntil([&] { return State(control) == wmppsMediaEnded; })) << "state " << State(control);
    ExpectPlayerBackground();
}

TEST_F(MediaPlayerX11Test, APlayerRemovedWhileItPlaysIsLeftByEveryGStreamerThread) {
    ASSERT_TRUE(MakeClip(File("clip.ogg"), 6));
    struct Case {
        const char* name;
        bool endsDialog;
    };
    for (const Case& c : {Case{"control removed", false}, Case{"dialog ended", true}}) {
        SCOPED_TRACE(c.name);
        CDuiMediaPlayer* control = OpenPlayer(L"clip.ogg");
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return State(control) == wmppsPlaying && !AllBlack(PictureRow()); }));
        // Held past the control, to see what its removal left of the player.
        ComPtr<IWMPPlayer4> player;
        control->player->QueryInterface(IID_IWMPPlayer4, reinterpret_cast<void**>(player.Put()));
        const std::weak_ptr<const void> gone = control->GetLifeHandle();
        if (c.endsDialog)
            (*system)->RemoveDuiDialog(dialog);
        else
            dialog->GetControl(L"holder")->RemoveControl(control);
        Pump();
        EXPECT_TRUE(gone.expired());
        WMPPlayState state = wmppsPlaying;
        player->get_playState(&state);
        EXPECT_EQ(state, wmppsStopped) << "the pipeline outlived its control";
        double position = -1;
        player->get_currentPosition(&position);
        EXPECT_EQ(position, 0.0);
        // The pipeline's threads are joined by the stop; whatever they had posted finds nothing to touch.
        Pump();
        if (!c.endsDialog)
            (*system)->RemoveDuiDialog(dialog);
        Pump();
    }
}

} // namespace

} // namespace dui_media_player_x11_test
