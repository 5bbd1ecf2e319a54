// The main window on a real X server with openbox, built from the program's own skin with the quote
// module's views: maximised at start, restored, moved and resized by another X program, minimised and
// brought back, and its split page restored when the window is built again. Screenshots go to the build
// folder.

// Ahead of the X11 headers, whose macros (KeyPress) would take its names.
#include "tests/screens/KeyScript.h"

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiComboBox.h"
#include "dui/controls/FunctionButton.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/WndShadow.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/Path.h"
#include "platform/win/Cursor.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinApp.h"
#include "platform/x11/X11Backend.h"
#include "screens/CompanionModules.h"
#include "screens/MainWindowServices.h"
#include "screens/MemberCenter.h"
#include "screens/OwnControls.h"
#include "screens/QXDlg.h"
#include "screens/QXMainDlg.h"
#include "screens/QXMainHandler.h"
#include "screens/ToolbarSplit.h"
#include "screens/UserScreenFiles.h"
#include "tests/platform/X11TestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The built skin sits beside the module the build made: qx/SYS/DLL/QXQuote.so -> qx/SYS/SET/QX.ui.
const fs::path kSkin = fs::path(QX_QUOTE_MODULE).parent_path().parent_path() / "SET" / "QX.ui";

class MainWindowX11Test : public x11test::X11Fixture {
protected:
    const x11test::ServerOptions& Options() const override {
        static const x11test::ServerOptions options{.screen = "1280x800x24"};
        return options;
    }
    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        ASSERT_TRUE(fs::exists(kSkin)) << kSkin;
        VXP::_VXP& vxp = VXP::GetVXPInfo();
        vxp.productId = L"ZLM";
        vxp.memberId = L"M0000012345";
        fs::remove_all(fs::path(platform::GetProgramFolder()) / "USER" / "SCR");
        // The framework reads the skin relative to its platform folder: the built program's folder here.
        DuiSystem::SetPlatformPath(CString((kSkin.parent_path().parent_path().parent_path().string() + "/").c_str()));
        DuiSystem::Instance()->Init(L"ZLMX11", nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
        RegisterOwnControls(*DuiSystem::Instance());
        modules.quotePath = QX_QUOTE_MODULE.c_str();
        ASSERT_TRUE(LoadQuoteModule(modules, nullptr, [](const CString&) {}));
        started = true;
    }
    void TearDown() override {
        if (started) {
            DuiSystem::Instance()->DestroyDialogsAndHandlers();
            FreeCompanionModules(modules);
            modules = CompanionModules{};
            DuiSystem::Release();
            DuiSystem::SetPlatformPath(L"");
        }
        X11Fixture::TearDown();
    }

    CQXMainDlg* Build() {
        auto* dialog = new CQXMainDlg;
        dialog->nextMode = 0; // the modules are not told to finish between builds
        if (!dialog->CreateFromSkin())
            return nullptr;
        dialog->OnMaximize();
        CString split;
        if (!LoadToolbarSplitButton(split) || split.IsEmpty())
            split = L"toolbar.split.01";
        if (CControlBase* button = dialog->GetControl(split))
            button->SendMessage(2, 0, 0);
        return dialog;
    }

    // The pending paints done and presented, for a screenshot.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            platform::headless::PumpMessages();
            platform::SyncX11Backend(*backend);
        }
    }

    bool Xdotool(const std::string& arguments) { return server->Run("xdotool " + arguments).has_value(); }

    // The screen, with the pointer's picture drawn where the X server shows it when `cursor` is given.
    bool SaveScreenPng(const std::string& name, const XFixesCursorImage* cursor = nullptr) {
        const int width = DisplayWidth(peer, DefaultScreen(peer));
        const int height = DisplayHeight(peer, DefaultScreen(peer));
        XImage* image = XGetImage(peer, DefaultRootWindow(peer), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                guchar* out = pixels + y * stride + x * 3;
                out[0] = static_cast<guchar>((p >> 16) & 0xFF);
                out[1] = static_cast<guchar>((p >> 8) & 0xFF);
                out[2] = static_cast<guchar>(p & 0xFF);
            }
        for (int cy = 0; cursor && cy < cursor->height; ++cy)
            for (int cx = 0; cx < cursor->width; ++cx) {
                const int x = cursor->x - cursor->xhot + cx, y = cursor->y - cursor->yhot + cy;
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                // Premultiplied ARGB over the screen.
                const unsigned long c = cursor->pixels[cy * cursor->width + cx];
                const unsigned a = (c >> 24) & 0xFF;
                guchar* out = pixels + y * stride + x * 3;
                for (int k = 0; k < 3; ++k)
                    out[k] = static_cast<guchar>(((c >> (16 - 8 * k)) & 0xFF) + out[k] * (255 - a) / 255);
            }
        const bool saved =
            gdk_pixbuf_save(pixbuf, (std::string(QX_TEST_BINARY_DIR) + "/" + name).c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
        XDestroyImage(image);
        return saved;
    }

    static std::string At(CPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    static CPoint OnScreen(CWnd* window, CPoint client) {
        window->ClientToScreen(&client);
        return client;
    }
    static CRect WindowRect(CWnd* window) {
        CRect rect;
        window->GetWindowRect(&rect);
        return rect;
    }

    // A press at `press` taken (dx, dy) further by another program's pointer in steps, the program handling its
    // messages in between: the window manager moves the window when the press reached no control.
    void DragFrom(CWnd* window, CPoint press, int dx, int dy) {
        ASSERT_TRUE(Xdotool("mousemove " + At(press)));
        ASSERT_TRUE(PumpUntil([&] {
            CPoint cursor;
            ::GetCursorPos(&cursor);
            return cursor == press;
        })) << "the program sees the pointer there";
        ASSERT_TRUE(Xdotool("mousedown 1"));
        ASSERT_TRUE(PumpUntil([] { return ::GetKeyState(VK_LBUTTON) < 0; }));
        CRect now = WindowRect(window);
        for (int step = 1; step <= 10; ++step) {
            const CRect seen = now;
            ASSERT_TRUE(Xdotool("mousemove " + At(CPoint(press.x + dx * step / 10, press.y + dy * step / 10))));
            PumpUntil([&] { return (now = WindowRect(window)) != seen; }, 200);
        }
        ASSERT_TRUE(Xdotool("mouseup 1"));
        // The window manager holds the pointer during its move: the program hears of the release at the next move.
        const CPoint end(press.x + dx, press.y + dy);
        for (int nudge = 0; nudge < 50 && ::GetKeyState(VK_LBUTTON) < 0; ++nudge) {
            ASSERT_TRUE(Xdotool("mousemove " + At(CPoint(end.x + nudge % 2, end.y))));
            PumpUntil([] { return ::GetKeyState(VK_LBUTTON) >= 0; }, 40);
        }
    }

    // The window shown where the program placed it, as the X server says: a click at a spot of it reaches it.
    bool ShownWhereItIs(CWnd* window) {
        const Window xid = backend->NativeWindow(window->GetSafeHwnd());
        return xid && Viewable(xid) && SameRect(Geometry(xid), WindowRect(window));
    }

    // Whether the window went most of the way of a drag by (dx, dy) from `before`, waiting for it to get there.
    bool MovedWithTheDrag(CWnd* window, const CRect& before, int dx, int dy) {
        return PumpUntil(
            [&] {
                const CRect now = WindowRect(window);
                return std::abs(now.left - before.left - dx) <= std::abs(dx) / 4 &&
                       std::abs(now.top - before.top - dy) <= std::abs(dy) / 4 && now.Size() == before.Size();
            },
            5000);
    }

    CompanionModules& modules = GetCompanionModules();
    bool started{false};
};

// One test, so that a process runs the X11 backend once.
TEST_F(MainWindowX11Test, TheWindowManagerMovesResizesMaximisesMinimisesAndRestoresIt) {
    CQXMainDlg* dialog = Build();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetSafeHwnd();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed() && dialog->IsWindowVisible(); })) << "maximised at start";
    CRect rect;
    ASSERT_TRUE(PumpUntil([&] {
        dialog->GetWindowRect(&rect);
        return rect.Width() >= 1200 && rect.Height() >= 700;
    })) << rect.Width() << "x" << rect.Height();
    auto* full = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"layout_full"));
    ASSERT_NE(full, nullptr) << platform::ToNarrow(dialog->GetXmlName(), CP_UTF8).GetString() << " "
                             << platform::ToNarrow(DuiSystem::GetPlatformPath(), CP_UTF8).GetString() << " "
                             << DuiSystem::Instance()->HasSkinArchive() << " " << dialog->controls.size();
    EXPECT_EQ(full->xmlName, CString(L"layout_split_01"));
    Settle();
    EXPECT_TRUE(SaveScreenPng("main-window-x11-maximised.png"));

    // Restored by the maximise button's second press, then moved and resized by another program.
    dialog->OnMaximize();
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsZoomed(); }));
    const Window xid = XidOf(window);
    ASSERT_NE(xid, 0u) << "the window manager lists the window by its title";
    const std::string x = std::to_string(xid);
    ASSERT_TRUE(Xdotool("windowsize " + x + " 1100 700"));
    ASSERT_TRUE(PumpUntil([&] {
        dialog->GetWindowRect(&rect);
        return rect.Width() == 1100 && rect.Height() == 700;
    })) << rect.Width() << "x" << rect.Height();
    EXPECT_TRUE(PumpUntil([&] { return std::abs(full->GetRect().Width() - (1100 - 6)) <= 4; })) << "the layout follows the size: " << full->GetRect().Width();
    ASSERT_TRUE(Xdotool("windowmove " + x + " 120 90"));
    EXPECT_TRUE(PumpUntil([&] {
        dialog->GetWindowRect(&rect);
        return std::abs(rect.left - 120) <= 12 && std::abs(rect.top - 90) <= 40;
    })) << rect.left << "," << rect.top;
    Settle();
    EXPECT_TRUE(SaveScreenPng("main-window-x11-restored.png"));

    // Minimised and brought back through the window manager.
    ASSERT_TRUE(Xdotool("windowminimize " + x));
    EXPECT_TRUE(PumpUntil([&] { return dialog->IsIconic(); })) << "minimised";
    ASSERT_TRUE(Xdotool("windowactivate " + x));
    EXPECT_TRUE(PumpUntil([&] { return !dialog->IsIconic() && dialog->IsWindowVisible(); })) << "restored";

    // The user picks page 2; the window is built again (a restart) and comes back on page 2.
    ASSERT_NE(dialog->GetControl(L"toolbar.split.02"), nullptr);
    dialog->GetControl(L"toolbar.split.02")->SendMessage(2, 0, 0);
    EXPECT_EQ(full->xmlName, CString(L"layout_split_02"));
    dialog->mainHandler->OnCloseCheck();
    DuiSystem::Instance()->RemoveDuiDialog(dialog);
    DuiSystem::Instance()->DestroyDialogsAndHandlers();

    CQXMainDlg* again = Build();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return again->IsZoomed() && again->IsWindowVisible(); }));
    auto* fullAgain = dynamic_cast<CDuiPanel*>(again->GetControl(L"layout_full"));
    ASSERT_NE(fullAgain, nullptr);
    EXPECT_EQ(fullAgain->xmlName, CString(L"layout_split_02"));
    auto* second = dynamic_cast<CDuiButton*>(again->GetControl(L"toolbar.split.02"));
    auto* first = dynamic_cast<CDuiButton*>(again->GetControl(L"toolbar.split.01"));
    ASSERT_TRUE(second && first);
    EXPECT_EQ(second->selected, 1);
    EXPECT_EQ(first->selected, 0);

    // A page chosen from the menu moves the toolbar's mark with it.
    EXPECT_EQ(RunSplitCommand(fullAgain, 0, L"toolbar.split.03"), 1);
    EXPECT_EQ(fullAgain->xmlName, CString(L"layout_split_03"));
    auto* third = dynamic_cast<CDuiButton*>(again->GetControl(L"toolbar.split.03"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->selected, 1);
    EXPECT_EQ(second->selected, 0);

    // 儲存 keeps the page shown as a user page under the name typed, and 自訂 becomes usable.
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* saver = system->CreateDuiDialog(L"dlg_saveCustomView", again, L"", FALSE);
    ASSERT_NE(saver, nullptr);
    ASSERT_NE(modules.quote.GetPanelHandler, nullptr);
    CDuiHandler* save = modules.quote.GetPanelHandler(nullptr, L"DuiHandlerSaveCustomView");
    ASSERT_NE(save, nullptr);
    system->RegisterHandler(saver, save, L"", TRUE);
    auto* nameEdit = dynamic_cast<CControlBaseFont*>(saver->GetControl(L"edit.customview.name"));
    ASSERT_NE(nameEdit, nullptr);
    nameEdit->SetTitle(L"我的版面");
    EXPECT_TRUE(save->OnOkCheck());
    system->RemoveDuiDialog(saver);
    system->RemoveDuiHandler(save);
    std::string saved;
    ASSERT_TRUE(ReadWholeFile(CustomPageFile(1), saved));
    EXPECT_NE(saved.find("\"splitXml\":\"layout_split_03\""), std::string::npos) << saved;
    EXPECT_NE(saved.find(platform::ToUtf8(CString(L"我的版面")).GetString()), std::string::npos) << saved;
    ASSERT_NE(again->GetControl(L"toolbar.split.custom"), nullptr);
    EXPECT_FALSE(again->GetControl(L"toolbar.split.custom")->GetDisable());

    // 自訂 lists it and shows it again from another page.
    EXPECT_EQ(RunSplitCommand(fullAgain, 0, L"toolbar.split.01"), 1);
    // The program's dialogs hand their panels' handlers to the modules.
    struct QXDlgBuilder : IDuiDialogBuilder {
        CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
            return new CQXDlg(templateId, parent, flag);
        }
    } builder;
    DuiSystem::SetDialogBuilder(&builder);
    CDlgBase* loader = system->CreateDuiDialog(L"dlg_loadCustomView", again, L"", FALSE);
    DuiSystem::SetDialogBuilder(nullptr);
    ASSERT_NE(loader, nullptr);
    auto* list = dynamic_cast<CDuiComboBox*>(loader->GetControl(L"combo.customview.list"));
    CControlBase* body = loader->GetControl(L"loadcustom.body");
    ASSERT_TRUE(list && body && body->GetDuiHandler()) << "the quote module serves the load dialog";
    ASSERT_EQ(list->items.size(), 1u);
    EXPECT_EQ(list->items[0].name, CString(L"我的版面"));
    EXPECT_EQ(body->GetDuiHandler()->OnDuiMessage(0, L"loadcustom.ok", CControlBase::MSG_BUTTON_UP, 0, 0), 1);
    EXPECT_EQ(fullAgain->xmlName, CString(L"layout_split_03"));
    auto* custom = dynamic_cast<CDuiButton*>(again->GetControl(L"toolbar.split.custom"));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->selected, 1);
    EXPECT_EQ(first->selected, 0);
    system->RemoveDuiDialog(loader);
    Settle();
    EXPECT_TRUE(SaveScreenPng("main-window-x11-after-restart.png"));

    // A function dragged with the pointer from a function button over the main window: the X server shows
    // the function's cursor, the picture the program has for it, at full size.
    CRect client;
    again->GetClientRect(&client);
    auto* function = new CFunctionButton(again->GetSafeHwnd(), again);
    function->SetAttribute(L"title", L"即時走勢", TRUE);
    function->SetAttribute(L"div", L"view_trend", TRUE);
    // In the status bar, between its text and its button, where nothing else is.
    function->SetRect(client.right - 156, client.bottom - 28, client.right - 92, client.bottom - 4);
    again->controls.push_back(function);
    auto screen = [&](int x, int y) {
        CPoint point(x, y);
        again->ClientToScreen(&point);
        return std::to_string(point.x) + " " + std::to_string(point.y);
    };
    const HCURSOR before = ::GetCursor();
    ASSERT_TRUE(Xdotool("mousemove " + screen(client.right - 124, client.bottom - 16)));
    ASSERT_TRUE(PumpUntil([&] { return again->hotControl == function; })) << "the pointer is over the function";
    ASSERT_TRUE(Xdotool("mousedown 1"));
    ASSERT_TRUE(PumpUntil([&] { return again->dragState.pending || again->dragState.dragging; }));
    // The move that starts the drag comes first; the cursor follows with the pointer's next moves.
    ASSERT_TRUE(Xdotool("mousemove " + screen(client.right - 224, client.bottom - 136)));
    ASSERT_TRUE(PumpUntil([&] { return again->dragState.dragging; }));
    for (int step = 2; step <= 4; ++step)
        ASSERT_TRUE(Xdotool("mousemove " + screen(client.right - 124 - 100 * step, client.bottom - 16 - 120 * step)));
    ASSERT_TRUE(PumpUntil([&] {
        return again->dragState.dragging && ::GetCursor() != before && platform::SystemCursorId(::GetCursor()) == 0;
    })) << "the function's cursor is set: dragging "
        << again->dragState.dragging << ", pending " << again->dragState.pending << ", cursor " << ::GetCursor()
        << " (before " << before << ")";
    Settle();
    XSync(peer, False);
    XFixesCursorImage* shown = XFixesGetCursorImage(peer);
    ASSERT_NE(shown, nullptr);
    HCURSOR trend =
        static_cast<HCURSOR>(::LoadImageW(nullptr, MAKEINTRESOURCEW(147), IMAGE_CURSOR, 256, 256, LR_DEFAULTCOLOR));
    std::vector<uint32_t> expected;
    int width = 0, height = 0;
    POINT hotspot{};
    ASSERT_TRUE(platform::gdi::GetIconPixels(trend, expected, width, height, hotspot));
    ::DestroyCursor(trend);
    EXPECT_EQ(shown->width, width) << "the X server shows the cursor at the size loaded";
    EXPECT_EQ(shown->height, height);
    EXPECT_EQ(shown->xhot, hotspot.x);
    EXPECT_EQ(shown->yhot, hotspot.y);
    int differing = 0;
    for (std::size_t i = 0; shown->width == width && shown->height == height && i < expected.size(); ++i)
        differing += static_cast<uint32_t>(shown->pixels[i]) != expected[i];
    EXPECT_EQ(differing, 0) << "the picture of 即時走勢";
    EXPECT_TRUE(SaveScreenPng("main-window-x11-drag-cursor.png", shown));
    XFree(shown);

    // Let go in the status bar again, where nothing takes the function.
    ASSERT_TRUE(Xdotool("mousemove " + screen(client.right - 124, client.bottom - 16)));
    ASSERT_TRUE(Xdotool("mouseup 1"));
    EXPECT_TRUE(PumpUntil([&] { return !again->dragState.dragging && !again->dragState.pending; }));
}

// The title bar moves a window from wherever it is pressed but on a button: the caption text, the empty part of
// the main window's system bar, the gap between them; the member centre by its caption too. The empty part of a
// content panel does not. A double click on the caption still maximises.
TEST_F(MainWindowX11Test, APressAnywhereOnATitleBarButOnAButtonMovesTheWindow) {
    CQXMainDlg* dialog = Build();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed() && dialog->IsWindowVisible() && ShownWhereItIs(dialog); }));
    CControlBase* maximise = dialog->GetBaseControl(L"button.max");
    ASSERT_NE(maximise, nullptr);
    ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(dialog, maximise->GetRect().CenterPoint())) + " click 1"));
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsZoomed(); })) << "restored by its button";
    CControlBase* caption = dialog->GetBaseControl(L"win.caption");
    CControlBase* bar = dialog->GetControl(L"systembar.pannel");
    CControlBase* member = dialog->GetControl(L"systembar_member");
    ASSERT_TRUE(caption && bar && member);
    ASSERT_GT(bar->GetRect().right, member->GetRect().right + 40) << "the system bar has an empty part";
    const CPoint presses[] = {
        caption->GetRect().CenterPoint(), CPoint(member->GetRect().right + 20, caption->GetRect().CenterPoint().y),
        CPoint((caption->GetRect().right + bar->GetRect().left) / 2, caption->GetRect().CenterPoint().y)};
    const char* names[] = {"caption text", "empty system bar", "gap"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        // There and back, so that the window manager's screen edges never stop it.
        const int dx = i % 2 ? -60 : 60, dy = i % 2 ? -40 : 40;
        const CRect before = WindowRect(dialog);
        DragFrom(dialog, OnScreen(dialog, presses[i]), dx, dy);
        EXPECT_TRUE(MovedWithTheDrag(dialog, before, dx, dy))
            << "at " << WindowRect(dialog).left << "," << WindowRect(dialog).top << " from " << before.left << ","
            << before.top;
    }
    // A press that just misses the controls of a content panel (the split-page toolbar's empty end) moves nothing.
    CControlBase* toolbar = dialog->GetControl(L"toolbar.split");
    CControlBase* reset = dialog->GetControl(L"toolbar.split.reset");
    ASSERT_TRUE(toolbar && reset);
    ASSERT_GT(toolbar->GetRect().right, reset->GetRect().right + 40) << "the toolbar has an empty part";
    const CRect unmoved = WindowRect(dialog);
    DragFrom(dialog, OnScreen(dialog, CPoint(reset->GetRect().right + 20, reset->GetRect().CenterPoint().y)), 60, 40);
    EXPECT_EQ(WindowRect(dialog), unmoved) << "at " << WindowRect(dialog).left << "," << WindowRect(dialog).top
                                           << " from " << unmoved.left << "," << unmoved.top;

    CDlgBase* center = DuiSystem::Instance()->CreateDuiDialog(L"win_memberCenter", nullptr, L"", FALSE);
    ASSERT_NE(center, nullptr);
    center->ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(XidOf(center->GetSafeHwnd())); }));
    CControlBase* centerCaption = center->GetBaseControl(L"win.caption");
    ASSERT_NE(centerCaption, nullptr);
    const CRect centerBefore = WindowRect(center);
    DragFrom(center, OnScreen(center, centerCaption->GetRect().CenterPoint()), 60, 40);
    EXPECT_TRUE(MovedWithTheDrag(center, centerBefore, 60, 40)) << "the member centre by its caption";
    DuiSystem::Instance()->RemoveDuiDialog(center);

    ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(dialog, caption->GetRect().CenterPoint())) +
                        " click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(PumpUntil([&] { return dialog->IsZoomed(); })) << "a double click on the caption maximises";
}

// 新聞 has its own minimise button: it minimises alone, keeps a taskbar entry to come back from, and its shadow
// leaves and comes back with it. Opened and minimised by clicks, as a user does.
TEST_F(MainWindowX11Test, TheNewsWindowMinimisesAloneAndItsShadowGoesWithIt) {
    CQXMainDlg* dialog = Build();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed() && dialog->IsWindowVisible() && ShownWhereItIs(dialog); }));
    const Window mainXid = XidOf(dialog->GetSafeHwnd());
    CControlBase* open = dialog->GetControl(L"systembar_news");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(dialog, open->GetRect().CenterPoint())) + " click 1"));
    CDlgBase* news = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        news = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_news");
        return news && news->IsWindowVisible();
    })) << "新聞 opens";
    CWndShadow* shadow = CWndShadow::ShadowOf(news->GetSafeHwnd());
    ASSERT_NE(shadow, nullptr);
    ::SetWindowTextW(shadow->shadowWnd, L"news shadow"); // found by its title, as another program finds it
    const Window newsXid = XidOf(news->GetSafeHwnd());
    const Window shadowXid = XidOf(shadow->shadowWnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(newsXid) && Viewable(shadowXid) && ShownWhereItIs(news); }));
    const std::string props = Xprop(newsXid, "_NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR _NET_WM_STATE");
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << props;
    EXPECT_EQ(props.find("WM_TRANSIENT_FOR(WINDOW)"), std::string::npos) << props;
    EXPECT_EQ(props.find("SKIP_TASKBAR"), std::string::npos) << props;
    Settle();
    EXPECT_TRUE(SaveScreenPng("main-window-x11-news.png"));

    CControlBase* minimise = news->GetBaseControl(L"button.min");
    ASSERT_NE(minimise, nullptr);
    ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(news, minimise->GetRect().CenterPoint())) + " click 1"));
    EXPECT_TRUE(PumpUntil([&] { return news->IsIconic() && !Viewable(newsXid); })) << "新聞 minimised";
    EXPECT_TRUE(PumpUntil([&] { return !Viewable(shadowXid); })) << "its shadow left with it";
    // A window manager minimises the window a transient one belongs to first: by now it would be gone.
    EXPECT_TRUE(Viewable(mainXid)) << "the main window stays";
    EXPECT_FALSE(dialog->IsIconic());
    Settle();
    EXPECT_TRUE(SaveScreenPng("main-window-x11-news-minimised.png"));

    ASSERT_TRUE(Xdotool("windowactivate " + std::to_string(newsXid)));
    EXPECT_TRUE(PumpUntil([&] { return !news->IsIconic() && Viewable(newsXid); })) << "back from the taskbar";
    EXPECT_TRUE(PumpUntil([&] { return Viewable(shadowXid); })) << "with its shadow";
}

// 新聞 pressed again brings its one window forward instead of opening another over it, and brings it back from
// the taskbar when it was minimised. Pressed by clicks, the main window active before each press.
TEST_F(MainWindowX11Test, NewsPressedAgainBringsItsOneWindowForward) {
    CQXMainDlg* dialog = Build();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed() && dialog->IsWindowVisible() && ShownWhereItIs(dialog); }));
    const Window mainXid = XidOf(dialog->GetSafeHwnd());
    CControlBase* open = dialog->GetControl(L"systembar_news");
    ASSERT_NE(open, nullptr);
    auto newsWindows = [] {
        int count = 0;
        for (int i = 0; CDlgBase* shown = DuiSystem::Instance()->GetDuiDialog(i); ++i)
            count += shown->name == L"dlg_news";
        return count;
    };
    // The press is handled once the news window has the keyboard again, for the program and for the window manager
    // (which would otherwise still be making it active when it is asked for the main window next).
    auto press = [&] {
        ASSERT_TRUE(server->Run("wmctrl -i -a " + std::to_string(mainXid)));
        ASSERT_TRUE(PumpUntil([&] {
            return ::GetActiveWindow() == dialog->GetSafeHwnd() && ManagerActiveWindow() == mainXid &&
                   ShownWhereItIs(dialog);
        })) << "the main window active (the program's active window " << ::GetActiveWindow() << ", the main window "
            << dialog->GetSafeHwnd() << "; the window manager's " << ManagerActiveWindow() << ", the main window "
            << mainXid << "; shown where it is: " << ShownWhereItIs(dialog) << ")";
        ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(dialog, open->GetRect().CenterPoint())) + " click 1"));
        CDlgBase* news = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            news = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_news");
            return news && ::GetActiveWindow() == news->GetSafeHwnd() &&
                   ManagerActiveWindow() == backend->NativeWindow(news->GetSafeHwnd()) && ShownWhereItIs(news);
        })) << "新聞 comes forward (open: " << (news != nullptr) << "; the program's active window "
            << ::GetActiveWindow() << ", 新聞 " << (news ? news->GetSafeHwnd() : nullptr) << "; the window manager's "
            << ManagerActiveWindow() << ", 新聞 " << (news ? backend->NativeWindow(news->GetSafeHwnd()) : 0)
            << "; shown where it is: " << (news && ShownWhereItIs(news)) << ")";
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(press());
        EXPECT_EQ(newsWindows(), 1);
    }
    CDlgBase* news = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_news");
    ASSERT_NE(news, nullptr);
    CControlBase* minimise = news->GetBaseControl(L"button.min");
    ASSERT_NE(minimise, nullptr);
    ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(news, minimise->GetRect().CenterPoint())) + " click 1"));
    ASSERT_TRUE(PumpUntil([&] { return news->IsIconic() && !Viewable(XidOf(news->GetSafeHwnd())); }));
    ASSERT_NO_FATAL_FAILURE(press());
    EXPECT_FALSE(news->IsIconic()) << "back from the taskbar";
    EXPECT_EQ(newsWindows(), 1);
    EXPECT_EQ(DuiSystem::Instance()->GetDuiDialogByName(L"dlg_news"), news);
    Settle();
    EXPECT_TRUE(SaveScreenPng("main-window-x11-news-again.png"));
}

// □ restores to the window's own size, however often it was maximised, minimised and brought back, and shows
// the restore picture while maximised.
TEST_F(MainWindowX11Test, TheMaximiseButtonRestoresToTheWindowsOwnSizeAfterMinimiseAndActivate) {
    CQXMainDlg* dialog = Build();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed() && dialog->IsWindowVisible() && ShownWhereItIs(dialog); }));
    const Window xid = XidOf(dialog->GetSafeHwnd());
    auto* button = dynamic_cast<CControlBaseFont*>(dialog->GetBaseControl(L"button.max"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->tip, L"還原") << "the restore picture while maximised";
    const CRect work = [] {
        CRect area;
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        return area;
    }();
    auto press = [&] {
        ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(dialog, button->GetRect().CenterPoint())) + " click 1"));
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(press());
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsZoomed(); }));
        CRect rect;
        EXPECT_TRUE(PumpUntil([&] {
            rect = WindowRect(dialog);
            return rect.Width() < work.Width() - 100 && rect.Height() < work.Height() - 100 &&
                   SameRect(Geometry(xid), rect);
        })) << "restored to "
            << rect.Width() << "x" << rect.Height() << " in a work area of " << work.Width() << "x" << work.Height();
        EXPECT_EQ(button->tip, L"最大化");
        Settle();
        EXPECT_TRUE(SaveScreenPng("main-window-x11-restore-" + std::to_string(round) + ".png"));
        ASSERT_NO_FATAL_FAILURE(press());
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed(); }));
        EXPECT_EQ(button->tip, L"還原");
        ASSERT_TRUE(Xdotool("windowminimize " + std::to_string(xid)));
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsIconic(); }));
        ASSERT_TRUE(server->Run("wmctrl -i -a " + std::to_string(xid)));
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsIconic() && dialog->IsZoomed() && ShownWhereItIs(dialog); }));
    }
}

namespace {

// The windows the window manager keeps, bottom to top.
std::vector<Window> ClientStacking(Display* display) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &rest, &data) == Success &&
        data && format == 32)
        windows.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
    if (data)
        XFree(data);
    return windows;
}

// A round trip through the window manager: it answers a frame-extents request in turn, so once the answer is there,
// it has handled everything it was sent before.
class WindowManagerRoundTrip {
public:
    explicit WindowManagerRoundTrip(Display* display)
        : m_display(display), m_extents(XInternAtom(display, "_NET_FRAME_EXTENTS", False)),
          m_window(XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, 0, nullptr)) {}
    ~WindowManagerRoundTrip() { XDestroyWindow(m_display, m_window); }
    WindowManagerRoundTrip(const WindowManagerRoundTrip&) = delete;
    WindowManagerRoundTrip& operator=(const WindowManagerRoundTrip&) = delete;

    void Ask() {
        XDeleteProperty(m_display, m_window, m_extents);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = m_window;
        ev.xclient.message_type = XInternAtom(m_display, "_NET_REQUEST_FRAME_EXTENTS", False);
        ev.xclient.format = 32;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
        XSync(m_display, False);
    }
    bool Answered() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, m_window, m_extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &rest,
                           &data);
        if (data)
            XFree(data);
        return count == 4;
    }

private:
    Display* m_display;
    Atom m_extents;
    Window m_window;
};

} // namespace

// 會員中心, then 密碼登入: the sign-in is modal to the centre. A press on the centre's free edge leaves the sign-in on
// top with the keyboard, so that a press where 密碼登入 is opens no second one; Escape closes only the sign-in, and the
// centre, which has the keyboard back, closes by Escape next. Clicks and keys come from another X program, as a user's
// do; the steps run inside the dialogs' own loops.
TEST_F(MainWindowX11Test, TheSignInStaysModalToTheMemberCentreOverIt) {
    CQXMainDlg* dialog = Build();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed() && dialog->IsWindowVisible() && ShownWhereItIs(dialog); }));
    const Window mainXid = XidOf(dialog->GetSafeHwnd());
    CWinApp app;
    app.m_pMainWnd = dialog;
    MainWindowServices services;
    services.runMemberCenter = [] { return RunMemberCenter() == 1; };
    SetMainWindowServices(services);
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    const int loginWay = std::exchange(vxp.loginWay, 2); // a free trial: both sign-in buttons
    CControlBase* open = dialog->GetControl(L"systembar_member");
    ASSERT_NE(open, nullptr);

    DuiSystem& system = *DuiSystem::Instance();
    auto centre = [&] { return system.GetDuiDialogByName(L"win_memberCenter"); };
    auto signIn = [&] { return system.GetDuiDialogByName(L"dlg_memberNormal"); };
    auto signIns = [&] {
        int count = 0;
        for (int i = 0; CDlgBase* shown = system.GetDuiDialog(i); ++i)
            count += shown->name == L"dlg_memberNormal";
        return count;
    };
    auto shown = [&](CDlgBase* d, Window& xid) {
        if (!d || !d->IsWindowVisible() || ::GetActiveWindow() != d->GetSafeHwnd())
            return false;
        wchar_t title[256] = {};
        ::GetWindowTextW(d->GetSafeHwnd(), title, 255);
        XSync(peer, False);
        xid = FindByName(DefaultRootWindow(peer), platform::ToUtf8(title).Str());
        return xid && Viewable(xid) && FocusedWindow() == xid;
    };
    // The dialogs that are open end should a step never come: the centre's loop ends once the sign-in's has.
    keyscript::KeyScript script(
        [&]() -> CDlgBase* {
            if (CDlgBase* d = signIn())
                ::PostMessageW(d->GetSafeHwnd(), WM_DUI_MODAL_RESULT, IDCANCEL, 0);
            return centre();
        },
        std::chrono::seconds(60));
    WindowManagerRoundTrip roundTrip(peer);
    // A press by another program's pointer, and the window manager and the program done with it: the program saw the
    // release, the window manager handled the press and then what the program asked of it in turn.
    auto press = [&](std::function<CPoint()> where) {
        auto at = std::make_shared<CPoint>();
        script
            .Then([] { return true; },
                  [&, where, at] {
                      *at = where();
                      EXPECT_TRUE(Xdotool("mousemove " + At(*at)));
                  })
            .Then(
                [at] {
                    CPoint cursor;
                    ::GetCursorPos(&cursor);
                    return cursor == *at;
                },
                [&] { EXPECT_TRUE(Xdotool("mousedown 1")); })
            .Then([] { return ::GetAsyncKeyState(VK_LBUTTON) < 0; }, [&] { EXPECT_TRUE(Xdotool("mouseup 1")); })
            .Then([] { return ::GetAsyncKeyState(VK_LBUTTON) >= 0; },
                  [&] {
                      platform::SyncX11Backend(*backend);
                      roundTrip.Ask();
                  })
            .Then([&] { return roundTrip.Answered(); },
                  [&] {
                      platform::SyncX11Backend(*backend);
                      roundTrip.Ask();
                  })
            .Then([&] { return roundTrip.Answered(); }, [] {});
    };
    auto transientFor = [&](Window xid) {
        Window owner = 0;
        return XGetTransientForHint(peer, xid, &owner) ? owner : Window{0};
    };
    auto onTop = [&](Window above, Window below) {
        const std::vector<Window> stack = ClientStacking(peer);
        const auto a = std::find(stack.begin(), stack.end(), above), b = std::find(stack.begin(), stack.end(), below);
        return a != stack.end() && b != stack.end() && a > b;
    };

    Window centreXid = 0, signInXid = 0;
    CRect centreRect, signInRect;
    script.Then([&] { return shown(centre(), centreXid); },
                [&] {
                    CControlBase* pwdLogin = centre()->GetControl(L"member.btn.pwdLogin");
                    ASSERT_NE(pwdLogin, nullptr);
                    EXPECT_TRUE(
                        Xdotool("mousemove " + At(OnScreen(centre(), pwdLogin->GetRect().CenterPoint())) + " click 1"));
                });
    script.Then([&] { return shown(signIn(), signInXid); },
                [&] {
                    EXPECT_EQ(transientFor(signInXid), centreXid) << "the sign-in belongs to the centre";
                    EXPECT_EQ(transientFor(centreXid), mainXid) << "the centre to the main window";
                    EXPECT_FALSE(centre()->IsWindowEnabled());
                    centreRect = WindowRect(centre());
                    signInRect = WindowRect(signIn());
                    ASSERT_GT(signInRect.left, centreRect.left + 4) << "the centre shows an edge beside the sign-in";
                    Settle();
                    EXPECT_TRUE(SaveScreenPng("member-centre-x11-sign-in.png"));
                });
    // The centre's free edge, left of the sign-in.
    press([&] { return CPoint((centreRect.left + signInRect.left) / 2, centreRect.CenterPoint().y); });
    auto stillModal = [&](const char* after) {
        script.Then([&] { return true; },
                    [&, after] {
                        SCOPED_TRACE(after);
                        EXPECT_EQ(signIns(), 1) << "no second sign-in";
                        ASSERT_NE(signIn(), nullptr);
                        EXPECT_EQ(::GetActiveWindow(), signIn()->GetSafeHwnd()) << "the sign-in keeps the keyboard";
                        EXPECT_EQ(FocusedWindow(), signInXid);
                        EXPECT_TRUE(onTop(signInXid, centreXid)) << "the sign-in stays over the centre";
                        EXPECT_FALSE(centre()->IsWindowEnabled());
                    });
    };
    stillModal("a press on the centre's edge");
    // Where 密碼登入 is, as a user does who saw the centre come up over the sign-in: the sign-in takes the press.
    press([&] { return OnScreen(centre(), centre()->GetControl(L"member.btn.pwdLogin")->GetRect().CenterPoint()); });
    stillModal("a press where 密碼登入 is");
    script.Then([] { return true; },
                [&] {
                    Settle();
                    EXPECT_TRUE(SaveScreenPng("member-centre-x11-pressed.png"));
                    EXPECT_TRUE(Xdotool("key Escape"));
                });
    script.Then([&] { return signIns() == 0 && shown(centre(), centreXid); },
                [&] {
                    EXPECT_TRUE(centre()->IsWindowEnabled());
                    Settle();
                    EXPECT_TRUE(SaveScreenPng("member-centre-x11-back.png"));
                    EXPECT_TRUE(Xdotool("key Escape"));
                });
    script.Start();
    ASSERT_TRUE(Xdotool("mousemove " + At(OnScreen(dialog, open->GetRect().CenterPoint())) + " click 1"));
    EXPECT_TRUE(PumpUntil([&] { return script.Done() && !centre(); }, 90000)) << "the centre closed by Escape";
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(dialog->IsWindowEnabled());
    script.Stop();
    vxp.loginWay = loginWay;
    SetMainWindowServices(MainWindowServices{});
    app.m_pMainWnd = nullptr;
}

// A tray host of the desktop's own kind gives the icon the room its hints ask for, and a click on it brings the
// minimised window back.
TEST_F(MainWindowX11Test, TheTrayIconShowsInATrayHostAndAClickBringsTheWindowBack) {
    ASSERT_TRUE(server->Run("command -v trayer").has_value()) << "scripts/setup installs the tray host trayer";
    CQXMainDlg* dialog = Build();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsZoomed() && dialog->IsWindowVisible(); }));
    const Window xid = XidOf(dialog->GetSafeHwnd());
    x11test::ChildProcess host({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height",
                                "24", "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false"},
                               server->Name());
    ASSERT_TRUE(host.Running());
    const std::string tip = platform::ToUtf8(DuiSystem::Instance()->GetString(L"APP_NAME")).GetString();
    Window icon = 0;
    RECT shown{};
    EXPECT_TRUE(PumpUntil([&] {
        XSync(peer, False);
        icon = x11test::FindWindowWhere(peer, DefaultRootWindow(peer),
                                        [&](Window w) { return x11test::HasName(peer, w, tip) && w != xid; });
        if (!icon || !Viewable(icon))
            return false;
        shown = Geometry(icon);
        return shown.right - shown.left >= 16 && shown.bottom - shown.top >= 16;
    })) << "the icon is "
        << shown.right - shown.left << "x" << shown.bottom - shown.top;
    ASSERT_NE(icon, 0u);
    Settle();
    EXPECT_TRUE(SaveScreenPng("main-window-x11-tray.png"));

    ASSERT_TRUE(Xdotool("windowminimize " + std::to_string(xid)));
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsIconic(); }));
    const CPoint middle((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2);
    ASSERT_TRUE(Xdotool("mousemove " + At(middle) + " click 1"));
    EXPECT_TRUE(PumpUntil([&] { return !dialog->IsIconic() && dialog->IsWindowVisible() && Viewable(xid); }))
        << "the click on the icon brings the window back";
}

} // namespace
