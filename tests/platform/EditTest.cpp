// The edit window: typing, composition results, selection by keys and mouse, clipboard, undo, the limit,
// the password character, notifications to the parent and reflection of them to the edit object.

#include "WinTestSupport.h"

#include "platform/controls/Edit.h"
#include "platform/gdi/Clipboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/Imm.h"
#include "platform/win/WindowSurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace wintest;
namespace headless = platform::headless;

namespace edit_test {

namespace {

// Fixture with a popup parent that logs its messages and one edit, which has no window until a
// test calls Make. The helpers feed keys and characters through the headless input queue and pump
// it before they return, so a test can check state straight after them. Direct headless mouse
// calls need their own PumpMessages.
class Edit : public ::testing::Test {
protected:
    void SetUp() override {
        // The window DC factory is shared by the whole process, so the current one is kept here
        // before InstallWindowDCs and put back in TearDown.
        previousDCs = platform::GetWindowDCFactory();
        platform::gdi::InstallWindowDCs();
    }
    void TearDown() override {
        // The reflection test never calls Make, so there may be no window here. An existing one
        // goes before the factory is restored.
        if (edit.GetSafeHwnd())
            edit.DestroyWindow();
        platform::SetWindowDCFactory(previousDCs);
    }
    void Make(DWORD style = 0, RECT rc = RECT{10, 10, 210, 34}) {
        // The control id 7 is what Notified looks for in the parent's log, so the two must change
        // together.
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, rc, CWnd::FromHandle(parent.hwnd), 7));
        edit.SetFocus();
        headless::PumpMessages();
    }
    std::wstring Text() const {
        CString t;
        edit.GetWindowText(t);
        return std::wstring(t.GetString());
    }
    // Control characters take the same path as text: Backspace is sent as \b, Enter as \r and
    // Ctrl+C as 0x03.
    void Type(const std::wstring& chars) {
        for (wchar_t c : chars)
            headless::TypeChar(c);
        headless::PumpMessages();
    }
    // The modifiers go down before the key and come up after it in reverse order, so none stays
    // held for the next call.
    void Key(UINT vk, bool shift = false, bool ctrl = false) {
        if (shift)
            headless::KeyDown(VK_SHIFT);
        if (ctrl)
            headless::KeyDown(VK_CONTROL);
        headless::KeyDown(vk);
        headless::KeyUp(vk);
        if (ctrl)
            headless::KeyUp(VK_CONTROL);
        if (shift)
            headless::KeyUp(VK_SHIFT);
        headless::PumpMessages();
    }
    std::pair<int, int> Sel() const {
        int s = 0, e = 0;
        edit.GetSel(s, e);
        return {s, e};
    }
    // A screen point on the left edge of character `index` of a single-line edit.
    POINT At(int index) const {
        CPoint p = edit.PosFromChar(static_cast<UINT>(index));
        // PosFromChar gives the top of the character in client coordinates. Four pixels further
        // down lies inside the line, and the mouse helpers take screen coordinates.
        POINT screen{p.x, p.y + 4};
        ::ClientToScreen(edit.GetSafeHwnd(), &screen);
        return screen;
    }
    static void PutOnClipboard(const std::wstring& text) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        // The size counts the terminating null, which readers of CF_UNICODETEXT rely on to find
        // the end.
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(mem);
        // After a successful call the clipboard owns the memory, so it is not freed here.
        SetClipboardData(CF_UNICODETEXT, mem);
        CloseClipboard();
    }
    // Returns an empty string both when the clipboard can't be opened and when it holds no Unicode
    // text. The handle stays the clipboard's property: the text is copied out before closing, and
    // the handle is only unlocked.
    static std::wstring FromClipboard() {
        std::wstring out;
        if (!OpenClipboard(nullptr))
            return out;
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            out = static_cast<const wchar_t*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
        return out;
    }
    // WM_COMMAND carries the notification code in the high word of wParam and the control id in
    // the low word. The count runs over the whole log, so it includes what Make and earlier steps
    // caused.
    int Notified(WORD code) const {
        int n = 0;
        for (auto& r : parent.log)
            if (r.msg == WM_COMMAND && HIWORD(r.wParam) == code && LOWORD(r.wParam) == 7)
                ++n;
        return n;
    }

    // Declared before the edit, so it is destroyed after it. Its origin at (100, 100) is the 100
    // that the scroll bar test subtracts to turn screen points into image points.
    TestWindow parent{RECT{100, 100, 400, 300}, WS_POPUP | WS_VISIBLE};
    CEdit edit;
    platform::IWindowDCFactory* previousDCs{nullptr};
};

} // namespace

TEST_F(Edit, TypedTextAndCompositionResultsLandAtTheCaretAndNotifyTheParent) {
    Make();
    EXPECT_EQ(Notified(EN_SETFOCUS), 1);
    Type(L"2330 ");
    platform::ImeStartComposition(edit.GetSafeHwnd());
    platform::ImeUpdateComposition(edit.GetSafeHwnd(), L"ㄊㄞˊ", 3);
    platform::ImeCommit(edit.GetSafeHwnd(), L"台積電");
    platform::ImeEndComposition(edit.GetSafeHwnd());
    headless::PumpMessages();
    EXPECT_EQ(Text(), L"2330 台積電");
    EXPECT_EQ(Sel(), (std::pair{8, 8}));
    // One notification for each character that lands: five typed plus three committed make 8. The
    // three characters shown while composing add none.
    EXPECT_EQ(Notified(EN_CHANGE), 8);
    EXPECT_EQ(Notified(EN_UPDATE), 8);
    // The caret sits after the text, further right than the caret of an empty edit.
    POINT caret;
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, edit.PosFromChar(8).x);
    EXPECT_GT(caret.x, 40);
    // Backspace in the middle.
    Key(VK_LEFT);
    // Two steps left take the caret from 8 to 6, so Backspace removes the character at index 5 and
    // leaves the caret at 5.
    Key(VK_LEFT);
    Type(L"\b");
    EXPECT_EQ(Text(), L"2330 積電");
    EXPECT_EQ(Sel(), (std::pair{5, 5}));
}

TEST_F(Edit, KeysMoveAndExtendTheSelection) {
    Make();
    Type(L"buy 2330 now");
    // The cases form one chain, each starting from the selection the one before left, so their
    // order matters. Shift keeps the anchor: from 4, Shift+Left gives 3 to 4. A plain arrow only
    // collapses a selection to the side it points at: Left turns 0 to 12 into 0, and Right turns 3
    // to 4 into 4. Ctrl+Right stops after the blank, at 4 for "buy ".
    struct Case {
        UINT vk;
        bool shift, ctrl;
        std::pair<int, int> sel;
    } cases[] = {
        {VK_HOME, false, false, {0, 0}}, {VK_RIGHT, true, false, {0, 1}},  {VK_RIGHT, true, true, {0, 4}},
        {VK_END, true, false, {0, 12}},  {VK_LEFT, false, false, {0, 0}},  {VK_RIGHT, false, true, {4, 4}},
        {VK_LEFT, true, false, {3, 4}},  {VK_RIGHT, false, false, {4, 4}}, {VK_END, false, false, {12, 12}},
        {VK_LEFT, true, true, {9, 12}},  {VK_HOME, true, true, {0, 12}},
    };
    for (const auto& c : cases) {
        Key(c.vk, c.shift, c.ctrl);
        EXPECT_EQ(Sel(), c.sel) << "vk " << c.vk << " shift " << c.shift << " ctrl " << c.ctrl;
    }
    // The last case left all twelve characters selected, so one typed character replaces the whole
    // text.
    Type(L"x");
    EXPECT_EQ(Text(), L"x");
}

TEST_F(Edit, MouseClickDragAndDoubleClickSelect) {
    Make();
    Type(L"sell 2454 today");
    headless::Click(At(5));
    headless::PumpMessages();
    EXPECT_EQ(Sel(), (std::pair{5, 5}));
    headless::MouseDown(At(0));
    headless::MouseMove(At(4));
    headless::MouseUp(At(4));
    headless::PumpMessages();
    EXPECT_EQ(Sel(), (std::pair{0, 4}));
    // Moves the clock past the double-click time, so the drag's press isn't counted with the next
    // clicks. Those two share one time and place and so form a double click.
    headless::AdvanceClock(1000);
    headless::Click(At(6));
    headless::Click(At(6));
    headless::PumpMessages();
    // The double click selects the word under the pointer, "2454" at 5 to 9, without the blank
    // after it.
    EXPECT_EQ(Sel(), (std::pair{5, 9}));
}

TEST_F(Edit, CutCopyPasteAndUndo) {
    Make();
    Type(L"price 600");
    edit.SetSel(6, 9);
    Type(std::wstring(1, 0x03)); // Ctrl+C
    EXPECT_EQ(FromClipboard(), L"600");
    Type(std::wstring(1, 0x18)); // Ctrl+X
    EXPECT_EQ(Text(), L"price ");
    // The line break in the clipboard text is what the paste below has to cut at.
    PutOnClipboard(L"612.5\r\nsecond line");
    Type(std::wstring(1, 0x16)); // Ctrl+V: a single-line edit keeps the first line
    EXPECT_EQ(Text(), L"price 612.5");
    Type(std::wstring(1, 0x1A)); // Ctrl+Z undoes the paste
    EXPECT_EQ(Text(), L"price ");
    Type(L"ab");
    EXPECT_TRUE(edit.CanUndo());
    edit.Undo(); // typing in a row is one change
    headless::PumpMessages();
    EXPECT_EQ(Text(), L"price ");
}

TEST_F(Edit, TheLimitHoldsForTypingPastingAndComposition) {
    Make();
    edit.LimitText(6);
    Type(L"12345");
    PutOnClipboard(L"6789");
    edit.Paste();
    // With five characters present and a limit of 6, the paste isn't refused but cut to the one
    // character that fits.
    EXPECT_EQ(Text(), L"123456");
    EXPECT_GE(Notified(EN_MAXTEXT), 1);
    Type(L"7");
    platform::ImeCommit(edit.GetSafeHwnd(), L"台");
    headless::PumpMessages();
    EXPECT_EQ(Text(), L"123456");
    // Replacing a selection may use the room it frees.
    edit.SetSel(0, 2);
    // The first letter replaces both selected characters, taking the length from 6 to 5, and the
    // second fills it up to 6 again.
    Type(L"ab");
    EXPECT_EQ(Text(), L"ab3456");
}

TEST_F(Edit, ANumberEditTakesDigitsOnlyFromKeysAndClipboard) {
    Make(ES_NUMBER);
    Type(L"1a2.3");
    // Typed characters are judged one by one, so the digits around the letter and the point get
    // in.
    EXPECT_EQ(Text(), L"123");
    PutOnClipboard(L"4x");
    edit.Paste();
    // A paste is judged as a whole: one character that isn't a digit rejects all of it, so the 4
    // isn't taken either.
    EXPECT_EQ(Text(), L"123");
    PutOnClipboard(L"45");
    edit.Paste();
    EXPECT_EQ(Text(), L"12345");
}

TEST_F(Edit, APasswordShowsStarsAndNeverReachesTheClipboard) {
    Make();
    edit.SetPasswordChar(L'*');
    Type(L"s3cret");
    // Known content is put there first, so the check below can tell that Copy and Cut wrote
    // nothing, not even an empty text.
    PutOnClipboard(L"untouched");
    edit.SetSel(0, -1);
    edit.Copy();
    edit.Cut();
    EXPECT_EQ(FromClipboard(), L"untouched");
    EXPECT_EQ(Text(), L"s3cret"); // the text stays readable to its owner through WM_GETTEXT only
    EXPECT_EQ(edit.GetPasswordChar(), L'*');
    // The title of the window never holds it.
    wchar_t title[32] = L"x";
    // Calling DefWindowProcW directly goes past the edit's own WM_GETTEXT handling and reads the
    // plain window title. The buffer starts as "x", so an empty result shows that the call really
    // wrote to it.
    DefWindowProcW(edit.GetSafeHwnd(), WM_GETTEXT, 32, reinterpret_cast<LPARAM>(title));
    EXPECT_EQ(std::wstring(title), L"");
}

TEST_F(Edit, AReadOnlyEditSelectsAndCopiesButDoesNotChange) {
    Make(ES_READONLY);
    // Read-only blocks the user's changes, not the program's: SetWindowText still sets the text.
    edit.SetWindowText(L"fixed");
    headless::PumpMessages();
    Type(L"x\b");
    edit.SetSel(0, 3);
    edit.Copy();
    EXPECT_EQ(FromClipboard(), L"fix");
    edit.Paste();
    EXPECT_EQ(Text(), L"fixed");
    // A read-only edit asks its parent for colours with the message for static controls, not with
    // WM_CTLCOLOREDIT.
    EXPECT_GE(parent.Count(WM_CTLCOLORSTATIC), 1);
}

TEST_F(Edit, LongTextScrollsToKeepTheCaretInView) {
    Make();
    std::wstring lots(300, L'8');
    Type(lots);
    // Index 300 is the position after the last character. Positions are relative to the scrolled
    // client area, so a value inside the client rectangle shows that the text has moved left.
    CPoint end = edit.PosFromChar(300);
    RECT client;
    edit.GetClientRect(&client);
    EXPECT_GT(end.x, client.left);
    EXPECT_LE(end.x, client.right);
    Key(VK_HOME);
    // Back at the start the text is no longer scrolled, and the first character sits at the
    // one-pixel left margin.
    EXPECT_EQ(edit.PosFromChar(0).x, 1);
}

TEST_F(Edit, MultiLineMovesBetweenLines) {
    Make(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, RECT{10, 10, 210, 110});
    Type(L"first\rsecond");
    // A typed \r is stored as the pair \r\n, so "first" takes 0 to 4 and "second" starts at 7.
    EXPECT_EQ(Text(), L"first\r\nsecond");
    EXPECT_EQ(edit.GetLineCount(), 2);
    Key(VK_UP);
    auto [s, e] = Sel();
    EXPECT_EQ(s, e);
    // The caret came from the end of the longer second line, so the column it lands on can be no
    // further than the 5 characters of "first".
    EXPECT_LE(s, 5);
    Key(VK_END);
    EXPECT_EQ(Sel(), (std::pair{5, 5}));
    Key(VK_RIGHT);
    // One Right steps over both halves of the line break, from 5 to 7, and never stops between
    // them.
    EXPECT_EQ(Sel(), (std::pair{7, 7}));
}

// A multi-line edit without horizontal scrolling wraps its lines at the width of its text area.
class WrappedEdit : public Edit {
protected:
    void SetUp() override {
        Edit::SetUp();
        mono = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Courier New");
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, mono);
        SIZE size{};
        // In a fixed-width font the width of one letter is the width of all, so cw turns columns
        // into pixels throughout these tests.
        GetTextExtentPoint32W(dc, L"m", 1, &size);
        DeleteDC(dc);
        cw = size.cx;
    }
    void TearDown() override {
        // The base destroys the edit window first, as the window still uses the font that is
        // deleted next.
        Edit::TearDown();
        DeleteObject(mono);
    }
    // An edit whose text area holds exactly `columns` characters of the fixed-width font.
    void MakeWrapped(int columns, DWORD style = ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL) {
        // The 2 extra pixels are a margin of one on each side. With a cw of 8, ten columns give a
        // window 82 pixels wide.
        Make(style, RECT{10, 10, 10 + columns * cw + 2, 130});
        edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(mono), TRUE);
    }
    // Collects the index of the first character of every visual line, so a wrap and a hard break
    // both count as a new line. Indices count \r and \n as characters.
    std::vector<int> LineStarts() const {
        std::vector<int> out;
        for (int l = 0; l < edit.GetLineCount(); ++l)
            out.push_back(static_cast<int>(edit.SendMessage(EM_LINEINDEX, l)));
        return out;
    }
    POINT Caret() const {
        POINT p{};
        GetCaretPos(&p);
        return p;
    }
    int LineTopOf(int index) const { return edit.PosFromChar(static_cast<UINT>(index)).y; }

    HFONT mono{nullptr};
    int cw{8};
};

TEST_F(WrappedEdit, LinesBreakAfterBlanksAndInsideWordsWiderThanTheEdit) {
    MakeWrapped(10);
    // In the first case "alpha beta" fills the ten columns, its blank at 10 hangs, and "gamma"
    // starts at 11. "gamma delta" would need eleven columns, so "delta" moves to 17. In the third
    // the hard break ends at 7, and the eleven-letter word starts its own line at 10 and is split
    // at 20.
    struct Case {
        const wchar_t* text;
        std::vector<int> starts;
    } cases[] = {
        {L"alpha beta gamma delta", {0, 11, 17}},        // the blank after "beta" hangs at the end of its line
        {L"abcdefghijklmnop", {0, 10}},                  // one word wider than the edit breaks where the width ends
        {L"ab cd\r\nef ghijklmnopq rs", {0, 7, 10, 20}}, // a hard break starts a paragraph
        {L"0123456789", {0}},                            // exactly the width fits
        {L"", {0}},
    };
    for (const auto& c : cases) {
        edit.SetWindowText(c.text);
        EXPECT_EQ(LineStarts(), c.starts) << std::wstring(c.text).size();
    }
    edit.SetWindowText(L"alpha beta gamma delta");
    EXPECT_EQ(edit.SendMessage(EM_LINEFROMCHAR, 10), 0);
    EXPECT_EQ(edit.SendMessage(EM_LINEFROMCHAR, 11), 1);
    // EM_LINELENGTH takes a character index, not a line number. Index 12 lies in "gamma ", whose
    // blank is counted, which makes 6.
    EXPECT_EQ(edit.SendMessage(EM_LINELENGTH, 12), 6);
    EXPECT_EQ(LineTopOf(17) - LineTopOf(11), LineTopOf(11) - LineTopOf(0));
    // Wider, the same text takes fewer lines; a multi-line edit with horizontal scrolling never wraps.
    edit.MoveWindow(10, 10, 30 * cw + 2, 120);
    EXPECT_EQ(LineStarts(), (std::vector<int>{0}));
    // The same CEdit object is created again below, so its first window has to go before that.
    edit.DestroyWindow();
    MakeWrapped(10, ES_MULTILINE | ES_AUTOHSCROLL);
    edit.SetWindowText(L"alpha beta gamma delta");
    EXPECT_EQ(edit.GetLineCount(), 1);
}

TEST_F(WrappedEdit, CaretKeysAndClicksFollowTheVisualLines) {
    MakeWrapped(10);
    edit.SetWindowText(L"alpha beta gamma delta");
    edit.SetSel(0, 0);
    const int top1 = LineTopOf(11), top2 = LineTopOf(17);
    Key(VK_DOWN);
    EXPECT_EQ(Sel(), (std::pair{11, 11}));
    // End of a wrapped line: the index is the next line's start, but the caret stays at the end of this line.
    Key(VK_END);
    EXPECT_EQ(Sel(), (std::pair{17, 17}));
    EXPECT_EQ(Caret().y, top1);
    EXPECT_EQ(Caret().x, 1 + 6 * cw);
    EXPECT_EQ(edit.SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(-1)), 1);
    Key(VK_HOME);
    // Home works from the line the caret is shown on, so it returns to 11 and not to 17.
    EXPECT_EQ(Sel(), (std::pair{11, 11}));
    EXPECT_EQ(Caret().y, top1);
    Key(VK_RIGHT, false, true);
    Key(VK_RIGHT, false, true);
    EXPECT_EQ(Sel(), (std::pair{22, 22}));
    EXPECT_EQ(Caret().y, top2);
    Key(VK_UP, true);
    // Up keeps the column: from 22, column 5 of the last line, to 11 + 5 = 16, and then to 5 on
    // the first line. The anchor stays at 22.
    EXPECT_EQ(Sel(), (std::pair{16, 22}));
    Key(VK_UP, true);
    EXPECT_EQ(Sel(), (std::pair{5, 22}));
    Key(VK_UP);
    // The caret is already on the first line, so a plain Up drops the selection and goes to the
    // start of the text.
    EXPECT_EQ(Sel(), (std::pair{0, 0}));
    // A click past the end of a wrapped line puts the caret at that line's end.
    POINT past{1 + 8 * cw, top1 + 3};
    edit.ClientToScreen(&past);
    headless::Click(past);
    headless::PumpMessages();
    EXPECT_EQ(Sel(), (std::pair{17, 17}));
    EXPECT_EQ(Caret().y, top1);
    // This click gives the same index 17 as the one before, but the caret now shows at the start
    // of the last line. The index alone doesn't tell which line the caret is on.
    POINT start{1, top2 + 3};
    edit.ClientToScreen(&start);
    headless::AdvanceClock(1000);
    headless::Click(start);
    headless::PumpMessages();
    EXPECT_EQ(Sel(), (std::pair{17, 17}));
    EXPECT_EQ(Caret().y, top2);
    // CharFromPos packs two values: the character index in the low word and the line number in the
    // high word.
    EXPECT_EQ(edit.CharFromPos(CPoint(1, top1 + 3)) & 0xFFFF, 11);
    EXPECT_EQ(edit.CharFromPos(CPoint(1, top1 + 3)) >> 16, 1);
}

TEST_F(WrappedEdit, EditingRewrapsAsAFreshLayoutWould) {
    MakeWrapped(12);
    // The reference: it has the same width and font but gets the whole text anew at each step, so
    // its line starts come from a full layout while the tested edit is changed piece by piece.
    CEdit fresh;
    ASSERT_TRUE(
        fresh.Create(WS_CHILD | ES_MULTILINE, RECT{10, 150, 10 + 12 * cw + 2, 200}, CWnd::FromHandle(parent.hwnd), 8));
    fresh.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(mono), FALSE);
    // Single characters are drawn from this set, so \r and \n also go in alone, and later edits
    // can split or join a pair. The letters and blanks give words of varying length and runs of
    // blanks.
    const wchar_t pieces[] = L"ab cde fghij  klmnopqrstuvwxyz \r\n";
    unsigned seed = 7;
    auto next = [&seed](unsigned bound) {
        // A fixed seed makes every run perform the same edits, so a failing step can be repeated.
        // The upper bits are used because the low bits of such a generator repeat after a short
        // period.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int step = 0; step < 300; ++step) {
        int n = edit.GetWindowTextLength();
        // The bound is n + 1, so the position can also be the very end of the text, and an empty
        // text gives 0.
        int at = static_cast<int>(next(static_cast<unsigned>(n) + 1));
        if (next(3) == 0 && n > 0)
            edit.SetSel(at, std::min(n, at + static_cast<int>(next(6)) + 1));
        else
            edit.SetSel(at, at);
        if (next(4) == 0)
            edit.ReplaceSel(L"");
        else
            edit.ReplaceSel(std::wstring(1, pieces[next(sizeof(pieces) / sizeof(wchar_t) - 1)]).c_str());
        CString text;
        edit.GetWindowText(text);
        fresh.SetWindowText(text);
        std::vector<int> want;
        for (int l = 0; l < fresh.GetLineCount(); ++l)
            want.push_back(static_cast<int>(fresh.SendMessage(EM_LINEINDEX, l)));
        // Stops at the first difference, as later steps would build on a layout that is already
        // off.
        ASSERT_EQ(LineStarts(), want) << "step " << step;
    }
    fresh.DestroyWindow();
}

TEST_F(WrappedEdit, TypingRepaintsEveryLineItMovesWordsOnto) {
    MakeWrapped(12);
    const std::wstring text = L"aa bb cc dd ee ff gg hh ii jj kk ll mm nn";
    edit.SetWindowText(text.c_str());
    edit.SetSel(0, 0);
    // Paints the text as it stands before typing. From here on the picture is right only if typing
    // invalidates each line it changes.
    headless::PumpMessages();
    const int lines = edit.GetLineCount();
    // Typing on the first line pushes words down through the following lines; the count stays the same.
    Type(L"XY");
    ASSERT_EQ(edit.GetLineCount(), lines);
    // Before typing the lines start at 0, 12, 24 and 36, four words each. "XYaa bb cc" takes ten
    // columns and leaves no room for " dd", so every later line starts one character earlier: 11,
    // 23 and 35.
    EXPECT_EQ(LineStarts(), (std::vector<int>{0, 11, 23, 35}));
    CEdit fresh;
    RECT rc;
    edit.GetWindowRect(&rc);
    // Same size, style and font, placed below the tested edit, so its single full paint is the
    // picture to match.
    ASSERT_TRUE(fresh.Create(
        WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
        RECT{10, 10 + (rc.bottom - rc.top) + 5, 10 + (rc.right - rc.left), 10 + 2 * (rc.bottom - rc.top) + 5},
        CWnd::FromHandle(parent.hwnd), 8));
    fresh.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(mono), TRUE);
    fresh.SetWindowText((L"XY" + text).c_str());
    // Only the typed edit has the focus and a caret, which would otherwise make the two pictures
    // differ.
    HideCaret(edit.GetSafeHwnd());
    headless::PumpMessages();
    headless::Image typed = headless::CaptureWindow(edit.GetSafeHwnd());
    headless::Image whole = headless::CaptureWindow(fresh.GetSafeHwnd());
    ASSERT_EQ(typed.width, whole.width);
    ASSERT_EQ(typed.height, whole.height);
    EXPECT_TRUE(typed.pixels == whole.pixels);
    headless::SaveWindowPng(parent.hwnd, (QX_TEST_BINARY_DIR + "/edit_wrapped_typing.png").c_str());
    fresh.DestroyWindow();
}

TEST_F(WrappedEdit, TheVerticalScrollBarScrollsByArrowsTrackThumbAndWheel) {
    Make(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL, RECT{10, 10, 160, 110});
    edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(mono), TRUE);
    std::wstring text;
    for (int i = 0; i < 30; ++i)
        text += (i ? L"\r\n" : L"") + std::to_wstring(i);
    edit.SetWindowText(text.c_str());
    headless::PumpMessages();
    RECT window, client;
    edit.GetWindowRect(&window);
    edit.GetClientRect(&client);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    ASSERT_EQ(client.right, (window.right - window.left) - bar);
    // Whole lines that fit, with the line height taken from two neighbouring lines. The highest
    // possible first line is then 30 minus this number.
    const int visible = client.bottom / (LineTopOf(3) - LineTopOf(2));
    const int last = 30 - visible;
    const int x = window.right - bar / 2;
    auto first = [this] { return edit.GetFirstVisibleLine(); };
    auto click = [](POINT p) {
        headless::AdvanceClock(1000); // never a double click
        headless::Click(p);
        headless::PumpMessages();
    };
    EXPECT_EQ(edit.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(x, window.top + 30)), HTVSCROLL);
    click(POINT{x, window.bottom - 3});
    EXPECT_EQ(first(), 1);
    click(POINT{x, window.top + 3});
    EXPECT_EQ(first(), 0);
    click(POINT{x, window.bottom - bar - 3}); // the track below the thumb pages
    EXPECT_EQ(first(), visible);
    EXPECT_EQ(Sel(), (std::pair{0, 0})); // scrolling leaves the caret where it was
    edit.SendMessage(WM_VSCROLL, SB_TOP);
    headless::PumpMessages();
    EXPECT_EQ(first(), 0);
    headless::Image top = headless::CaptureWindow(parent.hwnd);
    headless::SaveWindowPng(parent.hwnd, (QX_TEST_BINARY_DIR + "/edit_scroll_bar_top.png").c_str());
    // The picture starts at the parent's corner, so screen points lose 100. thumbY lies just below
    // the upper arrow and lowY just above the lower one: at the top of the text the thumb covers
    // the first, at the end the second, and the colours checked below swap.
    const int px = x - 100, thumbY = window.top - 100 + bar + 4, lowY = window.bottom - 100 - bar - 3;
    EXPECT_EQ(top.At(px, thumbY), 0xFFCDCDCDu);
    EXPECT_EQ(top.At(px, lowY), 0xFFF0F0F0u);
    // Dragging the thumb to the end of the track shows the last lines; the text follows while it moves.
    headless::MouseDown(POINT{x, window.top + bar + 4});
    headless::MouseMove(POINT{x, (window.top + window.bottom) / 2});
    headless::PumpMessages();
    EXPECT_GT(first(), 0);
    EXPECT_LT(first(), last);
    // The pointer leaves the bar by 40 pixels, yet the drag goes on and the scroll position stops
    // at the last full page.
    headless::MouseMove(POINT{x, window.bottom + 40});
    headless::MouseUp(POINT{x, window.bottom + 40});
    headless::PumpMessages();
    EXPECT_EQ(first(), last);
    headless::Image bottom = headless::CaptureWindow(parent.hwnd);
    EXPECT_EQ(bottom.At(px, thumbY), 0xFFF0F0F0u);
    EXPECT_EQ(bottom.At(px, lowY), 0xFFCDCDCDu);
    // A held arrow repeats after a pause, and stops when released.
    {
        HeldClock clock;
        edit.SendMessage(WM_VSCROLL, SB_TOP);
        // Keeps this press from counting as a double click with an earlier one on the bar.
        headless::AdvanceClock(1000);
        headless::MouseDown(POINT{x, window.bottom - 3});
        headless::PumpMessages();
        EXPECT_EQ(first(), 1);
        // The press scrolls one line at once. The first repeat comes at 400 milliseconds, so 399
        // must change nothing and one more must scroll, and 50 more bring the next.
        headless::AdvanceClock(399);
        headless::PumpMessages();
        EXPECT_EQ(first(), 1);
        headless::AdvanceClock(1);
        headless::PumpMessages();
        EXPECT_EQ(first(), 2);
        headless::AdvanceClock(50);
        headless::PumpMessages();
        EXPECT_EQ(first(), 3);
        headless::MouseUp(POINT{x, window.bottom - 3});
        headless::PumpMessages();
        headless::AdvanceClock(500);
        headless::PumpMessages();
        EXPECT_EQ(first(), 3);
    }
    // The wheel, EM_SCROLL and EM_LINESCROLL.
    edit.SendMessage(WM_VSCROLL, SB_TOP);
    POINT inside{window.left + 10, window.top + 10};
    headless::Wheel(inside, -WHEEL_DELTA);
    headless::PumpMessages();
    // One wheel notch towards the user scrolls three lines.
    EXPECT_EQ(first(), 3);
    // The result holds the number of lines scrolled in the low word and TRUE in the high word.
    EXPECT_EQ(edit.SendMessage(EM_SCROLL, SB_PAGEDOWN), MAKELRESULT(visible, TRUE));
    EXPECT_EQ(first(), 3 + visible);
    edit.LineScroll(-2);
    EXPECT_EQ(first(), 1 + visible);
    // Typing at the end scrolls the text, and the thumb goes with it.
    edit.SendMessage(WM_VSCROLL, SB_TOP);
    Key(VK_END, false, true);
    Type(L"\r!");
    // The new line makes 31, so the highest first line grows by one as well.
    EXPECT_EQ(first(), last + 1);
    headless::Image typed = headless::CaptureWindow(parent.hwnd);
    EXPECT_EQ(typed.At(px, lowY), 0xFFCDCDCDu);
    headless::SaveWindowPng(parent.hwnd, (QX_TEST_BINARY_DIR + "/edit_scroll_bar_end.png").c_str());
}

TEST_F(WrappedEdit, TheHorizontalScrollBarMovesALongLine) {
    // The width adds 17 pixels for the vertical bar to the twelve columns of text and the margins.
    Make(ES_MULTILINE | ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL, RECT{10, 10, 10 + 12 * cw + 2 + 17, 90});
    edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(mono), TRUE);
    edit.SetWindowText(L"0123456789abcdefghijklmnopqrstuvwxyz\r\nshort");
    headless::PumpMessages();
    RECT window, client;
    edit.GetWindowRect(&window);
    edit.GetClientRect(&client);
    const int bar = GetSystemMetrics(SM_CYHSCROLL);
    ASSERT_EQ(client.bottom, (window.bottom - window.top) - bar);
    const int y = window.bottom - bar / 2;
    const int before = edit.PosFromChar(0).x;
    headless::Click(POINT{window.right - bar - 3, y}); // the right arrow, left of the corner
    headless::PumpMessages();
    EXPECT_EQ(edit.PosFromChar(0).x, before - cw);
    edit.SendMessage(WM_HSCROLL, SB_RIGHT);
    headless::PumpMessages();
    // The first line has 36 characters, so index 36 is its end. Scrolled fully right, that end
    // must lie within the last column of the client area.
    const int end = edit.PosFromChar(36).x;
    EXPECT_LE(end, client.right);
    EXPECT_GT(end, client.right - cw);
    headless::SaveWindowPng(parent.hwnd, (QX_TEST_BINARY_DIR + "/edit_scroll_bar_horizontal.png").c_str());
}

namespace {

// Handles the notifications and colours its parent reflects to it.
class ReflectingEdit : public CEdit {
public:
    // The parent offers each message here first. TRUE means it is handled, with the answer in
    // *result; FALSE leaves it to the usual handling.
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM, LRESULT* result) override {
        if (msg == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
            ++changes;
            *result = 0;
            return TRUE;
        }
        if (msg == WM_CTLCOLOREDIT) {
            // For the colour message wParam is the device context to set up, and the returned
            // brush paints the background. The edit object keeps owning the brush, so it has to
            // live as long as the window paints.
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(200, 0, 0));
            *result = reinterpret_cast<LRESULT>(brush);
            return TRUE;
        }
        return FALSE;
    }
    int changes{0};
    HBRUSH brush{CreateSolidBrush(RGB(255, 255, 0))};
    ~ReflectingEdit() override { DeleteObject(brush); }
};

// Adds nothing to CWnd, but gives the edit a parent with a real CWnd object behind it, whose
// message handling does the reflecting.
class ParentWnd : public CWnd {};

} // namespace

TEST_F(Edit, TheParentObjectReflectsChangesAndColoursToTheEdit) {
    ParentWnd host;
    ASSERT_TRUE(host.CreateEx(0, L"QxTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 60, nullptr, nullptr));
    ReflectingEdit e;
    ASSERT_TRUE(e.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 150, 34}, &host, 3));
    e.SetFocus();
    for (wchar_t c : std::wstring(L"ok"))
        headless::TypeChar(c);
    headless::PumpMessages();
    EXPECT_EQ(e.changes, 2);
    UpdateWindow(e.GetSafeHwnd());
    headless::PumpMessages();
    auto img = headless::CaptureWindow(e.GetSafeHwnd());
    ASSERT_GT(img.width, 100);
    // The point near the upper right corner is clear of the short text, so it shows pure
    // background. The mask drops the alpha byte.
    EXPECT_EQ(img.At(img.width - 3, 3) & 0xFFFFFF, 0xFFFF00u); // the reflected yellow brush fills the edit
    headless::SaveWindowPng(host.GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/edit_reflected.png").c_str());
    e.DestroyWindow();
    host.DestroyWindow();
}

TEST_F(Edit, TheContextMenuCutsCopiesPastesDeletesAndSelectsAll) {
    Make();
    Type(L"bid 612");
    edit.SetSel(4, 7);
    // Right click opens the menu at the pointer; its items are 22 pixels high.
    CPoint at = edit.PosFromChar(5);
    POINT screen{at.x, at.y + 4};
    ::ClientToScreen(edit.GetSafeHwnd(), &screen);
    auto openMenu = [&] {
        headless::Click(screen, platform::MouseButton::Right);
        headless::PumpMessages();
        HWND menu = FindWindowW(L"QxEditMenu", nullptr);
        // EXPECT is used because a failing ASSERT needs a function that returns nothing, and this
        // one returns the window. The caller checks it again.
        EXPECT_NE(menu, nullptr);
        return menu;
    };
    auto choose = [&](HWND menu, int item) {
        RECT rc;
        GetWindowRect(menu, &rc);
        // Two pixels of border, then rows of 22, aiming at the middle of one: item 1 is clicked at
        // 2 + 22 + 11 = 35 pixels from the top.
        POINT p{rc.left + 30, rc.top + 2 + item * 22 + 11};
        headless::MouseMove(p);
        headless::Click(p);
        headless::PumpMessages();
        EXPECT_FALSE(IsWindow(menu));
    };
    HWND menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(IsWindowVisible(menu));
    headless::SaveWindowPng(menu, (QX_TEST_BINARY_DIR + "/edit_context_menu.png").c_str());
    choose(menu, 1); // Copy
    EXPECT_EQ(FromClipboard(), L"612");
    // Copy left the selection in place, so Cut acts on the same three characters, and Paste then
    // puts them back at the caret.
    choose(openMenu(), 0); // Cut
    EXPECT_EQ(Text(), L"bid ");
    choose(openMenu(), 2); // Paste
    EXPECT_EQ(Text(), L"bid 612");
    choose(openMenu(), 4); // Select All
    EXPECT_EQ(Sel(), (std::pair{0, 7}));
    choose(openMenu(), 3); // Delete
    EXPECT_EQ(Text(), L"");
    // A click elsewhere closes it and does nothing else.
    menu = openMenu();
    // This screen point lies outside both the edit and its parent, which starts at (100, 100).
    headless::Click(POINT{5, 5});
    headless::PumpMessages();
    EXPECT_FALSE(IsWindow(menu));
}

} // namespace edit_test
