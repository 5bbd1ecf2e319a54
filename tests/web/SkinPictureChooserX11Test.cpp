// The custom skin picture on a real X server: the dialog asks the system's open-file dialog (a GTK chooser
// that the toolkit shows for the first time here) over the dialog, a file opened in it becomes the dialog's
// background, and a chooser left with Escape changes nothing.

#include "platform/web/FileDialog.h"
#include "platform/web/WebEngine.h"
#include "platform/x11/X11Backend.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/platform/X11TestSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// No session bus runs beside the test's X server: the toolkit keeps its settings in memory instead of warning
// at each change. Set before main, while the process is one thread.
const bool settingsInMemory = [] {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    return true;
}();

// What the test reads of the open chooser on the engine thread (the only thread that may touch GTK).
struct ChooserFacts {
    std::atomic<bool> known{false};
    std::string filterName;
    std::string cancelLabel;
    bool takesUpperCaseJpg{false};
    bool takesText{true};
};

void ReadChooserFacts(ChooserFacts* facts) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_FILE_CHOOSER(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
            continue;
        GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(w->data));
        if (!filter)
            continue;
        facts->filterName = gtk_file_filter_get_name(filter) ? gtk_file_filter_get_name(filter) : "";
        GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
        facts->cancelLabel = cancel && GTK_IS_BUTTON(cancel) ? gtk_button_get_label(GTK_BUTTON(cancel)) : "";
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = "PHOTO.JPG";
        facts->takesUpperCaseJpg = gtk_file_filter_filter(filter, &info);
        info.display_name = "notes.txt";
        facts->takesText = gtk_file_filter_filter(filter, &info);
    }
    g_list_free(windows);
    facts->known = true;
}

// The whole screen as another X program sees it, as a PNG.
void SaveScreen(Display* peer, const std::string& path) {
    const int w = DisplayWidth(peer, DefaultScreen(peer)), h = DisplayHeight(peer, DefaultScreen(peer));
    XImage* img = XGetImage(peer, DefaultRootWindow(peer), 0, 0, w, h, AllPlanes, ZPixmap);
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const unsigned long p = XGetPixel(img, i, j);
            guchar* o = px + j * stride + i * 3;
            o[0] = (p >> 16) & 0xFF, o[1] = (p >> 8) & 0xFF, o[2] = p & 0xFF;
        }
    gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    XDestroyImage(img);
}

// Plays a user at the chooser from a timer of the waiting loop: waits until the chooser is shown over the
// dialog, drawn and focused, then presses the keys. A chooser that never comes ends the wait with a quit.
class ChooserDriver {
public:
    // Presses `keys` at the chooser (a key by its name, "Escape", or text typed a character at a time,
    // "=text"), or opens the file `select` when given; saves the screen to `shot` first.
    ChooserDriver(Display* peer, std::vector<std::string> keys, std::string select, std::string shot)
        : m_peer(peer), m_keys(std::move(keys)), m_select(std::move(select)), m_shot(std::move(shot)) {
        s_current = this;
        m_timer = ::SetTimer(nullptr, 0, 20, &Tick);
    }
    ~ChooserDriver() {
        ::KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }

    // A press on the chooser's owner beside it before the keys, the chooser first moved off that place.
    std::optional<POINT> pressOwnerAt;
    Window chooser{0};
    Window transientFor{0};
    bool modalHint{false};
    bool gaveUp{false};
    std::string waitingFor{"the chooser's window"};
    bool pressed{false};
    std::shared_ptr<ChooserFacts> m_facts{std::make_shared<ChooserFacts>()};
    const ChooserFacts& facts{*m_facts};

private:
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (s_current)
            s_current->Step();
    }

    void Step() {
        // Keys the chooser lost leave it open: that ends the wait too.
        if (std::chrono::steady_clock::now() > m_deadline) {
            if (!gaveUp) {
                gaveUp = true;
                if (pressed)
                    waitingFor = "the chooser to close after the keys";
                ::PostQuitMessage(0);
            }
            pressed = true;
            return;
        }
        if (pressed)
            return;
        XSync(m_peer, False);
        if (!chooser) {
            chooser = FindChooser(DefaultRootWindow(m_peer));
            if (!chooser)
                return;
            web::Post([facts = m_facts] { ReadChooserFacts(facts.get()); });
        }
        if (!m_facts->known) {
            waitingFor = "the chooser's facts";
            return;
        }
        if (!Focused()) {
            waitingFor = m_ownerPress == 0   ? "the focus at first"
                         : m_ownerPress == 1 ? "the focus kept while the chooser moved off its owner"
                                             : "the keyboard back in the chooser after a press on its owner";
            return;
        }
        // Drawn once is enough: a chooser moved partly off the screen is not looked at again.
        m_drawn = m_drawn || Drawn();
        if (!m_drawn) {
            waitingFor = "the chooser's drawing";
            return;
        }
        if (!m_shot.empty()) {
            SaveScreen(m_peer, m_shot);
            m_shot.clear();
        }
        if (pressOwnerAt && !PressedOwner())
            return;
        if (!m_select.empty()) {
            SelectAndOpen();
            return;
        }
        for (const std::string& key : m_keys) {
            if (!key.empty() && key[0] == '=') {
                for (const char c : key.substr(1))
                    Press(static_cast<KeySym>(static_cast<unsigned char>(c)));
            } else {
                Press(XStringToKeysym(key.c_str()));
            }
        }
        XFlush(m_peer);
        pressed = true;
    }

    // Moves the chooser off the press's place, presses the owner there, and moves the chooser once more: the window
    // manager, which handles requests in order, has handled the press once the second move shows. Answers true once
    // the keyboard may be looked at again.
    bool PressedOwner() {
        const POINT at = *pressOwnerAt;
        const auto movedTo = [&](int offset) {
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(m_peer, chooser, DefaultRootWindow(m_peer), 0, 0, &x, &y, &child);
            return x >= at.x + offset && y >= at.y + offset;
        };
        switch (m_ownerPress) {
        case 0:
            modalHint = HasModalState();
            waitingFor = "the chooser moved off the owner";
            XMoveWindow(m_peer, chooser, at.x + 40, at.y + 40);
            XFlush(m_peer);
            m_ownerPress = 1;
            return false;
        case 1:
            if (!movedTo(40))
                return false;
            XTestFakeMotionEvent(m_peer, -1, at.x, at.y, CurrentTime);
            XTestFakeButtonEvent(m_peer, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_peer, 1, False, CurrentTime);
            XMoveWindow(m_peer, chooser, at.x + 60, at.y + 60);
            XFlush(m_peer);
            waitingFor = "the window manager to handle the press on the owner";
            m_ownerPress = 2;
            return false;
        case 2:
            if (!movedTo(60))
                return false;
            m_ownerPress = 3;
            waitingFor = "the keyboard back in the chooser after a press on its owner";
            return false; // the focus is read again at the next step
        default:
            return true;
        }
    }

    bool HasModalState() {
        const Atom modal = XInternAtom(m_peer, "_NET_WM_STATE_MODAL", False);
        Atom type;
        int format;
        unsigned long count = 0, rest;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_peer, chooser, XInternAtom(m_peer, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &rest, &data);
        bool found = false;
        for (unsigned long i = 0; data && format == 32 && i < count; ++i)
            found |= reinterpret_cast<Atom*>(data)[i] == modal;
        if (data)
            XFree(data);
        return found;
    }

    // Picks the file through the chooser's own interface, as a click in its list does, and opens it once the
    // chooser reports it selected (it reads the folder in the background).
    void SelectAndOpen() {
        if (!m_selectAsked) {
            m_selectAsked = true;
            web::Post([path = m_select] {
                if (GtkWidget* chooser = OpenChooser())
                    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
            });
        }
        if (m_check->selected) {
            web::Post([] {
                if (GtkWidget* chooser = OpenChooser())
                    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
            });
            pressed = true;
        } else if (!m_check->busy.exchange(true)) {
            web::Post([check = m_check, path = m_select] {
                GtkWidget* chooser = OpenChooser();
                gchar* file = chooser ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)) : nullptr;
                check->selected = file && path == file;
                g_free(file);
                check->busy = false;
            });
        }
    }

    static GtkWidget* OpenChooser() {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !found; w = w->next)
            if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                found = GTK_WIDGET(w->data);
        g_list_free(windows);
        return found;
    }

    // The viewable window titled "Open" that names an owner.
    Window FindChooser(Window w) {
        return x11test::FindWindowWhere(m_peer, w, [this](Window x) {
            XWindowAttributes a{};
            Window owner = 0;
            if (!x11test::HasName(m_peer, x, "Open") || !XGetWindowAttributes(m_peer, x, &a) ||
                a.map_state != IsViewable || !XGetTransientForHint(m_peer, x, &owner))
                return false;
            transientFor = owner;
            return true;
        });
    }

    bool Focused() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_peer, &focus, &revert);
        // The toolkit may focus a child of its window.
        while (focus && focus != PointerRoot && focus != chooser) {
            Window root, parent, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(m_peer, focus, &root, &parent, &children, &n))
                return false;
            if (children)
                XFree(children);
            focus = parent == root ? 0 : parent;
        }
        return focus == chooser;
    }

    // The toolkit's light window colour has replaced the dark screen beneath the chooser's lower middle.
    bool Drawn() {
        XWindowAttributes a{};
        XGetWindowAttributes(m_peer, chooser, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(m_peer, chooser, DefaultRootWindow(m_peer), a.width / 2, a.height - 20, &x, &y, &child);
        XImage* img = XGetImage(m_peer, DefaultRootWindow(m_peer), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return false;
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
    }

    // A key by its symbol (printable ASCII is its own symbol), with Shift held when the symbol is the key's
    // shifted one.
    void Press(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(m_peer, sym);
        ASSERT_NE(code, 0) << "no key types " << XKeysymToString(sym);
        const bool shifted = XkbKeycodeToKeysym(m_peer, code, 0, 0) != sym;
        const KeyCode shift = XKeysymToKeycode(m_peer, XK_Shift_L);
        if (shifted)
            XTestFakeKeyEvent(m_peer, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_peer, code, True, CurrentTime);
        XTestFakeKeyEvent(m_peer, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_peer, shift, False, CurrentTime);
    }

    int m_ownerPress{0};
    bool m_drawn{false};
    static inline ChooserDriver* s_current{nullptr};
    Display* m_peer;
    std::vector<std::string> m_keys;
    std::string m_select;
    bool m_selectAsked{false};
    // Shared with the engine thread's checks, which may outlive the driver of a failed test.
    struct SelectionCheck {
        std::atomic<bool> selected{false};
        std::atomic<bool> busy{false};
    };
    std::shared_ptr<SelectionCheck> m_check{std::make_shared<SelectionCheck>()};
    std::string m_shot;
    UINT_PTR m_timer{0};
    std::chrono::steady_clock::time_point m_deadline{std::chrono::steady_clock::now() + std::chrono::seconds(30)};
};

class SkinPictureChooserX11Test : public x11test::X11FixtureOn<dlgtest::DialogFixture> {
protected:
    void SetUp() override {
        if (Server().Running())
            ::setenv("DISPLAY", Server().Name(), 1);
        X11FixtureOn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        keeper = new dlgtest::SkinChoiceKeeper;
        (*system)->AddDuiHandler(keeper);
        WriteHalfAndHalfBmp("pictures/mine.bmp", 200, 150);
        dialog = Open(L"", L"");
        ASSERT_NE(dialog, nullptr);
        owner = backend->NativeWindow(dialog->GetSafeHwnd());
        ASSERT_NE(owner, 0u);
    }
    // Asks for the custom picture as the skin picker does, while `driver` plays the user at the chooser.
    void AskForPicture(ChooserDriver& driver) {
        dialog->SendMessage(WM_DUI_SKIN_CHOICE, 1002, 0);
        ASSERT_FALSE(driver.gaveUp) << "waited in vain for " << driver.waitingFor;
        EXPECT_EQ(driver.transientFor, owner) << "the chooser is kept above the dialog";
        EXPECT_EQ(driver.facts.filterName, "Skin picture(*.bmp;*.png;*.jpg)");
        EXPECT_EQ(driver.facts.cancelLabel, "取消(_C)") << "the chooser speaks the program's language";
        EXPECT_TRUE(driver.facts.takesUpperCaseJpg);
        EXPECT_FALSE(driver.facts.takesText);
        EXPECT_TRUE(::IsWindowEnabled(dialog->GetSafeHwnd())) << "the dialog takes input again";
    }

    dlgtest::SkinChoiceKeeper* keeper{nullptr};
    CDlgBase* dialog{nullptr};
    unsigned long owner{0};
};

TEST_F(SkinPictureChooserX11Test, APictureOpenedInTheChooserBecomesTheBackground) {
    const std::string path = platform::ToUtf8(folder.W("pictures/mine.bmp").c_str()).Str();
    ChooserDriver driver(peer, {}, path, QX_TEST_BINARY_DIR + "/skin-picture-chooser.png");
    AskForPicture(driver);
    EXPECT_EQ(keeper->kind, 2);
    EXPECT_EQ(std::string(platform::ToUtf8(keeper->file).Str()), path);
    EXPECT_EQ(dialog->backgroundSize, CSize(200, 150));
    CPoint corner = Screen(dialog, CPoint(3, 3));
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(corner.x, corner.y) == 0xFF0000u; }))
        << "the picture's red half shows on the screen";
    EXPECT_TRUE(dialog->backgroundReady);
    SaveScreen(peer, QX_TEST_BINARY_DIR + "/skin-picture-chosen.png");
}

// A user who types the picture's whole path: "/" opens the chooser's location entry with the slash in it, the
// rest is typed there, and Enter opens the file.
TEST_F(SkinPictureChooserX11Test, APathTypedIntoTheChooserOpensThatPicture) {
    const std::string path = platform::ToUtf8(folder.W("pictures/mine.bmp").c_str()).Str();
    ChooserDriver driver(peer, {"=" + path, "Return"}, "", "");
    AskForPicture(driver);
    EXPECT_EQ(keeper->kind, 2);
    EXPECT_EQ(std::string(platform::ToUtf8(keeper->file).Str()), path);
    EXPECT_EQ(dialog->backgroundSize, CSize(200, 150));
}

// The chooser is a dialog of the program's own to the keyboard: a press on the window it stands over leaves the
// keyboard in the chooser, where Escape closes it.
TEST_F(SkinPictureChooserX11Test, APressOnTheOwnerBesideTheChooserLeavesTheKeyboardInTheChooser) {
    ChooserDriver driver(peer, {"Escape"}, "", "");
    const CPoint beside = Screen(dialog, CPoint(6, 6));
    driver.pressOwnerAt = POINT{beside.x, beside.y};
    AskForPicture(driver);
    EXPECT_EQ(keeper->kind, -1);
    EXPECT_TRUE(driver.modalHint) << "the window manager is told that the chooser's owner waits for it";
}

TEST_F(SkinPictureChooserX11Test, ACancelledChooserChangesNothing) {
    const BOOL readyBefore = dialog->backgroundReady;
    ChooserDriver driver(peer, {"Escape"}, "", "");
    AskForPicture(driver);
    EXPECT_EQ(keeper->kind, -1);
    EXPECT_EQ(dialog->backgroundReady, readyBefore);
}

} // namespace
