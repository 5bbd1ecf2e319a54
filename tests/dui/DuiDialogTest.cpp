// Dialogs made from skin XML: the control factory, dialog creation and the registry, handler routing, the
// skin message box on the program's own update skin, framework timers and queued actions.

#include "dui/controls/DuiButton.h"
#include "dui/core/ControlFactory.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiActionTask.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiStar.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <new>
#include <thread>

namespace headless = platform::headless;

namespace dui_dialog_test {

namespace {

// One entry per message, with the label of the handler that got it. Since the recorders of a test
// share one journal, the order of entries is also the order of delivery.
struct Received {
    CString handler;
    UINT id;
    CString name;
    UINT msg;
};

// A handler that records every DUI message and timer it receives in a shared journal.
class RecordingHandler : public CDuiHandler {
public:
    RecordingHandler(CString label, std::vector<Received>& journal) : m_label(std::move(label)), m_journal(journal) {}
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM, LPARAM) override {
        m_journal.push_back({m_label, id, name, msg});
        return 0;
    }
    // The tick is recorded before the callback runs, so a tick in which the callback kills its own
    // timer still counts.
    void OnTimer(UINT timerId, CString timerName) override {
        timers.push_back({timerId, timerName});
        if (onTimer)
            onTimer(timerId);
    }
    std::vector<std::pair<UINT, CString>> timers;
    std::function<void(UINT)> onTimer;

private:
    CString m_label;
    std::vector<Received>& m_journal;
};

// SetUp only writes the skin and starts the system; a test that needs the route dialog opens it
// itself, which leaves the dialog registry empty for those that do not.
class DuiDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_route\" file=\"route.xml\"/>\n"
                                                      "  <res type=\"cfg\" name=\"appMutex\" value=\"TestApp\"/>\n"));
        // The layout serves routing and lookup: two buttons inside a panel, one outside it, a
        // close button in the base part, an area, a tag whose capital letter matches no control,
        // and a control that exists only while the "http" switch is on.
        folder.WriteFile("xml/route.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"route\" width=\"300\" height=\"200\">\n"
                         " <base><button name=\"button.close\" id=\"902\" pos=\"-20,0,-0,20\"/></base>\n"
                         " <body>\n"
                         "  <div name=\"panel\" pos=\"0,0,-0,-0\">\n"
                         "   <button name=\"inner\" pos=\"10,10\" width=\"50\" height=\"20\"/>\n"
                         "   <button name=\"own\" pos=\"10,40\" width=\"50\" height=\"20\"/>\n"
                         "  </div>\n"
                         "  <button name=\"outer\" pos=\"100,100\" width=\"50\" height=\"20\"/>\n"
                         "  <area name=\"zone\" pos=\"0,0,50,50\"/>\n"
                         "  <Button name=\"capital\"/>\n"
                         "  <version_ctrl version=\"http\"><text name=\"switched\"/></version_ctrl>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
    }
    // Handlers are destroyed here, while the journal they refer to still exists.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // The dialog belongs to the system. It can be null if creation fails, so a test that depends
    // on it should assert it.
    CDlgBase* OpenRouteDialog() {
        CDlgBase* dialog = (*system)->CreateDuiDialog(L"dlg_route", nullptr, L"", FALSE);
        headless::PumpMessages();
        return dialog;
    }

    SkinFolder folder;
    // Turns on "http", without which the content of version_ctrl in the route skin would not be
    // entered.
    SwitchScope switches{{L"http"}};
    std::unique_ptr<SystemScope> system;
    std::vector<Received> journal;
};

TEST_F(DuiDialogTest, CreatesControlsByExactTagInRegistrationOrder) {
    DuiSystem* dui = system->get();
    std::size_t builtins = dui->GetControlFactoryCount();
    // Checks for a multiple, not for equality, because each Init appends the whole set of built-in
    // records again, as the end of this test shows.
    EXPECT_EQ(builtins % DuiSkin::BuiltinControlCount, 0u);
    for (std::size_t i = 0; i < DuiSkin::BuiltinControlCount; ++i) {
        const wchar_t* tag = DuiSkin::BuiltinControlTag(i);
        // The caller owns the control it gets, hence the unique_ptr; the loop frees each one
        // before the next is made.
        std::unique_ptr<CControlBase> control(dui->CreateControlByName(tag, nullptr, nullptr));
        if (std::wstring(tag) == L"flash") {
            EXPECT_EQ(control, nullptr) << "no Flash player, no Flash host";
            continue;
        }
        ASSERT_NE(control, nullptr) << platform::ToUtf8(tag).GetString();
        EXPECT_STREQ(control->GetClassName(), tag);
        EXPECT_TRUE(control->IsClass(tag));
        EXPECT_TRUE(control->IsClass(L"control"));
    }
    // Tags are compared with their case, so "Button" is as unknown as a made-up name.
    EXPECT_EQ(dui->CreateControlByName(L"Button", nullptr, nullptr), nullptr);
    EXPECT_EQ(dui->CreateControlByName(L"unknown", nullptr, nullptr), nullptr);

    // The framework owns the record from here on.
    auto* second =
        new DuiControlFactoryRecord{nullptr, [](const wchar_t* tag, HWND, CDuiObject*) -> CControlBase* {
                                        // Claims the built-in tag "button" and the new tag "own"
                                        // and makes a star for both, so the class name of the
                                        // result tells which creator was used. The record has no
                                        // tag function, and its creator is still asked.
                                        return std::wcscmp(tag, L"button") == 0 || std::wcscmp(tag, L"own") == 0
                                                   ? new CDuiStar(nullptr, nullptr)
                                                   : nullptr;
                                    }};
    int index = dui->AddControlFactory(second);
    EXPECT_EQ(dui->AddControlFactory(second), index) << "a record already listed is not added again";
    // The built-in record was listed earlier, so its button is made and the star of the second
    // record is not.
    std::unique_ptr<CControlBase> button(dui->CreateControlByName(L"button", nullptr, nullptr));
    EXPECT_STREQ(button->GetClassName(), L"button") << "the first creator of a tag wins";
    std::unique_ptr<CControlBase> own(dui->CreateControlByName(L"own", nullptr, nullptr));
    EXPECT_STREQ(own->GetClassName(), L"star");

    dui->Init(L"", nullptr, nullptr, 0, L"", 1116, 102, L"");
    // Calling Init again keeps the records already there: the old count, the one added above and
    // another full set of built-ins.
    EXPECT_EQ(dui->GetControlFactoryCount(), builtins + 1 + DuiSkin::BuiltinControlCount);
}

// The return value tells who took an attribute: 0 for the star's own, 1 for the name handled by
// its base, and E_FAIL for one that nobody knows.
TEST_F(DuiDialogTest, StarTakesColourAndRadius) {
    CDuiStar star(nullptr, nullptr);
    EXPECT_EQ(star.SetAttribute(L"radius", L"-12", TRUE), 0);
    // A negative radius is stored as given, with no clamping to 0.
    EXPECT_EQ(star.radius, -12);
    EXPECT_EQ(star.SetAttribute(L"color", L"80FF0000", TRUE), 0);
    // All eight hex digits are kept, including the leading 80 for alpha.
    EXPECT_EQ(star.color.GetValue(), 0x80FF0000u);
    EXPECT_EQ(star.SetAttribute(L"name", L"s", TRUE), 1);
    EXPECT_EQ(star.SetAttribute(L"unknown", L"1", TRUE), E_FAIL);
}

TEST_F(DuiDialogTest, BuildsADialogFromItsXml) {
    CDlgBase* dialog = OpenRouteDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->GetSafeHwnd());
    EXPECT_EQ((*system)->GetDuiDialog(0), dialog);
    EXPECT_EQ(dialog->name, L"route");
    EXPECT_NE(dialog->GetControl(L"inner"), nullptr) << "found inside the panel";
    EXPECT_NE(dialog->GetControl(L"zone"), nullptr);
    // An area is listed separately in areas, yet GetControl finds it by name like a control.
    EXPECT_EQ(dialog->areas.size(), 1u);
    EXPECT_NE(dialog->GetControl(L"switched"), nullptr) << "an enabled version_ctrl is entered";
    // A tag without a creator is left out, and the rest of the dialog is still built.
    EXPECT_EQ(dialog->GetControl(L"capital"), nullptr);
    EXPECT_NE(dialog->GetBaseControl(L"button.close"), nullptr);
    // The base and the body are searched separately, so a body control is not found through
    // GetBaseControl.
    EXPECT_EQ(dialog->GetBaseControl(L"inner"), nullptr);
    CRect client;
    dialog->GetClientRect(&client);
    EXPECT_EQ(client.Width(), 300);
    // Two position values plus a size: 100 + 50 gives the right edge 150, and 100 + 20 gives the
    // bottom edge 120.
    EXPECT_EQ(dialog->GetControl(L"outer")->GetRect(), CRect(100, 100, 150, 120));
    EXPECT_EQ((*system)->GetDuiDialogByName(L"route"), dialog);
    // FindDuiDialog accepts a dotted name and matches the part before the dot, so "route.x" leads
    // to the dialog "route".
    EXPECT_EQ((*system)->FindDuiDialog(L"route.x"), dialog);
    EXPECT_EQ((*system)->GetDuiDialogByName(L"Route"), nullptr);
}

// A message goes to the handler of the control itself, then to that of an enclosing control or the
// dialog, and to all listed handlers when none of these has one.
TEST_F(DuiDialogTest, RoutesDuiMessagesToTheNearestHandler) {
    CDlgBase* dialog = OpenRouteDialog();
    DuiSystem* dui = system->get();
    // Added to the list without being tied to an object, so it can be reached only by a broadcast.
    auto* unattached = new RecordingHandler(L"unattached", journal);
    dui->AddDuiHandler(unattached);
    auto* own = new RecordingHandler(L"own", journal);
    ASSERT_TRUE(dui->RegisterHandler(dialog, own, L"own"));
    auto* panel = new RecordingHandler(L"panel", journal);
    ASSERT_TRUE(dui->RegisterHandler(dialog, panel, L"panel"));
    // Registering fails because no control has that name, but the handler is already in the list
    // and therefore takes part in the broadcast for "outer" below.
    EXPECT_FALSE(dui->RegisterHandler(dialog, new RecordingHandler(L"lost", journal), L"missing"))
        << "the handler stays registered";

    // "own" lies inside the panel but has a handler of its own, which wins. "inner" has none and
    // falls back to the panel's. "outer" has none anywhere above it, so every handler gets the
    // message, in the order they were added.
    struct Case {
        const wchar_t* control;
        std::vector<CString> receivers;
    } cases[] = {
        {L"own", {L"own"}},
        {L"inner", {L"panel"}},
        {L"outer", {L"unattached", L"own", L"panel", L"lost"}},
    };
    for (const Case& c : cases) {
        journal.clear();
        CControlBase* control = dialog->GetControl(c.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0), 0);
        std::vector<CString> receivers;
        for (const Received& r : journal) {
            receivers.push_back(r.handler);
            EXPECT_EQ(r.name, c.control);
            // MSG_BUTTON_UP arrives with the value 2, the number other tests pass directly as the
            // message.
            EXPECT_EQ(r.msg, 2u);
            EXPECT_EQ(r.id, static_cast<UINT>(control->id));
        }
        EXPECT_EQ(receivers, c.receivers) << platform::ToUtf8(c.control).GetString();
    }

    // An empty name ties the handler to the dialog itself. From now on "outer" has a handler above
    // it, so the broadcast that reached four handlers before becomes a single delivery.
    auto* whole = new RecordingHandler(L"dialog", journal);
    ASSERT_TRUE(dui->RegisterHandler(dialog, whole, L""));
    journal.clear();
    dialog->GetControl(L"outer")->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].handler, L"dialog");

    EXPECT_TRUE(dui->RemoveDuiHandler(unattached));
    // Removing a handler that is no longer listed is reported as false.
    EXPECT_FALSE(dui->RemoveDuiHandler(unattached));
}

TEST_F(DuiDialogTest, ABroadcastSkipsTheHandlerAfterOneThatRemovesItself) {
    DuiSystem* dui = system->get();
    struct SelfRemoving : CDuiHandler {
        LRESULT OnDuiMessage(UINT, CString, UINT, WPARAM, LPARAM) override {
            // The handler may be gone after this call, so nothing of it is used afterwards.
            DuiSystem::Instance()->RemoveDuiHandler(this);
            return 0;
        }
    };
    auto* first = new RecordingHandler(L"first", journal);
    dui->AddDuiHandler(first);
    dui->AddDuiHandler(new SelfRemoving);
    dui->AddDuiHandler(new RecordingHandler(L"skipped", journal));
    dui->AddDuiHandler(new RecordingHandler(L"last", journal));
    // Counting from "first" as 0, the self-removing handler is 1, "skipped" is 2 and "last" is 3.
    // The removal moves "skipped" down to 1 while the broadcast goes on with 2, which is now
    // "last".
    dui->BroadcastDuiMessage(1, L"x", 2, 0, 0);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].handler, L"first");
    EXPECT_EQ(journal[1].handler, L"last");
}

TEST_F(DuiDialogTest, DialogButtonsEndAModalDialog) {
    // Each button name and id is paired with the result expected from the modal dialog; the
    // results are the Windows values of IDOK, IDCANCEL, IDYES and IDNO.
    struct Case {
        const char* button;
        int id;
        int result;
    } cases[] = {{"button.ok", 910, 1}, {"button.cancel", 911, 2}, {"button.yes", 912, 6}, {"button.no", 913, 7}};
    for (const Case& c : cases) {
        CString xml;
        // The button name is a narrow string put into a wide format, so it needs %hs and not %s.
        xml.Format(L"<?xml version=\"1.0\"?><dlg width=\"100\" height=\"50\"><body>"
                   L"<button name=\"%hs\" id=\"%d\" pos=\"0,0\" width=\"10\" height=\"10\"/></body></dlg>",
                   c.button, c.id);
        // Takes the XML text itself in place of a resource name. The call returns only when the
        // dialog has ended, so the button press has to be arranged in the callback, which gets the
        // dialog first.
        int result = (*system)->ShowDuiDialog(xml, nullptr, L"", TRUE, 999, [&](CDlgBase* dialog) {
            // Pressed once the dialog runs.
            struct Press : CDuiHandler {
                CString button;
                void OnInit() override {
                    // The cast holds because the handler is registered with an empty name, which
                    // makes the dialog its object.
                    CDlgBase* dlg = static_cast<CDlgBase*>(object);
                    dlg->GetControl(button)->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
                }
            };
            auto* press = new Press;
            press->button = CString(c.button);
            DuiSystem::Instance()->RegisterHandler(dialog, press, L"");
        });
        EXPECT_EQ(result, c.result) << c.button;
        EXPECT_EQ((*system)->GetDuiDialogCount(), 0) << "a modal dialog leaves the registry when it ends";
    }
}

TEST_F(DuiDialogTest, FrameworkTimersReachHandlersAndEndOnKill) {
    CDlgBase* main = OpenRouteDialog();
    // The global timer functions take no dialog, so the test first makes sure that the route
    // dialog is entry 0 of the registry.
    ASSERT_EQ((*system)->GetDuiDialog(0), main);
    auto* handler = new RecordingHandler(L"timers", journal);
    (*system)->AddDuiHandler(handler);

    UINT_PTR first = AddDuiTimer(100, L"same", TRUE);
    // Two timers may share a name and an interval; they are told apart by id, which is why ticks
    // are counted by id below.
    UINT_PTR second = AddDuiTimer(100, L"same", TRUE);
    UINT_PTR unnamed = AddDuiTimer(100, L"quiet", FALSE);
    ASSERT_NE(first, 0u);
    int delayedRuns = 0;
    // Delayed calls are looked up by timer id, so this one belongs to the second timer and not to
    // the first one of the same name.
    handler->delayedCalls[static_cast<std::int32_t>(second)] = [&] { ++delayedRuns; };
    // The first timer kills itself inside its own tick.
    handler->onTimer = [&](UINT id) {
        if (id == first)
            KillDuiTimer(first);
    };
    // All three timers are due at the first step. The second step must add nothing: the first
    // timer has killed itself and the second ended with its delayed call.
    headless::AdvanceClock(100);
    headless::PumpMessages();
    headless::AdvanceClock(100);
    headless::PumpMessages();

    int firstTicks = 0, secondTicks = 0, unnamedTicks = 0;
    for (auto& [id, name] : handler->timers) {
        firstTicks += id == first;
        secondTicks += id == second;
        unnamedTicks += id == unnamed;
        // The handler must not hear of "quiet" at all, so each recorded tick carries the shared
        // name.
        EXPECT_EQ(name, L"same");
    }
    EXPECT_EQ(firstTicks, 1);
    EXPECT_EQ(secondTicks, 1) << "a delayed call's timer is killed at its first tick";
    EXPECT_EQ(delayedRuns, 1);
    EXPECT_EQ(unnamedTicks, 0) << "timers without the named flag reach only the owner";
    EXPECT_EQ(main->KillDuiTimer(L"quiet"), 0) << "a dialog with no animation has no tick timer of its own";
    EXPECT_EQ(main->KillDuiTimer(L"none"), 0);
}

TEST_F(DuiDialogTest, TwoTimersOfOneNameAreKilledFirstAddedFirst) {
    CDlgBase* main = OpenRouteDialog();
    // The dialog may already have timers of its own, so the checks work relative to this count.
    int before = main->GetDuiTimerCount();
    UINT_PTR a = main->AddDuiTimer(50, L"twin", FALSE);
    UINT_PTR b = main->AddDuiTimer(50, L"twin", FALSE);
    // KillDuiTimer returns how many timers remain. Two were added and one was removed, hence
    // before + 1.
    EXPECT_EQ(main->KillDuiTimer(L"twin"), before + 1);
    // The newer timer is still last in the list, so it was the older one that went.
    ASSERT_EQ(main->timers.back().id, b);
    EXPECT_NE(a, b);
    main->KillAllDuiTimers();
    EXPECT_EQ(main->GetDuiTimerCount(), 0);
}

TEST_F(DuiDialogTest, QueuedMessagesRunOnTheUiThreadThroughTheMainDialog) {
    CDlgBase* main = OpenRouteDialog();
    auto* handler = new RecordingHandler(L"dialog", journal);
    (*system)->RegisterHandler(main, handler, L"");
    CControlBase* outer = main->GetControl(L"outer");
    // With taskMsg set, HandleMessage queues the message as a task and returns 0 at once, without
    // calling the handler.
    outer->taskMsg = 1;
    EXPECT_EQ(outer->HandleMessage(static_cast<UINT>(outer->id), 2, 0, 0), 0);
    EXPECT_TRUE(journal.empty()) << "nothing runs inside the message";
    // The task passes through the queue before it is posted to the main window, which takes real
    // time. The loop therefore alternates short sleeps with pumping and gives up after ten
    // seconds, so a lost task fails the test and does not hang it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (journal.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        headless::PumpMessages();
    }
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].name, L"outer");

    // A task whose owner went away before it ran does nothing.
    journal.clear();
    auto* owner = new CDuiStar(nullptr, nullptr);
    AddDuiActionTask(1, 2, 0, 0, L"gone", L"", owner);
    delete owner;
    // Tasks of one priority run in order: once a later one has run, the first one had its turn.
    AddDuiActionTask(static_cast<UINT>(outer->id), 2, 0, 0, L"outer", L"", outer);
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (journal.empty() && std::chrono::steady_clock::now() < later) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        headless::PumpMessages();
    }
    // A task that had run for the deleted owner would have added an entry for "gone" before this
    // one, making two.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].name, L"outer");
}

TEST_F(DuiDialogTest, TasksStillQueuedForTheMainDialogAreCancelledWhenItsWindowGoes) {
    // Records each status passed to OnFinish and sets a flag in its destructor, so the test can
    // see both the cancellation and the release of the last reference. Both targets are references
    // to test locals, since the task may be deleted before they are read.
    struct CountedTask : DuiSkin::IBaseTask {
        CountedTask(std::vector<int>& finished, bool& deleted) : finished(finished), deleted(deleted) {}
        ~CountedTask() override { deleted = true; }
        int Run(CDuiTaskQueue*) override { return 1; }
        void OnFinish(CDuiTaskQueue*, int status) override { finished.push_back(status); }
        std::vector<int>& finished;
        bool& deleted;
    };
    CDlgBase* main = OpenRouteDialog();
    ASSERT_NE(main, nullptr);
    std::vector<int> finished;
    bool deleted = false;
    auto* task = new CountedTask(finished, deleted);
    // A new task starts with no references. This one belongs to the posted message, which carries
    // a bare pointer, so whoever takes the message out must give it back.
    task->AddRef();
    CDuiTaskQueue* queue = &(*system)->GetTaskQueue();
    // The message is still waiting when the window is destroyed, because nothing is pumped in
    // between.
    ASSERT_TRUE(::PostMessageW(main->m_hWnd, WM_DUI_RUN_TASK, reinterpret_cast<WPARAM>(task),
                               reinterpret_cast<LPARAM>(queue)));
    ::DestroyWindow(main->m_hWnd);
    headless::PumpMessages();
    EXPECT_TRUE(deleted) << "the posted reference was given back";
    // Exactly one entry: OnFinish is called once, with Cancelled and not with the 1 that Run would
    // return.
    EXPECT_EQ(finished, (std::vector<int>{DuiSkin::IBaseTask::Cancelled}));
}

TEST_F(DuiDialogTest, ATaskPostedAfterTheMainDialogsSweepIsStillGivenBackWhenItsWindowEnds) {
    struct CountedTask : DuiSkin::IBaseTask {
        CountedTask(std::vector<int>& finished, bool& deleted) : finished(finished), deleted(deleted) {}
        ~CountedTask() override { deleted = true; }
        int Run(CDuiTaskQueue*) override { return 1; }
        void OnFinish(CDuiTaskQueue*, int status) override { finished.push_back(status); }
        std::vector<int>& finished;
        bool& deleted;
    };
    // A child ends after its parent's WM_DESTROY, so what it posts to the parent misses the parent's sweep.
    class PostingChild : public CWnd {
    public:
        BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
            // Posting happens before the base class handles the message. A null task makes the
            // child an ordinary window.
            if (msg == WM_DESTROY && task)
                posted = DuiSystem::PostRunTask(task, queue);
            return CWnd::OnWndMsg(msg, wParam, lParam, result);
        }
        DuiSkin::IBaseTask* task{nullptr};
        CDuiTaskQueue* queue{nullptr};
        bool posted{false};
    };
    CDlgBase* main = OpenRouteDialog();
    ASSERT_NE(main, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"TaskPostingChild";
    RegisterClassW(&wc);
    PostingChild child;
    // The window must be a real child of the main dialog, because DestroyWindow on the parent then
    // ends it too and sends it WM_DESTROY after the parent has had its own.
    ASSERT_TRUE(child.CreateEx(0, L"TaskPostingChild", L"", WS_CHILD, 0, 0, 10, 10, main->m_hWnd, nullptr));

    std::vector<int> finished;
    bool deleted = false;
    auto* task = new CountedTask(finished, deleted);
    task->AddRef(); // the worker's reference
    child.task = task;
    child.queue = &(*system)->GetTaskQueue();
    ::DestroyWindow(main->m_hWnd);
    headless::PumpMessages();
    ASSERT_TRUE(child.posted) << "the main window still took posts while its children ended";
    // Posting raised the count from 1 to 2 and dropping the message lowered it again, which leaves
    // the worker's reference added above.
    EXPECT_EQ(task->GetRefCount(), 1) << "the dropped message gave its reference back";
    EXPECT_EQ(finished, (std::vector<int>{DuiSkin::IBaseTask::Cancelled})) << "told it will never run";
    // Gives back what is left. The loop reads the local flag and not the task, which no longer
    // exists once its destructor has set the flag.
    while (!deleted)
        task->ReleaseRef();
}

TEST_F(DuiDialogTest, ATaskOfADestroyedOwnerNeverRunsAgainstAnObjectAtItsAddress) {
    // Raw storage with the alignment of a star lets two objects be built one after the other at
    // the same address.
    alignas(CDuiStar) unsigned char storage[sizeof(CDuiStar)];
    auto* gone = new (storage) CDuiStar(nullptr, nullptr);
    gone->SetID(77);
    // The task is made while its owner is alive and is run only after that owner is gone.
    CDuiActionTask stale(gone, 77, L"star", 2, 0, 0, L"");
    gone->~CDuiStar();

    auto* successor = new (storage) CDuiStar(nullptr, nullptr);
    // The successor has the same address, type and id as the old owner, so neither a pointer nor
    // an id comparison could tell them apart.
    successor->SetID(77);
    RecordingHandler handler(L"successor", journal);
    successor->SetDuiHandler(&handler);
    stale.DoAction();
    EXPECT_TRUE(journal.empty()) << "the object at the old address is not the task's owner";

    // The counterpart: the same arguments with a living owner do reach the handler, so the empty
    // journal above is not down to faulty routing in the test.
    CDuiActionTask live(successor, 77, L"star", 2, 0, 0, L"");
    live.DoAction();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].handler, L"successor");
    // The recorder is a local of this test, so the star lets go of it before its destructor runs.
    // Placement new also means that the destructor has to be called by hand.
    successor->handler = nullptr;
    successor->~CDuiStar();
}

TEST(DuiObjectTest, CountersHandOutIdsAndAttributesApplyPosLast) {
    // The counter is shared by the whole process, so the ids are checked relative to its current
    // value and not against fixed numbers.
    std::int32_t next = CDuiObject::PeekObjectCounter();
    CDuiObject first;
    CDuiObject second;
    EXPECT_EQ(first.id, next);
    EXPECT_EQ(second.id, next + 1);
    EXPECT_EQ(first.SetAttribute(L"id", L"42", TRUE), 1);
    EXPECT_EQ(first.id, 42);
    first.SetAttribute(L"id", L"abc", TRUE);
    // Text that is not a number gives id 0; the earlier 42 is not kept.
    EXPECT_EQ(first.id, 0);

    CDuiObject parent;
    parent.SetRect(0, 0, 400, 300);
    DuiXmlDocument document;
    // pos comes first in the XML but needs width and height for the right and bottom edges.
    // Applied last, it gives 10 + 100 = 110 and 20 + 30 = 50.
    ASSERT_TRUE(document.LoadText(L"<button pos=\"10,20\" width=\"100\" height=\"30\" show=\"true\"/>"));
    CControlBase control(nullptr, &parent);
    control.Load(document.Child(L"button"));
    EXPECT_EQ(control.GetRect(), CRect(10, 20, 110, 50));
    EXPECT_EQ(control.GetPosText(), L"10,20");

    CControlBase sized(nullptr, &parent);
    EXPECT_EQ(sized.SetAttribute(L"pos", L"10,20,-10", TRUE), TRUE);
    EXPECT_EQ(sized.GetRect(), CRect()) << "three items change nothing";
    // The right edge 40 lies left of the left edge 50, so the rectangle counts as empty even
    // though its height is positive.
    sized.SetAttribute(L"pos", L"50,50,40,60", TRUE);
    EXPECT_EQ(sized.GetRect(), CRect()) << "an empty four-item rectangle changes nothing";
    sized.SetAttribute(L"pos", L"10,20", TRUE);
    EXPECT_EQ(sized.GetRect(), CRect(10, 20, 10, 20)) << "two items without a size give an empty rectangle";
    EXPECT_EQ(sized.SetAttribute(L"width", L"", TRUE), E_FAIL);
}

TEST(DuiControlTest, ControlIdsWrapFrom20000To10000) {
    CControlBase probe(nullptr, nullptr);
    // Take ids until the counter reaches 20000.
    std::vector<std::unique_ptr<CControlBase>> controls;
    // The counter is shared by all controls, so the number of steps depends on what ran before.
    // The loop ends when the next id to hand out is 20000.
    while (CControlBase::PeekControlCounter() < 20000)
        controls.push_back(std::make_unique<CControlBase>(nullptr, nullptr));
    CControlBase at20000(nullptr, nullptr);
    CControlBase after(nullptr, nullptr);
    CControlBase next(nullptr, nullptr);
    EXPECT_EQ(at20000.id, 20000);
    // 20000 itself is still handed out; the wrap to 10000 comes with the control after it.
    EXPECT_EQ(after.id, 10000);
    EXPECT_EQ(next.id, 10001);
}

TEST(DuiControlTest, CommonAttributesAndEvents) {
    CControlBase control(nullptr, nullptr);
    // The cases run in order on one control, so later ones see the state left by earlier ones. The
    // expected results differ by attribute: some report success with 0, others with 1.
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT result;
    } cases[] = {
        {L"show", L"0", 0},          {L"disable", L"", E_FAIL},
        {L"disable", L"1", TRUE},    {L"response", L"true", 0},
        {L"tabstop", L"1", 0},       {L"shortcut", L"ctrl+s", TRUE},
        {L"shortcut", L"", E_FAIL},  {L"cursor", L"hand", TRUE},
        {L"cursor", L"", E_FAIL},    {L"duimsg", L"mousemove|keydown||bogus", TRUE},
        {L"duimsg", L"", E_FAIL},    {L"taskmsg", L"1", 0},
        {L"tip-width", L"80", 0},    {L"img-change", L"2", 1},
        {L"nonsense", L"1", E_FAIL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(control.SetAttribute(c.name, c.value, TRUE), c.result) << platform::ToUtf8(c.name).GetString();
    EXPECT_FALSE(control.visible);
    EXPECT_TRUE(control.disabled);
    // 83 is the virtual key code of S and 0x11 is VK_CONTROL. The empty shortcut that came after
    // "ctrl+s" was refused and did not clear them.
    EXPECT_EQ(control.shortcutKey, 83);
    EXPECT_EQ(control.shortcutModifier, 0x11);
    // In "mousemove|keydown||bogus" the empty item and the unknown name are passed over, and the
    // two known events are still switched on.
    EXPECT_TRUE(control.evtMouseMove);
    EXPECT_TRUE(control.evtKeyDown);
    EXPECT_FALSE(control.evtKeyUp);
    EXPECT_NE(control.cursor, nullptr);
    EXPECT_TRUE(control.EnableDuiEvent(L"controldrag"));
    // Event names are matched with their case, unlike what the spelling "mousemove" in the skin
    // might suggest.
    EXPECT_FALSE(control.EnableDuiEvent(L"MouseMove"));
}

} // namespace

} // namespace dui_dialog_test
