// The edit box in a skinned dialog: its native window made over the text area on a click, typing that flows
// back into the title, the input filters as keystroke tables, the limit for typed, pasted and composed text,
// the password edit, and the focus-highlight variant.

#include "dui/controls/DuiEdit.h"
#include "dui/controls/FocusHighLightEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/gdi/Clipboard.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/Imm.h"

#include "tests/dui/DuiPng.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace headless = platform::headless;

namespace dui_edit_test {

namespace {

// One journal entry for each message the handler got, in the order they came, so tests can check
// both the count and the sequence.
struct Seen {
    CString control;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Journals each message first and then runs the hook, so a hook that looks at the journal already
// finds the message it is called for. It answers 0 to all of them.
class Recorder : public CDuiHandler {
public:
    using Hook = std::function<void(const CString& control, UINT msg)>;
    // The hook comes as a pointer to the fixture's member, not as a copy: a test can set or clear
    // it long after the handler was registered and the next message sees the change.
    Recorder(std::vector<Seen>& journal, Hook* hook = nullptr) : m_journal(journal), m_hook(hook) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        m_journal.push_back({name, msg, wParam, lParam});
        // Two checks, since the pointer may be null and the function it points to may be empty;
        // calling an empty std::function throws.
        if (m_hook && *m_hook)
            (*m_hook)(name, msg);
        return 0;
    }

private:
    // Held by reference, so the journal has to outlive the handler; the fixture destroys its
    // handlers in TearDown, while its members still exist.
    std::vector<Seen>& m_journal;
    Hook* m_hook;
};

// The assertion leaves just this helper, not the test that called it, so after a failed open the
// test goes on with the old clipboard content.
void PutOnClipboard(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The size counts the terminating null: "3a" takes three wchar_t, not two. SetClipboardData
    // wants movable memory for this format.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    // From here the clipboard owns the memory, which is why nothing frees it here.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
}

// Each test gets its own skin folder, system and dialog, so an edit changed by one test does not
// reach the next. The journal starts with the registration of the handler at the end of SetUp.
class DuiEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The index gives edit.xml the name dlg_edit, which CreateDuiDialog asks for below; both
        // names have to stay in step, and both files are written before the dialog is made.
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_edit\" file=\"edit.xml\"/>\n"));
        folder.WriteFile("xml/edit.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"edit\" width=\"320\" height=\"240\">\n"
                         " <body>\n"
                         "  <edit name=\"plain\" pos=\"10,10\" width=\"200\" height=\"30\" font=\"微軟正黑體\"\n"
                         "        duimsg=\"edittextchange\" tip=\"Symbol\"/>\n"
                         "  <edit name=\"secret\" pos=\"10,50\" width=\"200\" height=\"30\" password=\"1\"\n"
                         "        title=\"abc\" maxchar=\"8\"/>\n"
                         "  <edit name=\"price\" pos=\"10,90\" width=\"200\" height=\"30\" filter=\"floatD\"/>\n"
                         "  <edit name=\"fixed\" pos=\"10,130\" width=\"200\" height=\"30\" readonly=\"1\"/>\n"
                         "  <edit name=\"bid\" pos=\"10,170\" width=\"200\" height=\"30\" editauction=\"float\"/>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_edit", nullptr, L"", FALSE);
        ASSERT_NE(dialog, nullptr);
        dialog->ShowWindow(SW_SHOW);
        // Pumped before the recorder is registered, so messages from creating and showing the
        // dialog stay out of the journal and do not upset the exact counts in the tests.
        headless::PumpMessages();
        (*system)->RegisterHandler(dialog, new Recorder(journal, &hook), L"");
    }
    // Dialogs and handlers go while the system still exists, and while the journal and the hook,
    // which the recorder points to, are still alive.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    // The cast gives null for a control that is no CDuiEdit, so the name has to be that of an edit
    // in edit.xml.
    CDuiEdit* Edit(const wchar_t* name) { return dynamic_cast<CDuiEdit*>(dialog->GetControl(name)); }
    // Clicks the text area the way the dialog's dispatch does.
    void ClickText(CDuiEdit* edit) {
        // 20 pixels in from the left, halfway down: for "plain", which spans 10,10 to 210,40, that
        // is 30,25, inside its text rectangle and clear of a small image at the right end.
        CPoint at(edit->rect.left + 20, edit->rect.CenterPoint().y);
        // Calls the control directly, past the dialog's hit test and focus handling; the tests
        // that need those send real mouse input or call SetFocusControl.
        edit->OnLButtonDown(1, at);
        edit->OnLButtonUp(0, at);
        headless::PumpMessages();
    }
    void Type(const std::wstring& chars) {
        for (wchar_t c : chars)
            headless::TypeChar(c);
        headless::PumpMessages();
    }
    // Counts since the handler was registered or the journal was last cleared. The comparison adds
    // 1 or 0 for each entry.
    int Count(const CString& control, UINT msg) const {
        int n = 0;
        for (const Seen& s : journal)
            n += s.control == control && s.msg == msg;
        return n;
    }

    // Declared first and so destroyed last: the folder stays on disk until the members after it
    // are gone.
    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    // Borrowed: the system destroys the dialog in TearDown, and nothing here deletes it.
    CDlgBase* dialog{nullptr};
    std::vector<Seen> journal;
    // Empty unless a test sets it. A hook that captures a test's locals by reference has to be
    // cleared before that test returns, as later messages would still call it.
    Recorder::Hook hook;
};

} // namespace

TEST_F(DuiEditTest, AClickLaysTheNativeWindowOverTheTextAndTypingFlowsIntoTheTitle) {
    CDuiEdit* edit = Edit(L"plain");
    ASSERT_NE(edit, nullptr);
    // The control is 10,10 to 210,40, so the text keeps 6 pixels free on the left, 3 on the right
    // and 4 above and below.
    EXPECT_EQ(edit->GetTextRect(), CRect(16, 14, 207, 36));
    ClickText(edit);
    CTavrinEdit4Dui* wnd = edit->GetEditWnd();
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(dynamic_cast<CColorEdit*>(wnd), nullptr) << "default colours give the plain edit";
    EXPECT_EQ(::GetFocus(), wnd->GetSafeHwnd());
    // The window rectangle comes in screen coordinates and is turned into the dialog's client
    // coordinates, the ones the control's rectangles use.
    RECT r;
    wnd->GetWindowRect(&r);
    POINT tl{r.left, r.top};
    ::ScreenToClient(dialog->GetSafeHwnd(), &tl);
    EXPECT_EQ(tl.x, 16);
    // Works out as 14 + 3 - 1 = 16.
    EXPECT_EQ(tl.y, 14 + (30 - 24) / 2 - 1) << "font size 14 moves it up by one more";
    Type(L"2330");
    EXPECT_EQ(edit->title, L"2330");
    EXPECT_EQ(Count(L"plain", CDuiEdit::MSG_TEXT_CHANGE), 5) << "one for the text set at creation, one a key";
    platform::ImeCommit(wnd->GetSafeHwnd(), L"台積電");
    headless::PumpMessages();
    EXPECT_EQ(edit->title, L"2330台積電");
    // The press and the release in ClickText each send one.
    ASSERT_GE(Count(L"plain", CDuiEdit::MSG_EDIT_CLICK), 2);
    // Losing the focus hides the window; the title keeps the text.
    edit->SetControlFocus(FALSE);
    EXPECT_FALSE(wnd->IsWindowVisible());
    EXPECT_EQ(edit->title, L"2330台積電");
}

TEST_F(DuiEditTest, AReadOnlyEditSendsItsClickButMakesNoWindow) {
    CDuiEdit* edit = Edit(L"fixed");
    ClickText(edit);
    EXPECT_EQ(edit->GetEditWnd(), nullptr);
    // One for the press and one for the release, the same as an edit that can be typed in.
    EXPECT_EQ(Count(L"fixed", CDuiEdit::MSG_EDIT_CLICK), 2);
}

TEST_F(DuiEditTest, TheFloatFilterDecidesAsATableOfTexts) {
    CDuiEdit* edit = Edit(L"price");
    // Each row asks whether ch may go in at caret in text. Five digits are full, so a sixth is
    // refused, but a point after them is fine. Two decimals are full: "12.34" takes nothing at its
    // end, yet a 9 at caret 1 gives "192.34". A point put before "1234" would leave four decimals
    // and is refused, as are a second point and anything right after a lone 0.
    struct Case {
        const wchar_t* text;
        // Index where the character would go in; -1 is no position, and the digit is refused.
        int caret;
        wchar_t ch;
        bool accepted;
    } cases[] = {
        {L"", 0, L'.', true},         {L".", 1, L'5', true},      {L"0", 1, L'1', false},
        {L"0", 1, L'.', false},       {L"12345", 5, L'6', false}, {L"12345", 5, L'.', true},
        {L"123456", 6, L'7', true},   {L"12.34", 5, L'5', false}, {L"12.34", 1, L'9', true},
        {L"12345.6", 2, L'1', false}, {L"12.3", 0, L'.', false},  {L"12", -1, L'3', false},
        {L"12", 2, L'a', false},      {L"12.3", 4, L'4', true},   {L"1234", 0, L'.', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edit->CheckInputChar(nullptr, c.text, c.caret, c.ch), c.accepted)
            << platform::ToUtf8(c.text).GetString() << " caret " << c.caret << " char " << static_cast<char>(c.ch);
    // The filter is read at each call, so setting the member is enough and no native window is
    // needed.
    edit->filter = L"number";
    EXPECT_TRUE(edit->CheckInputChar(nullptr, L"", 0, L'7'));
    EXPECT_FALSE(edit->CheckInputChar(nullptr, L"", 0, L'７')) << "full-width digits are refused";
    // A filter name without rules of its own lets the letter through instead of blocking it.
    edit->filter = L"other";
    EXPECT_TRUE(edit->CheckInputChar(nullptr, L"", 0, L'x'));
}

TEST_F(DuiEditTest, KeystrokesThroughTheFloatFilter) {
    CDuiEdit* edit = Edit(L"price");
    // Refused keys drop out one by one and the rest still count: in "1.2.3" the second point is
    // lost and the 3 becomes the second decimal. In "0.5" the 0 refuses the point and then the 5
    // as well. The \x16 is the character Ctrl+V makes and must not land in the text; \b takes the
    // 2 away before the 3 comes.
    struct Case {
        const wchar_t* keys;
        const wchar_t* text;
    } cases[] = {
        {L".5", L".5"},   {L"0.5", L"0"},   {L"123456", L"12345"}, {L"12.345", L"12.34"},
        {L"1a2b", L"12"}, {L"1\x16", L"1"}, {L"12\b3", L"13"},     {L"1.2.3", L"1.23"},
    };
    for (const auto& c : cases) {
        // The same edit serves all rows, so both the title and the text of the native window,
        // which exists after the click, are emptied before typing.
        edit->SetTitleText(L"");
        ClickText(edit);
        ASSERT_NE(edit->GetEditWnd(), nullptr);
        edit->GetEditWnd()->SetWindowText(L"");
        headless::PumpMessages();
        Type(c.keys);
        EXPECT_EQ(edit->title, c.text) << "keys " << platform::ToUtf8(c.keys).GetString();
    }
    // Backspace over the point of a long number is swallowed; of a short one it is not.
    dialog->SetFocusControl(edit);
    // Without its point 1234.56 would become 123456, six digits where five are the most typing
    // allows, so the key is swallowed. 123.45 becomes 12345, which fits. The flag says whether the
    // title must stay as it was.
    for (auto [text, taken] : {std::pair{L"1234.56", true}, std::pair{L"123.45", false}}) {
        edit->SetTitleText(text);
        headless::PumpMessages();
        int dot = CString(text).Find(L'.');
        // An empty selection right after the point, so Backspace would remove the point itself.
        edit->GetEditWnd()->SetSel(dot + 1, dot + 1);
        headless::KeyPress(VK_BACK);
        headless::PumpMessages();
        EXPECT_EQ(edit->title == text, taken) << platform::ToUtf8(text).GetString();
    }
}

TEST_F(DuiEditTest, PastedAndComposedTextMeetTheFilterAndTheLimit) {
    CDuiEdit* price = Edit(L"price");
    ClickText(price);
    Type(L"12");
    // The 3 alone would pass; the a makes the whole paste fail, so no part of it is taken.
    PutOnClipboard(L"3a");
    price->GetEditWnd()->Paste();
    EXPECT_EQ(price->title, L"12") << "a paste the filter would refuse as typing goes nowhere";
    PutOnClipboard(L".5");
    price->GetEditWnd()->Paste();
    EXPECT_EQ(price->title, L"12.5");
    // A full-width 9, composed rather than typed, is refused like the full-width digit in the
    // filter table.
    platform::ImeCommit(price->GetEditWnd()->GetSafeHwnd(), L"９");
    headless::PumpMessages();
    EXPECT_EQ(price->title, L"12.5");

    CDuiEdit* secret = Edit(L"secret");
    ClickText(secret);
    // The title starts as "abc" from the XML, so these five letters fill the limit of 8 exactly
    // and leave no room for the paste and the composed text below.
    Type(L"defgh");
    EXPECT_EQ(secret->title, L"abcdefgh");
    PutOnClipboard(L"ij");
    secret->GetEditWnd()->Paste();
    platform::ImeCommit(secret->GetEditWnd()->GetSafeHwnd(), L"密碼");
    headless::PumpMessages();
    EXPECT_EQ(secret->title, L"abcdefgh") << "maxchar 8 holds for every way in";
}

TEST_F(DuiEditTest, APasswordEditShowsStarsAndKeepsItsTextOffTheClipboard) {
    CDuiEdit* secret = Edit(L"secret");
    ClickText(secret);
    ASSERT_NE(secret->GetEditWnd(), nullptr);
    EXPECT_EQ(secret->GetEditWnd()->GetPasswordChar(), L'*');
    PutOnClipboard(L"kept");
    // Selects the whole text, so Copy and Cut have something to take; without a selection the
    // checks below would prove nothing.
    secret->GetEditWnd()->SetSel(0, -1);
    secret->GetEditWnd()->Copy();
    secret->GetEditWnd()->Cut();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    // Copied into a string before the clipboard is closed, as the memory belongs to the clipboard.
    // With no text there it stays empty and the comparison fails instead of reading through null.
    std::wstring got = h ? static_cast<const wchar_t*>(GlobalLock(h)) : L"";
    CloseClipboard();
    EXPECT_EQ(got, L"kept");
    EXPECT_EQ(secret->title, L"abc");
}

TEST_F(DuiEditTest, AnAuctionEditFiltersByItsType) {
    CDuiEdit* bid = Edit(L"bid");
    ClickText(bid);
    ASSERT_NE(dynamic_cast<CAuctionEdit*>(bid->GetEditWnd()), nullptr) << "editauction always gives an auction edit";
    // The second point and the x are dropped, while the 5 and the 2 stay as decimals.
    Type(L"1.5.x2");
    EXPECT_EQ(bid->title, L"1.52");
}

TEST_F(DuiEditTest, SmallImageCellsFollowTheImageShapeAndAClickableOneToggles) {
    // Writes a picture of the given size into the skin's img folder, with a colour that changes
    // from column to column.
    auto strip = [&](const char* name, int w, int h) {
        std::filesystem::path dir = std::filesystem::path(folder.Path()) / "img";
        std::filesystem::create_directories(dir);
        std::string path = (dir / name).string();
        ASSERT_TRUE(duitest::WritePng(path, w, h, [](int x, int) { return 0xFF000000u | (x * 8u); }));
    };
    strip("s64.png", 64, 16);
    strip("s32.png", 32, 16);
    CDuiEdit* edit = Edit(L"plain");
    EXPECT_EQ(edit->SetSmallImage(L"", FALSE), E_FAIL);
    EXPECT_EQ(edit->SetSmallImage(L"img/s32.png", FALSE), 0);
    // Cells are square here, as wide as the picture is high: 32 / 16 gives two.
    EXPECT_EQ(edit->smallImage.cellWidth, 16);
    EXPECT_EQ(edit->smallImage.cellCount, 2);
    EXPECT_FALSE(edit->SmallImageClickable()) << "two square cells are no button";
    // Now the same picture counts as one cell of its full width, and that one can be clicked.
    edit->smallImgClick = 1;
    EXPECT_EQ(edit->SetSmallImage(L"img/s32.png", TRUE), 1);
    EXPECT_EQ(edit->smallImage.cellWidth, 32);
    EXPECT_EQ(edit->smallImage.cellCount, 1);
    EXPECT_TRUE(edit->SmallImageClickable());
    // Cleared so that the next picture has to be clickable by its shape alone: 64 / 16 gives four
    // cells.
    edit->smallImgClick = 0;
    ASSERT_EQ(edit->SetSmallImage(L"img/s64.png", FALSE), 0);
    EXPECT_EQ(edit->smallImage.cellWidth, 16);
    EXPECT_EQ(edit->smallImage.cellCount, 4);
    EXPECT_TRUE(edit->SmallImageClickable());

    // The text rectangle gives the small image its room; a click on it toggles and sends (6, 1, 1).
    edit->SetControlRect(10, 10, 210, 40);
    // The cell's 16 pixels come off, then the same 3 that the plain edit keeps free on the right,
    // so the text ends at 191.
    EXPECT_EQ(edit->GetTextRect().right, 210 - 16 - 3);
    // At x 200, between the end of the text at 191 and the control's edge at 210.
    CPoint on(210 - 10, 25);
    // Cleared so that entries 0 and 1 are those of this click: lParam 1 for the press, 2 for the
    // release. The toggle has already happened at the press.
    journal.clear();
    edit->OnControlLButtonDown(1, on);
    EXPECT_TRUE(edit->toggled);
    EXPECT_TRUE(edit->IsToggled());
    edit->OnControlLButtonUp(0, on);
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[0].msg, 6u);
    EXPECT_EQ(journal[0].wParam, 1u);
    EXPECT_EQ(journal[0].lParam, 1);
    EXPECT_EQ(journal[1].lParam, 2);
}

TEST_F(DuiEditTest, AHandlerThatRebuildsTheNativeWindowDuringItsOwnMessageIsSafe) {
    CDuiEdit* edit = Edit(L"plain");
    ClickText(edit);
    CTavrinEdit4Dui* first = edit->GetEditWnd();
    ASSERT_NE(first, nullptr);
    // The handle is kept apart because the object behind first may be gone later; IsWindow can
    // still be asked about a handle.
    HWND firstHwnd = first->GetSafeHwnd();
    // New colours need the colour edit, so the handler gives up the window that is typing.
    bool keptDuringItsMessage = false;
    hook = [&](const CString& control, UINT msg) {
        if (control == L"plain" && msg == CDuiEdit::MSG_TEXT_CHANGE) {
            // Runs inside the message of the very window it makes obsolete. The edit has to let go
            // of that window at once but free it later, or the code still running for the
            // keystroke would return into a freed object.
            edit->SetBackColor(0xFFFFEEDD);
            keptDuringItsMessage = ::IsWindow(firstHwnd);
        }
    };
    journal.clear();
    Type(L"7");
    hook = nullptr;
    EXPECT_EQ(edit->title, L"7");
    EXPECT_EQ(edit->GetEditWnd(), nullptr);
    EXPECT_TRUE(keptDuringItsMessage) << "the window that is typing is not freed under its own message";
    EXPECT_FALSE(::IsWindow(firstHwnd)) << "the old window goes once its message returned";
    // The rebuild sends no text change of its own; a second one would call the handler again from
    // within itself.
    EXPECT_EQ(Count(L"plain", CDuiEdit::MSG_TEXT_CHANGE), 1);

    // The edit has no native window until the next click, which makes the colour kind. The kept
    // title goes into it with the caret at the end, so the 8 gives "78".
    ClickText(edit);
    EXPECT_NE(dynamic_cast<CColorEdit*>(edit->GetEditWnd()), nullptr);
    Type(L"8");
    EXPECT_EQ(edit->title, L"78");

    // Setting the title from code: the handler of the change it makes moves the edit.
    hook = [&](const CString& control, UINT msg) {
        if (control == L"plain" && msg == CDuiEdit::MSG_TEXT_CHANGE)
            edit->SetControlRect(10, 10, 230, 40);
    };
    // The hook moves the edit before this call returns. The new title has to survive that, and the
    // window from the last click is given up.
    edit->SetTitleText(L"99");
    hook = nullptr;
    EXPECT_EQ(edit->title, L"99");
    EXPECT_EQ(edit->GetEditWnd(), nullptr);
}

TEST_F(DuiEditTest, EnterIsTakenByTheControlOnlyWithWantReturn) {
    CDuiEdit* edit = Edit(L"plain");
    ClickText(edit);
    ASSERT_NE(edit->GetEditWnd(), nullptr);
    EXPECT_TRUE(edit->OnKeyDown(VK_RETURN, 1, 0));
    // The return value says whether the control took the key; at 0 Enter is left to the caller.
    edit->wantReturn = 0;
    EXPECT_FALSE(edit->OnKeyDown(VK_RETURN, 1, 0));
}

TEST_F(DuiEditTest, TheFocusHighlightStaysWhileFocusedAndDisablingShowsCellThree) {
    // Made outside the dialog's own controls, so the test owns it and frees it before TearDown
    // destroys the dialog.
    std::unique_ptr<CControlBase> made(CFocusHighLightEdit::Create(L"fhl_edit", dialog->GetSafeHwnd(), dialog));
    ASSERT_NE(made, nullptr);
    // Create makes its own class alone and answers null to another class name, even to that of its
    // base.
    EXPECT_EQ(CFocusHighLightEdit::Create(L"edit", dialog->GetSafeHwnd(), dialog), nullptr);
    auto* edit = static_cast<CDuiEdit*>(made.get());
    EXPECT_TRUE(edit->IsClass(L"fhl_edit"));
    EXPECT_TRUE(edit->IsClass(L"edit"));
    EXPECT_STREQ(edit->GetClassName(), L"fhl_edit");
    edit->SetControlRect(10, 200, 210, 230);
    edit->SetControlFocus(TRUE);
    EXPECT_EQ(edit->frameState, 1);
    // Outside the control, which spans 10,200 to 210,230.
    edit->OnControlMouseMove(0, CPoint(300, 235));
    EXPECT_EQ(edit->frameState, 0) << "not the dialog's focus control, so leaving clears the highlight";
    edit->SetControlFocus(TRUE);
    edit->SetControlDisable(TRUE);
    EXPECT_EQ(edit->frameState, 3);
    EXPECT_EQ(edit->GetEditWnd(), nullptr);
    edit->SetControlDisable(FALSE);
    EXPECT_EQ(edit->frameState, 3) << "enabling waits for the next move or focus change";
    edit->SetControlFocus(FALSE);
    EXPECT_EQ(edit->frameState, 0);
    // The point lies inside the control near its right end, but no small image was set, so there
    // is no button to hit.
    EXPECT_FALSE(edit->HitTestInnerButton(CPoint(205, 215)));
}

TEST_F(DuiEditTest, AUserClicksTheEditInTheDialogAndTypes) {
    CDuiEdit* edit = Edit(L"plain");
    // Input goes in at screen coordinates and passes through the dialog's own dispatch, unlike
    // ClickText, so focus and hit testing are covered too.
    POINT p{edit->rect.left + 30, edit->rect.CenterPoint().y};
    ::ClientToScreen(dialog->GetSafeHwnd(), &p);
    headless::MouseMove(p);
    headless::PumpMessages();
    headless::Click(p);
    headless::PumpMessages();
    ASSERT_NE(edit->GetEditWnd(), nullptr) << (::WindowFromPoint(p) == dialog->GetSafeHwnd()) << " clicks "
                                           << Count(L"plain", 6) << " focus " << (dialog->GetFocusControl() == edit);
    EXPECT_EQ(::GetFocus(), edit->GetEditWnd()->GetSafeHwnd());
    Type(L"2454");
    // Left puts the caret between the 5 and the 4 of "2454"; Shift+Home then selects "245", which
    // the next text replaces, leaving the 4 at the end.
    headless::KeyPress(VK_LEFT);
    headless::KeyDown(VK_SHIFT);
    headless::KeyPress(VK_HOME);
    headless::KeyUp(VK_SHIFT);
    headless::PumpMessages();
    Type(L"聯發科 ");
    EXPECT_EQ(edit->title, L"聯發科 4");
    // Clicking another control takes the focus away and hides the window; the title keeps the text.
    CDuiEdit* other = Edit(L"price");
    POINT q{other->rect.left + 30, other->rect.CenterPoint().y};
    ::ClientToScreen(dialog->GetSafeHwnd(), &q);
    headless::MouseMove(q);
    headless::PumpMessages();
    headless::Click(q);
    headless::PumpMessages();
    // Either outcome will do: the native window is gone, or it is there but hidden.
    EXPECT_FALSE(edit->GetEditWnd() && edit->GetEditWnd()->IsWindowVisible());
    EXPECT_EQ(edit->title, L"聯發科 4");
}

TEST_F(DuiEditTest, VscrollAndHscrollGiveTheNativeWindowItsScrollBars) {
    CDuiEdit* edit = Edit(L"plain");
    // Both attributes are set before the click, so the native window is made with them.
    edit->SetAttribute(L"multiline", L"1", TRUE);
    edit->SetAttribute(L"vscroll", L"1", TRUE);
    ClickText(edit);
    CTavrinEdit4Dui* wnd = edit->GetEditWnd();
    ASSERT_NE(wnd, nullptr);
    RECT window, client;
    wnd->GetWindowRect(&window);
    wnd->GetClientRect(&client);
    // The bar takes its width from the client area and nothing else does: the height stays that of
    // the whole window.
    EXPECT_EQ(client.right, window.right - window.left - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(client.bottom, window.bottom - window.top);
    edit->SetAttribute(L"vscroll", L"0", TRUE);
    edit->SetAttribute(L"hscroll", L"1", TRUE);
    // Applies the changed attributes to the window already there. The test goes on with the same
    // pointer and the old outer rectangle, so the window must be neither rebuilt nor resized here.
    edit->ShowEdit();
    wnd->GetClientRect(&client);
    EXPECT_EQ(client.right, window.right - window.left);
    EXPECT_EQ(client.bottom, window.bottom - window.top - GetSystemMetrics(SM_CYHSCROLL));
}

// A clickable small picture (the SMS number's "get code") is a Tab stop after the edit's text: Enter and Space
// press it as a click does, Shift+Tab goes back into the text, and Tab goes on to the next control.
TEST_F(DuiEditTest, TheClickablePictureIsATabStopThatEnterAndSpacePress) {
    std::filesystem::create_directories(std::filesystem::path(folder.Path()) / "img");
    ASSERT_TRUE(duitest::WritePng((std::filesystem::path(folder.Path()) / "img/get.png").string(), 64, 16,
                                  [](int x, int) { return 0xFF000000u | (x * 8u); }));
    CDuiEdit* edit = Edit(L"plain");
    CDuiEdit* next = Edit(L"secret");
    // Set before the picture is loaded, and the picture has to be clickable for Tab to stop at it.
    edit->smallImgClick = 1;
    ASSERT_EQ(edit->SetSmallImage(L"img/get.png", FALSE), 0);
    edit->tabStop = next->tabStop = 1;
    ClickText(edit);
    Type(L"0912");
    ASSERT_NE(edit->GetEditWnd(), nullptr);
    ASSERT_EQ(::GetFocus(), edit->GetEditWnd()->GetSafeHwnd());
    // As the dialog's loop runs them: the dialog sees the keys its edit's window would keep.
    const auto pump = [&] {
        MSG msg;
        // A message the dialog takes is neither translated nor dispatched, so a Tab it uses does
        // not also reach the native window as a character.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!dialog->PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
    };

    headless::KeyPress(VK_TAB);
    pump();
    EXPECT_TRUE(edit->PictureHasKeyboard());
    // The keyboard moves within one control: to the dialog the edit keeps the focus while the
    // picture has the keys.
    EXPECT_EQ(dialog->GetFocusControl(), edit);
    EXPECT_FALSE(edit->GetEditWnd() && edit->GetEditWnd()->IsWindowVisible()) << "the text has no keyboard";
    for (UINT key : {VK_RETURN, VK_SPACE}) {
        journal.clear();
        headless::KeyPress(key);
        pump();
        // Collects the picture's clicks alone. Exactly 1 then 2 means one press and one release,
        // in that order, with no repeat.
        std::vector<LPARAM> presses;
        for (const Seen& seen : journal)
            if (seen.control == L"plain" && seen.msg == CDuiEdit::MSG_EDIT_CLICK &&
                seen.wParam == CDuiEdit::PART_SMALL_IMAGE)
                presses.push_back(seen.lParam);
        EXPECT_EQ(presses, (std::vector<LPARAM>{1, 2})) << key;
    }
    EXPECT_EQ(edit->title, L"0912") << "the keys went to the picture, not the text";

    headless::KeyDown(VK_SHIFT);
    headless::KeyPress(VK_TAB);
    headless::KeyUp(VK_SHIFT);
    pump();
    EXPECT_FALSE(edit->PictureHasKeyboard());
    ASSERT_NE(edit->GetEditWnd(), nullptr);
    EXPECT_EQ(::GetFocus(), edit->GetEditWnd()->GetSafeHwnd()) << "back in the text";

    // Two Tabs, as the first goes from the text to the picture and the second leaves the edit.
    headless::KeyPress(VK_TAB);
    headless::KeyPress(VK_TAB);
    pump();
    EXPECT_FALSE(edit->PictureHasKeyboard());
    EXPECT_EQ(dialog->GetFocusControl(), next);
}

// The picture greyed while it has the keyboard (a code asked for) hands the keyboard to the next Tab stop, where the
// code typed next goes; greyed, it is no Tab stop, and it is one again once it may be pressed.
TEST_F(DuiEditTest, AGreyedPictureHandsTheKeyboardOnAndIsNoTabStop) {
    std::filesystem::create_directories(std::filesystem::path(folder.Path()) / "img");
    ASSERT_TRUE(duitest::WritePng((std::filesystem::path(folder.Path()) / "img/get.png").string(), 64, 16,
                                  [](int x, int) { return 0xFF000000u | (x * 8u); }));
    CDuiEdit* edit = Edit(L"plain");
    CDuiEdit* next = Edit(L"secret");
    edit->smallImgClick = 1;
    ASSERT_EQ(edit->SetSmallImage(L"img/get.png", FALSE), 0);
    edit->tabStop = next->tabStop = 1;
    ClickText(edit);
    const auto pump = [&] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!dialog->PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
    };
    headless::KeyPress(VK_TAB);
    pump();
    ASSERT_TRUE(edit->PictureHasKeyboard());

    // Nothing is pumped before the checks, so the hand-over, with the next edit's native window
    // and its focus, has to be complete when this call returns.
    edit->SetSmallImageDisabled(true);
    EXPECT_FALSE(edit->PictureHasKeyboard());
    EXPECT_EQ(dialog->GetFocusControl(), next);
    ASSERT_NE(next->GetEditWnd(), nullptr);
    EXPECT_EQ(::GetFocus(), next->GetEditWnd()->GetSafeHwnd());
    // Taken first because "secret" already holds "abc"; with two more characters it has 5 of its
    // 8.
    const CString before = next->title;
    Type(L"12");
    pump();
    EXPECT_EQ(next->title, before + L"12") << "the code typed next reaches the next field";

    // Back to the edit's text, from where a single Tab now has to skip the picture; after it is
    // enabled again the same single Tab has to stop there.
    dialog->SetFocusControl(edit);
    headless::KeyPress(VK_TAB);
    pump();
    EXPECT_EQ(dialog->GetFocusControl(), next) << "the greyed picture is no Tab stop";

    edit->SetSmallImageDisabled(false);
    dialog->SetFocusControl(edit);
    headless::KeyPress(VK_TAB);
    pump();
    EXPECT_TRUE(edit->PictureHasKeyboard()) << "a Tab stop again";
}

} // namespace dui_edit_test
