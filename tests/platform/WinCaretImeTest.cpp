// The caret (drawn into the window's pixels, blinking on the caret time) and the input-method messages and
// Imm* functions, driven through the layer's input-method seam.

#include "WinTestSupport.h"

#include "platform/win/WindowSurface.h"

#include <gtest/gtest.h>

#include <string>

using namespace wintest;
namespace headless = platform::headless;

namespace win_caret_ime_test {

namespace {

// Checks the caret by its pixels and the input-method path by the messages a window receives. The
// caret test paints the window surface white, then reads single pixels from fresh captures while
// it moves the clock by whole blink times. The input-method tests act as the input method through
// the platform::Ime* calls, and the window's handler reads the strings back while
// WM_IME_COMPOSITION is being handled. What the handler leaves unanswered goes on to default
// processing, which turns a committed result into characters. The message log is then compared
// after a pump, because the characters arrive through the queue.
void Fill(HWND h, uint32_t pixel) {
    platform::WindowSurface* sf = platform::GetWindowSurface(h);
    ASSERT_NE(sf, nullptr);
    for (int y = 0; y < sf->height; ++y)
        std::fill(sf->Row(y), sf->Row(y) + sf->width, pixel);
}

// Takes a new capture on every call, so two calls around a clock step compare two moments and not
// one stale picture.
uint32_t Pixel(HWND h, int x, int y) {
    return headless::CaptureWindow(h).At(x, y);
}

// Asks twice: a null buffer gives the length, the second call fills the string. The length is in
// bytes, hence the division by sizeof(wchar_t), which is right for two-byte and four-byte
// characters alike.
std::wstring ReadString(HWND h, DWORD which) {
    HIMC himc = ImmGetContext(h);
    LONG bytes = ImmGetCompositionStringW(himc, which, nullptr, 0);
    std::wstring s(static_cast<size_t>(std::max<LONG>(bytes, 0)) / sizeof(wchar_t), L'\0');
    ImmGetCompositionStringW(himc, which, s.data(), static_cast<DWORD>(bytes));
    ImmReleaseContext(h, himc);
    return s;
}

} // namespace

TEST(WinCaret, ShowsInvertedAndBlinksOnTheCaretTime) {
    // Held before the caret exists, since real time passing between two captures could otherwise
    // flip the blink phase.
    wintest::HeldClock clock;
    TestWindow w(RECT{0, 0, 50, 40}, WS_POPUP | WS_VISIBLE);
    // The new window's pending messages are handled before the fill, so that a late paint cannot
    // disturb the white background.
    headless::PumpMessages();
    Fill(w.hwnd, 0xFFFFFFFFu);
    ASSERT_TRUE(CreateCaret(w.hwnd, nullptr, 2, 10));
    ASSERT_TRUE(SetCaretPos(5, 6));
    EXPECT_EQ(Pixel(w.hwnd, 5, 6), 0xFFFFFFFFu) << "a new caret is hidden";
    ASSERT_TRUE(ShowCaret(w.hwnd));
    EXPECT_EQ(Pixel(w.hwnd, 5, 6), 0xFF000000u);
    // The caret is 2 wide and 10 high at (5, 6), so it covers x 5 to 6 and y 6 to 15. This is its
    // last pixel; (7, 6) and (5, 16) are the first ones outside.
    EXPECT_EQ(Pixel(w.hwnd, 6, 15), 0xFF000000u);
    EXPECT_EQ(Pixel(w.hwnd, 7, 6), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(w.hwnd, 5, 16), 0xFFFFFFFFu);
    // One blink time switches the caret off and a second one switches it on again; the pump is
    // what lets the change be drawn.
    headless::AdvanceClock(GetCaretBlinkTime());
    headless::PumpMessages();
    EXPECT_EQ(Pixel(w.hwnd, 5, 6), 0xFFFFFFFFu);
    headless::AdvanceClock(GetCaretBlinkTime());
    headless::PumpMessages();
    EXPECT_EQ(Pixel(w.hwnd, 5, 6), 0xFF000000u);

    // Moving takes the caret along without leaving a mark; hiding nests.
    ASSERT_TRUE(SetCaretPos(20, 6));
    // Checked without a pump: the move itself has to restore the old place and draw the new one.
    EXPECT_EQ(Pixel(w.hwnd, 5, 6), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(w.hwnd, 20, 6), 0xFF000000u);
    POINT pos{};
    ASSERT_TRUE(GetCaretPos(&pos));
    EXPECT_EQ(pos.x, 20);
    EXPECT_EQ(pos.y, 6);
    HideCaret(w.hwnd);
    HideCaret(w.hwnd);
    ShowCaret(w.hwnd);
    // Two hides against one show leave one hide open. A blink time passes here to prove that
    // blinking does not bring a hidden caret back.
    headless::AdvanceClock(GetCaretBlinkTime());
    headless::PumpMessages();
    EXPECT_EQ(Pixel(w.hwnd, 20, 6), 0xFFFFFFFFu);
    // The second show balances the second hide, and the caret is back at once, with no clock step
    // or pump.
    ShowCaret(w.hwnd);
    EXPECT_EQ(Pixel(w.hwnd, 20, 6), 0xFF000000u);

    // Destroying a visible caret must also put back the pixels under it; from then on the caret
    // calls fail.
    ASSERT_TRUE(DestroyCaret());
    EXPECT_EQ(Pixel(w.hwnd, 20, 6), 0xFFFFFFFFu);
    EXPECT_FALSE(GetCaretPos(&pos));
    EXPECT_FALSE(ShowCaret(w.hwnd));
}

TEST(WinCaret, BelongsToAWindowOfTheCallingThread) {
    // With no window the creation fails, so there is still no caret for the next two calls to move
    // or destroy.
    EXPECT_FALSE(CreateCaret(nullptr, nullptr, 1, 10));
    EXPECT_FALSE(SetCaretPos(1, 1));
    EXPECT_FALSE(DestroyCaret());
}

TEST(WinIme, CompositionReachesTheWindowAndItsResultBecomesCharacters) {
    TestWindow w(RECT{0, 0, 100, 40}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    headless::PumpMessages();
    std::wstring seenComposition, seenResult;
    // The strings are read inside the message that announces them. Returning nullopt lets the
    // message go on, which the result needs in order to become characters.
    w.handler = [&](HWND h, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (msg == WM_IME_COMPOSITION && (lParam & GCS_COMPSTR))
            seenComposition = ReadString(h, GCS_COMPSTR);
        if (msg == WM_IME_COMPOSITION && (lParam & GCS_RESULTSTR))
            seenResult = ReadString(h, GCS_RESULTSTR); // and on to DefWindowProc
        return std::nullopt;
    };
    // Drops what focus and creation logged, so the sequence below starts with the composition.
    w.log.clear();
    platform::ImeStartComposition(w.hwnd);
    platform::ImeUpdateComposition(w.hwnd, L"ㄋㄧˇ", 3);
    // No pump has run yet, so the update must have delivered its message before returning.
    EXPECT_EQ(seenComposition, L"ㄋㄧˇ");
    platform::ImeCommit(w.hwnd, L"你好");
    platform::ImeEndComposition(w.hwnd);
    headless::PumpMessages();
    EXPECT_EQ(seenResult, L"你好");
    // The second WM_IME_COMPOSITION carries the result. Each of its two characters gives a
    // WM_IME_CHAR, and default processing posts a WM_CHAR for it, so those two come out of the
    // queue after the end of the composition.
    EXPECT_EQ(w.Sequence({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_IME_CHAR, WM_CHAR}),
              (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION, WM_IME_CHAR,
                                 WM_IME_CHAR, WM_IME_ENDCOMPOSITION, WM_CHAR, WM_CHAR}));
    std::wstring typed;
    for (auto& r : w.log)
        if (r.msg == WM_CHAR)
            typed += static_cast<wchar_t>(r.wParam);
    EXPECT_EQ(typed, L"你好");
}

TEST(WinIme, AWindowThatTakesTheResultItselfGetsNoCharacters) {
    TestWindow w(RECT{0, 0, 100, 40}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    std::wstring seen;
    w.handler = [&](HWND h, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (msg != WM_IME_COMPOSITION || !(lParam & GCS_RESULTSTR))
            return std::nullopt;
        seen = ReadString(h, GCS_RESULTSTR);
        // An answer here keeps the result from default processing, the step that would have made
        // characters of it.
        return 1;
    };
    platform::ImeStartComposition(w.hwnd);
    // The composition was started, so the commit arrives as WM_IME_COMPOSITION even though no text
    // was composed before it.
    platform::ImeCommit(w.hwnd, L"台積電");
    platform::ImeEndComposition(w.hwnd);
    headless::PumpMessages();
    EXPECT_EQ(seen, L"台積電");
    EXPECT_EQ(w.Count(WM_IME_CHAR), 0);
    EXPECT_EQ(w.Count(WM_CHAR), 0);
}

TEST(WinIme, TextCommittedWithoutAPreEditArrivesAsCharacters) {
    TestWindow w(RECT{0, 0, 100, 40}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    headless::PumpMessages();
    w.log.clear();
    // Nothing was started before this commit, so the text skips the composition messages.
    platform::ImeCommit(w.hwnd, L"股");
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_IME_COMPOSITION), 0);
    ASSERT_EQ(w.Count(WM_CHAR), 1);
    EXPECT_EQ(w.Last(WM_CHAR)->wParam, static_cast<WPARAM>(L'股'));
}

TEST(WinIme, ContextsAreCheckedAndStringsAreCutToTheBuffer) {
    TestWindow w(RECT{0, 0, 100, 40}, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(ImmGetContext(nullptr), nullptr);
    // A made-up handle gives an error code and not 0, which would look like an empty string.
    EXPECT_EQ(ImmGetCompositionStringW(reinterpret_cast<HIMC>(0x1234), GCS_RESULTSTR, nullptr, 0), IMM_ERROR_GENERAL);
    HIMC himc = ImmGetContext(w.hwnd);
    ASSERT_NE(himc, nullptr);
    platform::ImeUpdateComposition(w.hwnd, L"abcdef", 2);
    // Room for three of the six characters. The answer counts the bytes copied and no terminator
    // is added, so the check below builds its string with an explicit length.
    wchar_t buf[3] = {};
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_COMPSTR, buf, sizeof buf), static_cast<LONG>(3 * sizeof(wchar_t)));
    EXPECT_EQ(std::wstring(buf, 3), L"abc");
    // For the cursor the return value is the position itself, not a byte count, so no buffer is
    // needed.
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0), 2);
    COMPOSITIONFORM form{CFS_POINT, {12, 30}, {0, 0, 0, 0}};
    EXPECT_TRUE(ImmSetCompositionWindow(himc, &form));
    COMPOSITIONFORM back{};
    EXPECT_TRUE(ImmGetCompositionWindow(himc, &back));
    EXPECT_EQ(back.ptCurrentPos.y, 30);
    platform::ImeEndComposition(w.hwnd);
    EXPECT_TRUE(ImmReleaseContext(w.hwnd, himc));
}

} // namespace win_caret_ime_test
