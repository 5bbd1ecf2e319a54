// The web view on a real X server: pages from the test server, rendered by the engine, shown in a skinned
// dialog, driven by the child window's input, reported to the dialog's handler as DUI message 14.

#include "dui/core/DuiLog.h"
#include "dui/views/ActiveXCtrl.h"
#include "dui/views/DuiHtmlViewCtrl.h"
#include "dui/views/DuiWebBrowserCtrl.h"
#include "dui/views/DuiWkeView.h"
#include "dui/views/HtmlWebView.h"
#include "platform/x11/X11Backend.h"
#include "screens/WebCertificateJudge.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/X11TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include "platform/win/WindowSurface.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

CControlBase* CreateWkeView(const wchar_t* tag, HWND hWnd, CDuiObject* parent) {
    if (std::wcscmp(tag, L"htmlviewctrl") == 0)
        return new CDuiHtmlViewCtrl(hWnd, parent);
    return std::wcscmp(tag, L"wkeview") == 0 ? new CDuiWkeView(hWnd, parent) : nullptr;
}

// The pseudo-URL messages that reach the dialog's handler, with their fields.
class PseudoJournal : public CDuiHandler {
public:
    struct Message {
        std::wstring name;
        std::vector<std::string> fields;
    };
    LRESULT OnDuiMessage(UINT, CString name, UINT, WPARAM, LPARAM lParam) override {
        if (name.Left(3) != L"tp.")
            return 0;
        Message m{std::wstring(name.View()), {}};
        if (name == L"tp.online.service") {
            // The view's own string, valid during the call.
            m.fields.emplace_back(reinterpret_cast<const CStringA*>(lParam)->View());
        } else {
            for (const CStringA& f : *reinterpret_cast<std::vector<CStringA>*>(lParam))
                m.fields.emplace_back(f.View());
        }
        messages.push_back(m);
        return 0;
    }
    std::vector<Message> messages;
};

// What the web view reported: event code and its text (the title, the URL, or the load record's URL and reason).
class WebJournal : public CDuiHandler {
public:
    struct Event {
        WPARAM code;
        std::wstring text;
        int result{-1};
        std::wstring reason;
    };
    LRESULT OnDuiMessage(UINT, CString, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != CDuiWkeView::MSG_WKE_EVENT)
            return 0;
        Event e{wParam, L"", -1, L""};
        if (wParam == CDuiWkeView::WKE_LOADING_FINISHED) {
            auto* record = reinterpret_cast<WkeLoadResult*>(lParam);
            e.text = record->url;
            e.result = record->result;
            e.reason = record->failedReason;
            std::free(record);
        } else if (wParam != CDuiWkeView::WKE_DOCUMENT_READY) {
            e.text = reinterpret_cast<const wchar_t*>(lParam);
        }
        events.push_back(e);
        return 0;
    }
    bool Has(WPARAM code, const std::wstring& text, int result = -1) const {
        for (const Event& e : events)
            if (e.code == code && (text.empty() || e.text.find(text) != std::wstring::npos) &&
                (result < 0 || e.result == result))
                return true;
        return false;
    }
    std::string Dump() const {
        std::string out;
        for (const Event& e : events)
            out += std::to_string(e.code) + ":" + std::string(platform::ToUtf8(e.text.c_str()).GetString()) + ":" +
                   std::to_string(e.result) + "\n";
        return out;
    }
    std::vector<Event> events;
};

class DuiWkeViewX11Test : public dlgtest::DialogFixture {
protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/qx-web-data-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        s_data = folder;
        std::filesystem::create_directories(s_data / "files" / "pages");
        Put("page.html", "<html><head><title>before</title><style>body{margin:0;background:#00ff00}"
                         "#box{position:absolute;left:0;top:100px;width:80px;height:40px;background:#0000ff}"
                         "a{position:absolute;left:120px;top:100px;font-size:30px}"
                         "input{position:absolute;left:0;top:40px;width:200px}</style></head>"
                         "<body><p id='t'>old</p><input id='f'><div id='box'></div><a id='l' href='page2.html'>next</a>"
                         "<script>document.title='after 你好';document.getElementById('t').textContent='new text';"
                         "var f=document.getElementById('f');f.onfocus=function(){document.title='focused';};"
                         "f.oninput=function(){document.title='typed '+this.value;};"
                         "</script></body></html>");
        // Five links stacked 40 pixels apart, each to a pseudo-URL; the page tries to close itself.
        Put("html.html",
            "<html><head><title>statement</title><style>body{margin:0;background:#ffff00}"
            "a{display:block;height:40px;font-size:20px}</style></head><body>"
            "<a href='$INFO(Done)'>info</a>"
            "<a href='x$FORM(FUN=W30202,EMAIL=a@b.c,C006=1,C007=2,)'>form</a>"
            "<a href='$GEN(a,,b,c,d)'>gen</a>"
            "<a href='$INFO(%E4%BD%A0%E5%A5%BD)'>utf8</a>"
            "<a href='x$FORM(FUN=W9050,)'>service</a>"
            "<script>window.close();</script></body></html>");
        Put("browser.html",
            "<html><head><title>browser</title></head><body style='margin:0;background:#0000ff'>"
            "<script>window.external.Anything(1);document.title='external ok';</script></body></html>");
        // Two fields, each naming itself in the title when it takes the keyboard.
        Put("fields.html", "<html><head><title>fields</title><style>body{margin:0;background:#00ff00}"
                           "input{position:absolute;left:0;width:200px;height:30px}</style></head><body>"
                           "<input id='one' style='top:20px' onfocus=\"document.title='one'\">"
                           "<input id='two' style='top:80px' onfocus=\"document.title='two'\" "
                           "oninput=\"document.title='typed '+this.value\"></body></html>");
        Put("page2.html", "<html><head><title>second</title></head><body style='background:#ff0000'>two</body></html>");
        Put("page3.html", "<html><head><title>third</title></head><body style='background:#0000ff'>three</body></html>");
        s_server =
            std::make_unique<TestServerProcess>(std::vector<std::string>{"--https", "0", "--data", s_data.string()});
        ASSERT_TRUE(s_server->Ready());
        ::setenv("SSL_CERT_FILE", s_server->CaFile().c_str(), 1);
        InstallWebCertificateJudge();
    }
    static void TearDownTestSuite() {
        // The engine's own display connection goes before the X server does.
        wkeFinalize();
        s_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(s_data, ignored);
    }
    static void Put(const std::string& name, const std::string& text) {
        std::ofstream(s_data / "files" / "pages" / name, std::ios::binary) << text;
    }
    static std::wstring PageUrl(const char* name) {
        return L"https://127.0.0.1:" + std::to_wstring(s_server->Port("https")) + L"/pages/" +
               std::wstring(name, name + std::strlen(name));
    }

    // A loopback URL on a port that nobody listens on.
    static std::wstring ClosedPortUrl() {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        ::close(s);
        return L"https://127.0.0.1:" + std::to_wstring(port) + L"/nothing.html";
    }

    void SetUp() override {
        if (!Server().Running())
            GTEST_SKIP() << "Xvfb could not be started";
        ::setenv("DISPLAY", Server().Name(), 1);
        backend = platform::CreateX11Backend(Server().Name());
        ASSERT_NE(backend, nullptr);
        platform::SetWindowBackend(backend);
        DialogFixture::SetUp();
        (*system)->AddControlFactory(new DuiControlFactoryRecord{nullptr, &CreateWkeView, nullptr});
    }
    void TearDown() override {
        if (!backend)
            return;
        DialogFixture::TearDown();
        platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
        backend.reset();
    }

    enum class Tick { Framework, MessagesOnly };
    template <class Pred> bool PumpUntil(Pred done, int ms = 30000, Tick tick = Tick::Framework) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            if (view && tick == Tick::Framework)
                view->OnControlTimer();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // As the thread's own loop pumps: each message passes the windows' key rules (the dialog's among them).
    template <class Pred> bool PumpThroughDialogsUntil(Pred done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            if (view)
                view->OnControlTimer();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    int Xdotool(const std::string& arguments) {
        return std::system(
            ("DISPLAY=" + std::string(Server().Name()) + " xdotool " + arguments + " >/dev/null 2>&1").c_str());
    }

    CDuiWkeView* OpenView(const std::wstring& url) {
        std::wstring body = L"<wkeview name=\"web\" pos=\"10,10,-10,-10\" url=\"" + url + L"\"/>";
        dialog = Open(dlgtest::kDefaultAttributes, body.c_str());
        if (!dialog)
            return nullptr;
        journal = new WebJournal;
        (*system)->RegisterHandler(dialog, journal, L"");
        view = static_cast<CDuiWkeView*>(dialog->GetControl(L"web"));
        return view;
    }

    // The pixel the view last put on the dialog (BGRA as 0xRRGGBB).
    std::uint32_t Shown(int x, int y) const {
        const auto* p = static_cast<const std::uint32_t*>(view->GetRenderer().GetPixels());
        if (!p || x >= static_cast<int>(view->GetRenderer().GetWidth()))
            return 0xDEADBEEF;
        return p[y * view->GetRenderer().GetWidth() + x] & 0xFFFFFF;
    }

    bool SavePng(const std::string& name) const {
        const auto* p = static_cast<const std::uint32_t*>(view->GetRenderer().GetPixels());
        const int w = static_cast<int>(view->GetRenderer().GetWidth()),
                  h = static_cast<int>(view->GetRenderer().GetHeight());
        if (!p || w <= 0 || h <= 0)
            return false;
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        guchar* out = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t v = p[y * w + x];
                guchar* o = out + y * stride + x * 3;
                o[0] = static_cast<guchar>(v >> 16);
                o[1] = static_cast<guchar>(v >> 8);
                o[2] = static_cast<guchar>(v);
            }
        bool saved =
            gdk_pixbuf_save(pixbuf, (std::string(QX_TEST_BINARY_DIR) + "/" + name).c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
        return saved;
    }

    void Click(int x, int y) {
        HWND hwnd = view->GetNativeHWnd();
        const LPARAM at = MAKELPARAM(x, y);
        ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
        ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
    }

    static x11test::XServer& Server() {
        static x11test::XServer instance;
        return instance;
    }

    static inline std::filesystem::path s_data;
    static inline std::unique_ptr<TestServerProcess> s_server;
    std::shared_ptr<platform::IWindowBackend> backend;
    CDlgBase* dialog{nullptr};
    CDuiWkeView* view{nullptr};
    WebJournal* journal{nullptr};
};

// One process runs the engine once: loading, pixels, script, a link, typing and history in one story.
TEST_F(DuiWkeViewX11Test, APageFromTheServerIsShownReportedClickedTypedIntoAndWalkedBack) {
    ASSERT_NE(OpenView(PageUrl("page.html")), nullptr);
    ASSERT_TRUE(view->IsCreated());
    ASSERT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"page.html", 0); }))
        << "the page never finished loading";
    EXPECT_TRUE(journal->Has(CDuiWkeView::WKE_URL_CHANGED, L"/pages/page.html"));
    EXPECT_TRUE(journal->Has(CDuiWkeView::WKE_NAVIGATION, L"/pages/page.html"));
    EXPECT_TRUE(journal->Has(CDuiWkeView::WKE_DOCUMENT_READY, L""));
    EXPECT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, L"after 你好"); }))
        << journal->Dump();
    EXPECT_EQ(view->GetUrl().Find(L"/pages/page.html") >= 0, true);

    // The page's colours reach the dialog: green body, blue box.
    ASSERT_TRUE(PumpUntil([&] { return Shown(250, 160) == 0x00FF00 && Shown(40, 120) == 0x0000FF; }))
        << std::hex << Shown(250, 160) << " " << Shown(40, 120);
    EXPECT_TRUE(SavePng("wkeview-page.png"));
    // And they are what the dialog shows on the X server.
    if (Display* peer = XOpenDisplay(Server().Name())) {
        auto screenPixel = [&](CPoint client) {
            CPoint at = Screen(dialog, client);
            XImage* image = XGetImage(peer, DefaultRootWindow(peer), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
            const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
            XDestroyImage(image);
            return pixel;
        };
        EXPECT_TRUE(PumpUntil([&] {
            return screenPixel(CPoint(250, 180)) == 0x00FF00u && screenPixel(CPoint(40, 120)) == 0x0000FFu;
        })) << std::hex << screenPixel(CPoint(250, 180)) << " " << screenPixel(CPoint(40, 120)) << " child "
            << [&] {
                   platform::WindowSurface* sf = platform::GetWindowSurface(view->GetNativeHWnd());
                   RECT wr{};
                   ::GetWindowRect(view->GetNativeHWnd(), &wr);
                   std::ostringstream o;
                   o << std::hex << (sf && sf->pixels ? sf->Row(180)[250] : 0xBAD) << std::dec << " " << (sf ? sf->width : -1)
                     << "x" << (sf ? sf->height : -1) << " at " << wr.left << "," << wr.top << " visible "
                     << ::IsWindowVisible(view->GetNativeHWnd());
                   return o.str();
               }();
        {
            CRect window;
            dialog->GetWindowRect(&window);
            XImage* image = XGetImage(peer, DefaultRootWindow(peer), 0, 0, 800, 600, AllPlanes, ZPixmap);
            GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 800, 600);
            guchar* out = gdk_pixbuf_get_pixels(pixbuf);
            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x) {
                    unsigned long p = XGetPixel(image, x, y);
                    guchar* o = out + y * stride + x * 3;
                    o[0] = static_cast<guchar>(p >> 16);
                    o[1] = static_cast<guchar>(p >> 8);
                    o[2] = static_cast<guchar>(p);
                }
            gdk_pixbuf_save(pixbuf, (std::string(QX_TEST_BINARY_DIR) + "/wkeview-screen.png").c_str(), "png", nullptr,
                            nullptr);
            g_object_unref(pixbuf);
            XDestroyImage(image);
        }
        XCloseDisplay(peer);
    }

    // Typing into the field: the script mirrors the value into the title.
    Click(20, 50);
    ASSERT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, L"focused"); }))
        << "the click did not focus the field";
    for (UINT key : {UINT('A'), UINT('B'), UINT('2')}) {
        ::SendMessageW(view->GetNativeHWnd(), WM_KEYDOWN, key, 1);
        ::SendMessageW(view->GetNativeHWnd(), WM_KEYUP, key, 1);
    }
    EXPECT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, L"typed ab2"); }))
        << "typing never reached the field\n"
        << journal->Dump();
    // Arrow keys are keys, not characters: the text stays.
    ::SendMessageW(view->GetNativeHWnd(), WM_KEYDOWN, VK_LEFT, 1);
    ::SendMessageW(view->GetNativeHWnd(), WM_KEYDOWN, 'C', 1);
    EXPECT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, L"typed abc2"); }));
    // The caret is in the field (top 40), for the input method's candidate window.
    EXPECT_TRUE(PumpUntil([&] {
        wkeRect caret = wkeGetCaretRect(view->GetView());
        return caret.y >= 40 && caret.y < 70 && caret.h > 0;
    }));

    // A click on the link navigates.
    Click(140, 115);
    ASSERT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"page2.html", 0); }))
        << "the link was not followed";
    EXPECT_TRUE(PumpUntil([&] { return Shown(100, 100) == 0xFF0000; }));
    EXPECT_TRUE(view->CanGoBack());

    // Back and forward.
    journal->events.clear();
    EXPECT_TRUE(view->GoBack());
    EXPECT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_URL_CHANGED, L"/pages/page.html"); }));
    EXPECT_TRUE(PumpUntil([&] { return view->CanGoForward(); }));
    EXPECT_TRUE(view->GoForward());
    EXPECT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_URL_CHANGED, L"page2.html"); }));

    // A page that cannot load reports a failure, and the view goes on.
    journal->events.clear();
    view->Navigate(CString(ClosedPortUrl().c_str()));
    EXPECT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"", 1); }))
        << "no failure was reported";
}

// The engine's own reports bring each new picture: a shown page keeps no framework tick running.
// Until a page is there, the view shows the dialog's own background, not the engine's empty black; the page
// replaces it once loaded.
TEST_F(DuiWkeViewX11Test, TheDialogsBackgroundShowsUntilThePageIsThere) {
    dialog = Open(dlgtest::kDefaultAttributes, L"<wkeview name=\"web\" pos=\"10,10,-10,-10\"/>");
    ASSERT_NE(dialog, nullptr);
    journal = new WebJournal;
    (*system)->RegisterHandler(dialog, journal, L"");
    view = static_cast<CDuiWkeView*>(dialog->GetControl(L"web"));
    ASSERT_TRUE(view && view->IsCreated());
    dialog->UpdateWindow();
    EXPECT_TRUE(PumpUntil([&] { return Shown(100, 100) == 0x203040; }, 30000, Tick::MessagesOnly))
        << std::hex << Shown(100, 100);
    // A page that cannot be reached leaves the background.
    view->Navigate(CString(ClosedPortUrl().c_str()));
    ASSERT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"nothing.html", WKE_LOADING_FAILED); }))
        << journal->Dump();
    dialog->UpdateWindow();
    platform::headless::PumpMessages();
    EXPECT_EQ(Shown(100, 100), 0x203040u);
    view->Navigate(CString(PageUrl("page2.html").c_str()));
    EXPECT_TRUE(PumpUntil([&] { return Shown(100, 100) == 0xFF0000; }, 30000, Tick::MessagesOnly))
        << std::hex << Shown(100, 100);
}

// A load refused before its page commits leaves what the view showed: the dialog's background before any page,
// and the page itself after that page's own navigation to a refused server (one of an authority the program does
// not trust), on the dialog and on the screen. Each failure reaches the handler with its reason.
TEST_F(DuiWkeViewX11Test, ARefusedLoadLeavesWhatTheViewShowed) {
    TestServerProcess other({"--https", "0", "--data", s_data.string()});
    ASSERT_TRUE(other.Ready());
    const std::wstring refused = L"https://127.0.0.1:" + std::to_wstring(other.Port("https")) + L"/pages/page3.html";
    dialog = Open(dlgtest::kDefaultAttributes, L"<wkeview name=\"web\" pos=\"10,10,-10,-10\"/>");
    ASSERT_NE(dialog, nullptr);
    journal = new WebJournal;
    (*system)->RegisterHandler(dialog, journal, L"");
    view = static_cast<CDuiWkeView*>(dialog->GetControl(L"web"));
    ASSERT_TRUE(view && view->IsCreated());
    const auto refusedWithReason = [&] {
        for (const WebJournal::Event& e : journal->events)
            if (e.code == CDuiWkeView::WKE_LOADING_FINISHED && e.text.find(refused) == 0 &&
                e.result == WKE_LOADING_FAILED && e.reason.find(L"server 127.0.0.1") != std::wstring::npos)
                return true;
        return false;
    };

    view->Navigate(CString((refused + L"?first").c_str()));
    ASSERT_TRUE(PumpUntil(refusedWithReason)) << journal->Dump();
    dialog->UpdateWindow();
    EXPECT_TRUE(PumpUntil([&] { return Shown(100, 100) == 0x203040; }, 30000, Tick::MessagesOnly))
        << std::hex << Shown(100, 100);
    EXPECT_TRUE(SavePng("wkeview-refused-first-page.png"));

    view->Navigate(CString(PageUrl("page2.html").c_str()));
    ASSERT_TRUE(PumpUntil([&] { return Shown(100, 100) == 0xFF0000; })) << std::hex << Shown(100, 100);
    journal->events.clear();
    wkeRunJSW(view->GetView(), (L"location.href='" + refused + L"';").c_str());
    ASSERT_TRUE(PumpUntil(refusedWithReason)) << journal->Dump();
    // The page answers afterwards: what the view shows now is the live page, not a picture of it left behind.
    wkeRunJSW(view->GetView(), L"document.title='still here';");
    ASSERT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, L"still here"); }))
        << journal->Dump();
    EXPECT_EQ(Shown(100, 100), 0xFF0000u);
    EXPECT_GE(CString(wkeGetURLW(view->GetView())).Find(L"page2.html"), 0);
    EXPECT_TRUE(SavePng("wkeview-refused-navigation.png"));
    Display* peer = XOpenDisplay(Server().Name());
    ASSERT_NE(peer, nullptr);
    const CPoint at = Screen(dialog, CPoint(110, 110));
    const auto screenPixel = [&] {
        XImage* image = XGetImage(peer, DefaultRootWindow(peer), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
        const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    };
    EXPECT_TRUE(PumpUntil([&] { return screenPixel() == 0xFF0000u; })) << std::hex << screenPixel();
    XCloseDisplay(peer);
}

// A link that fails must not cost the next one its page: each navigation issued as soon as the failure was
// reported loads and shows, whatever the engine still does about the failed one.
TEST_F(DuiWkeViewX11Test, TheNavigationRightAfterAFailedLoadShowsItsPageEveryTime) {
    dialog = Open(dlgtest::kDefaultAttributes, L"<wkeview name=\"web\" pos=\"10,10,-10,-10\"/>");
    ASSERT_NE(dialog, nullptr);
    journal = new WebJournal;
    (*system)->RegisterHandler(dialog, journal, L"");
    view = static_cast<CDuiWkeView*>(dialog->GetControl(L"web"));
    ASSERT_TRUE(view && view->IsCreated());
    const struct {
        const char* page;
        std::uint32_t colour;
    } pages[] = {{"page2.html", 0xFF0000}, {"page3.html", 0x0000FF}};
    for (int round = 0; round < 50; ++round) {
        const auto& next = pages[round % 2];
        journal->events.clear();
        view->Navigate(CString(ClosedPortUrl().c_str()));
        ASSERT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"nothing.html"); }))
            << "round " << round << "\n"
            << journal->Dump();
        ASSERT_TRUE(journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"nothing.html", WKE_LOADING_FAILED));
        const std::wstring url = PageUrl(next.page);
        view->Navigate(CString(url.c_str()));
        ASSERT_TRUE(
            PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, url); }, 30000, Tick::MessagesOnly))
            << "round " << round << "\n"
            << journal->Dump();
        ASSERT_TRUE(journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, url, WKE_LOADING_SUCCEEDED))
            << "round " << round << "\n"
            << journal->Dump();
        ASSERT_TRUE(PumpUntil([&] { return Shown(100, 100) == next.colour; }, 30000, Tick::MessagesOnly))
            << "round " << round << " " << std::hex << Shown(100, 100);
    }
}

// Clicked into a page, the keyboard is the page's: Tab and Shift+Tab walk its fields, and the dialog's other Tab
// stop neither takes the focus nor hears the keys; a key typed into a field gives its character once. Real keys
// from another X program, through the thread's loop.
TEST_F(DuiWkeViewX11Test, TabInAPageWalksThePagesFieldsAndStaysInThePage) {
    const std::wstring body = L"<probe name=\"other\" pos=\"10,10,90,40\" tabstop=\"1\" color=\"0000FF\"/>"
                              L"<wkeview name=\"web\" pos=\"10,50,-10,-10\" url=\"" +
                              PageUrl("fields.html") + L"\"/>";
    dialog = Open(dlgtest::kDefaultAttributes, body.c_str());
    ASSERT_NE(dialog, nullptr);
    journal = new WebJournal;
    (*system)->RegisterHandler(dialog, journal, L"");
    view = static_cast<CDuiWkeView*>(dialog->GetControl(L"web"));
    auto* other = static_cast<dlgtest::ProbeControl*>(dialog->GetControl(L"other"));
    ASSERT_TRUE(view && other);
    ASSERT_TRUE(PumpUntil([&] { return Shown(250, 65) == 0x00FF00; })) << "the page was not shown";

    const CPoint field = Screen(dialog, CPoint(10 + 20, 50 + 35));
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(field.x) + " " + std::to_string(field.y) + " click 1"), 0);
    ASSERT_TRUE(PumpThroughDialogsUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, L"one"); }))
        << "the click did not put the keyboard in the first field\n"
        << journal->Dump();
    ASSERT_EQ(::GetFocus(), view->GetNativeHWnd());

    const struct {
        const char* keys;
        const wchar_t* title;
    } steps[] = {{"Tab", L"two"}, {"x y", L"typed xy"}, {"shift+Tab", L"one"}};
    for (const auto& step : steps) {
        journal->events.clear();
        ASSERT_EQ(Xdotool(std::string("key ") + step.keys), 0);
        EXPECT_TRUE(PumpThroughDialogsUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, step.title); }))
            << step.keys << " did not reach the page's fields as typed\n"
            << journal->Dump();
        EXPECT_EQ(::GetFocus(), view->GetNativeHWnd()) << step.keys;
        EXPECT_EQ(dialog->GetFocusControl(), view) << step.keys << " moved the dialog's focus";
        EXPECT_FALSE(other->focused) << step.keys;
        EXPECT_TRUE(other->keys.empty()) << step.keys;
    }
    EXPECT_TRUE(SavePng("wkeview-tab-in-page.png"));
}

TEST_F(DuiWkeViewX11Test, APageIsShownWithoutAFrameworkTickAndTheIdleViewAsksForNone) {
    ASSERT_NE(OpenView(PageUrl("page2.html")), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return Shown(100, 100) == 0xFF0000; }, 30000, Tick::MessagesOnly))
        << std::hex << Shown(100, 100);
    EXPECT_FALSE(dialog->GetControl(L"web")->WantsTimer());
}

// "file://" paths are read under the program folder and cannot leave it.
TEST_F(DuiWkeViewX11Test, AFileUrlLoadsUnderTheProgramFolderAndCannotLeaveIt) {
    const std::filesystem::path folder(std::wstring(DuiSystem::GetPlatformPath().View()));
    std::ofstream(folder / "wke-local.html") << "<html><head><title>local file</title></head><body></body></html>";
    ASSERT_NE(OpenView(L"file://wke-local.html"), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return journal->Has(CDuiWkeView::WKE_TITLE_CHANGED, L"local file"); }))
        << journal->Dump();
    journal->events.clear();
    view->Navigate(L"file://../../../../../../etc/hostname");
    EXPECT_TRUE(journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"etc/hostname", WKE_LOADING_FAILED));
    EXPECT_FALSE(journal->Has(CDuiWkeView::WKE_URL_CHANGED, L""));
    // A drive-letter path names no file here: the load fails rather than never finishing.
    journal->events.clear();
    view->Navigate(L"file://C:\\pages\\local.html");
    EXPECT_TRUE(PumpUntil([&] {
        return journal->Has(CDuiWkeView::WKE_LOADING_FINISHED, L"C:/pages/local.html", WKE_LOADING_FAILED);
    })) << journal->Dump();
}

// A report of the view's reaching a handler that removes the view or ends its dialog, and nothing of the view is
// touched afterwards (AddressSanitizer sees any touch): a load reported at once (a path no file URL names, a file
// outside the program folder), and a report the engine queued, handed over when the view of a shown page draws
// itself (the dialog's painting, its own window's painting, its window taking the focus, a press that focuses it).
TEST_F(DuiWkeViewX11Test, AViewRemovedByTheHandlerOfItsOwnReportIsNotTouchedAgain) {
    class Remover : public CDuiHandler {
    public:
        LRESULT OnDuiMessage(UINT, CString, UINT msg, WPARAM wParam, LPARAM lParam) override {
            if (msg != CDuiWkeView::MSG_WKE_EVENT || wParam != CDuiWkeView::WKE_LOADING_FINISHED)
                return 0;
            std::free(reinterpret_cast<WkeLoadResult*>(lParam));
            ++finished;
            if (step)
                std::exchange(step, nullptr)();
            return 0;
        }
        std::function<void()> step;
        int finished{0};
    };
    const std::filesystem::path folder(std::wstring(DuiSystem::GetPlatformPath().View()));
    std::ofstream(folder / "wke-gone.html") << "<html><body style=\"background:#00ff00\"></body></html>";
    // The engine's side: its reports are queued from its own thread and wait for the view's next call.
    const auto queueReport = [](CDuiWkeView* web) {
        std::thread([raw = web->GetView()] { wkeLoadFileW(raw, L"queued.html"); }).join();
    };
    struct Case {
        const char* name;
        bool pageFirst;
        std::function<void(CDlgBase*, CDuiWkeView*)> call;
        bool endsDialog;
    };
    const auto drivePath = [](CDlgBase*, CDuiWkeView* web) { web->Navigate(L"file://C:\\pages\\local.html"); };
    const auto relativeFile = [](CDlgBase*, CDuiWkeView* web) { web->LoadFile(L"relative.html"); };
    const auto outside = [](CDlgBase*, CDuiWkeView* web) { web->Navigate(L"file://../../../../../../etc/hostname"); };
    const auto painted = [&](CDlgBase* owner, CDuiWkeView* web) {
        queueReport(web);
        ::InvalidateRect(owner->GetSafeHwnd(), nullptr, FALSE);
        ::UpdateWindow(owner->GetSafeHwnd());
        platform::headless::PumpMessages();
    };
    // The view's own window draws it: its paint hands the queued report over before anything else is pumped.
    const auto windowPainted = [&](CDlgBase*, CDuiWkeView* web) {
        queueReport(web);
        ::InvalidateRect(web->GetNativeHWnd(), nullptr, FALSE);
        ::SendMessageW(web->GetNativeHWnd(), WM_PAINT, 0, 0);
    };
    const auto focused = [&](CDlgBase*, CDuiWkeView* web) {
        queueReport(web);
        ::SendMessageW(web->GetNativeHWnd(), WM_SETFOCUS, 0, 0);
    };
    // A press moves the focus to the view first, which hands the queued report over before the press goes on.
    const auto pressed = [&](CDlgBase* owner, CDuiWkeView* web) {
        ::SetFocus(owner->GetSafeHwnd());
        queueReport(web);
        ::SendMessageW(web->GetNativeHWnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    };
    const Case cases[] = {
        {"a drive-letter path, view removed", false, drivePath, false},
        {"a drive-letter path, dialog ended", false, drivePath, true},
        {"a relative file, view removed", false, relativeFile, false},
        {"a file outside the program folder, view removed", false, outside, false},
        {"a file outside the program folder, dialog ended", false, outside, true},
        {"a queued report while the dialog paints, view removed", true, painted, false},
        {"a queued report while the dialog paints, dialog ended", true, painted, true},
        {"a queued report as the view's window paints, view removed", true, windowPainted, false},
        {"a queued report as the view's window paints, dialog ended", true, windowPainted, true},
        {"a queued report as the view takes the focus, view removed", true, focused, false},
        {"a queued report as a press focuses the view, view removed", true, pressed, false},
        {"a queued report as a press focuses the view, dialog ended", true, pressed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDlgBase* owner = Open(dlgtest::kDefaultAttributes, L"<div name=\"holder\" pos=\"0,0,-0,-0\">"
                                                            L"<wkeview name=\"web\" pos=\"10,10,-10,-10\"/></div>");
        ASSERT_NE(owner, nullptr);
        auto* web = static_cast<CDuiWkeView*>(owner->GetControl(L"web"));
        CControlBase* holder = owner->GetControl(L"holder");
        ASSERT_TRUE(web && holder && web->IsCreated());
        auto* remover = new Remover;
        (*system)->RegisterHandler(owner, remover, L"");
        if (c.pageFirst) {
            web->Navigate(L"file://wke-gone.html");
            ASSERT_TRUE(PumpUntil([&] { return web->pageShown && remover->finished > 0; }, 30000, Tick::MessagesOnly))
                << "the page never showed";
        }
        const std::weak_ptr<const void> ownerAlive = owner->GetLifeHandle();
        const std::weak_ptr<const void> gone = c.endsDialog ? ownerAlive : web->GetLifeHandle();
        remover->step = [&] {
            if (c.endsDialog)
                (*system)->RemoveDuiDialog(owner);
            else
                holder->RemoveControl(web);
        };
        c.call(owner, web);
        EXPECT_TRUE(gone.expired()) << "the report reached the handler";
        if (!ownerAlive.expired()) {
            remover->step = nullptr;
            (*system)->RemoveDuiDialog(owner);
        }
        platform::headless::PumpMessages();
    }
}

// The HTML view: a page the program opened raises each pseudo-URL message and stays where it is; a page it did
// not open raises nothing; the blocked keys never reach the page.
TEST_F(DuiWkeViewX11Test, TheHtmlViewRaisesPseudoUrlMessagesOnlyForItsOwnPagesAndRefusesBlockedKeys) {
    dialog = Open(L"", L"<htmlviewctrl name=\"html\" pos=\"0,0,-0,-0\"/>");
    ASSERT_NE(dialog, nullptr);
    auto* pseudo = new PseudoJournal;
    (*system)->RegisterHandler(dialog, pseudo, L"");
    auto* control = static_cast<CDuiHtmlViewCtrl*>(dialog->GetControl(L"html"));
    ASSERT_NE(control, nullptr);
    CHtmlWebView* html = control->GetHtmlView();
    ASSERT_NE(html, nullptr);
    control->SetControlWndVisible(TRUE);
    html->OpenPage(PageUrl("html.html").c_str());
    HWND hwnd = html->GetSafeHwnd();
    auto pump = [&](auto done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(pump([&] { return html->GetLocationName() == L"statement" && !html->GetBusy(); }));
    // The script's window.close() left the view in place.
    EXPECT_TRUE(::IsWindow(hwnd));

    auto click = [&](int y) {
        const LPARAM at = MAKELPARAM(10, y);
        ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
        ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
    };
    for (int i = 0; i < 5; ++i) {
        click(20 + 40 * i);
        ASSERT_TRUE(pump([&] { return pseudo->messages.size() == static_cast<size_t>(i + 1); })) << "link " << i;
    }
    EXPECT_EQ(pseudo->messages[0].name, L"tp.e.statement.showMessage");
    EXPECT_EQ(pseudo->messages[0].fields, (std::vector<std::string>{"Done", "INFO"}));
    EXPECT_EQ(pseudo->messages[1].name, L"tp.e.statement");
    EXPECT_EQ(pseudo->messages[1].fields, (std::vector<std::string>{"a@b.c", "1", "2", ""}));
    EXPECT_EQ(pseudo->messages[2].name, L"tp.online.signature.trade");
    EXPECT_EQ(pseudo->messages[2].fields, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(pseudo->messages[3].fields[0], std::string(platform::ToNarrow(L"你好", CP_ACP).View()));
    // The service's string stays the view's: none is left behind (LeakSanitizer) when no handler frees it.
    EXPECT_EQ(pseudo->messages[4].name, L"tp.online.service");
    EXPECT_EQ(pseudo->messages[4].fields, (std::vector<std::string>{"W9050"}));
    // None was navigated to.
    EXPECT_GE(html->GetLocationURL().Find(L"/pages/html.html"), 0);

    // The picture of the page in the view.
    std::vector<std::uint32_t> pixels(300 * 200);
    wkePaint2(html->GetWebView(), pixels.data(), 0);
    EXPECT_EQ(pixels[199 * 300 + 299] & 0xFFFFFF, 0xFFFF00u);
    {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 200);
        guchar* out = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                std::uint32_t v = pixels[y * 300 + x];
                guchar* o = out + y * stride + x * 3;
                o[0] = static_cast<guchar>(v >> 16);
                o[1] = static_cast<guchar>(v >> 8);
                o[2] = static_cast<guchar>(v);
            }
        gdk_pixbuf_save(pixbuf, (std::string(QX_TEST_BINARY_DIR) + "/htmlview-page.png").c_str(), "png", nullptr,
                        nullptr);
        g_object_unref(pixbuf);
    }

    // Reload, open, print and new-window keys are taken before the page sees them.
    MSG f5{hwnd, WM_KEYDOWN, VK_F5, 0, 0, {}};
    EXPECT_EQ(html->OnTranslateAccelerator(&f5, nullptr, 0), S_OK);
    platform::headless::KeyDown(VK_CONTROL);
    ASSERT_TRUE(pump([] { return ::GetKeyState(VK_CONTROL) < 0; }));
    for (UINT key : {UINT('O'), UINT('P'), UINT('N')}) {
        MSG m{hwnd, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_EQ(html->OnTranslateAccelerator(&m, nullptr, 0), S_OK) << key;
    }
    platform::headless::KeyUp(VK_CONTROL);
    ASSERT_TRUE(pump([] { return ::GetKeyState(VK_CONTROL) >= 0; }));
    MSG plain{hwnd, WM_KEYDOWN, 'P', 0, 0, {}};
    EXPECT_EQ(html->OnTranslateAccelerator(&plain, nullptr, 0), S_FALSE);

    // A page the program did not open raises nothing, and is still not navigated away from.
    pseudo->messages.clear();
    html->LoadHTML(L"<html><head><title>foreign</title></head><body style='margin:0'>"
                   L"<a style='display:block;height:40px' href='https://127.0.0.1:1/$INFO(x)'>x</a></body></html>");
    ASSERT_TRUE(pump([&] { return html->GetLocationName() == L"foreign" && !html->GetBusy(); }));
    click(20);
    // The click's navigation is decided (cancelled) before the page's next title change.
    wkeRunJSW(html->GetWebView(), L"setTimeout(function(){document.title='after click';}, 300);");
    ASSERT_TRUE(pump([&] { return html->GetLocationName() == L"after click"; }));
    EXPECT_TRUE(pseudo->messages.empty());
}

// "webbrowser": the WebBrowser class on the same engine, its events through the connection point.
TEST_F(DuiWkeViewX11Test, TheWebBrowserControlShowsAPageAndReportsItsEvents) {
    const std::wstring body = L"<webbrowser name=\"wb\" pos=\"0,0,-0,-0\" duimsg=\"invoke\" url=\"" +
                              PageUrl("browser.html") + L"\"/>";
    dialog = Open(L"", body.c_str());
    ASSERT_NE(dialog, nullptr);
    struct Events : CDuiHandler {
        LRESULT OnDuiMessage(UINT, CString, UINT msg, WPARAM wParam, LPARAM) override {
            auto* params = reinterpret_cast<DISPPARAMS*>(wParam);
            if (msg == DISPID_TITLECHANGE && params && params->cArgs == 1)
                titles.emplace_back(params->rgvarg[0].bstrVal);
            ids.push_back(msg);
            return 0;
        }
        std::vector<std::wstring> titles;
        std::vector<UINT> ids;
    };
    auto* events = new Events;
    (*system)->RegisterHandler(dialog, events, L"");
    auto* control = static_cast<CDuiWebBrowserCtrl*>(dialog->GetControl(L"wb"));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->object, nullptr) << "the WebBrowser class was not created";
    ASSERT_NE(control->GetNativeHWnd(), nullptr);
    wchar_t className[32]{};
    ::GetClassNameW(control->GetNativeHWnd(), className, 32);
    EXPECT_STREQ(className, L"ActiveXWnd");
    auto has = [&](UINT id) { return std::find(events->ids.begin(), events->ids.end(), id) != events->ids.end(); };
    ASSERT_TRUE(PumpUntil([&] { return has(DISPID_DOCUMENTCOMPLETE); })) << "no DocumentComplete";
    EXPECT_TRUE(has(DISPID_BEFORENAVIGATE2));
    // window.external.Anything(1) was accepted: the script went on to set the title.
    EXPECT_TRUE(PumpUntil([&] {
        return std::find(events->titles.begin(), events->titles.end(), L"external ok") != events->titles.end();
    }));

    // The page's pixels, from the browser's view.
    ComPtr<IOleInPlaceObject> inPlace;
    ASSERT_TRUE(SUCCEEDED(control->object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.Put()))));
    HWND browserWindow = nullptr;
    ASSERT_EQ(inPlace->GetWindow(&browserWindow), S_OK);
    auto* html = dynamic_cast<CHtmlView*>(CWnd::FromHandlePermanent(browserWindow));
    ASSERT_NE(html, nullptr);
    std::vector<std::uint32_t> pixels(300 * 200);
    EXPECT_TRUE(PumpUntil([&] {
        wkePaint2(html->GetWebView(), pixels.data(), 0);
        return (pixels[100 * 300 + 150] & 0xFFFFFF) == 0x0000FFu;
    }));

    // The container enumerates the one object it holds.
    ComPtr<IEnumUnknown> items;
    ASSERT_EQ(control->site->EnumObjects(0, items.Put()), S_OK);
    IUnknown* item = nullptr;
    EXPECT_EQ(items->Next(1, &item, nullptr), S_OK);
    ASSERT_NE(item, nullptr);
    item->Release();
    EXPECT_EQ(items->Next(1, &item, nullptr), S_FALSE);
    items->Reset();
    EXPECT_EQ(items->Next(1, &item, nullptr), S_OK);
    item->Release();
}

// No Flash player, but a media player: "flash" makes no control, "mediaplayer" creates its player.
TEST_F(DuiWkeViewX11Test, FlashMakesNoControlAndTheMediaPlayerCreatesItsPlayer) {
    const std::string logFile = s_data.string() + "/dui.log";
    CDuiLog::GetInstance()->SetLogFile(CString(logFile.c_str()));
    CDuiLog::GetInstance()->SetLogLevel(LOG_LEVEL_DEBUG);
    dialog = Open(L"", L"<flash name=\"fl\" pos=\"0,0,100,100\"/><mediaplayer name=\"mp\" pos=\"0,100,100,200\"/>");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetControl(L"fl"), nullptr);
    auto* player = static_cast<CDuiActiveX*>(dialog->GetControl(L"mp"));
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->object, nullptr);
    std::ifstream in(logFile);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("CoCreateInstance {6BF52A52"), std::string::npos) << all;
}

TEST(DuiWkeViewKeys, KeysTranslateToTheCharactersOfAUsKeyboard) {
    struct Case {
        UINT code;
        bool shift;
        bool caps;
        UINT expected;
    } cases[] = {
        {'A', false, false, 'a'},
        {'A', true, false, 'A'},
        {'A', false, true, 'A'},
        {'2', true, false, '@'},
        {'0', true, false, ')'},
        {'5', false, false, '5'},
        {VK_OEM_7, false, false, '\''},
        {VK_OEM_7, true, false, '"'},
        {VK_OEM_1, true, false, ':'},
        {VK_SPACE, false, false, ' '},
        {VK_RETURN, false, false, 13},
        {VK_SHIFT, true, false, 0x10},
        // Keys to the engine, never characters.
        {VK_LEFT, false, false, 0},
        {VK_DELETE, false, false, 0},
        {VK_HOME, false, false, 0},
        {VK_NUMPAD1, false, false, 0},
        {VK_F5, false, false, 0},
        {VK_INSERT, false, false, 0},
        {VK_NEXT, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDuiWkeView::CharacterOfKey(c.code, c.shift, c.caps), c.expected) << "key " << c.code;
}

} // namespace
