// The "activex" host with an object of the test's own: the control site the object asks its site for, the
// drawing interface the host prefers, and the framework's COM start and end. Pictures go to the build folder
// as activex-view-*.png.

#include "dui/views/DuiActiveX.h"
#include "dui/views/ActiveXCtrl.h"
#include "platform/com/Com.h"

#include "tests/dui/DlgBaseFixture.h"

#include <string>
#include <thread>
#include <vector>

namespace {

using dlgtest::DialogFixture;
namespace headless = platform::headless;

constexpr CLSID kFakeClass{0x5A1E0D3C, 0x77B2, 0x4C19, {0x9E, 0x41, 0x2D, 0x6F, 0x10, 0xA8, 0x3B, 0x57}};
constexpr const wchar_t* kFakeClassText = L"{5A1E0D3C-77B2-4C19-9E41-2D6F10A83B57}";

// The drawing interfaces an object answers.
struct ViewAnswers {
    bool ex{true};
    bool two{true};
    bool plain{true};
};

// A windowless object. Each drawing interface it answers is a part of its own that fills the bounds with
// its colour, so the picture and the record say which one the host drew through.
class FakeControl final : public IOleObject, public IDispatch {
public:
    static inline ViewAnswers next;
    static inline FakeControl* last = nullptr;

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

    ComPtr<IOleControlSite> controlSite;
    std::vector<std::string> drawnBy;

private:
    explicit FakeControl(ViewAnswers answers) : answers(answers) {}
    ~FakeControl() = default;

    ViewAnswers answers;
    ULONG refs{1};
    View ex{this, "ex", RGB(0, 160, 0)};
    View two{this, "2", RGB(0, 0, 200)};
    View plain{this, "plain", RGB(200, 0, 0)};
};

class DuiActiveXTest : public DialogFixture {
protected:
    void SetUp() override {
        CoRegisterProgramClass(kFakeClass, L"QxTest.FakeControl", &FakeControl::Create);
        FakeControl::next = {};
        DialogFixture::SetUp();
    }

    CDuiActiveX* OpenHost() {
        std::wstring body = L"<activex name=\"ax\" pos=\"20,20,120,80\" clsid=\"";
        body += kFakeClassText;
        body += L"\"/>";
        CDlgBase* dialog = Open(L"", body.c_str());
        return dialog ? static_cast<CDuiActiveX*>(dialog->GetControl(L"ax")) : nullptr;
    }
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
    POINTL himetric{2540, 2540};
    POINTF container{};
    EXPECT_EQ(controlSite->TransformCoords(&himetric, &container, 0), S_OK);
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
