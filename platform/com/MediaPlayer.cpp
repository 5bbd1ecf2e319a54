// The Media Player class on GStreamer: a playbin whose picture goes through GstVideoOverlay into a native window
// the window backend keeps over the player's video window, and whose sound goes to the default audio device.
// UI thread only, but for HandOver, which runs on GStreamer's threads and only queues and posts.

#include "platform/com/MediaPlayer.h"
#include "platform/com/OleControl.h"

#include "platform/base/CodePage.h"
#include "platform/gdi/Gdi.h"
#include "platform/sys/Path.h"
#include "platform/win/WindowBackend.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr UINT kBusMessage = WM_APP + 1; // the bus has messages for the UI thread
constexpr UINT_PTR kStripTimer = 1;
constexpr UINT kStripRefreshMs = 250;
constexpr int kStripHeight = 30;
constexpr COLORREF kStripColour = RGB(0x20, 0x20, 0x20);
constexpr COLORREF kStripInk = RGB(0xE6, 0xE6, 0xE6);
constexpr COLORREF kBarColour = RGB(0x50, 0x50, 0x50);
constexpr COLORREF kBarDoneColour = RGB(0x3C, 0xA0, 0xE6);
constexpr wchar_t kPlayerClass[] = L"QxMediaPlayer";
constexpr wchar_t kVideoClass[] = L"QxMediaVideo";

// Bus messages from GStreamer's threads, waiting for the UI thread. A GStreamer thread may hold it a moment past
// its player; once `window` is cleared nothing more is kept.
struct BusQueue {
    std::mutex lock;
    std::deque<GstMessage*> messages;
    HWND window{nullptr};
    bool posted{false};

    ~BusQueue() { Clear(); }
    void Clear() {
        std::deque<GstMessage*> gone;
        {
            std::lock_guard guard(lock);
            gone.swap(messages);
        }
        for (GstMessage* m : gone)
            gst_message_unref(m);
    }
};

// The queues by number. A bus hands its handler only the number: what GStreamer passes between its threads it
// guards with locks of its own, which the program's thread checks cannot see, so the queue itself is reached
// through this table's lock.
std::mutex g_queuesLock;
std::map<guintptr, std::shared_ptr<BusQueue>>& Queues() {
    static std::map<guintptr, std::shared_ptr<BusQueue>> queues;
    return queues;
}
guintptr g_lastQueue = 0;

guintptr AddQueue(std::shared_ptr<BusQueue> queue) {
    std::lock_guard guard(g_queuesLock);
    Queues()[++g_lastQueue] = std::move(queue);
    return g_lastQueue;
}

void DropQueue(guintptr number) {
    std::lock_guard guard(g_queuesLock);
    Queues().erase(number);
}

// When the bus lets go of its handler.
void ForgetQueue(gpointer data) {
    DropQueue(reinterpret_cast<guintptr>(data));
}

// On a GStreamer thread: the message joins the queue, and the UI thread is woken once for what queued meanwhile.
GstBusSyncReply HandOver(GstBus*, GstMessage* message, gpointer data) {
    std::shared_ptr<BusQueue> queue;
    {
        std::lock_guard guard(g_queuesLock);
        auto it = Queues().find(reinterpret_cast<guintptr>(data));
        if (it != Queues().end())
            queue = it->second;
    }
    if (!queue)
        return GST_BUS_DROP;
    std::lock_guard guard(queue->lock);
    if (!queue->window)
        return GST_BUS_DROP;
    queue->messages.push_back(gst_message_ref(message));
    if (!queue->posted)
        queue->posted = PostMessageW(queue->window, kBusMessage, 0, 0) != FALSE;
    return GST_BUS_DROP;
}

// GStreamer starts once per process; the text says why it could not.
bool StartGStreamer(std::wstring& why) {
    static std::once_flag once;
    static bool started = false;
    static std::wstring error;
    std::call_once(once, [] {
        GError* e = nullptr;
        started = gst_init_check(nullptr, nullptr, &e);
        if (e) {
            error = platform::FromUtf8(e->message).GetString();
            g_error_free(e);
        }
    });
    why = error;
    return started;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// A URL as GStreamer takes it: one with a scheme as it is, anything else a file path of the layer's own.
std::string ToUri(const std::wstring& url) {
    if (url.find(L"://") != std::wstring::npos)
        return platform::ToUtf8(url).Str();
    const std::string path = platform::AbsoluteFileSystemPath(platform::ResolveFileSystemPath(url));
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// Whether every sink inside is a fake one: what the automatic audio output falls back to without a device.
bool OnlyFakeSinks(GstElement* sink) {
    if (!GST_IS_BIN(sink))
        return false;
    bool real = false;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (!GST_IS_BIN(element) && GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) && factory &&
            g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink") != 0)
            real = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return !real;
}

// Held by the caller.
GstElement* SilentSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink)
        return nullptr;
    gst_object_ref_sink(sink);
    g_object_set(sink, "sync", TRUE, nullptr); // at the media's pace, so the position still advances
    return sink;
}

class MediaPlayer final : public OleControl<IWMPPlayer4> {
public:
    MediaPlayer() : OleControl(IID_IWMPPlayer4, DIID__WMPOCXEvents) {}

    // ---- IWMPPlayer4 ----
    HRESULT close() override {
        CloseMedia();
        url.clear();
        playState = wmppsUndefined;
        return S_OK;
    }
    HRESULT get_URL(BSTR* out) override {
        if (!out)
            return E_POINTER;
        *out = url.data();
        return S_OK;
    }
    HRESULT put_URL(BSTR value) override {
        CloseMedia();
        url = value ? value : L"";
        if (window && !url.empty())
            OpenMedia();
        return S_OK;
    }
    HRESULT get_uiMode(BSTR* out) override {
        if (!out)
            return E_POINTER;
        *out = uiMode.data();
        return S_OK;
    }
    HRESULT put_uiMode(BSTR value) override {
        const std::wstring mode = Lower(value ? value : L"");
        if (mode != L"full" && mode != L"invisible")
            return E_INVALIDARG;
        uiMode = mode;
        ApplyUiMode();
        return S_OK;
    }
    HRESULT get_playState(WMPPlayState* out) override {
        if (!out)
            return E_POINTER;
        *out = playState;
        return S_OK;
    }
    HRESULT get_currentPosition(double* seconds) override {
        if (!seconds)
            return E_POINTER;
        *seconds = static_cast<double>(Position()) / GST_SECOND;
        return S_OK;
    }

    static LRESULT WindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    ~MediaPlayer() override { Deactivate(); }

    // ---- In-place activation: the player's window in the host window, its video window above the strip ----

    HRESULT Activate(IOleClientSite* site) override {
        ComPtr<IOleInPlaceSite> inPlace;
        HWND host = nullptr;
        RECT position{};
        if (const HRESULT hr = BeginInPlace(site, inPlace, host, position); FAILED(hr))
            return hr;
        RegisterWindowClasses();
        window = ::CreateWindowExW(0, kPlayerClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                   position.right - position.left, position.bottom - position.top, host, nullptr,
                                   nullptr, this);
        if (!window)
            return E_FAIL;
        video = ::CreateWindowExW(0, kVideoClass, L"", WS_CHILD, 0, 0, 0, 0, window, nullptr, nullptr, this);
        if (video)
            native = platform::GetWindowBackend()->CreateNativeChild(video);
        ApplyUiMode();
        InPlaceActive(inPlace);
        if (!url.empty())
            OpenMedia();
        return S_OK;
    }

    void Deactivate() override {
        CloseMedia();
        if (window) {
            HWND gone = window;
            ForgetWindows();
            ::DestroyWindow(gone);
        }
        TellSiteDeactivated();
    }
    bool Active() const override { return window != nullptr; }
    HWND ControlWindow() const override { return window; }

    // The windows are going (their own destruction, or the player's): the pipeline goes first, so that no
    // GStreamer thread draws into the native window or posts to the player's window afterwards.
    void ForgetWindows() {
        CloseMedia();
        if (video && native.id)
            platform::GetWindowBackend()->ReleaseNativeChild(video);
        native = {};
        video = nullptr;
        window = nullptr;
    }

    static void RegisterWindowClasses() {
        for (const wchar_t* name : {kPlayerClass, kVideoClass}) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &WindowProcedure;
            wc.lpszClassName = name;
            RegisterClassExW(&wc); // a class that is there already is fine
        }
    }

    bool FullMode() const { return uiMode == L"full"; }

    RECT StripRect() const {
        RECT client{};
        ::GetClientRect(window, &client);
        return RECT{0, std::max<LONG>(client.top, client.bottom - kStripHeight), client.right, client.bottom};
    }
    RECT ButtonRect() const {
        const RECT strip = StripRect();
        return RECT{4, strip.top + 4, 4 + kStripHeight - 8, strip.bottom - 4};
    }

    void Layout() {
        if (!window || !video)
            return;
        RECT client{};
        ::GetClientRect(window, &client);
        const int height = FullMode() ? std::max<int>(0, client.bottom - kStripHeight) : client.bottom;
        ::MoveWindow(video, 0, 0, client.right, height, TRUE);
        if (videoSink)
            gst_video_overlay_expose(GST_VIDEO_OVERLAY(videoSink));
    }

    void ApplyUiMode() {
        if (!window)
            return;
        ::ShowWindow(window, FullMode() ? SW_SHOW : SW_HIDE);
        Layout();
        ::InvalidateRect(window, nullptr, FALSE);
    }

    // ---- The media ----

    void OpenMedia() {
        std::wstring why;
        if (!StartGStreamer(why)) {
            Report(L"cannot play " + url + L": GStreamer did not start (" + why + L")");
            return;
        }
        pipeline = gst_element_factory_make("playbin", nullptr);
        if (!pipeline) {
            Report(L"cannot play " + url + L": GStreamer has no playbin");
            return;
        }
        gst_object_ref_sink(pipeline);
        g_object_set(pipeline, "uri", ToUri(url).c_str(), nullptr);
        // What went wrong in the set-up is told once the media is in place: a sink may close it.
        std::vector<std::wstring> problems;
        for (auto [property, sink] :
             {std::pair{"audio-sink", MakeAudioSink(problems)}, std::pair{"video-sink", MakeVideoSink(problems)}}) {
            if (!sink)
                continue;
            g_object_set(pipeline, property, sink, nullptr);
            gst_object_unref(sink);
        }
        queue = std::make_shared<BusQueue>();
        queue->window = window;
        GstBus* bus = gst_element_get_bus(pipeline);
        queueNumber = AddQueue(queue);
        gst_bus_set_sync_handler(bus, &HandOver, reinterpret_cast<gpointer>(queueNumber), &ForgetQueue);
        gst_object_unref(bus);
        playState = wmppsTransitioning;
        pausedByUser = false;
        if (video)
            ::ShowWindow(video, SW_SHOW);
        ::SetTimer(window, kStripTimer, kStripRefreshMs, nullptr);
        // A failure posts its error to the bus, which reports it.
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        InvalidateStrip();
        const unsigned media = generation;
        for (const std::wstring& problem : problems)
            if (media == generation)
                Report(problem);
    }

    // Joins GStreamer's threads: afterwards nothing of this media runs or reaches the window.
    void CloseMedia() {
        ++generation;
        if (pipeline) {
            playState = wmppsStopped;
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            pipeline = nullptr;
        }
        if (queue) {
            DropQueue(queueNumber);
            {
                std::lock_guard guard(queue->lock);
                queue->window = nullptr;
            }
            queue->Clear();
            queue.reset();
        }
        if (videoSink) {
            gst_object_unref(videoSink);
            videoSink = nullptr;
        }
        if (window) {
            ::KillTimer(window, kStripTimer);
            if (video)
                ::ShowWindow(video, SW_HIDE); // the last picture stays in the native window: it goes with it
            InvalidateStrip();
        }
    }

    // Held by the caller; what it could not have goes to `problems`.
    GstElement* MakeAudioSink(std::vector<std::wstring>& problems) {
        const char* chosen = std::getenv("QX_MEDIA_AUDIO_SINK");
        const bool automatic = !chosen || !*chosen;
        const char* description = automatic ? "autoaudiosink" : chosen;
        GError* error = nullptr;
        GstElement* sink = gst_parse_bin_from_description(description, TRUE, &error);
        std::wstring why;
        if (error) {
            why = platform::FromUtf8(error->message).GetString();
            g_error_free(error);
        }
        if (sink) {
            gst_object_ref_sink(sink);
            // The device is opened here, so that its absence is known before the media plays.
            if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE &&
                !(automatic && OnlyFakeSinks(sink)))
                return sink;
            gst_element_set_state(sink, GST_STATE_NULL);
            gst_object_unref(sink);
        }
        problems.push_back(L"no audio device (" + std::wstring(platform::FromUtf8(description).GetString()) +
                           (why.empty() ? L"" : L": " + why) + L"): " + url + L" plays without sound");
        return SilentSink();
    }

    GstElement* MakeVideoSink(std::vector<std::wstring>& problems) {
        if (native.id) {
            if (GstElement* sink = gst_element_factory_make("ximagesink", nullptr)) {
                gst_object_ref_sink(sink);
                // Input stays with the program: the sink takes no events of the window.
                g_object_set(sink, "display", native.display.c_str(), "handle-events", FALSE, nullptr);
                gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), native.id);
                videoSink = GST_ELEMENT(gst_object_ref(sink));
                return sink;
            }
            problems.push_back(L"no video output (ximagesink): " + url + L" plays without a picture");
        }
        // Without a native window (no display) the picture is decoded and dropped.
        return SilentSink();
    }

    gint64 Position() const {
        if (!pipeline)
            return 0;
        gint64 at = 0;
        if (playState == wmppsMediaEnded && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &at))
            return at;
        return gst_element_query_position(pipeline, GST_FORMAT_TIME, &at) ? at : 0;
    }

    gint64 Duration() const {
        gint64 length = 0;
        return pipeline && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length) ? length : 0;
    }

    // The strip's play/pause button.
    void TogglePlay() {
        if (!pipeline)
            return;
        if (playState == wmppsPlaying || playState == wmppsTransitioning) {
            pausedByUser = true;
            gst_element_set_state(pipeline, GST_STATE_PAUSED);
            playState = wmppsPaused;
        } else {
            if (playState == wmppsMediaEnded)
                gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
            pausedByUser = false;
            playState = wmppsTransitioning;
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
        }
        InvalidateStrip();
    }

    // ---- Bus messages, on the UI thread ----

    void DrainBus() {
        if (!queue)
            return;
        std::deque<GstMessage*> batch;
        {
            std::lock_guard guard(queue->lock);
            batch.swap(queue->messages);
            queue->posted = false;
        }
        // An event sink may close the media, or release the player, while it runs.
        AddRef();
        const unsigned media = generation;
        for (GstMessage* message : batch) {
            if (media == generation)
                Handle(message);
            gst_message_unref(message);
        }
        Release();
    }

    void Handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            const bool fatal = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
            GError* error = nullptr;
            gchar* detail = nullptr;
            if (fatal)
                gst_message_parse_error(message, &error, &detail);
            else
                gst_message_parse_warning(message, &error, &detail);
            std::wstring text = error ? platform::FromUtf8(error->message).GetString() : L"unknown error";
            if (GST_MESSAGE_SRC(message))
                text += L" (" +
                        std::wstring(platform::FromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))).GetString()) + L")";
            if (error)
                g_error_free(error);
            g_free(detail);
            if (fatal)
                CloseMedia();
            Report((fatal ? L"cannot play " : L"while playing ") + url + L": " + text);
            break;
        }
        case GST_MESSAGE_EOS:
            playState = wmppsMediaEnded;
            InvalidateStrip();
            break;
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline) || playState == wmppsMediaEnded)
                break;
            GstState before, now, pending;
            gst_message_parse_state_changed(message, &before, &now, &pending);
            if (now == GST_STATE_PLAYING && !pausedByUser)
                playState = wmppsPlaying;
            else if (now == GST_STATE_PAUSED && pausedByUser)
                playState = wmppsPaused;
            InvalidateStrip();
            break;
        }
        default:
            break;
        }
    }

    // ---- Events ----

    void Report(const std::wstring& text) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = const_cast<BSTR>(text.c_str());
        Fire(DISPID_WMPCOREEVENT_ERROR, {v});
    }

    // ---- Drawing ----

    void InvalidateStrip() {
        if (!window || !FullMode())
            return;
        const RECT strip = StripRect();
        ::InvalidateRect(window, &strip, FALSE);
    }

    static void Fill(HDC dc, const RECT& rc, COLORREF colour) {
        HBRUSH brush = ::CreateSolidBrush(colour);
        ::FillRect(dc, &rc, brush);
        ::DeleteObject(brush);
    }

    static std::wstring Clock(gint64 time) {
        const long long seconds = time / GST_SECOND;
        wchar_t text[32];
        std::swprintf(text, 32, L"%lld:%02lld", seconds / 60, seconds % 60);
        return text;
    }

    void PaintPlayer(HDC dc) {
        RECT client{};
        ::GetClientRect(window, &client);
        const RECT strip = StripRect();
        // Under the video window, which covers it while media is open.
        Fill(dc, RECT{0, 0, client.right, strip.top}, RGB(0, 0, 0));
        Fill(dc, strip, kStripColour);
        const RECT button = ButtonRect();
        HBRUSH ink = ::CreateSolidBrush(kStripInk);
        HGDIOBJ oldBrush = ::SelectObject(dc, ink);
        HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
        if (playState == wmppsPlaying || playState == wmppsTransitioning) {
            const int bar = (button.right - button.left) / 3;
            const RECT left{button.left, button.top, button.left + bar, button.bottom};
            const RECT right{button.right - bar, button.top, button.right, button.bottom};
            ::FillRect(dc, &left, ink);
            ::FillRect(dc, &right, ink);
        } else {
            const POINT triangle[3] = {{button.left, button.top},
                                       {button.right, (button.top + button.bottom) / 2},
                                       {button.left, button.bottom}};
            ::Polygon(dc, triangle, 3);
        }
        ::SelectObject(dc, oldPen);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(ink);

        const gint64 position = Position(), length = Duration();
        const int middle = (strip.top + strip.bottom) / 2;
        const RECT bar{button.right + 8, middle - 3, std::max<LONG>(button.right + 8, strip.right - 100), middle + 3};
        Fill(dc, bar, kBarColour);
        if (length > 0) {
            const LONG done =
                bar.left + static_cast<LONG>((bar.right - bar.left) * std::min(position, length) / length);
            Fill(dc, RECT{bar.left, bar.top, done, bar.bottom}, kBarDoneColour);
        }
        const std::wstring time = Clock(position) + L" / " + Clock(length);
        RECT textRect{bar.right + 4, strip.top, strip.right - 4, strip.bottom};
        HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, kStripInk);
        ::DrawTextW(dc, time.c_str(), static_cast<int>(time.size()), &textRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        ::SelectObject(dc, oldFont);
    }

    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case kBusMessage:
            DrainBus();
            return 0;
        case WM_TIMER:
            if (wParam == kStripTimer)
                InvalidateStrip();
            return 0;
        case WM_SIZE:
            if (hwnd == window)
                Layout();
            break;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd, &ps);
            if (hwnd == window) {
                PaintPlayer(dc);
            } else {
                RECT all{};
                ::GetClientRect(hwnd, &all);
                Fill(dc, all, RGB(0, 0, 0));
                if (videoSink)
                    gst_video_overlay_expose(GST_VIDEO_OVERLAY(videoSink));
            }
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (hwnd == window && FullMode()) {
                const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                const RECT button = ButtonRect();
                if (::PtInRect(&button, at))
                    TogglePlay();
            }
            return 0;
        case WM_DESTROY:
            if (hwnd == window || hwnd == video)
                ForgetWindows();
            break;
        default:
            break;
        }
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    HWND window{nullptr}; // the player: the strip, and the video window above it
    HWND video{nullptr};
    platform::IWindowBackend::NativeChild native;
    std::wstring url;
    std::wstring uiMode{L"full"};
    GstElement* pipeline{nullptr};
    GstElement* videoSink{nullptr};
    std::shared_ptr<BusQueue> queue;
    guintptr queueNumber{0};
    unsigned generation{0}; // counts the media closed, so that a batch of bus messages stops at a close
    WMPPlayState playState{wmppsUndefined};
    bool pausedByUser{false};
};

LRESULT MediaPlayer::WindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* player = reinterpret_cast<MediaPlayer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCDESTROY)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (!player || (hwnd != player->window && hwnd != player->video))
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    return player->OnMessage(hwnd, msg, wParam, lParam);
}

} // namespace

void RegisterMediaPlayerClass() {
    // "WMPlayer.OCX" names it too.
    CoRegisterProgramClass(CLSID_WindowsMediaPlayer, L"WMPlayer.OCX.7", &CreateProgramObject<MediaPlayer>);
}
