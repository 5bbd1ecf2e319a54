// The date edit and its calendar (attributes, the relative days, opening under the text, a day picked by
// the mouse and the keys, the title kept when the calendar goes), and the date-time picker control (blank
// first display, its font, key-downs reported only when asked).

#include "dui/controls/DateTimeCtrlDui.h"
#include "dui/controls/DuiDateTimeCtrl.h"
#include "dui/controls/MFCDateTime.h"
#include "dui/controls/MFCMonthCalCtrl.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/controls/CalendarDate.h"
#include "platform/gdi/WindowDC.h"
#include "platform/sys/Time.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowSurface.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace headless = platform::headless;
namespace cal = platform::calendar;

namespace dui_date_time_test {

namespace {

// One journal entry per message that reaches the handler. wParam and lParam are kept as raw
// values, so a test can still unpack lParam long after the message has returned.
struct Seen {
    CString control;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

using Hook = std::function<void(const CString& control, UINT msg)>;

// Holds references to the fixture's journal and hook, so a hook that a test assigns after SetUp
// takes effect from the next message on. Both must outlive the handler; TearDown destroys the
// handlers while the fixture's members still exist.
class Recorder : public CDuiHandler {
public:
    Recorder(std::vector<Seen>& journal, Hook& hook) : m_journal(journal), m_hook(hook) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The entry goes in before the hook runs, so a hook that removes the sending control still
        // leaves the message in the journal.
        m_journal.push_back({name, msg, wParam, lParam});
        if (m_hook)
            m_hook(name, msg);
        return 0;
    }

private:
    std::vector<Seen>& m_journal;
    Hook& m_hook;
};

// Creator for one control class. It compares the tag exactly, case included, and returns null for
// a tag that is not its own.
template <class Control> CControlBase* Make(const wchar_t* tag, HWND owner, CDuiObject* parent) {
    return std::wcscmp(tag, Control::GetClassNameStatic()) == 0 ? new Control(owner, parent) : nullptr;
}
// The factory record takes a pointer to a function that returns the tag, so each class needs a
// small function of this signature.
const wchar_t* DateEditTag() {
    return CMFCDateTime::GetClassNameStatic();
}
const wchar_t* PickerTag() {
    return CDuiDateTimeCtrl::GetClassNameStatic();
}

// Builds a skin folder, a system and a shown dialog for each test, with a recorder registered for
// the whole dialog. Tests drive the controls directly or through headless input and then read the
// controls, the calendar's window and the journal.
class DuiDateTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This is process-wide state set before any window exists; TearDown puts the factory back
        // to null so later tests do not inherit it.
        platform::gdi::InstallWindowDCs();
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_dates\" file=\"dates.xml\"/>\n"));
        // The skin has one edit per way of getting a date. The keyword for the day before today is
        // spelled "yestoday" here, and that spelling is what the control is expected to accept.
        // "boxed" sits in a div so that a test can remove it from its parent.
        folder.WriteFile(
            "xml/dates.xml",
            "<?xml version=\"1.0\"?>\n"
            "<dlg name=\"dates\" width=\"320\" height=\"300\" crbk=\"E8ECF0\">\n"
            " <body>\n"
            "  <mfcdatetime name=\"fixed\" pos=\"10,10\" width=\"120\" height=\"30\" datetime=\"2026-12-01\"/>\n"
            "  <mfcdatetime name=\"pick\" pos=\"10,50\" width=\"120\" height=\"30\" readonly=\"0\"\n"
            "               datetime=\"2026-12-10 09:30:00\"/>\n"
            "  <mfcdatetime name=\"yesterday\" pos=\"150,10\" width=\"120\" height=\"30\" value=\"yestoday\"/>\n"
            "  <mfcdatetime name=\"tomorrow\" pos=\"150,50\" width=\"120\" height=\"30\" value=\"tomorrow\"/>\n"
            "  <mfcdatetime name=\"now\" pos=\"150,90\" width=\"120\" height=\"30\" value=\"now\"/>\n"
            "  <mfcdatetime name=\"plain\" pos=\"150,130\" width=\"120\" height=\"30\" title=\"keep me\"/>\n"
            "  <div name=\"box\" pos=\"10,90\" width=\"120\" height=\"30\">\n"
            "   <mfcdatetime name=\"boxed\" pos=\"0,0\" width=\"120\" height=\"30\" readonly=\"0\"\n"
            "                datetime=\"2026-12-10\"/>\n"
            "  </div>\n"
            "  <datetimectrl name=\"picker\" pos=\"10,250\" width=\"150\" height=\"28\"\n"
            "                notify_duimsg=\"1\" default_empty=\"true\"/>\n"
            "  <datetimectrl name=\"quiet\" pos=\"170,250\" width=\"140\" height=\"28\"/>\n"
            " </body>\n"
            "</dlg>\n");
        // Both records must be added before the dialog is created, because the tags in the XML are
        // turned into controls while it loads.
        system = std::make_unique<SystemScope>(L"");
        (*system)->AddControlFactory(new DuiControlFactoryRecord{&DateEditTag, &Make<CMFCDateTime>, nullptr});
        (*system)->AddControlFactory(new DuiControlFactoryRecord{&PickerTag, &Make<CDuiDateTimeCtrl>, nullptr});
        dialog = (*system)->CreateDuiDialog(L"dlg_dates", nullptr, L"", FALSE);
        ASSERT_NE(dialog, nullptr);
        dialog->ShowWindow(SW_SHOW);
        // The queue is emptied before the recorder is registered, so messages handled during
        // creation and showing are not in the journal.
        headless::PumpMessages();
        (*system)->RegisterHandler(dialog, new Recorder(journal, hook), L"");
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        // Reset by hand, after the dialogs and handlers and before the DC factory is cleared,
        // instead of leaving it to member destruction, which runs after TearDown.
        system.reset();
        platform::SetWindowDCFactory(nullptr);
    }
    // Gives null when the name is unknown or belongs to another control type, so a test should
    // check the result before using it.
    CMFCDateTime* DateEdit(const wchar_t* name) { return dynamic_cast<CMFCDateTime*>(dialog->GetControl(name)); }
    CDuiDateTimeCtrl* Picker(const wchar_t* name) { return dynamic_cast<CDuiDateTimeCtrl*>(dialog->GetControl(name)); }
    // Calls the edit's mouse methods directly, without the dialog's own hit testing. For a rect of
    // 10,50,130,80 the point is 30,65, near the left end of the text.
    void ClickText(CMFCDateTime* edit) {
        CPoint at(edit->rect.left + 20, edit->rect.CenterPoint().y);
        edit->OnLButtonDown(1, at);
        edit->OnLButtonUp(0, at);
        headless::PumpMessages();
    }
    // The calendar's rectangle in the dialog's client coordinates.
    CRect CalendarWindowRect(CMFCMonthCalCtrl* calendar) const {
        RECT r;
        calendar->GetWindowRect(&r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ::ScreenToClient(dialog->GetSafeHwnd(), &tl);
        ::ScreenToClient(dialog->GetSafeHwnd(), &br);
        return CRect(tl.x, tl.y, br.x, br.y);
    }
    // Takes the centre of the day's cell and converts it to screen coordinates, which is what
    // headless::Click is given. The check is an EXPECT because a fatal assertion cannot be used in
    // a function that returns a value.
    POINT DayPoint(CWnd* calendar, int y, int m, int d) const {
        RECT rc{};
        EXPECT_TRUE(platform::MonthCalDayRect(calendar->GetSafeHwnd(), cal::MakeDate(y, m, d), &rc));
        POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(calendar->GetSafeHwnd(), &p);
        return p;
    }
    // Names no target window, so a test sets the focus first and the key goes there.
    void Key(UINT vk) {
        headless::KeyPress(vk);
        headless::PumpMessages();
    }
    int Count(const CString& control, UINT msg) const {
        int n = 0;
        // Each comparison is a bool that adds 0 or 1.
        for (const Seen& s : journal)
            n += s.control == control && s.msg == msg;
        return n;
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    // Borrowed from the system; it dangles once DestroyDialogsAndHandlers has run.
    CDlgBase* dialog{nullptr};
    std::vector<Seen> journal;
    Hook hook;
};

// Uses the control's own formatter, so computed days compare with titles whatever the format; the
// literal dates in the tests pin the format itself.
CString Day(const SYSTEMTIME& t) {
    return CMFCDateTime::FormatDate(t);
}

} // namespace

TEST_F(DuiDateTimeTest, TheDateComesFromDatetimeOrTheRelativeDayAndBadValuesAreRefused) {
    CMFCDateTime* fixed = DateEdit(L"fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->IsClass(L"mfcdatetime") && fixed->IsClass(L"edit") && fixed->IsClass(L"controlfont"));
    EXPECT_EQ(fixed->title, L"2026-12-01");
    // The three fields are unsigned, so a sum of 0 means that each of them is 0: a date without a
    // time starts at midnight.
    EXPECT_EQ(fixed->GetDate().wHour + fixed->GetDate().wMinute + fixed->GetDate().wSecond, 0);
    EXPECT_EQ(fixed->relative, 0);
    EXPECT_EQ(fixed->readOnly, 1) << "read-only unless the skin says otherwise";
    EXPECT_EQ(DateEdit(L"pick")->GetDate().wHour, 9);

    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The dialog was loaded a moment ago: the day may have turned since.
    if (DateEdit(L"now")->title != Day(now))
        now = cal::AddDays(now, -1);
    // If midnight passed between loading and this check, now has been moved back one day, so all
    // three relative days are compared with the day of loading. Any larger difference still fails
    // here.
    EXPECT_EQ(DateEdit(L"now")->title, Day(now));
    EXPECT_EQ(DateEdit(L"yesterday")->title, Day(cal::AddDays(now, -1))) << "yesterday, not today";
    EXPECT_EQ(DateEdit(L"tomorrow")->title, Day(cal::AddDays(now, 1))) << "tomorrow, not today";
    EXPECT_EQ(DateEdit(L"plain")->title, L"keep me");

    EXPECT_EQ(fixed->SetAttribute(L"value", L"someday", FALSE), E_FAIL);
    EXPECT_EQ(fixed->valueMode, CMFCDateTime::ValueNone);
    // An empty text, a day that does not exist, text that is no date and an hour of 25 are all
    // refused, and the old date must survive each attempt.
    for (const wchar_t* bad : {L"", L"2026-02-30", L"garbage", L"2026-12-01 25:00:00"}) {
        EXPECT_EQ(fixed->SetAttribute(L"datetime", bad, FALSE), E_FAIL) << bad;
        EXPECT_EQ(fixed->title, L"2026-12-01");
    }
    EXPECT_EQ(fixed->SetAttribute(L"datetime", L"2027-01-02 08:00:00", FALSE), 0);
    EXPECT_EQ(fixed->title, L"2027-01-02");

    // Read-only or disabled: a click opens nothing.
    ClickText(fixed);
    EXPECT_EQ(fixed->GetCalendar(), nullptr);
    CMFCDateTime* pick = DateEdit(L"pick");
    // This edit has readonly="0", so being disabled is the one thing left that stops the click.
    pick->SetControlDisable(TRUE);
    ClickText(pick);
    EXPECT_EQ(pick->GetCalendar(), nullptr);
}

TEST_F(DuiDateTimeTest, AClickOpensTheCalendarUnderTheTextAndAPickedDayBecomesTheDate) {
    CMFCDateTime* edit = DateEdit(L"pick");
    ASSERT_NE(edit, nullptr);
    ClickText(edit);
    CMFCMonthCalCtrl* calendar = edit->GetCalendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->IsWindowVisible());
    EXPECT_EQ(calendar->reportCode, CMFCMonthCalCtrl::REPORT_RAISE) << "from its creation on";
    EXPECT_GE(Count(L"pick", CMFCMonthCalCtrl::REPORT_RAISE), 1) << "the creation report reaches the handler too";
    CRect placed = CalendarWindowRect(calendar);
    EXPECT_EQ(placed, edit->GetCalendarRect());
    EXPECT_EQ(placed.Width(), 210);
    EXPECT_EQ(placed.Height(), 168);
    EXPECT_EQ(placed.top, edit->GetTextRect().bottom + 2);
    // WS_VISIBLE is masked out because it changes with showing and hiding; the rest of the style
    // is compared as a whole.
    EXPECT_EQ(calendar->GetStyle() & ~static_cast<DWORD>(WS_VISIBLE), 0x44800018u);
    EXPECT_EQ(calendar->GetColor(MCSC_TITLEBK), 0x606060u);
    SYSTEMTIME shown{};
    calendar->GetCurSel(&shown);
    EXPECT_EQ(Day(shown), L"2026-12-10") << "the calendar opens on the edit's date";
    CString mirrored;
    calendar->GetWindowText(mirrored);
    EXPECT_EQ(mirrored, L"2026-12-10");
    ASSERT_TRUE(headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/date_edit_calendar.png").c_str()));
    headless::Image image = headless::CaptureWindow(dialog->GetSafeHwnd());
    RECT window;
    dialog->GetWindowRect(&window);
    POINT origin{0, 0};
    ::ClientToScreen(dialog->GetSafeHwnd(), &origin);
    // The captured image starts at the window's outer corner, while the rectangles are in client
    // coordinates, so the offset of the client origin is added to each sample point.
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    EXPECT_EQ(image.At(dx + placed.left + 100, dy + placed.top + 3), 0xFF606060u) << "the calendar's title";
    // No skin control covers client point 300,200: "plain" ends at y 160 and the pickers start at
    // y 250, so the dialog's background colour shows there.
    EXPECT_EQ(image.At(dx + 300, dy + 200), 0xFFE8ECF0u) << "the dialog beside it";

    headless::Click(DayPoint(calendar, 2026, 12, 24));
    headless::PumpMessages();
    EXPECT_EQ(edit->title, L"2026-12-24");
    EXPECT_EQ(edit->GetDate().wDay, 24);
    // The edit started at 09:30, so a picked day replaces the whole value and not just its date
    // part.
    EXPECT_EQ(edit->GetDate().wHour, 0) << "the time of day is cleared";
    EXPECT_FALSE(calendar->IsWindowVisible()) << "a pick closes the calendar";
    // The handler hears the pick with its point by value, so a report queued for later still has it.
    const Seen* report = nullptr;
    // There is no break, so the last matching report is the one that is checked.
    for (const Seen& seen : journal)
        if (seen.control == L"pick" && seen.msg == CMFCMonthCalCtrl::REPORT_PICK)
            report = &seen;
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(edit->GetCalendarRect().PtInRect(CMFCMonthCalCtrl::UnpackPoint(report->lParam)));

    // Again, with the keys.
    ClickText(edit);
    // A pick hides the calendar and keeps its window, so the second click shows the same object
    // again.
    ASSERT_EQ(edit->GetCalendar(), calendar);
    EXPECT_TRUE(calendar->IsWindowVisible());
    calendar->SetFocus();
    // Right moves the selection from the 24th to the 25th, and Return picks it.
    Key(VK_RIGHT);
    Key(VK_RETURN);
    EXPECT_EQ(edit->title, L"2026-12-25");
    EXPECT_FALSE(calendar->IsWindowVisible());
}

TEST_F(DuiDateTimeTest, TheCalendarGoesWithAMoveOrTheFocusAndTheTitleStays) {
    CMFCDateTime* edit = DateEdit(L"pick");
    ClickText(edit);
    ASSERT_NE(edit->GetCalendar(), nullptr);
    edit->SetControlFocus(FALSE);
    EXPECT_FALSE(edit->GetCalendar()->IsWindowVisible()) << "another control took the focus";
    EXPECT_EQ(edit->title, L"2026-12-10");

    ClickText(edit);
    EXPECT_TRUE(edit->GetCalendar()->IsWindowVisible());
    // Losing the focus only hides the calendar, but a new rectangle destroys it, so GetCalendar
    // gives null from here until the next click.
    edit->SetControlRect(10, 60, 130, 90);
    EXPECT_EQ(edit->GetCalendar(), nullptr);
    EXPECT_EQ(edit->title, L"2026-12-10");
    EXPECT_EQ(edit->focusSeen, 0);
    // The calendar's rectangle is worked out from the edit's current text rectangle, so it is
    // right even while no calendar exists.
    EXPECT_EQ(edit->GetCalendarRect().top, edit->GetTextRect().bottom + 2);

    // Typing into the edit's own window changes the title; the calendar made next mirrors it.
    edit->SetTitleText(L"2026-12-31");
    ClickText(edit);
    CString mirrored;
    ASSERT_NE(edit->GetCalendar(), nullptr);
    edit->GetCalendar()->GetWindowText(mirrored);
    EXPECT_EQ(mirrored, L"2026-12-31");
    edit->SetControlWndVisible(FALSE);
    EXPECT_EQ(edit->title, L"2026-12-31");

    // What is typed in the edit's own window while the calendar is open survives the calendar going.
    ClickText(edit);
    ASSERT_NE(edit->GetEditWnd(), nullptr);
    ASSERT_TRUE(edit->GetCalendar()->IsWindowVisible());
    // Backspace removes the final 1 of 2026-12-31 and the 0 takes its place, giving 2026-12-30.
    headless::TypeChar(L'\b');
    headless::TypeChar(L'0');
    headless::PumpMessages();
    EXPECT_EQ(edit->title, L"2026-12-30");
    edit->SetControlFocus(FALSE);
    EXPECT_FALSE(edit->GetCalendar()->IsWindowVisible());
    edit->SetControlRect(10, 50, 130, 80);
    EXPECT_EQ(edit->GetCalendar(), nullptr);
    EXPECT_EQ(edit->title, L"2026-12-30");
}

TEST_F(DuiDateTimeTest, ThePickerStartsBlankUntilTheFirstChangeAndReportsKeysOnlyWhenAsked) {
    CDuiDateTimeCtrl* control = Picker(L"picker");
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->IsClass(L"datetimectrl") && control->IsClass(L"nativewnd"));
    CDateTimeCtrlDui* picker = control->GetPicker();
    ASSERT_NE(picker, nullptr);
    HWND hwnd = picker->GetSafeHwnd();
    EXPECT_EQ(::GetParent(hwnd), dialog->GetSafeHwnd());
    EXPECT_EQ(::GetDlgCtrlID(hwnd), control->id);
    EXPECT_EQ(reinterpret_cast<HFONT>(picker->SendMessage(WM_GETFONT)), control->pickerFont);
    CRect placed;
    picker->GetWindowRect(&placed);
    EXPECT_EQ(placed.Width(), 150);
    EXPECT_EQ(placed.Height(), 28);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    // Blank means a display of one space, not an empty string.
    EXPECT_EQ(platform::DateTimePickerText(hwnd), L" ");

    picker->SetFocus();
    Key(VK_UP);
    EXPECT_EQ(Count(L"picker", CControlBase::MSG_KEY_DOWN), 1);
    EXPECT_EQ(platform::DateTimePickerText(hwnd), L" ") << "the blank display has no field to change";

    // The first change (a day picked in the drop-down) brings the normal format back.
    Key(VK_F4);
    ASSERT_NE(picker->GetMonthCal(), nullptr);
    Key(VK_RIGHT);
    Key(VK_RETURN);
    SYSTEMTIME value{};
    picker->GetTime(&value);
    CString expected;
    // Built from the value read back, without leading zeros, so the check does not depend on the
    // day the test runs.
    expected.Format(L"%d/%d/%d", value.wYear, value.wMonth, value.wDay);
    EXPECT_EQ(platform::DateTimePickerText(hwnd), std::wstring(expected.GetString()));
    EXPECT_EQ(picker->blankFormatApplied, 0);
    // Up, F4, Right and Return make four; keys pressed while the drop-down is open are counted
    // too.
    EXPECT_EQ(Count(L"picker", CControlBase::MSG_KEY_DOWN), 4);
    Key(VK_UP);
    SYSTEMTIME after{};
    picker->GetTime(&after);
    // Up acts on the year field here, so a reported key that had not been handled yet would show
    // as an unchanged year.
    EXPECT_EQ(after.wYear, value.wYear + 1) << "the picker handled the key before reporting it";
    EXPECT_EQ(Count(L"picker", CControlBase::MSG_KEY_DOWN), 5);

    // This picker sets neither default_empty nor notify_duimsg, so it shows a date at once and its
    // key-downs stay out of the journal.
    CDateTimeCtrlDui* quiet = Picker(L"quiet")->GetPicker();
    ASSERT_NE(quiet, nullptr);
    EXPECT_NE(platform::DateTimePickerText(quiet->GetSafeHwnd()), L" ");
    quiet->SetFocus();
    Key(VK_UP);
    Key(VK_DOWN);
    EXPECT_EQ(Count(L"quiet", CControlBase::MSG_KEY_DOWN), 0);
}

TEST_F(DuiDateTimeTest, AnEditRemovedByTheHandlerOfItsPickIsNotTouchedAgain) {
    CControlBase* box = dialog->GetControl(L"box");
    ASSERT_NE(box, nullptr);
    auto* edit = dynamic_cast<CMFCDateTime*>(box->GetControl(L"boxed"));
    ASSERT_NE(edit, nullptr);
    ClickText(edit);
    ASSERT_NE(edit->GetCalendar(), nullptr);
    // The raw handle is kept because the edit and its calendar object may be gone when the result
    // is checked.
    HWND calendar = edit->GetCalendar()->GetSafeHwnd();
    const POINT day = DayPoint(edit->GetCalendar(), 2026, 12, 2);
    // Captures the box, which outlives the edit, and looks the edit up by name when the pick
    // arrives. After the click the edit pointer must not be used.
    hook = [box](const CString& control, UINT msg) {
        if (control == L"boxed" && msg == CMFCMonthCalCtrl::REPORT_PICK)
            box->RemoveControl(box->GetControl(L"boxed"));
    };
    headless::Click(day);
    headless::PumpMessages();
    EXPECT_EQ(box->GetControl(L"boxed"), nullptr) << "the handler heard the pick and removed the edit";
    EXPECT_FALSE(::IsWindow(calendar)) << "the calendar went once its own message returned";
}

} // namespace dui_date_time_test
