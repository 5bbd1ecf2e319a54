// The member centre, the member login dialog against the test server (code request, countdown, retry and
// sign-in) and the saved login under the user's own key.

#include "screens/MemberCenter.h"
#include "app/TextCipher.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/VXPHelper.h"
#include "platform/gdi/WindowDC.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowSurface.h"
#include "screens/MemberCenterLoginDlg.h"
#include "screens/SavedMemberLogin.h"
#include "tests/net/RequestTestSupport.h"
#include "tests/screens/KeyScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace member_center_test {

namespace {

namespace fs = std::filesystem;
using namespace reqtest;

// Reads one value of the saved login as it lies in the file, with no decryption, so a test can
// tell what is stored from what ReadMemberLogin makes of it. A missing file or key gives the empty
// text, which the tests take as "nothing saved"; at most 1023 characters fit.
CString SavedValue(const wchar_t* key) {
    wchar_t value[1024]{};
    const std::wstring ini = platform::GetProgramFolder() + L"/USER/SET/QVNLogin.ini";
    GetPrivateProfileStringW(L"LOGIN", key, L"", value, 1024, ini.c_str());
    return value;
}

// A private key folder and no saved login for each test; the framework on the built main skin.
class MemberTest : public RequestTest {
protected:
    void SetUp() override {
        // The saved member login lives in the program folder, which every test process of this suite shares:
        // member tests run one at a time across processes, each waiting for the one before it to end.
        lock = ::open((fs::path(platform::GetProgramFolder()) / "member-tests.lock").c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(lock, 0);
        // Blocks until the other process lets go. The lock belongs to the open descriptor, so it
        // also ends when a test process dies, and the lock file itself can stay in the folder.
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        // Runs under the lock, and before folder is used on the next line to point the key folder
        // at this test's own directory.
        RequestTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        // Clears what a run that ended before its TearDown may have left. Removing a file that is
        // not there is no error.
        fs::remove(fs::path(platform::GetProgramFolder()) / "USER/SET/QVNLogin.ini");
        platform::gdi::InstallWindowDCs();
        DuiSystem::SetPlatformPath(CString((QX_PROGRAM_DIR + "/").c_str()));
        // Ended in TearDown through DuiSystem::Release, not by a delete. The window DCs and the
        // skin path are set first, so both are in place when the framework starts.
        system = new DuiSystem(nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
    }
    void TearDown() override {
        // Dialogs and handlers go while the framework still exists, and the pump then delivers
        // what their end has queued. Only after that is the framework released.
        system->DestroyDialogsAndHandlers();
        platform::headless::PumpMessages();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        platform::SetWindowDCFactory(nullptr);
        // The tests put lambdas here that hold references to their own local variables; left in
        // place they would point at variables that no longer exist.
        ResetMemberRequests();
        fs::remove(fs::path(platform::GetProgramFolder()) / "USER/SET/QVNLogin.ini");
        // Two tests write VERIFY_TIMER into this file, and the test without a code wait counts on
        // its absence.
        fs::remove(fs::path(platform::GetProgramFolder()) / "SYS/SET/SystemSetting.ini");
        ::unsetenv("XDG_CONFIG_HOME");
        RequestTest::TearDown();
        // Given up last, when the shared files are already gone, so the next process finds a clean
        // folder. A value of -1 means the file was never opened.
        if (lock >= 0)
            ::close(lock); // ends the lock
    }
    int lock{-1};

    // Pumps this thread's messages until `done` holds or a generous deadline passes.
    template <class F> bool PumpUntil(F done) {
        // Measured in real time, not on the headless clock that AdvanceClock moves, so advancing a
        // timer does not use up the 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the deadline and before any pumping: if it already holds,
        // the result is true and no message is handled.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            platform::headless::PumpMessages();
            // Gives worker threads time to answer instead of spinning on the queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    CString Title(CDlgBase* dialog, const wchar_t* name) {
        auto* control = dynamic_cast<CControlBaseFont*>(dialog->GetControl(name));
        return control ? control->GetTitle() : CString(L"<none>");
    }
    // Does nothing when the control is missing; a wrong name therefore shows up only in a later
    // expectation.
    void SetTitle(CDlgBase* dialog, const wchar_t* name, const CString& text) {
        if (auto* control = dynamic_cast<CControlBaseFont*>(dialog->GetControl(name)))
            control->SetTitle(text);
    }

    DuiSystem* system{nullptr};
};

// First a round trip through save and read, then a look at the raw file and the key's permissions,
// and last a read after the key has been deleted.
TEST_F(MemberTest, TheSavedLoginReadsBackOnlyWithTheUsersOwnKey) {
    EXPECT_FALSE(ReadMemberLoginWay().has_value()) << "nothing saved yet";
    ASSERT_TRUE(SaveMemberLogin(1, L"0912345678", L"secret 密碼"));
    // The way comes back as an optional, so this comparison also fails when there is no value at
    // all.
    EXPECT_EQ(ReadMemberLoginWay(), 1);
    const auto saved = ReadMemberLogin();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->way, 1);
    EXPECT_EQ(saved->account, L"0912345678");
    EXPECT_EQ(saved->secret, L"secret 密碼");

    const CString stored = SavedValue(L"LOGIN_MACC_MM");
    EXPECT_FALSE(stored.IsEmpty());
    EXPECT_NE(DecryptText(stored), L"secret 密碼") << "the built-in key alone opens nothing";
    EXPECT_EQ(SavedValue(L"LOGIN_WAY"), L"1");

    struct stat info {};
    ASSERT_EQ(::stat(MemberLoginKeyPath().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user reads the key";
    // With start position 0, rfind can match only at the very beginning, so a result of 0 means
    // the path starts with the config folder.
    EXPECT_EQ(MemberLoginKeyPath().rfind((folder / "config"), 0), 0u) << "kept outside the program folder";

    // Without its key the saved values are of no use.
    fs::remove(MemberLoginKeyPath());
    // A record still comes back without the old key, so has_value alone does not show that a saved
    // login can be used; only the secret's text differs.
    const auto other = ReadMemberLogin();
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->secret, L"secret 密碼");
}

TEST_F(MemberTest, TheCodeLoginAsksForACodeCountsDownAllowsARetryAndSavesTheSignIn) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    fs::create_directories(fs::path(platform::GetProgramFolder()) / "SYS/SET");
    // 3000 gives a wait of 3 seconds. The temporary stream closes at the end of this statement, so
    // the file is complete before the dialog is created.
    std::ofstream(fs::path(platform::GetProgramFolder()) / "SYS/SET/SystemSetting.ini") << "[SYS]\nVERIFY_TIMER=3000\n";
    // Atomic because the request may run on another thread than the one that checks the count.
    std::atomic<int> codeRequests{0};
    // Counts the call and passes it on to the real request, so the answer still comes from the
    // test server.
    GetMemberRequests().sendOtp = [&](const CString& mobile, CString& error) {
        ++codeRequests;
        return VXPHelper::TCPSendOtp(mobile, error);
    };

    CMemberCenterLoginDlg* dialog = CreateMemberLoginDialog(L"dlg_memberOtp");
    ASSERT_NE(dialog, nullptr);
    auto* handler = new CDuiHandlerMemberLogin(1);
    handler->dialog = dialog;
    // Registered before Create, so the handler is in place when the window comes up; the timer
    // check below depends on it.
    system->RegisterHandler(dialog, handler, L"");
    ASSERT_TRUE(dialog->Create(DuiSystem::GetDlgTemplateId(), nullptr));
    dialog->ShowWindow(SW_SHOW);
    platform::headless::PumpMessages();
    ASSERT_NE(handler->CountdownTimer(), 0u) << "OnInit ran with the window";

    SetTitle(dialog, L"Login.edit.otpAcc", L"0912345678");
    // Asks for a code. The same message values sent to the password field of the other dialog show
    // the password instead, so the control's name decides what happens.
    EXPECT_EQ(handler->OnDuiMessage(0, L"Login.edit.otpAcc", 6, 1, 1), 1);
    // The answer arrives later than the call. The request being barred is the sign that the code
    // was sent and the countdown has begun.
    ASSERT_TRUE(PumpUntil([&] { return !handler->CodeRequestAllowed(); }));
    EXPECT_EQ(codeRequests, 1);
    // The limit is on the seconds left plus one: for a wait of 3 seconds, SecondsLeft must be 2 or
    // less by now.
    const int first = handler->SecondsLeft() + 1;
    EXPECT_LE(first, 3);
    platform::headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/member-otp-countdown.png").c_str());

    handler->OnDuiMessage(0, L"Login.edit.otpAcc", 6, 1, 1);
    platform::headless::PumpMessages();
    EXPECT_EQ(codeRequests, 1) << "no second code while the countdown runs";

    // The dialog's own timer counts down, a second a beat.
    std::vector<CString> texts;
    while (!handler->CodeRequestAllowed()) {
        const CString before = Title(dialog, L"Login.text.count");
        // Moves the headless clock on by one beat, so the timer falls due without a real second of
        // waiting.
        platform::headless::AdvanceClock(1000);
        // Waits until this beat has changed the text before the clock moves again; otherwise
        // several beats could run together and a text would be missed.
        ASSERT_TRUE(PumpUntil([&] { return Title(dialog, L"Login.text.count") != before; })) << "no beat reached the handler";
        texts.push_back(Title(dialog, L"Login.text.count"));
        // Ends the test at the fifth beat, so a countdown that never finishes cannot loop for
        // ever.
        ASSERT_LT(texts.size(), 5u);
    }
    EXPECT_EQ(handler->SecondsLeft(), 0) << "the countdown ends at 0";
    EXPECT_EQ(texts.back(), L"驗證碼已發送，若未收到\r\n請點選[取得驗證碼]重新接收");
    // With a single beat there is no text before the last, and size() - 2 would wrap round to a
    // huge index.
    if (texts.size() > 1) {
        EXPECT_EQ(texts[texts.size() - 2], L"驗證碼已發送，2秒後可重新取得");
    }

    handler->OnDuiMessage(0, L"Login.edit.otpAcc", 6, 1, 1);
    // Both parts are needed: the count rises when the request starts, while the new countdown
    // begins only once its answer has been handled.
    ASSERT_TRUE(PumpUntil([&] { return codeRequests == 2 && !handler->CodeRequestAllowed(); })) << "a retry";

    SetTitle(dialog, L"Login.edit.OtpPwd", L"123456");
    EXPECT_EQ(handler->OnDuiMessage(0, L"member.btn.login", 2, 0, 0), 1);
    // The sign-in finishes on its own time, so the test watches the file for the saved way instead
    // of expecting it right after the click.
    ASSERT_TRUE(PumpUntil([&] { return SavedValue(L"LOGIN_WAY") == L"1"; }));
    const auto saved = ReadMemberLogin();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->account, L"0912345678");
    EXPECT_EQ(saved->secret, L"123456") << "the SMS code is the saved second value";
    handler->Detach();
}

// No VERIFY_TIMER is written here, so there is no wait. OnOtpSent is called directly, without a
// request or server, and must show at once the text that otherwise ends a countdown.
TEST_F(MemberTest, WithoutACodeWaitANewCodeMayBeAskedForAtOnce) {
    CMemberCenterLoginDlg* dialog = CreateMemberLoginDialog(L"dlg_memberOtp");
    ASSERT_NE(dialog, nullptr);
    auto* handler = new CDuiHandlerMemberLogin(1);
    handler->dialog = dialog;
    system->RegisterHandler(dialog, handler, L"");
    ASSERT_TRUE(dialog->Create(DuiSystem::GetDlgTemplateId(), nullptr));
    handler->OnOtpSent();
    EXPECT_TRUE(handler->CodeRequestAllowed());
    EXPECT_EQ(Title(dialog, L"Login.text.count"), L"驗證碼已發送，若未收到\r\n請點選[取得驗證碼]重新接收");
    handler->Detach();
}

TEST_F(MemberTest, ThePasswordIsShownOnlyWhileTheEyeIsHeld) {
    CMemberCenterLoginDlg* dialog = CreateMemberLoginDialog(L"dlg_memberNormal");
    ASSERT_NE(dialog, nullptr);
    auto* handler = new CDuiHandlerMemberLogin(0);
    handler->dialog = dialog;
    system->RegisterHandler(dialog, handler, L"");
    ASSERT_TRUE(dialog->Create(DuiSystem::GetDlgTemplateId(), nullptr));
    dialog->ShowWindow(SW_SHOW);
    auto* edit = dynamic_cast<CDuiEdit*>(dialog->GetControl(L"Login.edit.normalPwd"));
    ASSERT_NE(edit, nullptr);
    // 1 hides the typed text and 0 shows it. The press and the release below are passed straight
    // to the handler, so each change can be checked as soon as the call returns.
    EXPECT_EQ(edit->password, 1);
    handler->OnDuiMessage(0, L"Login.edit.normalPwd", 6, 1, 1);
    EXPECT_EQ(edit->password, 0);
    handler->OnDuiMessage(0, L"Login.edit.normalPwd", 26, 0, 2);
    EXPECT_EQ(edit->password, 1) << "released anywhere on the edit";
    SetTitle(dialog, L"Login.edit.normalAcc", L"0912345678");
    platform::headless::PumpMessages();
    platform::headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/member-password-login.png").c_str());
    handler->Detach();
}

// A user signs in with the keyboard alone: the phone field has the keyboard when the dialog opens, Tab moves
// to the password field and Enter presses 登入.
TEST_F(MemberTest, TheKeyboardAloneFillsTheSignInAndEnterSignsIn) {
    // Guards the two strings, which the sign-in may write from another thread while this one reads
    // them at the end.
    std::mutex lock;
    CString account, password;
    GetMemberRequests().passwordLogin = [&](const CString& a, const CString& p, CString&) {
        std::lock_guard guard(lock);
        account = a;
        password = p;
        return true;
    };
    // Looks the dialog up anew on every call, because it exists only while RunMemberLoginDialog
    // runs. Before and after that the helpers below get null and answer false.
    auto login = [] { return DuiSystem::Instance()->GetDuiDialogByName(L"dlg_memberNormal"); };
    auto edit = [&](const wchar_t* name) {
        CDlgBase* dialog = login();
        return dialog ? dynamic_cast<CDuiEdit*>(dialog->GetControl(name)) : nullptr;
    };
    // Compares the focus with the edit's own native window, which may not exist yet; until it
    // does, the field counts as without keyboard.
    auto hasKeyboard = [&](const wchar_t* name) {
        CDuiEdit* field = edit(name);
        return field && field->GetEditWnd() && ::GetFocus() == field->GetEditWnd()->GetSafeHwnd();
    };
    // The script waits for the whole text, so Tab or Enter is not pressed while typed characters
    // are still on their way.
    auto holds = [&](const wchar_t* name, const wchar_t* text) -> bool {
        CDuiEdit* field = edit(name);
        return field && field->title == text;
    };
    using keyscript::KeyScript;
    KeyScript script(login);
    script.Then([&] { return hasKeyboard(L"Login.edit.normalAcc"); }, [] { KeyScript::Type(L"0912345678"); })
        .Then([&] { return holds(L"Login.edit.normalAcc", L"0912345678"); }, [] { KeyScript::Press(VK_TAB); })
        .Then([&] { return hasKeyboard(L"Login.edit.normalPwd"); }, [] { KeyScript::Type(L"pw1234"); })
        .Then([&] { return holds(L"Login.edit.normalPwd", L"pw1234"); }, [] { KeyScript::Press(VK_RETURN); });
    // Must come before RunMemberLoginDialog, which returns only when the dialog has closed; the
    // script's steps do their work in between.
    script.Start();
    EXPECT_EQ(RunMemberLoginDialog(0), IDOK);
    // IDOK alone would not show that the dialog was driven by these keys; this checks that the
    // script got through all its steps.
    EXPECT_TRUE(script.Done());
    std::lock_guard guard(lock);
    EXPECT_EQ(account, L"0912345678");
    EXPECT_EQ(password, L"pw1234");
}

// The SMS sign-in by the keyboard alone: Enter on 取得驗證碼 asks for a code, the greyed picture hands the keyboard to
// the code field, where the code typed next goes, and Enter signs in.
TEST_F(MemberTest, AfterAskingForACodeByKeyboardTheCodeTypedNextGoesToTheCodeField) {
    fs::create_directories(fs::path(platform::GetProgramFolder()) / "SYS/SET");
    // A wait is needed here: without one a new code could be asked for at once and the picture
    // would not grey. 30000 is 30 seconds, long enough to cover the typing.
    std::ofstream(fs::path(platform::GetProgramFolder()) / "SYS/SET/SystemSetting.ini") << "[SYS]\nVERIFY_TIMER=30000\n";
    std::mutex lock;
    CString asked, account, code;
    // Accepts every number without a server and records it, so the test can check which number the
    // code was asked for.
    GetMemberRequests().sendOtp = [&](const CString& mobile, CString&) {
        std::lock_guard guard(lock);
        asked = mobile;
        return true;
    };
    GetMemberRequests().otpLogin = [&](const CString& a, const CString& c, CString&) {
        std::lock_guard guard(lock);
        account = a;
        code = c;
        return true;
    };
    auto login = [] { return DuiSystem::Instance()->GetDuiDialogByName(L"dlg_memberOtp"); };
    auto edit = [&](const wchar_t* name) {
        CDlgBase* dialog = login();
        return dialog ? dynamic_cast<CDuiEdit*>(dialog->GetControl(name)) : nullptr;
    };
    auto hasKeyboard = [&](const wchar_t* name) {
        CDuiEdit* field = edit(name);
        return field && field->GetEditWnd() && ::GetFocus() == field->GetEditWnd()->GetSafeHwnd();
    };
    auto holds = [&](const wchar_t* name, const wchar_t* text) -> bool {
        CDuiEdit* field = edit(name);
        return field && field->title == text;
    };
    auto pictureHasKeyboard = [&] {
        CDuiEdit* field = edit(L"Login.edit.otpAcc");
        return field && field->PictureHasKeyboard();
    };
    using keyscript::KeyScript;
    KeyScript script(login);
    // No key is sent between Enter on the picture and the code itself. If the keyboard did not
    // move to the code field by itself, the fourth step's condition would not come true.
    script.Then([&] { return hasKeyboard(L"Login.edit.otpAcc"); }, [] { KeyScript::Type(L"0912345678"); })
        .Then([&] { return holds(L"Login.edit.otpAcc", L"0912345678"); }, [] { KeyScript::Press(VK_TAB); })
        .Then(pictureHasKeyboard, [] { KeyScript::Press(VK_RETURN); })
        .Then([&] { return hasKeyboard(L"Login.edit.OtpPwd"); }, [] { KeyScript::Type(L"246810"); })
        .Then([&] { return holds(L"Login.edit.OtpPwd", L"246810"); }, [] { KeyScript::Press(VK_RETURN); });
    script.Start();
    EXPECT_EQ(RunMemberLoginDialog(1), IDOK);
    EXPECT_TRUE(script.Done());
    std::lock_guard guard(lock);
    EXPECT_EQ(asked, L"0912345678");
    EXPECT_EQ(account, L"0912345678");
    EXPECT_EQ(code, L"246810");
}

TEST_F(MemberTest, AFailedSignInReportsTheServersTextOrTheCodeHint) {
    CMemberCenterLoginDlg* dialog = CreateMemberLoginDialog(L"dlg_memberOtp");
    ASSERT_NE(dialog, nullptr);
    // No handler is registered in this test: the window serves only as the target the tasks post
    // their errors to.
    ASSERT_TRUE(dialog->Create(DuiSystem::GetDlgTemplateId(), nullptr));
    const HWND window = dialog->GetSafeHwnd();
    // Takes one error message out of the queue. Its wParam carries a CString from the heap that
    // now belongs to the receiver, so the unique_ptr frees it after the text is copied.
    auto errorPosted = [&] {
        MSG msg{};
        if (!::PeekMessageW(&msg, window, WM_MEMBER_ERROR, WM_MEMBER_ERROR, PM_REMOVE))
            return CString(L"<none>");
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(msg.wParam));
        return *text;
    };
    // Fails without filling in an error text, which is the case where the task must supply its own
    // hint about the code.
    GetMemberRequests().otpLogin = [](const CString&, const CString&, CString&) { return false; };
    // The task is called as a plain function on this thread, so its message is already queued on
    // return and no pumping is needed.
    OtpLoginTask(0, 0, reinterpret_cast<DWORD_PTR>(new MemberTaskRecord{window, L"000000", L"0912"}), 0, 0);
    EXPECT_EQ(errorPosted(), L"簡訊驗證碼有誤，請重新輸入");
    // Fails with a text of its own, which must reach the window unchanged.
    GetMemberRequests().passwordLogin = [](const CString&, const CString&, CString& error) {
        error = L"登入失敗";
        return false;
    };
    PasswordLoginTask(0, 0, reinterpret_cast<DWORD_PTR>(new MemberTaskRecord{window, L"pw", L"0912"}), 0, 0);
    EXPECT_EQ(errorPosted(), L"登入失敗");
    EXPECT_FALSE(ReadMemberLogin().has_value()) << "nothing is saved";
}

class MemberCenterTest : public MemberTest {
protected:
    // Fills the shared member info before the dialog and its handler are made, since the texts and
    // buttons follow from it. With no saved login, the account set here is the number shown.
    CDlgBase* Open(int way) {
        VXP::GetVXPInfo().loginWay = way;
        VXP::GetVXPInfo().account = L"0912345678";
        VXP::GetVXPInfo().memberId = L"M000001";
        VXP::GetVXPInfo().memberUid = L"U1";
        CDlgBase* center = system->CreateDuiDialog(L"win_memberCenter", nullptr, L"", FALSE);
        if (!center)
            return nullptr;
        // Overwrites the pointer from an earlier call, so a test that opens the centre again
        // removes the old handler first.
        handler = new DuiHandlerMemberCenter;
        handler->dialog = center;
        system->RegisterHandler(center, handler, L"", TRUE);
        return center;
    }
    // False for a hidden control and also for a name the dialog does not have.
    bool Visible(CDlgBase* center, const wchar_t* name) {
        CControlBase* control = center->GetControl(name);
        return control && control->IsVisible();
    }

    DuiHandlerMemberCenter* handler{nullptr};
};

TEST_F(MemberCenterTest, EachLoginWayShowsItsButtonsAndTheIdColumnIsAtLeast120Wide) {
    const struct {
        int way;
        const wchar_t* phone;
        const wchar_t* wayText;
        std::vector<const wchar_t*> shown;
        std::vector<const wchar_t*> hidden;
    } cases[] = {
        {0,
         L"0912345678",
         L"一般登入",
         {L"member.btn.deleteVerify"},
         {L"member.btn.pwdLogin", L"member.btn.modifyPwd"}},
        {1,
         L"0912345678",
         L"簡訊登入",
         {L"member.btn.changeNums", L"member.btn.deleteVerify"},
         {L"member.btn.pwdLogin", L"member.btn.otpLogin"}},
        {-1, L"未認證", L"免費試用", {L"member.btn.pwdLogin", L"member.btn.otpLogin"}, {L"member.btn.deleteVerify"}},
    };
    // Way -1 shows 未認證 although Open sets an account each time, so the phone text depends on the
    // way and not just on the number.
    for (const auto& c : cases) {
        CDlgBase* center = Open(c.way);
        ASSERT_NE(center, nullptr);
        EXPECT_EQ(Title(center, L"member.phoneNums"), c.phone);
        EXPECT_EQ(Title(center, L"member.login.way"), c.wayText);
        for (const wchar_t* name : c.shown)
            EXPECT_TRUE(Visible(center, name)) << c.way;
        for (const wchar_t* name : c.hidden)
            EXPECT_FALSE(Visible(center, name)) << c.way;
        EXPECT_EQ(center->GetControl(L"member.uid")->GetRect().Width(), 120) << "a short uid keeps the 120 column";
        EXPECT_EQ(center->GetControl(L"member.hid")->GetRect().Width(), 120);
        // One picture is enough, so the window is shown for this way only; the other checks work
        // on the dialog without showing it.
        if (c.way == 1) {
            center->ShowWindow(SW_SHOW);
            platform::headless::PumpMessages();
            platform::headless::SaveWindowPng(center->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/member-center.png").c_str());
        }
        // The next round creates a dialog of the same name and replaces the handler pointer, so
        // both must be gone by then.
        system->RemoveDuiDialog(center);
        system->RemoveDuiHandler(handler);
    }
}

TEST_F(MemberCenterTest, TheCentreShowsTheSavedMembersNumberNotTheTradeAccount) {
    // Differs from the 0912345678 that Open puts in the member info, so the title shows which of
    // the two sources was used.
    ASSERT_TRUE(SaveMemberLogin(0, L"0987654321", L"pw"));
    CDlgBase* center = Open(0);
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(Title(center, L"member.phoneNums"), L"0987654321");
    EXPECT_EQ(Title(center, L"member.login.way"), L"一般登入");
    system->RemoveDuiDialog(center);
    system->RemoveDuiHandler(handler);
}

TEST_F(MemberCenterTest, ARemovalRefusedWithoutRetryValuesChangesNothingAndAnAcceptedOneSavesTheDevice) {
    CDlgBase* center = Open(1);
    ASSERT_NE(center, nullptr);
    // Refuses with an error and a device id but leaves the two strings between them empty. The
    // task must then stay silent and must not save the device id.
    GetMemberRequests().confirmLogin = [](CString& error, CString&, CString&, CString& deviceId) {
        error = L"refused";
        deviceId = L"DEV1";
        return false;
    };
    DeleteVerifyTask(0, 0, reinterpret_cast<DWORD_PTR>(new DeleteVerifyRecord{center->GetSafeHwnd()}), 0, 0);
    MSG msg{};
    // The task has already run to its end on this thread, so a message it posted would be in the
    // queue now.
    EXPECT_FALSE(
        ::PeekMessageW(&msg, center->GetSafeHwnd(), WM_MEMBER_CENTER_ERROR, WM_MEMBER_CENTER_ERROR, PM_NOREMOVE))
        << "nothing is shown";
    EXPECT_FALSE(::PeekMessageW(&msg, center->GetSafeHwnd(), WM_DUI_MODAL_RESULT, WM_DUI_MODAL_RESULT, PM_NOREMOVE));
    EXPECT_EQ(SavedValue(L"LOGIN_WAY"), L"");

    GetMemberRequests().confirmLogin = [](CString&, CString&, CString&, CString& deviceId) {
        deviceId = L"DEV1";
        return true;
    };
    DeleteVerifyTask(0, 0, reinterpret_cast<DWORD_PTR>(new DeleteVerifyRecord{center->GetSafeHwnd()}), 0, 0);
    // An accepted removal closes the centre by posting the modal result, which is read here from
    // the queue before the dialog handles it.
    ASSERT_TRUE(::PeekMessageW(&msg, center->GetSafeHwnd(), WM_DUI_MODAL_RESULT, WM_DUI_MODAL_RESULT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(IDOK));
    const auto saved = ReadMemberLogin();
    ASSERT_TRUE(saved.has_value());
    // -1 is the way that the centre shows as 免費試用 in the table above; the device id then stands in
    // for both account and secret.
    EXPECT_EQ(saved->way, -1);
    EXPECT_EQ(saved->account, L"DEV1");
    EXPECT_EQ(saved->secret, L"DEV1");

    // A window that is gone by the time the task ends only loses the answer.
    const HWND gone = center->GetSafeHwnd();
    system->RemoveDuiDialog(center);
    // Uses the handle copied before the dialog was removed. There is nothing to compare: the call
    // only has to return without touching the dead window.
    DeleteVerifyTask(0, 0, reinterpret_cast<DWORD_PTR>(new DeleteVerifyRecord{gone}), 0, 0);
}

} // namespace

} // namespace member_center_test
