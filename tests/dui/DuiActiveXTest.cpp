// The "activex" host with an object of the test's own: the control site the object asks its site for, the
// drawing interface the host prefers, how a windowless object gets its window's input, and the framework's COM
// start and end. Pictures go to the build folder as activex-view-*.png.

#include "dui/views/DuiActiveX.h"
#include "dui/views/ActiveXCtrl.h"
#include "dui/views/DuiWebBrowserCtrl.h"
#include "platform/com/Com.h"

#include "tests/dui/DlgBaseFixture.h"

#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowBackend.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dui_active_x_test {

namespace {

using dlgtest::DialogFixture;
namespace headless = platform::headless;

constexpr CLSID kFakeClass{0x5A1E0D3C, 0x77B2, 0x4C19, {0x9E, 0x41, 0x2D, 0x6F, 0x10, 0xA8, 0x3B, 0x57}};
constexpr const wchar_t* kFakeClassText = L"{5A1E0D3C-77B2-4C19-9E41-2D6F10A83B57}";

// The drawing and in-place interfaces an object answers.
struct ViewAnswers {
    bool ex{true};
    bool two{true};
    bool plain{true};
    bool inPlace{true};           // IOleInPlaceObject
    bool windowlessInPlace{true}; // IOleInPlaceObjectWindowless
};

// What the in-place object answers for a key press it handles itself.
constexpr LRESULT kKeyAnswer = 0x5A;

// A windowless object. Each drawing interface it answers is a part of its own that fills the bounds with
// its colour, so the picture and the record say which one the host drew through.
class FakeControl final : public IOleObject, public IDispatch {
public:
    static inline ViewAnswers next;
    static inline FakeControl* last = nullptr;
    // The window message on which the object asks its site for the keyboard focus (WM_SETFOCUS: when the host
    // asks it to become UI-active), as an object that takes the keys does; 0 for none.
    static inline UINT takesFocusOn = 0;

    class View final : public IViewObjectEx {
    public:
        View(FakeControl* outer, const char* name, COLORREF colour) : outer(outer), name(name), colour(colour) {}
        HRESULT QueryInterface(REFIID iid, void** out) override { return outer->QueryInterface(iid, out); }
        ULONG AddRef() override { return outer->AddRef(); }
        ULONG Release() override { return outer->Release(); }
        HRESULT Draw(DWORD aspect, LONG index, void*, void*, HDC, HDC dc, const RECT* bounds, const RECT*, void*,
                     ULONG_PTR) override {
            if (aspect != DVASPECT_CONTENT || index != -1 || !dc || !bounds)
                return E_INVALIDARG;
            outer->drawnBy.push_back(name);
            HBRUSH brush = ::CreateSolidBrush(colour);
            ::FillRect(dc, bounds, brush);
            ::DeleteObject(brush);
            return S_OK;
        }
        HRESULT GetExtent(DWORD, LONG, void*, SIZE*) override { return E_NOTIMPL; }
        HRESULT GetViewStatus(DWORD*) override { return E_NOTIMPL; }

    private:
        FakeControl* outer;
        const char* name;
        COLORREF colour;
    };

    // Records the messages it is offered; handles key presses itself and leaves the rest to the container.
    class InPlace final : public IOleInPlaceObjectWindowless {
    public:
        explicit InPlace(FakeControl* outer) : outer(outer) {}
        HRESULT QueryInterface(REFIID iid, void** out) override { return outer->QueryInterface(iid, out); }
        ULONG AddRef() override { return outer->AddRef(); }
        ULONG Release() override { return outer->Release(); }
        HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
        HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
        HRESULT InPlaceDeactivate() override { return S_OK; }
        HRESULT UIDeactivate() override { return S_OK; }
        HRESULT SetObjectRects(const RECT* position, const RECT*) override {
            outer->objectRect = *position;
            return S_OK;
        }
        HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
        HRESULT OnWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) override {
            outer->messages.push_back(msg);
            if (msg == takesFocusOn)
                TakeFocus(outer->controlSite.Get());
            if (msg != WM_KEYDOWN)
                return S_FALSE;
            *result = kKeyAnswer;
            return S_OK;
        }
        HRESULT GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }

    private:
        FakeControl* outer;
    };

    static HRESULT Create(REFIID iid, void** object) {
        auto* made = new FakeControl(next);
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        if (SUCCEEDED(hr))
            last = made;
        return hr;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleObject || iid == IID_IOleControl)
            *out = static_cast<IOleObject*>(this);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IViewObjectEx && answers.ex)
            *out = &ex;
        else if (iid == IID_IViewObject2 && answers.two)
            *out = &two;
        else if (iid == IID_IViewObject && answers.plain)
            *out = &plain;
        else if ((iid == IID_IOleInPlaceObject && answers.inPlace) ||
                 (iid == IID_IOleInPlaceObjectWindowless && answers.windowlessInPlace))
            *out = &inPlace;
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) {
            if (last == this)
                last = nullptr;
            delete this;
        }
        return left;
    }

    // The client site arrives before activation; the object asks it for the control site at once.
    HRESULT SetClientSite(IOleClientSite* site) override {
        controlSite.Reset();
        if (site)
            site->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(controlSite.Put()));
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCWSTR, LPCWSTR) override { return S_OK; }
    HRESULT Close(DWORD) override { return S_OK; }
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND, const RECT*) override {
        if (verb == OLEIVERB_UIACTIVATE && takesFocusOn == WM_SETFOCUS)
            TakeFocus(site);
        ComPtr<IOleInPlaceSiteWindowless> inPlace;
        if (verb == OLEIVERB_INPLACEACTIVATE && site &&
            SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(inPlace.Put()))))
            inPlace->OnInPlaceActivateEx(nullptr, ACTIVATE_WINDOWLESS);
        return S_OK;
    }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        *status = 0;
        return S_OK;
    }
    HRESULT SetExtent(DWORD, SIZE*) override { return S_OK; }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    // Holds the site for the call, as a caller of an interface does.
    static void TakeFocus(IUnknown* site) {
        ComPtr<IOleInPlaceSiteWindowless> inPlace;
        if (site &&
            SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(inPlace.Put()))))
            inPlace->SetFocus(TRUE);
    }

    ComPtr<IOleControlSite> controlSite;
    std::vector<std::string> drawnBy;
    std::vector<UINT> messages;
    RECT objectRect{};

private:
    explicit FakeControl(ViewAnswers answers) : answers(answers) {}
    ~FakeControl() = default;

    ViewAnswers answers;
    ULONG refs{1};
    View ex{this, "ex", RGB(0, 160, 0)};
    View two{this, "2", RGB(0, 0, 200)};
    View plain{this, "plain", RGB(200, 0, 0)};
    InPlace inPlace{this};
};

class DuiActiveXTest : public DialogFixture {
protected:
    void SetUp() override {
        CoRegisterProgramClass(kFakeClass, L"QxTest.FakeControl", &FakeControl::Create);
        FakeControl::next = {};
        FakeControl::takesFocusOn = 0;
        DialogFixture::SetUp();
    }

    CDuiActiveX* OpenHost(const wchar_t* extra = L"") {
        std::wstring body =
            L"<div name=\"holder\" pos=\"0,0,200,150\"><activex name=\"ax\" pos=\"20,20,120,80\" clsid=\"";
        body += kFakeClassText;
        body += L"\" ";
        body += extra;
        body += L"/></div>";
        dialog = Open(L"", body.c_str());
        return dialog ? static_cast<CDuiActiveX*>(dialog->GetControl(L"ax")) : nullptr;
    }

    CDlgBase* dialog{nullptr};
};

TEST_F(DuiActiveXTest, TheObjectGetsAControlSiteThatAnswersAsAContainerWithoutExtrasDoes) {
    CDuiActiveX* host = OpenHost();
    ASSERT_NE(host, nullptr);
    FakeControl* fake = FakeControl::last;
    ASSERT_NE(fake, nullptr) << "the object was not created";
    ASSERT_TRUE(fake->controlSite) << "the site did not answer IOleControlSite";
    IOleControlSite* controlSite = fake->controlSite.Get();

    EXPECT_EQ(controlSite->OnControlInfoChanged(), S_OK);
    EXPECT_EQ(controlSite->LockInPlaceActive(TRUE), S_OK);
    EXPECT_EQ(controlSite->TranslateAccelerator(nullptr, 0), S_FALSE);
    EXPECT_EQ(controlSite->ShowPropertyFrame(), E_NOTIMPL);

    EXPECT_EQ(controlSite->GetExtendedControl(nullptr), E_POINTER);
    IDispatch* extended = nullptr;
    ASSERT_EQ(controlSite->GetExtendedControl(&extended), S_OK);
    EXPECT_EQ(extended, static_cast<IDispatch*>(fake)) << "the extended control is the object's own IDispatch";
    extended->Release();

    // The focus the object reports is the one the in-place site answers with.
    ComPtr<IOleInPlaceSiteWindowless> inPlace;
    ASSERT_EQ(controlSite->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(inPlace.Put())),
              S_OK);
    EXPECT_EQ(controlSite->OnFocus(TRUE), S_OK);
    EXPECT_EQ(inPlace->GetFocus(), S_OK);
    EXPECT_EQ(controlSite->OnFocus(FALSE), S_OK);
    EXPECT_EQ(inPlace->GetFocus(), S_FALSE);

    // Once the host has let go of the site, what needs the host is refused and the rest still answers.
    inPlace.Reset();
    controlSite->AddRef();
    StopSystem();
    EXPECT_EQ(controlSite->GetExtendedControl(&extended), E_UNEXPECTED);
    EXPECT_EQ(extended, nullptr);
    EXPECT_EQ(controlSite->OnFocus(TRUE), E_UNEXPECTED);
    EXPECT_EQ(controlSite->OnControlInfoChanged(), S_OK);
    controlSite->Release();
    EXPECT_EQ(FakeControl::last, nullptr) << "a reference to the object was left behind";
}

// Converts between HIMETRIC and the dialog's pixels at the screen's logical dpi, either way, and refuses what
// names no single direction or has nowhere to read or write.
TEST_F(DuiActiveXTest, TheControlSiteConvertsBetweenHimetricAndContainerPixelsBothWays) {
    ASSERT_NE(OpenHost(), nullptr);
    ASSERT_NE(FakeControl::last, nullptr);
    ComPtr<IOleControlSite> controlSite;
    FakeControl::last->controlSite->AddRef();
    controlSite.Reset(FakeControl::last->controlSite.Get());
    // The conversion needs no host; with none, the screen's dpi can change under no open window.
    StopSystem();

    constexpr DWORD kPos = XFORMCOORDS_POSITION;
    constexpr DWORD kSize = XFORMCOORDS_SIZE;
    constexpr DWORD kToPixels = XFORMCOORDS_HIMETRICTOCONTAINER;
    constexpr DWORD kToHimetric = XFORMCOORDS_CONTAINERTOHIMETRIC;
    struct Case {
        int dpi;
        DWORD flags;
        POINTL himetric; // input going to pixels, expected output going to HIMETRIC
        POINTF pixels;   // the other way round
    };
    const Case cases[] = {
        {96, kPos | kToPixels, {2540, 5080}, {96.0f, 192.0f}},
        {96, kSize | kToPixels, {1270, -2540}, {48.0f, -96.0f}},
        {96, kPos | kToPixels, {1, 0}, {96.0f / 2540.0f, 0.0f}},
        {96, kPos | kToHimetric, {2540, 1270}, {96.0f, 48.0f}},
        {96, kSize | kToHimetric, {40, -265}, {1.5f, -10.0f}}, // 39.69 and -264.58, rounded
        {96, kToHimetric, {0, 0}, {0.0f, 0.0f}},
        {120, kPos | kToPixels, {2540, 1270}, {120.0f, 60.0f}},
        {120, kSize | kToHimetric, {2540, 635}, {120.0f, 30.0f}},
        {144, kSize | kToHimetric, {1693, 3387}, {96.0f, 192.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, flags " << c.flags);
        if (c.dpi != 96) {
            SetProcessDPIAware();
            platform::ScreenInfo screen = platform::GetScreenInfo();
            screen.dpiX = screen.dpiY = c.dpi;
            platform::SetScreenInfo(screen);
        }
        if (c.flags & kToPixels) {
            POINTL himetric = c.himetric;
            POINTF pixels{-1.0f, -1.0f};
            ASSERT_EQ(controlSite->TransformCoords(&himetric, &pixels, c.flags), S_OK);
            EXPECT_FLOAT_EQ(pixels.x, c.pixels.x);
            EXPECT_FLOAT_EQ(pixels.y, c.pixels.y);
            EXPECT_EQ(himetric.x, c.himetric.x) << "the input was changed";
        } else {
            POINTL himetric{-1, -1};
            POINTF pixels = c.pixels;
            ASSERT_EQ(controlSite->TransformCoords(&himetric, &pixels, c.flags), S_OK);
            EXPECT_EQ(himetric.x, c.himetric.x);
            EXPECT_EQ(himetric.y, c.himetric.y);
        }
    }
    platform::headless::ResetProcessSettings();
    platform::gdi::InstallWindowDCs();

    POINTL himetric{2540, 2540};
    POINTF pixels{7.0f, 7.0f};
    const struct {
        const char* name;
        POINTL* himetric;
        POINTF* pixels;
        DWORD flags;
    } refused[] = {
        {"no direction", &himetric, &pixels, kPos},
        {"no flags", &himetric, &pixels, 0},
        {"both directions", &himetric, &pixels, kPos | kToPixels | kToHimetric},
        {"no HIMETRIC point", nullptr, &pixels, kPos | kToPixels},
        {"no container point", &himetric, nullptr, kPos | kToHimetric},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(controlSite->TransformCoords(r.himetric, r.pixels, r.flags), E_INVALIDARG) << r.name;
        EXPECT_EQ(himetric.x, 2540) << r.name << ": written though refused";
        EXPECT_EQ(pixels.x, 7.0f) << r.name << ": written though refused";
    }
    // Pixels beyond what a HIMETRIC number holds are refused rather than wrapped.
    for (float far : {1e12f, -1e12f, std::nanf("")}) {
        POINTF outside{far, 0.0f};
        EXPECT_EQ(controlSite->TransformCoords(&himetric, &outside, kSize | kToHimetric), E_INVALIDARG) << far;
        EXPECT_EQ(himetric.x, 2540);
    }
}

// A windowless object gets the input of the window it lives in through its windowless interface, and what it
// leaves goes to the default handling; an object with only the plain in-place interface still takes its
// rectangle, and its window keeps the default handling.
TEST_F(DuiActiveXTest, AWindowlessObjectGetsItsWindowsInputThroughItsWindowlessInterface) {
    struct Case {
        const char* name;
        bool windowlessInPlace;
    };
    for (const Case& c : {Case{"windowless interface", true}, Case{"plain interface only", false}}) {
        SCOPED_TRACE(c.name);
        StopSystem();
        StartSystem("");
        FakeControl::next = {};
        FakeControl::next.windowlessInPlace = c.windowlessInPlace;
        CDuiActiveX* host = OpenHost();
        ASSERT_NE(host, nullptr);
        FakeControl* fake = FakeControl::last;
        ASSERT_NE(fake, nullptr);
        ASSERT_TRUE(host->site->IsWindowless());
        EXPECT_TRUE(host->site->IsInPlaceActive());
        ASSERT_NE(host->site->GetInPlaceObject(), nullptr);
        EXPECT_EQ(host->site->GetWindowlessObject() != nullptr, c.windowlessInPlace);
        EXPECT_EQ(fake->objectRect.left, 20);
        EXPECT_EQ(fake->objectRect.bottom, 80);

        const HWND window = host->GetNativeHWnd();
        ASSERT_TRUE(::IsWindow(window));
        fake->messages.clear();
        const LRESULT key = ::SendMessageW(window, WM_KEYDOWN, 'A', 0);
        const LRESULT click = ::SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(30, 30));
        ::SendMessageW(window, WM_PAINT, 0, 0);
        if (c.windowlessInPlace) {
            EXPECT_EQ(key, kKeyAnswer) << "the object's own answer to the key was lost";
            EXPECT_EQ(click, 0) << "what the object left did not get the default handling";
            EXPECT_EQ(fake->messages, (std::vector<UINT>{WM_KEYDOWN, WM_LBUTTONDOWN}))
                << "painting belongs to the host window";
        } else {
            EXPECT_EQ(key, 0);
            EXPECT_TRUE(fake->messages.empty());
        }
    }
}

// The object reaches a handler from inside a call of the host: asked to become UI-active when its window takes the
// focus, or handed its window's input, it takes the keyboard focus, and the host's focus report reaches the
// handler. The handler removing the host or ending its dialog leaves nothing of the host touched afterwards
// (AddressSanitizer sees any touch).
TEST_F(DuiActiveXTest, AHostRemovedByAHandlerItsObjectReachedIsNotTouchedAgain) {
    // An event the browser host passes on ("invoke") arrives as a DUI message of the event's id.
    constexpr UINT kEvent = 102;
    class Remover : public CDuiHandler {
    public:
        Remover(UINT report, std::function<void()> step) : m_report(report), m_step(std::move(step)) {}
        LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) override {
            if (name == L"ax" && msg == m_report && m_step)
                std::exchange(m_step, nullptr)();
            return 0;
        }

    private:
        UINT m_report;
        std::function<void()> m_step;
    };
    struct Case {
        const char* name;
        UINT message; // 0: the object fires an event
        bool endsDialog;
    };
    // The browser host with the test's object in place of the browser's class, made as the application makes a
    // control.
    struct TestBrowser : CDuiWebBrowserCtrl {
        using CDuiWebBrowserCtrl::CDuiWebBrowserCtrl;
        void SetDefaultClass() override {}
    };
    for (const Case& c :
         {Case{"activation, host removed", WM_SETFOCUS, false}, Case{"activation, dialog ended", WM_SETFOCUS, true},
          Case{"windowless key, host removed", WM_KEYDOWN, false},
          Case{"windowless key, dialog ended", WM_KEYDOWN, true},
          Case{"windowless click, host removed", WM_LBUTTONDOWN, false}, Case{"event, host removed", 0, false},
          Case{"event, dialog ended", 0, true}}) {
        SCOPED_TRACE(c.name);
        StopSystem();
        StartSystem("");
        FakeControl::next = {};
        FakeControl::takesFocusOn = c.message;
        const bool event = c.message == 0;
        CDuiActiveX* host = OpenHost(L"duimsg=\"focuschange\"");
        ASSERT_NE(host, nullptr);
        if (event) {
            auto* browser = new TestBrowser(dialog->GetSafeHwnd(), host->GetParent());
            DuiXmlDocument document;
            ASSERT_TRUE(document.LoadText((std::wstring(L"<webbrowser name=\"ax\" pos=\"20,20,120,80\" clsid=\"") +
                                           kFakeClassText + L"\" duimsg=\"invoke\"/>")
                                              .c_str()));
            dialog->GetControl(L"holder")->RemoveControl(host);
            ASSERT_TRUE(browser->Load(document.Root().first_child()));
            dialog->GetControl(L"holder")->AddControl(browser);
            host = browser;
        }
        ASSERT_NE(FakeControl::last, nullptr);
        const std::weak_ptr<const void> gone = c.endsDialog ? dialog->GetLifeHandle() : host->GetLifeHandle();
        CDlgBase* owner = dialog;
        CControlBase* holder = dialog->GetControl(L"holder");
        (*system)->RegisterHandler(dialog,
                                   new Remover(event ? kEvent : CControlBase::MSG_FOCUS_CHANGE,
                                               [&] {
                                                   if (c.endsDialog)
                                                       (*system)->RemoveDuiDialog(owner);
                                                   else
                                                       holder->RemoveControl(host);
                                               }),
                                   L"");
        const HWND window = host->GetNativeHWnd();
        ASSERT_TRUE(::IsWindow(window));
        if (event) {
            // Held for the call, as the object's connection point holds its sink.
            ComPtr<IDispatch> sink;
            ASSERT_EQ(
                FakeControl::last->controlSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(sink.Put())),
                S_OK);
            DISPPARAMS none{};
            sink->Invoke(kEvent, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
        } else {
            ::SendMessageW(window, c.message, c.message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(30, 30));
        }
        headless::PumpMessages();
        EXPECT_TRUE(gone.expired()) << "the handler ran";
        EXPECT_FALSE(::IsWindow(window)) << "the host's window went with it";
    }
    EXPECT_EQ(FakeControl::last, nullptr) << "a reference to the object was left behind";
}

// The host draws through the richest drawing interface the object offers, and draws nothing without one.
TEST_F(DuiActiveXTest, TheHostDrawsThroughTheRichestViewInterfaceTheObjectOffers) {
    struct Case {
        const char* name;
        ViewAnswers answers;
        const char* drawnBy; // null: nothing is drawn
        DWORD pixel;         // 0xRRGGBB inside the control
    };
    const Case cases[] = {
        {"all", {true, true, true}, "ex", 0x00A000},
        {"ex-and-plain", {true, false, true}, "ex", 0x00A000},
        {"two-and-plain", {false, true, true}, "2", 0x0000C8},
        {"plain", {false, false, true}, "plain", 0xC80000},
        {"none", {false, false, false}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopSystem();
        StartSystem("");
        FakeControl::next = c.answers;
        CDuiActiveX* host = OpenHost();
        ASSERT_NE(host, nullptr);
        FakeControl* fake = FakeControl::last;
        ASSERT_NE(fake, nullptr);
        ASSERT_NE(host->site, nullptr);
        ASSERT_TRUE(host->site->IsWindowless());
        EXPECT_EQ(host->site->GetViewObject() != nullptr, c.drawnBy != nullptr);

        fake->drawnBy.clear();
        CDlgBase* dialog = host->GetParentDialog();
        dialog->InvalidateRect(0, 0, 300, 200, TRUE, host);
        Pump();
        if (!c.drawnBy) {
            EXPECT_TRUE(fake->drawnBy.empty());
            continue;
        }
        ASSERT_FALSE(fake->drawnBy.empty()) << "the object was not drawn";
        for (const std::string& name : fake->drawnBy)
            EXPECT_EQ(name, c.drawnBy);
        const std::string png = QX_TEST_BINARY_DIR + "/activex-view-" + c.name + ".png";
        headless::SaveWindowPng(dialog->GetSafeHwnd(), png.c_str());
        headless::Image shot = headless::CaptureWindow(dialog->GetSafeHwnd());
        const CPoint origin = ClientOrigin(dialog);
        EXPECT_EQ(shot.At(origin.x + 70, origin.y + 50) & 0xFFFFFF, c.pixel);
        EXPECT_NE(shot.At(origin.x + 10, origin.y + 10) & 0xFFFFFF, c.pixel) << "drawn outside the control";
    }
}

// Every start of the framework initialises COM on its thread; its end gives back all of them.
TEST(DuiSystemCom, EachStartInitialisesComAndTheEndBalancesThemAll) {
    SkinFolder folder;
    const int before = CoInitializeCount();
    {
        SystemScope system(L"");
        EXPECT_EQ(CoInitializeCount(), before + 1);
        system->Init(L"", nullptr, nullptr, 0, L"", 1116, 102, L"");
        EXPECT_EQ(CoInitializeCount(), before + 2);
    }
    EXPECT_EQ(CoInitializeCount(), before);
}

TEST(DuiSystemCom, AFrameworkEndedOnAnotherThreadLeavesThatThreadsComAsItWas) {
    SkinFolder folder;
    CoInitialize(nullptr); // this thread's own use of COM, which the framework's end must not undo
    const int before = CoInitializeCount();
    int workerCount = -1;
    std::thread worker([&workerCount] {
        new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
        workerCount = CoInitializeCount();
    });
    worker.join();
    EXPECT_EQ(workerCount, 1);
    DuiSystem::Release();
    EXPECT_EQ(CoInitializeCount(), before);
    CoUninitialize();
}

} // namespace

} // namespace dui_active_x_test
