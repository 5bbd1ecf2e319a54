// The windowless text services, driven through a recording host: typing, selection, keys, formats and what they
// draw, paragraphs, scrolling, caret, clipboard, input method, undo, password and length limit.

#include "GdiTestCanvas.h"
#include "WinTestSupport.h"

#include "platform/controls/TextServices.h"
#include "platform/gdi/Clipboard.h"
#include "platform/win/SysColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace wintest;
namespace headless = platform::headless;

namespace text_services_test {

namespace {

// The host side of the text services. It answers their questions from plain fields and records
// what they ask for, so a test changes a field beforehand and checks another afterwards. A changed
// property field takes effect once the services are told through OnTxPropertyBitsChange or are
// made anew.
class RecordingHost final : public ITextHost {
public:
    // The masks say which members of the two records count; a member set without its mask bit
    // would be ignored.
    RecordingHost() {
        charFormat.cbSize = sizeof charFormat;
        charFormat.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
        // The height is in twips, 1440 to the inch: at 96 pixels to the inch, 15 pixels make 225.
        charFormat.yHeight = 15 * 1440 / 96; // 15 pixels
        charFormat.crTextColor = RGB(0, 0, 0);
        std::wcscpy(charFormat.szFaceName, L"Arial");
        paraFormat.cbSize = sizeof paraFormat;
        paraFormat.dwMask = PFM_ALIGNMENT;
        paraFormat.wAlignment = PFA_LEFT;
    }

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is fixed because the host is a member of the fixture or a local of the test: a
    // Release must never delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // The services get no device context here and have to measure text without the host's help.
    HDC TxGetDC() override { return nullptr; }
    INT TxReleaseDC(HDC) override { return 1; }
    BOOL TxShowScrollBar(INT, BOOL) override { return TRUE; }
    BOOL TxEnableScrollBar(INT, INT) override { return TRUE; }
    BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return TRUE; }
    BOOL TxSetScrollPos(INT, INT, BOOL) override { return TRUE; }
    void TxInvalidateRect(LPCRECT, BOOL) override { ++invalidations; }
    void TxViewChange(BOOL) override {}
    BOOL TxCreateCaret(HBITMAP, INT, INT height) override {
        caretHeight = height;
        return TRUE;
    }
    BOOL TxShowCaret(BOOL show) override {
        caretShown = show != FALSE;
        return TRUE;
    }
    // In the same coordinates as client, so tests compare it with that rectangle's edges.
    BOOL TxSetCaretPos(INT x, INT y) override {
        caret = {x, y};
        return TRUE;
    }
    // No timer can be had, so nothing the services would do by timer happens in these tests.
    BOOL TxSetTimer(UINT, UINT) override { return FALSE; }
    void TxKillTimer(UINT) override {}
    void TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) override {}
    void TxSetCapture(BOOL capture) override { captured = capture != FALSE; }
    void TxSetFocus() override { ++focusAsked; }
    void TxSetCursor(HCURSOR, BOOL) override {}
    BOOL TxScreenToClient(LPPOINT) override { return TRUE; }
    BOOL TxClientToScreen(LPPOINT) override { return TRUE; }
    HRESULT TxActivate(LONG*) override { return S_OK; }
    HRESULT TxDeactivate(LONG) override { return S_OK; }
    HRESULT TxGetClientRect(LPRECT r) override {
        *r = client;
        return S_OK;
    }
    // Without an inset the text starts right at the corner of client, which the position checks
    // count on.
    HRESULT TxGetViewInset(LPRECT r) override {
        *r = RECT{0, 0, 0, 0};
        return S_OK;
    }
    // Hands out the address of the host's own record, not a copy, so a test can change the record
    // in place and then announce the change.
    HRESULT TxGetCharFormat(const CHARFORMAT2W** f) override {
        *f = &charFormat;
        return S_OK;
    }
    HRESULT TxGetParaFormat(const PARAFORMAT2** f) override {
        *f = &paraFormat;
        return S_OK;
    }
    COLORREF TxGetSysColor(int index) override { return GetSysColor(index); }
    HRESULT TxGetBackStyle(TXTBACKSTYLE* s) override {
        *s = TXTBACK_TRANSPARENT;
        return S_OK;
    }
    HRESULT TxGetMaxLength(DWORD* n) override {
        *n = maxLength;
        return S_OK;
    }
    HRESULT TxGetScrollBars(DWORD* s) override {
        *s = 0;
        return S_OK;
    }
    HRESULT TxGetPasswordChar(WCHAR* c) override {
        *c = 0;
        return S_OK;
    }
    HRESULT TxGetAcceleratorPos(LONG* p) override {
        *p = -1;
        return S_OK;
    }
    HRESULT TxGetExtent(LPSIZEL) override { return E_NOTIMPL; }
    HRESULT OnTxCharFormatChange(const CHARFORMAT2W*) override { return S_OK; }
    HRESULT OnTxParaFormatChange(const PARAFORMAT2*) override { return S_OK; }
    // Answers only the bits asked for; the others come back as 0, whatever the host has set.
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* out) override {
        *out = bits & mask;
        return S_OK;
    }
    // Codes are kept in order of arrival and with repeats, so that tests can count them.
    HRESULT TxNotify(DWORD code, void*) override {
        notifications.push_back(code);
        return S_OK;
    }
    // Only a test that sets imeWindow has an input context; in the others the services get null.
    HIMC TxImmGetContext() override { return imeWindow ? ImmGetContext(imeWindow) : nullptr; }
    void TxImmReleaseContext(HIMC c) override { ImmReleaseContext(imeWindow, c); }
    HRESULT TxGetSelectionBarWidth(LONG* w) override {
        *w = 0;
        return S_OK;
    }

    // 200 by 100 pixels, set away from the origin so that a mix-up of client and canvas
    // coordinates shows. A canvas of 220 by 120 leaves a margin of 10 on each side.
    RECT client{10, 10, 210, 110};
    CHARFORMAT2W charFormat{};
    PARAFORMAT2 paraFormat{};
    DWORD bits{TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP | TXTBIT_HIDESELECTION};
    DWORD maxLength{0x7FFF};
    int invalidations{0};
    int caretHeight{0};
    bool caretShown{false};
    // Outside client until the services first place the caret.
    POINT caret{-1, -1};
    bool captured{false};
    int focusAsked{0};
    std::vector<DWORD> notifications;
    HWND imeWindow{nullptr};
};

// Holds one services object over one recording host. The helpers drive it mostly with messages, as
// a window would, and read the outcome back from the services or from the host's fields. The host
// must outlive the services, which TearDown releases before the members go.
class TextServicesTest : public ::testing::Test {
protected:
    void SetUp() override { Make(); }
    void TearDown() override {
        if (services)
            services->Release();
    }
    // Makes the services from the host's present fields. A test that needs a property in force
    // from the start changes the field and calls this again; the text and undo steps of the old
    // object are lost.
    void Make() {
        if (services)
            services->Release();
        IUnknown* made = nullptr;
        ASSERT_EQ(platform::CreateTextServicesObject(nullptr, &host, &made), S_OK);
        void* asked = nullptr;
        ASSERT_EQ(made->QueryInterface(IID_ITextServices, &asked), S_OK);
        // The interface asked for holds a reference of its own. Giving back the first one lets the
        // single Release in TearDown free the object.
        made->Release();
        services = static_cast<ITextServices*>(asked);
        services->OnTxInPlaceActivate(nullptr);
        // The caret shows only with the focus, so each test starts with it.
        Send(WM_SETFOCUS);
    }
    // Returns the message's own result, or 0 when the services set none, and drops the HRESULT. A
    // test that checks whether a message is refused calls TxSendMessage itself.
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) {
        LRESULT r = 0;
        services->TxSendMessage(msg, w, l, &r);
        return r;
    }
    // Sends the characters as a keyboard would, "\r" being Enter, so the length limit, the
    // read-only state and undo grouping all apply.
    void Type(const std::wstring& text) {
        for (wchar_t c : text)
            Send(WM_CHAR, c);
    }
    // Carries no Shift state: the services take that from the keyboard.
    void Key(UINT vk) { Send(WM_KEYDOWN, vk); }
    // A paragraph break comes back as a lone CR here, while WM_GETTEXT and the clipboard give CR
    // LF.
    std::wstring Text() {
        CString t;
        services->TxGetText(&t);
        return std::wstring(t.GetString());
    }
    // Positions count a paragraph break as one character. (0, -1) selects everything and (-1, -1)
    // puts the caret at the end.
    void Select(LONG a, LONG b) {
        CHARRANGE r{a, b};
        Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    }
    CHARRANGE Selection() {
        CHARRANGE r{};
        Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // With undo false the change cannot be taken back, and the steps before it are dropped too.
    void Replace(const wchar_t* text, bool undo = true) {
        Send(EM_REPLACESEL, undo ? 1 : 0, reinterpret_cast<LPARAM>(text));
    }
    // The rich edit form of the message: the point goes in wParam and the character index in
    // lParam. The index just past the last character gives the end of the text, which tests use as
    // a right edge.
    POINT PosOf(int cp) {
        POINT p{};
        Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), cp);
        return p;
    }
    // Bold is in the mask every time, so effects of 0 clear it rather than leave it alone. The
    // range stays selected afterwards.
    void SetColour(LONG a, LONG b, COLORREF colour, DWORD effects = 0) {
        Select(a, b);
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof cf;
        cf.dwMask = CFM_COLOR | CFM_BOLD;
        cf.crTextColor = colour;
        cf.dwEffects = effects;
        Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    void Draw(GdiTestCanvas& canvas) {
        // The host asks for a transparent background, so the canvas needs its own: what is not
        // white afterwards was drawn by the services.
        canvas.Fill(0xFFFFFFFFu);
        services->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, canvas.dc(), nullptr, &host.client, nullptr, nullptr,
                         nullptr, 0, 0);
    }

    RecordingHost host;
    ITextServices* services{nullptr};
};

// Whether some pixel in the box is close to the pure colour (a fully covered pixel of a stroke).
bool HasPixelNear(const GdiTestCanvas& canvas, RECT box, COLORREF colour) {
    for (LONG y = box.top; y < box.bottom; ++y)
        for (LONG x = box.left; x < box.right; ++x) {
            uint32_t p = canvas.at(x, y);
            // The canvas keeps red in bits 16 to 23 while a COLORREF has it in the lowest byte, so
            // the channels are compared one by one.
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Edge pixels blend with the white behind them. Half covered by RGB(220, 0, 0), a
            // pixel is about (238, 128, 128): too far off in green and blue to count.
            if (std::abs(r - GetRValue(colour)) < 40 && std::abs(g - GetGValue(colour)) < 40 &&
                std::abs(b - GetBValue(colour)) < 40)
                return true;
        }
    return false;
}

} // namespace

TEST_F(TextServicesTest, TypingBuildsParagraphsAndReportsChanges) {
    Type(L"ab\rc");
    EXPECT_EQ(Text(), L"ab\rc");
    EXPECT_EQ(Send(EM_GETLINECOUNT), 2);
    EXPECT_EQ(Send(WM_GETTEXTLENGTH), 5) << "the break counts as CR LF";
    wchar_t buffer[16]{};
    EXPECT_EQ(Send(WM_GETTEXT, 16, reinterpret_cast<LPARAM>(buffer)), 5);
    EXPECT_STREQ(buffer, L"ab\r\nc");
    // One notice for each character typed, Enter included: a, b, the break and c.
    EXPECT_EQ(std::count(host.notifications.begin(), host.notifications.end(), EN_CHANGE), 4);

    // Control characters other than Enter and Tab type nothing; a single-line text takes no Enter.
    Send(WM_CHAR, 8);
    Send(WM_CHAR, 27);
    EXPECT_EQ(Text(), L"ab\rc");
    host.bits &= ~TXTBIT_MULTILINE;
    // The first argument names the bits that changed and the second gives their new values, so 0
    // turns multiline off. The break already in the text stays; only new ones are refused.
    services->OnTxPropertyBitsChange(TXTBIT_MULTILINE, 0);
    Type(L"\rd");
    EXPECT_EQ(Text(), L"ab\rcd");
}

TEST_F(TextServicesTest, ReplacingTheSelectionAndTheRangesOfEXSETSEL) {
    services->TxSetText(L"hello world");
    Select(0, -1);
    EXPECT_EQ(Selection().cpMax, 11) << "-1 selects to the end";
    Select(6, 11);
    Replace(L"there\r\nfriend");
    EXPECT_EQ(Text(), L"hello there\rfriend");
    Select(-1, -1);
    // 6 + 5 + 1 + 6: the CR LF of the inserted text is stored as one break.
    EXPECT_EQ(Selection().cpMin, 18);
    EXPECT_EQ(Selection().cpMax, 18);
    Select(0, 6);
    Replace(L"");
    EXPECT_EQ(Text(), L"there\rfriend");
    Select(5, 6); // the break itself: the two paragraphs join
    Replace(L" ");
    EXPECT_EQ(Text(), L"there friend");
    EXPECT_EQ(Send(EM_GETLINECOUNT), 1);
}

TEST_F(TextServicesTest, KeysMoveTheCaretAndEdit) {
    services->TxSetText(L"one two\rthree");
    // The first line ends at 7, where the break is, and the second starts at 8.
    Select(0, 0);
    Key(VK_END);
    EXPECT_EQ(Selection().cpMin, 7);
    Key(VK_RIGHT);
    EXPECT_EQ(Selection().cpMin, 8) << "over the break";
    Key(VK_DOWN);
    EXPECT_EQ(Selection().cpMin, 8) << "already on the last line";
    Key(VK_UP);
    EXPECT_EQ(Selection().cpMin, 0);
    // Four times, to take out "one " from the front.
    Key(VK_DELETE);
    Key(VK_DELETE);
    Key(VK_DELETE);
    Key(VK_DELETE);
    EXPECT_EQ(Text(), L"two\rthree");
    Select(-1, -1);
    Key(VK_BACK);
    EXPECT_EQ(Text(), L"two\rthre");
    Key(VK_HOME);
    // At the start of a line this removes the break before it and joins the two paragraphs.
    Key(VK_BACK);
    EXPECT_EQ(Text(), L"twothre");

    // Shift extends; the selection then goes at once.
    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    // The window takes the focus so that the headless keyboard has somewhere to send its keys. The
    // queue is pumped after each change of Shift, so that it counts as down for both arrow keys
    // and as up again before the typing.
    SetFocus(w.hwnd);
    headless::KeyDown(VK_SHIFT);
    headless::PumpMessages();
    Select(0, 0);
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    headless::KeyUp(VK_SHIFT);
    headless::PumpMessages();
    EXPECT_EQ(Selection().cpMin, 0);
    EXPECT_EQ(Selection().cpMax, 2);
    // The typed character replaces the selected "tw".
    Type(L"X");
    EXPECT_EQ(Text(), L"Xothre");
}

TEST_F(TextServicesTest, UndoTakesBackTypingAsOneStepAndRedoPutsItAgain) {
    Type(L"abc");
    Select(0, 1);
    Replace(L"Z");
    EXPECT_EQ(Text(), L"Zbc");
    // Steps are undone newest first: the replacement by Z, then the three typed letters together.
    Send(EM_UNDO);
    EXPECT_EQ(Text(), L"abc");
    Send(EM_UNDO);
    EXPECT_EQ(Text(), L"") << "the typed run is one step";
    Send(EM_REDO);
    EXPECT_EQ(Text(), L"abc");
    // A change that is not to be undone leaves nothing to undo that no longer fits the text.
    Replace(L"!", false);
    EXPECT_EQ(Send(EM_CANUNDO), 0);
}

TEST_F(TextServicesTest, MaxLengthCutsWhatDoesNotFit) {
    LRESULT r;
    // The limit travels in lParam. Each character typed beyond the fifth is dropped and reported
    // with EN_MAXTEXT.
    services->TxSendMessage(EM_EXLIMITTEXT, 0, 5, &r);
    Type(L"abcdefg");
    EXPECT_EQ(Text(), L"abcde");
    EXPECT_NE(std::find(host.notifications.begin(), host.notifications.end(), EN_MAXTEXT), host.notifications.end());
    Select(1, 3);
    // The text is at its limit of 5; the two selected characters free two places, so only "12" of
    // "1234" goes in.
    Replace(L"1234");
    EXPECT_EQ(Text(), L"a12de") << "the replaced characters make room";
    services->TxSetText(L"0123456789");
    EXPECT_EQ(Text(), L"01234") << "set text too";

    host.maxLength = 3;
    // The bit says only that the limit changed. The services ask the host for the value, and its 3
    // takes the place of the 5 set by message.
    services->OnTxPropertyBitsChange(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
    EXPECT_EQ(Send(EM_GETLIMITTEXT), 3);
}

TEST_F(TextServicesTest, ClipboardCopiesAndPastesButNeverAPassword) {
    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    services->TxSetText(L"copy me\rnow");
    // From "me" over the break at 7 to the end, so the copy holds a line break to check.
    Select(5, 11);
    Send(WM_COPY);
    ASSERT_TRUE(OpenClipboard(w.hwnd));
    // The memory stays the clipboard's: it is read and unlocked before the clipboard closes, and
    // not freed here.
    auto* text = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, L"me\r\nnow");
    GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
    CloseClipboard();
    Select(0, 0);
    // The CR LF on the clipboard turns back into a single break.
    Send(WM_PASTE);
    EXPECT_EQ(Text(), L"me\rnowcopy me\rnow");

    host.bits |= TXTBIT_USEPASSWORD;
    services->OnTxPropertyBitsChange(TXTBIT_USEPASSWORD, TXTBIT_USEPASSWORD);
    services->TxSetText(L"secret");
    Select(0, -1);
    // A password text refuses the cut as a whole: nothing is removed, and nothing is copied, as
    // the paste below shows.
    Send(WM_CUT);
    EXPECT_EQ(Text(), L"secret");
    Select(0, 0);
    Send(WM_PASTE);
    EXPECT_EQ(Text(), L"me\rnowsecret") << "the clipboard still holds the earlier copy";
}

TEST_F(TextServicesTest, FormatRunsDrawInTheirColours) {
    services->TxSetText(L"RRRR GGGG BBBB KKKK");
    // A table of runs: characters and the colour each is set to (the last run keeps the default).
    struct Run {
        // The end is excluded. The spaces at 4, 9 and 14 belong to no run and keep the default
        // format.
        LONG from, to;
        COLORREF colour;
    } runs[] = {{0, 4, RGB(220, 0, 0)}, {5, 9, RGB(0, 160, 0)}, {10, 14, RGB(0, 0, 230)}, {15, 19, RGB(0, 0, 0)}};
    for (const Run& run : runs)
        if (run.colour != RGB(0, 0, 0))
            SetColour(run.from, run.to, run.colour, CFE_BOLD);
    // An empty selection, so that no highlight mixes into the colours looked for.
    Select(-1, -1);
    GdiTestCanvas canvas(220, 120);
    Draw(canvas);
    for (const Run& run : runs) {
        POINT a = PosOf(run.from), b = PosOf(run.to);
        RECT box{a.x, a.y, b.x, a.y + 16};
        EXPECT_TRUE(HasPixelNear(canvas, box, run.colour)) << "run at " << run.from;
        // The box must also be free of the other runs' colours, or a colour spilling over its run
        // would go unnoticed.
        for (const Run& other : runs) {
            if (other.colour != run.colour) {
                EXPECT_FALSE(HasPixelNear(canvas, box, other.colour)) << "run at " << run.from;
            }
        }
    }
    // The format of a mixed selection leaves out what differs.
    Select(0, 9);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    // The result is the mask of what is the same throughout the selection. These nine characters
    // are red and bold, then plain, then green and bold, so only members such as the face remain.
    DWORD mask = static_cast<DWORD>(Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
    EXPECT_EQ(mask & CFM_COLOR, 0u);
    EXPECT_EQ(mask & CFM_BOLD, 0u) << "the space between is not bold";
    EXPECT_NE(mask & CFM_FACE, 0u);
    // A record of another size is refused, not written past.
    CHARFORMAT2W small{};
    small.cbSize = 60;
    LRESULT r = 0;
    // Sent directly because the refusal is in the HRESULT, which Send drops.
    EXPECT_EQ(services->TxSendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&small), &r),
              E_INVALIDARG);
    EXPECT_EQ(small.dwMask, 0u);
    // Text typed after a run takes its format.
    Select(4, 4);
    // The caret stands between the red run and the plain space, and the new character takes after
    // the one before it.
    Type(L"R");
    Select(4, 5);
    Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    EXPECT_EQ(cf.crTextColor, RGB(220, 0, 0));
}

TEST_F(TextServicesTest, PlainTextHasOneFormatAndTheDefaultFollowsTheHost) {
    host.bits &= ~TXTBIT_RICHTEXT;
    // The object is made anew, so that it is a plain text from the start.
    Make();
    services->TxSetText(L"plain text");
    SetColour(0, 2, RGB(200, 0, 0));
    // Outside the two characters just coloured: a rich text would answer with the default colour
    // here.
    Select(5, 6);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    EXPECT_EQ(cf.crTextColor, RGB(200, 0, 0)) << "a plain text's format is the whole text's";

    host.charFormat.crTextColor = RGB(0, 0, 200);
    // Without its mask bit the disabled effect would not count.
    host.charFormat.dwMask |= CFM_DISABLED;
    host.charFormat.dwEffects = CFE_DISABLED;
    services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    Send(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    EXPECT_EQ(cf.crTextColor, RGB(0, 0, 200));
    GdiTestCanvas canvas(220, 120);
    Select(-1, -1);
    Draw(canvas);
    POINT a = PosOf(0), b = PosOf(10);
    // Disabled text is drawn in the system's grey, although the format read back above still gives
    // the host's blue.
    EXPECT_TRUE(HasPixelNear(canvas, RECT{a.x, a.y, b.x, a.y + 16}, GetSysColor(COLOR_GRAYTEXT)))
        << "disabled text is grey";
}

TEST_F(TextServicesTest, ParagraphAlignmentPlacesTheLines) {
    services->TxSetText(L"left\rcentre\rright");
    PARAFORMAT2 pf{};
    pf.cbSize = sizeof pf;
    pf.dwMask = PFM_ALIGNMENT;
    // A caret anywhere in a paragraph is enough, as the format applies to the whole of it.
    // "centre" starts at 5 and "right" at 12.
    Select(5, 5);
    pf.wAlignment = PFA_CENTER;
    Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    Select(12, 12);
    pf.wAlignment = PFA_RIGHT;
    Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    EXPECT_EQ(PosOf(0).x, host.client.left);
    // Position 11 is the break after "centre" and so marks where that line ends.
    int centreWidth = PosOf(11).x - PosOf(5).x;
    // 200 is the width of client; half of what the word leaves free lies to its left, give or take
    // 2 pixels for rounding.
    EXPECT_NEAR(PosOf(5).x - host.client.left, (200 - centreWidth) / 2, 2);
    EXPECT_NEAR(PosOf(17).x, host.client.right - 1, 2) << "the right paragraph ends at the right edge";
    Select(12, 12);
    Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    EXPECT_EQ(pf.wAlignment, PFA_RIGHT);
}

TEST_F(TextServicesTest, WordWrapBreaksLongLinesOnlyWhenAsked) {
    std::wstring longLine;
    for (int i = 0; i < 30; ++i)
        longLine += L"word ";
    // 150 characters, far more than 200 pixels can take in one line.
    services->TxSetText(longLine.c_str());
    EXPECT_GT(Send(EM_GETLINECOUNT), 3);
    host.bits &= ~TXTBIT_WORDWRAP;
    services->OnTxPropertyBitsChange(TXTBIT_WORDWRAP, 0);
    EXPECT_EQ(Send(EM_GETLINECOUNT), 1);
    // Without wrapping the view follows the caret sideways.
    Select(-1, -1);
    POINT scroll{};
    // The caret is at the end of the one long line, so the view must have moved right to keep it
    // inside client.
    Send(EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    EXPECT_GT(scroll.x, 0);
    EXPECT_LE(host.caret.x, host.client.right);
}

TEST_F(TextServicesTest, LongTextScrollsWithTheCaretTheWheelAndLines) {
    std::wstring lines;
    for (int i = 0; i < 100; ++i)
        lines += L"line " + std::to_wstring(i) + L"\r";
    services->TxSetText(lines.c_str());
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 0);
    Select(-1, -1);
    POINT scroll{};
    Send(EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    // 100 lines of at least 15 pixels make 1500 or more, and the view shows only the last 100 of
    // them.
    EXPECT_GT(scroll.y, 1000);
    EXPECT_GE(host.caret.y, host.client.top);
    EXPECT_LT(host.caret.y, host.client.bottom);
    EXPECT_TRUE(host.caretShown);

    // Scrolling moves the view and not the caret, which stays at the end of the text.
    Send(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 0);
    EXPECT_FALSE(host.caretShown) << "the caret is out of view";
    Send(EM_LINESCROLL, 0, 10);
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 10);
    // The high word holds the turn of the wheel, and a positive one goes up. One notch is three
    // lines: 10 - 3 = 7.
    Send(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(WHEEL_DELTA)) << 16);
    EXPECT_EQ(Send(EM_GETFIRSTVISIBLELINE), 7);
    LONG minPos, maxPos, pos, page;
    BOOL enabled;
    services->TxGetVScroll(&minPos, &maxPos, &pos, &page, &enabled);
    EXPECT_TRUE(enabled);
    // The scroll values are in pixels, so a page is the height of client.
    EXPECT_EQ(page, 100);
    EXPECT_GT(maxPos, 100 * 15);

    // What is drawn is the scrolled view: line 7 at the top.
    GdiTestCanvas canvas(220, 120);
    Draw(canvas);
    // EM_LINEINDEX turns the line into its first character, and that one must stand at the top
    // edge of the view.
    EXPECT_EQ(PosOf(static_cast<int>(Send(EM_LINEINDEX, 7))).y, host.client.top);
    // The point lies in the margin left of and above client, where the lines scrolled out of view
    // would show if drawing were not clipped.
    EXPECT_EQ(canvas.at(5, 5), 0xFFFFFFFFu) << "nothing outside the client rectangle";
}

TEST_F(TextServicesTest, CaretFollowsTypingAndHidesWhileTextIsSelected) {
    Type(L"a");
    POINT after1 = host.caret;
    Type(L"bc");
    EXPECT_GT(host.caret.x, after1.x);
    EXPECT_EQ(host.caret.y, host.client.top);
    EXPECT_GT(host.caretHeight, 10);
    EXPECT_TRUE(host.caretShown);
    Select(0, 2);
    EXPECT_FALSE(host.caretShown);
    Send(WM_KILLFOCUS);
    // An empty selection would bring the caret back, so only the missing focus keeps it hidden
    // here.
    Select(1, 1);
    EXPECT_FALSE(host.caretShown) << "no caret without the focus";
}

TEST_F(TextServicesTest, MouseClickPlacesTheCaretAndDragSelects) {
    services->TxSetText(L"click here");
    POINT at = PosOf(6);
    // One pixel into the character at 6, nearer to its left edge than to its right, so the caret
    // goes before it.
    Send(WM_LBUTTONDOWN, 0, MAKELPARAM(at.x + 1, at.y + 5));
    EXPECT_TRUE(host.captured);
    EXPECT_EQ(Selection().cpMin, 6);
    POINT end = PosOf(10);
    // 20 pixels past the last character: the selection stops at the end of the text, 10.
    Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(end.x + 20, end.y + 5));
    Send(WM_LBUTTONUP, 0, MAKELPARAM(end.x + 20, end.y + 5));
    EXPECT_FALSE(host.captured);
    EXPECT_EQ(Selection().cpMin, 6);
    EXPECT_EQ(Selection().cpMax, 10);
    LRESULT r = 0;
    // The point (1, 1) is outside client, which starts at (10, 10); the click is handed back as
    // not dealt with.
    EXPECT_EQ(services->TxSendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1), &r), S_FALSE) << "outside the text";
}

TEST_F(TextServicesTest, InputMethodCompositionShowsInPlaceAndCommitsItsResult) {
    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    host.imeWindow = w.hwnd;
    Type(L"ab");
    Select(1, 1);
    platform::ImeStartComposition(w.hwnd);
    Send(WM_IME_STARTCOMPOSITION);
    // The input context is changed before the message goes out, because the message says only what
    // changed and the services read the text from the context. The cursor at 2 in the composition
    // puts the caret at 1 + 2 = 3.
    platform::ImeUpdateComposition(w.hwnd, L"ㄓㄨ", 2);
    Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    EXPECT_EQ(Text(), L"aㄓㄨb");
    EXPECT_EQ(Selection().cpMin, 3);
    platform::ImeUpdateComposition(w.hwnd, L"ㄓ", 1);
    Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    // Each update takes the place of the one before; nothing is added to it.
    EXPECT_EQ(Text(), L"aㄓb");
    // The result replaces the composition in the text, and the caret ends behind its two
    // characters, at 3.
    platform::ImeCommit(w.hwnd, L"中文");
    Send(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    Send(WM_IME_ENDCOMPOSITION);
    EXPECT_EQ(Text(), L"a中文b");
    EXPECT_EQ(Selection().cpMin, 3);
    Send(EM_UNDO);
    EXPECT_EQ(Text(), L"ab") << "the result is one step; the composition none";

    // A composition given up leaves the text as it was.
    Send(WM_IME_STARTCOMPOSITION);
    platform::ImeStartComposition(w.hwnd);
    platform::ImeUpdateComposition(w.hwnd, L"ㄅ", 1);
    Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    EXPECT_EQ(Text(), L"aㄅb");
    // Ended without a commit, so the composed character is taken out again.
    platform::ImeEndComposition(w.hwnd);
    Send(WM_IME_ENDCOMPOSITION);
    EXPECT_EQ(Text(), L"ab");
}

TEST_F(TextServicesTest, PasswordTextDrawsAsStarsOfOneWidth) {
    host.bits |= TXTBIT_USEPASSWORD;
    Make();
    services->TxSetText(L"iiii");
    // In Arial four "i" are much narrower than four "W", so equal widths show that the mask is
    // measured and not the text.
    int narrow = PosOf(4).x - PosOf(0).x;
    services->TxSetText(L"WWWW");
    int wide = PosOf(4).x - PosOf(0).x;
    EXPECT_EQ(narrow, wide);
    EXPECT_EQ(Text(), L"WWWW") << "the text itself is kept";
}

TEST_F(TextServicesTest, ReadOnlyTextTakesNoEdits) {
    services->TxSetText(L"fixed");
    Send(EM_SETREADONLY, TRUE);
    Type(L"x");
    Key(VK_BACK);
    Select(0, -1);
    Send(WM_CUT);
    EXPECT_EQ(Text(), L"fixed") << "typing, deleting and cutting do nothing";
    Replace(L"set", false);
    // The selection still covers the whole text, so all of "fixed" gives way to the new text.
    EXPECT_EQ(Text(), L"set") << "the program still sets the text";
}

TEST(TextServicesCreation, RefusesAggregationAndAMissingHost) {
    RecordingHost host;
    // Starts as something other than null, so that the check below shows the refused call clearing
    // it.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(platform::CreateTextServicesObject(reinterpret_cast<IUnknown*>(&host), &host, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(platform::CreateTextServicesObject(nullptr, nullptr, &out), E_INVALIDARG);
}

TEST_F(TextServicesTest, TextSetDuringACompositionKeepsAllItsCharacters) {
    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    host.imeWindow = w.hwnd;
    Type(L"ab");
    Select(1, 1);
    platform::ImeStartComposition(w.hwnd);
    Send(WM_IME_STARTCOMPOSITION);
    platform::ImeUpdateComposition(w.hwnd, L"ㄅ", 1);
    Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    ASSERT_EQ(Text(), L"aㄅb");
    // The composition stood at position 1, one character long. If the services kept that range for
    // the new text, the next update would overwrite the "y".
    Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"xyz"));
    platform::ImeUpdateComposition(w.hwnd, L"ㄆ", 1);
    Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    EXPECT_EQ(Text(), L"ㄆxyz") << "the next composition starts afresh at the caret";
    // Removes only the composed character in front of "xyz".
    platform::ImeEndComposition(w.hwnd);
    Send(WM_IME_ENDCOMPOSITION);
    EXPECT_EQ(Text(), L"xyz");
}

} // namespace text_services_test
