#include "platform/web/FileDialog.h"

#include "platform/base/CodePage.h"
#include "platform/sys/Process.h"
#include "platform/web/WebEngine.h"
#include "platform/win/WinThread.h"
#include "platform/win/WindowBackend.h"

#include <fnmatch.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Filter {
    std::string name;
    std::vector<std::string> patterns;
};

std::vector<Filter> ParseFilters(const std::wstring& text) {
    std::vector<std::wstring> parts;
    std::wstring::size_type start = 0;
    for (;;) {
        const auto bar = text.find(L'|', start);
        parts.push_back(text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
        if (bar == std::wstring::npos)
            break;
        start = bar + 1;
    }
    std::vector<Filter> filters;
    for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
        Filter filter{ToUtf8(parts[i]).Str(), {}};
        std::wstring::size_type from = 0;
        const std::wstring& list = parts[i + 1];
        while (from <= list.size()) {
            auto semicolon = list.find(L';', from);
            if (semicolon == std::wstring::npos)
                semicolon = list.size();
            if (semicolon > from)
                filter.patterns.push_back(ToUtf8(list.substr(from, semicolon - from)).Str());
            from = semicolon + 1;
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Windows matches its filter patterns without regard to case, so "PHOTO.JPG" passes "*.jpg".
gboolean MatchesAny(const GtkFileFilterInfo* info, gpointer data) {
    if (!info->display_name)
        return FALSE;
    for (const std::string& pattern : *static_cast<std::vector<std::string>*>(data))
        if (::fnmatch(pattern.c_str(), info->display_name, FNM_CASEFOLD) == 0)
            return TRUE;
    return FALSE;
}

void DeletePatterns(gpointer data) {
    delete static_cast<std::vector<std::string>*>(data);
}

// What the waiting thread and the engine thread share about one chooser.
struct Chooser {
    DWORD waiter{0};
    std::mutex lock;
    bool done{false};     // guarded by lock
    bool accepted{false}; // guarded by lock
    std::string path;     // guarded by lock
    // Engine thread only.
    GtkWidget* dialog{nullptr};
    GdkWindow* owner{nullptr};

    bool Done() {
        std::lock_guard guard(lock);
        return done;
    }
    void Finish(bool ok, std::string chosen) {
        {
            std::lock_guard guard(lock);
            if (done)
                return;
            done = true;
            accepted = ok;
            path = std::move(chosen);
        }
        // Wakes the waiting loop, which may be asleep for messages.
        ::PostThreadMessageW(waiter, WM_NULL, 0, 0);
    }
};

// Engine thread.
void CloseChooser(Chooser& chooser) {
    if (chooser.dialog) {
        gtk_widget_destroy(chooser.dialog);
        chooser.dialog = nullptr;
    }
    if (chooser.owner) {
        g_object_unref(chooser.owner);
        chooser.owner = nullptr;
    }
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto& chooser = **static_cast<std::shared_ptr<Chooser>*>(data);
    std::string path;
    bool ok = false;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = file;
            ok = true;
            g_free(file);
        }
    }
    chooser.Finish(ok, std::move(path));
    CloseChooser(chooser);
}

// Typing "/" (or Ctrl+L) moves the focus to the chooser's location entry, which the toolkit realizes only at its
// next layout, below the priority of input: keys already queued behind it (a quick typist, a pasting tool) would
// reach an unrealized entry, be refused with a critical each, and be lost, Enter too, leaving the chooser open.
// Realized here, the entry takes them in order.
gboolean RealizeFocus(GtkWidget* window, GdkEvent*, gpointer) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus && !gtk_widget_get_realized(focus))
        gtk_widget_realize(focus);
    return FALSE;
}

void ForgetChooser(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<Chooser>*>(data);
}

// Engine thread.
void OpenChooser(const std::shared_ptr<Chooser>& chooser, const std::string& title, const std::vector<Filter>& filters,
                 int filterIndex, unsigned long ownerXid) {
    // The buttons in the toolkit's own words for the user's language, as the rest of the chooser.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
                                                    g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    chooser->dialog = dialog;
    GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(files, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filters[i].name.c_str());
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, &MatchesAny,
                                   new std::vector<std::string>(filters[i].patterns), &DeletePatterns);
        gtk_file_chooser_add_filter(files, filter);
        if (static_cast<int>(i) + 1 == filterIndex)
            gtk_file_chooser_set_filter(files, filter);
    }
    g_signal_connect_data(dialog, "response", G_CALLBACK(&OnResponse), new std::shared_ptr<Chooser>(chooser),
                          &ForgetChooser, GConnectFlags(0));
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(&RealizeFocus), nullptr);
    g_signal_connect(dialog, "key-release-event", G_CALLBACK(&RealizeFocus), nullptr);
    gtk_widget_realize(dialog);
    if (ownerXid) {
        // Named as the owner before it is shown, the window manager places the chooser over the program's
        // window and keeps it above it.
        chooser->owner = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), ownerXid);
        if (chooser->owner) {
            gdk_window_set_transient_for(gtk_widget_get_window(dialog), chooser->owner);
            // The owner takes no input meanwhile: the window manager focuses the chooser for a press on the owner
            // and leaves the owner out of Alt+Tab. Only the hint: a toolkit grab would also hold back the input of
            // the engine's web views in the program's other windows.
            gdk_window_set_modal_hint(gtk_widget_get_window(dialog), TRUE);
        }
    }
    gtk_window_present(GTK_WINDOW(dialog));
}

thread_local bool t_chooserOpen = false;

} // namespace

bool ShowOpenFileDialog(const OpenFileDialogOptions& options, std::wstring& path) {
    // One at a time: a second chooser from a message handled while the first waits would nest the waits.
    if (t_chooserOpen)
        return false;
    t_chooserOpen = true;
    struct Reset {
        ~Reset() { t_chooserOpen = false; }
    } reset;

    HWND owner = options.owner && ::IsWindow(options.owner) ? ::GetAncestor(options.owner, GA_ROOT) : nullptr;
    const unsigned long ownerXid = owner ? GetWindowBackend()->NativeWindow(owner) : 0;
    auto chooser = std::make_shared<Chooser>();
    chooser->waiter = ::GetCurrentThreadId();

    web::StartEngine();
    // The owner takes no input while its chooser is open, as with the system dialog of Windows.
    const bool disabledOwner = owner && ::IsWindowEnabled(owner);
    if (disabledOwner)
        ::EnableWindow(owner, FALSE);
    const std::string title = ToUtf8(options.title.empty() ? std::wstring(L"Open") : options.title).Str();
    web::Post([chooser, title, filters = ParseFilters(options.filter), index = options.filterIndex,
               ownerXid] { OpenChooser(chooser, title, filters, index, ownerXid); },
              [chooser] { chooser->Finish(false, {}); });

    CWinThread* thread = AfxGetThread();
    bool quit = false;
    int quitCode = 0;
    while (!chooser->Done()) {
        // An engine stopped by a handler of this loop will never answer.
        const web::EngineState state = web::GetEngineState();
        if (state == web::EngineState::Failed || state == web::EngineState::Stopped)
            break;
        MSG msg{};
        if (thread) {
            if (!thread->PumpMessage()) {
                quit = true;
                quitCode = static_cast<int>(thread->m_msgCur.wParam);
            }
        } else if (::GetMessageW(&msg, nullptr, 0, 0)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        } else {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
        }
        if (quit)
            break;
    }
    if (!chooser->Done())
        web::Post([chooser] { CloseChooser(*chooser); });

    if (disabledOwner && ::IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetForegroundWindow(owner);
    }
    if (quit)
        ::PostQuitMessage(quitCode);

    std::lock_guard guard(chooser->lock);
    if (!chooser->done || !chooser->accepted)
        return false;
    path = std::wstring(FromUtf8(chooser->path).View());
    return true;
}

} // namespace platform
