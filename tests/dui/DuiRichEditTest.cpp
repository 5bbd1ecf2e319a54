// The rich edit in a skinned dialog on the layer's text services: keys as the dialog dispatches them, the
// return-key attributes, the title and the "file" text, the host's answers, what is drawn, disabling, the click
// messages, the input method, and a skin without the text-services library.

#include "dui/controls/DuiRichEdit.h"
#include "dui/controls/TxtWinHost.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/Caret.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/Imm.h"
#include "platform/win/SysColor.h"
#include "platform/win/WindowSurface.h"

#include "tests/dui/DuiPng.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace headless = platform::headless;

namespace dui_rich_edit_test {

namespace {

// One message as the handler got it, with the name of the control that sent it.
struct Seen {
    CString control;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Keeps a reference to the journal and not a copy, so the vector has to outlive the handler. The
// first argument of the message is not recorded.
class Recorder : public CDuiHandler {
public:
    explicit Recorder(std::vector<Seen>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        m_journal.push_back({name, msg, wParam, lParam});
        return 0;
    }

private:
    std::vector<Seen>& m_journal;
};

// Text as UTF-16 with the low byte first, after a byte order mark: 'f' becomes 66 00. Each
// character takes exactly two bytes, so the text has to stay within the 16-bit range; no surrogate
// pairs are made.
std::string Utf16File(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// A four-cell frame strip: grey, light blue (hover), blue (focused), light grey (disabled) borders.
void WriteFrame(const std::string& path) {
    const std::uint32_t borders[] = {0xFF808080u, 0xFF80B0FFu, 0xFF2060E0u, 0xFFC0C0C0u};
    duitest::WritePng(path, 64, 16, [&](int x, int y) {
        // x 35 lies in cell 2 at its column 3. Each 16-pixel cell gets its own border, one pixel
        // wide, around white.
        int cell = x / 16, cx = x % 16;
        bool border = cx == 0 || cx == 15 || y == 0 || y == 15;
        return border ? borders[cell] : 0xFFFFFFFFu;
    });
}

// Opening the dialog is left to the tests and not done in SetUp, because one of them needs a skin
// whose text-services library can't be found. A test calls Open first, then works on the controls
// by name through Rich, Focus, Keys and Send, and reads the result with Text or Capture.
class DuiRichEditTest : public ::testing::Test {
protected:
    void SetUp() override { platform::gdi::InstallWindowDCs(); }
    // Writes the skin, makes the system and the dialog from it, gives the window the keyboard
    // focus and registers the recorder last. The order matters: the dialog is built from the
    // files, and keys go to the focused window.
    void Open(bool withLibrary = true) {
        // The library is an entry of the skin's index, so a path to a file that does not exist is
        // enough to leave the controls without text services.
        std::string api = std::string("  <res type=\"api\" name=\"msftedit\" file=\"") +
                          (withLibrary ? QX_TEXT_SERVICES_PATH : "missing/TextServices.so") + "\"/>\n";
        folder.WriteFile("xml/resource.xml",
                         IndexXml(api + "  <res type=\"xml\" name=\"dlg_rich\" file=\"rich.xml\"/>\n"));
        WriteFrame((std::filesystem::path(folder.Path()) / "frame.png").string());
        folder.WriteFile("notes.txt", Utf16File(L"from a file\r\nline two"));
        // The four edits differ in the attributes under test: "note" is multi-line with a frame
        // and a title, "line" is single-line, refuses Enter and is limited to 100 characters,
        // "ctrl" refuses Ctrl+Enter, and "file" loads its text and selects a part. Their positions
        // are used as plain numbers in the tests, so moving one means changing the coordinates
        // there.
        folder.WriteFile("xml/rich.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"rich\" width=\"360\" height=\"300\" crbk=\"FFFFFF\">\n"
                         " <body>\n"
                         "  <richedit name=\"note\" pos=\"10,10\" width=\"300\" height=\"90\" multiline=\"1\"\n"
                         "            wordwrap=\"1\" crtext=\"32,32,32\" font=\"Arial\" image=\"frame.png\"\n"
                         "            title=\"hello\"/>\n"
                         "  <richedit name=\"line\" pos=\"10,110\" width=\"300\" height=\"30\" wantreturn=\"0\"\n"
                         "            crtext=\"0,0,0\" maxchar=\"100\" vscrollbar=\"1\"/>\n"
                         "  <richedit name=\"ctrl\" pos=\"10,150\" width=\"300\" height=\"30\" multiline=\"1\"\n"
                         "            wantctrlreturn=\"0\" crtext=\"0,0,0\" maxchar=\"0\"/>\n"
                         "  <richedit name=\"file\" pos=\"10,190\" width=\"300\" height=\"50\" multiline=\"1\"\n"
                         "            file=\"notes.txt\" startchar=\"0\" endchar=\"4\" crtext=\"0,0,0\"/>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_rich", nullptr, L"", FALSE);
        ASSERT_NE(dialog, nullptr);
        dialog->ShowWindow(SW_SHOW);
        ::SetFocus(dialog->GetSafeHwnd());
        // Delivers what showing and focusing the window caused before the recorder is registered,
        // so those messages don't end up in the journal.
        headless::PumpMessages();
        (*system)->RegisterHandler(dialog, new Recorder(journal), L"");
    }
    void TearDown() override {
        // Null if the test ended before Open made the system.
        if (system) {
            (*system)->DestroyDialogsAndHandlers();
            // Delivers what the destruction left in the queue while the system still exists.
            headless::PumpMessages();
            system.reset();
        }
        // The factory is global, so it is cleared here for the tests that follow.
        platform::SetWindowDCFactory(nullptr);
    }
    // What the dialog shows, in client coordinates.
    struct Shot {
        // The picture covers the whole window with its frame, while the tests count from the
        // client area. The origin is the client corner inside the picture, and At adds it.
        headless::Image image;
        CPoint origin;
        std::uint32_t At(int x, int y) const { return image.At(origin.x + x, origin.y + y); }
    };
    Shot Capture() {
        // Paints at once, so that the picture shows the state the test has just set.
        dialog->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        headless::PumpMessages();
        CRect window;
        dialog->GetWindowRect(&window);
        CPoint client(0, 0);
        dialog->ClientToScreen(&client);
        // Both corners are in screen coordinates, so their difference is the offset in the
        // picture: a client corner at (103, 125) in a window at (100, 100) gives (3, 25).
        return {headless::CaptureWindow(dialog->GetSafeHwnd()), client - window.TopLeft()};
    }
    // Null if the dialog has no control of that name or if it is not a rich edit.
    CDuiRichEdit* Rich(const wchar_t* name) { return dynamic_cast<CDuiRichEdit*>(dialog->GetControl(name)); }
    // Reads the text from the text services and not from the control's title, so it shows what
    // typing did. It needs a host, so it can't be used after Open(false).
    static std::wstring Text(CDuiRichEdit* rich) {
        CString text;
        rich->GetHost()->GetTextServices()->TxGetText(&text);
        return std::wstring(text.GetString());
    }
    // Hands back the message's own result; the return value of TxSendMessage, which tells whether
    // it was handled, is dropped. The result is 0 if nothing sets it.
    static LRESULT Send(CDuiRichEdit* rich, UINT msg, WPARAM w = 0, LPARAM l = 0) {
        LRESULT r = 0;
        rich->TxSendMessage(msg, w, l, &r);
        return r;
    }
    void Focus(CDuiRichEdit* rich) {
        dialog->SetFocusControl(rich);
        headless::PumpMessages();
    }
    void Keys(std::initializer_list<UINT> keys) {
        for (UINT k : keys)
            headless::KeyPress(k);
        headless::PumpMessages();
    }
    // The modifier is released after the key; left down, it would change the keys that follow.
    void Chord(UINT modifier, UINT key) {
        headless::KeyDown(modifier);
        headless::KeyPress(key);
        headless::KeyUp(modifier);
        headless::PumpMessages();
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    // Declared last and so destroyed first. TearDown must get rid of the handlers before that, as
    // the recorder refers to this vector.
    std::vector<Seen> journal;
};

} // namespace

TEST_F(DuiRichEditTest, KeysTypeTheCharactersTheUserMeans) {
    Open();
    CDuiRichEdit* line = Rich(L"line");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->GetHost(), nullptr);
    Focus(line);
    // Virtual key codes, not characters: 'A' without Shift types a small a.
    Keys({'A', 'B', '1', VK_SPACE});
    EXPECT_EQ(Text(line), L"ab1 ");
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    POINT end{};
    // The rich edit form of the message: wParam points to the point to fill and lParam is the
    // character index. Index 4 is the place behind "ab1 ".
    Send(line, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&end), 4);
    EXPECT_EQ(caret.x, end.x) << "the caret in the dialog window follows the text";
    EXPECT_GT(caret.x, line->GetTextRect().left);
    Chord(VK_SHIFT, '2');
    Chord(VK_SHIFT, 'A');
    // With the US layout 0xBA is the semicolon, 0xBD the minus and, with Shift below, 0xDB the
    // opening brace.
    Keys({VK_NUMPAD7, VK_DECIMAL, 0xBA, 0xBD});
    Chord(VK_SHIFT, 0xDB);
    EXPECT_EQ(Text(line), L"ab1 @A7.;-{") << "Shift+2 is the at sign; the keypad types digits; punctuation keys";
    Keys({VK_CAPITAL, 'A'});
    Chord(VK_SHIFT, 'B');
    // Switches Caps Lock off again, or the 'Z' further down would come out as a capital.
    Keys({VK_CAPITAL});
    EXPECT_EQ(Text(line), L"ab1 @A7.;-{AB") << "Caps Lock on, with or without Shift, gives capitals";
    // Backspace removes the B, Left steps in front of the A and Delete removes it, which leaves
    // the text as it was before Caps Lock.
    Keys({VK_F5, VK_BACK, VK_LEFT, VK_DELETE});
    EXPECT_EQ(Text(line), L"ab1 @A7.;-{") << "F5 types nothing; editing keys reach the text services";
    Chord(VK_CONTROL, 'A');
    // The whole text is selected, so the one letter replaces all of it.
    Keys({'Z'});
    EXPECT_EQ(Text(line), L"z") << "Ctrl+A selects all and types no 'a'";

    // Only the focused rich edit takes keys.
    CDuiRichEdit* note = Rich(L"note");
    // The focus is still on "line", so "note" refuses the key and its text stays.
    EXPECT_FALSE(note->OnControlKeyDown('Q', 1, 0));
    EXPECT_EQ(Text(note), L"hello");
}

// Each row types a, the chord and b. The two refused chords leave "ab", and the accepted ones put
// a paragraph end between the letters, which the text services store as a single \r.
TEST_F(DuiRichEditTest, ReturnKeysFollowWantReturnAndWantCtrlReturn) {
    Open();
    // A table: control, key chord, expected text after typing "a", the chord, "b".
    struct Case {
        const wchar_t* control;
        bool ctrl;
        const wchar_t* expected;
    } cases[] = {
        {L"line", false, L"ab"},   // "wantreturn" 0: Enter neither types nor reaches the text services
        {L"ctrl", true, L"ab"},    // "wantctrlreturn" 0: Ctrl+Enter does nothing
        {L"ctrl", false, L"a\rb"}, // plain Enter still types a new line there
        {L"note", true, L"a\rb"},  // the default: Ctrl+Enter types a new line
    };
    for (const Case& c : cases) {
        CDuiRichEdit* rich = Rich(c.control);
        // Empties the edit first, since "ctrl" comes twice in the table and would still hold the
        // text of the earlier row.
        rich->SetTitleText(L"");
        Focus(rich);
        Keys({'A'});
        if (c.ctrl)
            Chord(VK_CONTROL, VK_RETURN);
        else
            Keys({VK_RETURN});
        Keys({'B'});
        // The pointer difference is the row's index, so a failure names its row.
        EXPECT_EQ(Text(rich), c.expected) << (&c - cases) << (c.ctrl ? " Ctrl+Enter" : " Enter");
    }
}

TEST_F(DuiRichEditTest, TitleAndFileTextAndTheSelectionAfterCreation) {
    Open();
    CDuiRichEdit* note = Rich(L"note");
    EXPECT_EQ(Text(note), L"hello");
    note->SetTitleText(L"replaced\r\nwhole");
    // The text services keep one \r for the line break, while the control's own title keeps the
    // \r\n it was given. Character positions therefore count a break as one.
    EXPECT_EQ(Text(note), L"replaced\rwhole");
    EXPECT_EQ(note->title, L"replaced\r\nwhole");
    EXPECT_EQ(Send(note, EM_CANUNDO), 0) << "the title is set without undo";

    CDuiRichEdit* file = Rich(L"file");
    EXPECT_EQ(Text(file), L"from a file\rline two");
    EXPECT_EQ(file->file, folder.W().c_str() + CString(L"/notes.txt")) << "the found path replaces the name";
    CHARRANGE selection{};
    // "startchar" 0 and "endchar" 4 select the word "from"; the end is the position behind the
    // last character.
    Send(file, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    EXPECT_EQ(selection.cpMin, 0);
    EXPECT_EQ(selection.cpMax, 4);

    // Limits: "maxchar" 100 and 0 (which means 32767); a longer title is cut to the limit too.
    EXPECT_EQ(Send(Rich(L"line"), EM_GETLIMITTEXT), 100);
    Rich(L"line")->SetTitleText(CString(std::wstring(150, L'x').c_str()));
    EXPECT_EQ(Text(Rich(L"line")).size(), 100u);
    EXPECT_EQ(Send(Rich(L"ctrl"), EM_GETLIMITTEXT), 32767);
}

TEST_F(DuiRichEditTest, TheHostAnswersFromTheControlsAttributes) {
    Open();
    CTxtWinHost* host = Rich(L"line")->GetHost();
    DWORD bars = 0;
    host->TxGetScrollBars(&bars);
    // The control has just "vscrollbar" set, so there is no horizontal bar, and the vertical one
    // is disabled and not hidden when there is nothing to scroll.
    EXPECT_EQ(bars, static_cast<DWORD>(WS_VSCROLL | ES_DISABLENOSCROLL));
    DWORD bits = 0;
    // The mask asks for all the bits, so the comparison below also fails if an unexpected one is
    // set.
    host->TxGetPropertyBits(0xFFFFFFFF, &bits);
    EXPECT_EQ(bits, static_cast<DWORD>(TXTBIT_RICHTEXT | TXTBIT_HIDESELECTION | TXTBIT_WORDWRAP))
        << "a default single-line rich edit";
    Rich(L"note")->GetHost()->TxGetPropertyBits(0xFFFFFFFF, &bits);
    EXPECT_NE(bits & TXTBIT_MULTILINE, 0u);
    // Starts with the opposite value, so the check can't pass unless the host writes the answer.
    TXTBACKSTYLE back = TXTBACK_OPAQUE;
    host->TxGetBackStyle(&back);
    EXPECT_EQ(back, TXTBACK_TRANSPARENT);
    EXPECT_NE(host->GetBits() & CTxtWinHost::BIT_INPLACE_ACTIVE, 0);
    RECT client{};
    host->TxGetClientRect(&client);
    EXPECT_EQ(CRect(client), Rich(L"line")->GetTextRect());
    // The control covers (10, 110) to (310, 140). The text lies 6 pixels in from the left, 3 from
    // the right and 4 from top and bottom, which leaves a width of 291.
    EXPECT_EQ(CRect(client), CRect(16, 114, 307, 136));
    SIZE extent{};
    host->TxGetExtent(&extent);
    // 2540 units to the inch at 96 pixels to the inch: 291 pixels give 7699.
    EXPECT_EQ(extent.cx, 291 * 2540 / 96) << "HIMETRIC, rounded";
    void* same = nullptr;
    EXPECT_EQ(host->QueryInterface(IID_ITextHost, &same), S_OK);
    // The host must be cast to the interface before the comparison: with several bases the
    // interface's address can differ from the object's.
    EXPECT_EQ(same, static_cast<void*>(static_cast<ITextHost*>(host)));
    // Gives back the reference that the successful QueryInterface added.
    host->Release();
    EXPECT_EQ(host->QueryInterface(IID_ITextServices, &same), E_NOINTERFACE);
    // The call answers false and still marks the timer in the host's bits; TxKillTimer clears the
    // mark again.
    EXPECT_FALSE(host->TxSetTimer(1, 100));
    EXPECT_NE(host->GetBits() & CTxtWinHost::BIT_TIMER, 0);
    host->TxKillTimer(1);
    EXPECT_EQ(host->GetBits() & CTxtWinHost::BIT_TIMER, 0);
}

// Formats parts of the text through messages, then checks the captured pixels. Positions come from
// the text services and not from fixed numbers, so the checks don't depend on the widths of the
// font.
TEST_F(DuiRichEditTest, DrawsFormattedTextInItsFrameAndGreysItWhileDisabled) {
    Open();
    CDuiRichEdit* note = Rich(L"note");
    note->SetTitleText(L"Red Green Blue\r\ncentred line");
    struct Run {
        // The end is the position behind the last character. With the break counted as one, "Red"
        // is 0 to 3, "Green" 4 to 9, "Blue" 10 to 14, and the second paragraph starts at 15.
        LONG from, to;
        COLORREF colour;
        DWORD effects;
    } runs[] = {
        {0, 3, RGB(220, 0, 0), CFE_BOLD}, {4, 9, RGB(0, 150, 0), CFE_BOLD}, {10, 14, RGB(0, 0, 230), CFE_UNDERLINE}};
    for (const Run& run : runs) {
        CHARRANGE r{run.from, run.to};
        Send(note, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof cf;
        // The mask names what to change. Bold and underline are in it for every run, so the effect
        // a run does not list is switched off and not left as it was.
        cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_UNDERLINE | CFM_SIZE;
        cf.crTextColor = run.colour;
        cf.dwEffects = run.effects;
        // The height is in twips, 1440 to the inch: 20 pixels at 96 to the inch are 300 twips, or
        // 15 points.
        cf.yHeight = 20 * 1440 / 96;
        Send(note, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    // An empty selection inside the second paragraph is enough, as paragraph formatting applies to
    // the whole paragraph around it.
    CHARRANGE second{16, 16};
    Send(note, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&second));
    PARAFORMAT2 pf{};
    pf.cbSize = sizeof pf;
    pf.dwMask = PFM_ALIGNMENT;
    pf.wAlignment = PFA_CENTER;
    Send(note, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    CHARRANGE word{23, 27}; // "line", shown selected
    Send(note, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&word));
    // The focus has to be set before the capture, because the frame cell checked below is the
    // focused one.
    Focus(note);
    Shot shot = Capture();
    headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/richedit-formatted.png").c_str());

    // Tells whether some pixel in the box is within 40 of the colour in each channel. The edges of
    // letters are blended with the background, so an exact match would be too strict and a single
    // good pixel is enough.
    auto near = [&](RECT box, COLORREF c) {
        for (LONG y = box.top; y < box.bottom; ++y)
            for (LONG x = box.left; x < box.right; ++x) {
                std::uint32_t p = shot.At(x, y);
                // Picture pixels have red in the higher bits and a COLORREF has it in the lowest,
                // so the channels are compared one by one.
                int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (std::abs(r - GetRValue(c)) < 40 && std::abs(g - GetGValue(c)) < 40 &&
                    std::abs(b - GetBValue(c)) < 40)
                    return true;
            }
        return false;
    };
    for (const Run& run : runs) {
        POINT a{}, b{};
        Send(note, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&a), run.from);
        Send(note, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&b), run.to);
        // The box runs from the run's first character to the place behind its last, which holds as
        // long as the run stays on one line. 22 pixels cover the 20-pixel text.
        EXPECT_TRUE(near(RECT{a.x, a.y, b.x, a.y + 22}, run.colour)) << "run at " << run.from;
    }
    POINT centred{};
    Send(note, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&centred), 15);
    EXPECT_GT(centred.x, 16 + 60) << "the second paragraph is centred";
    POINT selA{}, selB{};
    Send(note, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&selA), 23);
    Send(note, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&selB), 27);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    // One pixel in from the corner of the selected word, where its background shows. The alpha is
    // masked off and the system colour is turned into the picture's channel order.
    EXPECT_EQ(shot.At(selA.x + 1, selA.y + 1) & 0xFFFFFF,
              static_cast<std::uint32_t>(GetRValue(highlight) << 16 | GetGValue(highlight) << 8 | GetBValue(highlight)))
        << "the selection's background";
    EXPECT_TRUE(near(RECT{selA.x, selA.y, selB.x, selA.y + 16}, RGB(255, 255, 255))) << "its text in white";
    // Column 10 is the left border of "note", so this pixel shows which cell of the frame strip
    // was drawn.
    EXPECT_EQ(shot.At(10, 50), 0xFF2060E0u) << "the focused frame cell";

    // Disabled: the default-format text turns grey; enabled again: back to "crtext".
    POINT plain{};
    // The second paragraph got an alignment but no character colour, so it still uses the default
    // format and is the part that can turn grey.
    Send(note, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&plain), 15);
    RECT plainBox{plain.x, plain.y, plain.x + 40, plain.y + 16};
    note->SetControlDisable(TRUE);
    shot = Capture();
    EXPECT_TRUE(near(plainBox, GetSysColor(COLOR_GRAYTEXT)));
    // Looks for the old colour as well, since grey alone could also come from the blended edges of
    // dark letters.
    EXPECT_FALSE(near(plainBox, RGB(32, 32, 32)));
    EXPECT_EQ(shot.At(10, 50), 0xFFC0C0C0u) << "the disabled frame cell";
    note->SetControlDisable(FALSE);
    shot = Capture();
    EXPECT_TRUE(near(plainBox, RGB(32, 32, 32)));
}

TEST_F(DuiRichEditTest, ClicksSendTheEditMessageAndTheInputMethodTypes) {
    Open();
    CDuiRichEdit* note = Rich(L"note");
    // A point well inside "note", in dialog coordinates.
    CPoint at(note->rect.left + 40, note->rect.top + 20);
    // Drops what came in earlier, so the two entries below belong to this click.
    journal.clear();
    note->OnLButtonDown(1, at);
    note->OnLButtonUp(0, at);
    // Fatal on a wrong count, as the lines below index the journal. The two entries differ in
    // lParam, 1 and then 2.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].msg, 6u);
    EXPECT_EQ(journal[0].wParam, 2u);
    EXPECT_EQ(journal[0].lParam, 1);
    EXPECT_EQ(journal[1].lParam, 2);
    EXPECT_EQ(dialog->GetFocusControl(), note);

    // Puts the caret behind the text wherever the click left it, so that the composed characters
    // follow "hello".
    CHARRANGE end{-1, -1};
    Send(note, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    HWND wnd = dialog->GetSafeHwnd();
    platform::ImeStartComposition(wnd);
    // The unfinished syllable already stands in the text, with the cursor behind its third
    // character; the commit below replaces it with the final character.
    platform::ImeUpdateComposition(wnd, L"ㄊㄞˊ", 3);
    headless::PumpMessages();
    EXPECT_EQ(Text(note), L"helloㄊㄞˊ");
    platform::ImeCommit(wnd, L"台");
    platform::ImeEndComposition(wnd);
    headless::PumpMessages();
    EXPECT_EQ(Text(note), L"hello台");
    // A character no key makes comes as a character only; an ASCII one the keys already typed.
    headless::TypeChar(L'é');
    headless::TypeChar(L'x');
    headless::PumpMessages();
    EXPECT_EQ(Text(note), L"hello台é");
}

TEST_F(DuiRichEditTest, WithoutTheLibraryTheControlKeepsItsTitleAndDrawsNoText) {
    Open(false);
    CDuiRichEdit* note = Rich(L"note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetHost(), nullptr);
    // The flag is set although there is no host: it records that making one was tried, not that it
    // worked.
    EXPECT_EQ(note->hostMade, 1);
    LRESULT r = 0;
    // With no text services to take it, the message comes back as not handled.
    EXPECT_EQ(note->TxSendMessage(WM_CHAR, L'x', 0, &r), 1);
    // The title is kept by the control itself, so it can be set and read without a host.
    note->SetTitleText(L"kept");
    EXPECT_EQ(note->title, L"kept");
    Focus(note);
    // Runs focus, key and drawing through the control without a host; none of them may depend on
    // one.
    Keys({'A'});
    Shot shot = Capture();
    EXPECT_EQ(shot.At(10, 50), 0xFF2060E0u) << "the frame is still drawn";
    int ink = 0;
    // The area lies inside the frame of "note", which covers (10, 10) to (310, 100), so its border
    // is not counted and any pixel found would be text.
    for (int y = 15; y < 95; ++y)
        for (int x = 16; x < 300; ++x)
            ink += shot.At(x, y) != 0xFFFFFFFFu;
    EXPECT_EQ(ink, 0) << "no text";
}

TEST_F(DuiRichEditTest, NotificationsReachTheOwnerWithItsIdAndResizeRequestsMoveTheClientRectangle) {
    Open();
    CDuiRichEdit* note = Rich(L"note");
    // A table: the code, whether the record goes to the owner window (its header filled in).
    struct Case {
        DWORD code;
        bool forwarded;
    } cases[] = {{EN_SELCHANGE, true},      {EN_LINK, true},         {EN_DRAGDROPDONE, true}, {EN_MSGFILTER, true},
                 {EN_REQUESTRESIZE, false}, {EN_CORRECTTEXT, false}, {EN_IMECHANGE, false},   {EN_CHANGE, false}};
    for (const Case& c : cases) {
        // Made anew for each row, so that the fields filled in for a forwarded code can't be
        // mistaken for those of the next. The same type serves for all the codes because just the
        // header at its start is checked.
        SELCHANGE record{};
        note->OnTxNotify(c.code, &record);
        EXPECT_EQ(record.nmhdr.hwndFrom, c.forwarded ? dialog->GetSafeHwnd() : nullptr) << std::hex << c.code;
        EXPECT_EQ(record.nmhdr.code, c.forwarded ? c.code : 0u) << std::hex << c.code;
    }
    note->OnTxNotify(EN_SELCHANGE, nullptr); // no record: nothing to send

    CTxtWinHost* host = note->GetHost();
    REQRESIZE resize{};
    // Its width and height are what counts: the client rectangle becomes 120 by 40 with its corner
    // where the text rectangle has it, not at (0, 0).
    resize.rc = RECT{0, 0, 120, 40};
    host->TxNotify(EN_REQUESTRESIZE, &resize);
    CRect client = host->GetClientRect();
    EXPECT_EQ(client, CRect(note->GetTextRect().left, note->GetTextRect().top, note->GetTextRect().left + 120,
                            note->GetTextRect().top + 40));
}

TEST_F(DuiRichEditTest, ADisabledOrHiddenRichEditTakesNoCharactersNorInputMethodText) {
    Open();
    CDuiRichEdit* line = Rich(L"line");
    Focus(line);
    Keys({'A'});
    line->SetControlDisable(TRUE);
    // Disabling leaves the focus where it is, so the input below does reach this control and is
    // refused because of its state.
    ASSERT_EQ(dialog->GetFocusControl(), line);
    // Backspace has to be refused as well, or the "a" would be gone.
    Keys({'B', VK_BACK});
    HWND wnd = dialog->GetSafeHwnd();
    // A whole composition from start to end, with a commit, must leave no trace in the text.
    platform::ImeStartComposition(wnd);
    platform::ImeUpdateComposition(wnd, L"ㄊㄞˊ", 3);
    platform::ImeCommit(wnd, L"台");
    platform::ImeEndComposition(wnd);
    headless::TypeChar(L'é');
    headless::PumpMessages();
    EXPECT_EQ(Text(line), L"a");
    line->SetControlDisable(FALSE);
    headless::TypeChar(L'é');
    headless::PumpMessages();
    EXPECT_EQ(Text(line), L"aé") << "enabled again, it takes them";

    line->SetVisible(FALSE);
    // As with disabling, hiding does not take the focus away, so the control itself has to refuse
    // the input.
    ASSERT_EQ(dialog->GetFocusControl(), line);
    Keys({'B'});
    headless::TypeChar(L'é');
    headless::PumpMessages();
    EXPECT_EQ(Text(line), L"aé") << "hidden";
}

} // namespace dui_rich_edit_test
