#pragma once
// The embedded web engine: one offscreen web view per `wkeWebView`, rendered by WebKitGTK on an engine
// thread that owns every GTK call. Callers on any one thread (the view's thread: the one that created it) talk
// to it through a queue; the engine answers with pixels in the view's 32-bit top-down buffer (premultiplied
// BGRA, as a DIB section holds them) and with events that are handed to the callbacks on the view's thread,
// from a message posted to it and during the view's own calls (wkeIsDirty, wkePaint2, the loads). An engine
// that cannot start, and a page that cannot load, end in the loading-finished callback with a failure and one
// line of the failed-load log. A load that fails before its page commits leaves the view as it was, the page
// before included, unless that page is of the server whose certificate the load was refused for.

#include "platform/win/WinUser.h"

#include <cstddef>

struct wkeViewState;
using wkeWebView = wkeViewState*;
struct wkeStringValue;
// Valid only during the callback that hands it out.
using wkeString = const wkeStringValue*;
using wkeWebFrameHandle = void*;

struct wkeRect {
    int x{0};
    int y{0};
    int w{0};
    int h{0};
};

// The engine's settings; no field changes anything yet.
struct wkeSettings {
    unsigned mask{0};
};

enum wkeLoadingResult { WKE_LOADING_SUCCEEDED = 0, WKE_LOADING_FAILED = 1, WKE_LOADING_CANCELED = 2 };

enum wkeNavigationType {
    WKE_NAVIGATION_TYPE_LINKCLICK = 0,
    WKE_NAVIGATION_TYPE_FORMSUBMITTE = 1,
    WKE_NAVIGATION_TYPE_BACKFORWARD = 2,
    WKE_NAVIGATION_TYPE_RELOAD = 3,
    WKE_NAVIGATION_TYPE_FORMRESUBMITT = 4,
    WKE_NAVIGATION_TYPE_OTHER = 5,
};

enum wkeConsoleLevel { WKE_LEVEL_LOG = 0, WKE_LEVEL_WARNING = 1, WKE_LEVEL_ERROR = 2 };

// Key flags of the key events (bits of a key message's lParam high word).
constexpr unsigned WKE_EXTENDED = 0x0100;
constexpr unsigned WKE_REPEAT = 0x4000;
// Mouse flags (the low five bits of a mouse message's wParam).
constexpr unsigned WKE_LBUTTON = 0x01;
constexpr unsigned WKE_RBUTTON = 0x02;
constexpr unsigned WKE_SHIFT = 0x04;
constexpr unsigned WKE_CONTROL = 0x08;
constexpr unsigned WKE_MBUTTON = 0x10;

using wkeTitleChangedCallback = void (*)(wkeWebView view, void* param, wkeString title);
using wkeURLChangedCallback = void (*)(wkeWebView view, void* param, wkeString url);
// Answers whether the navigation may go ahead.
using wkeNavigationCallback = bool (*)(wkeWebView view, void* param, wkeNavigationType type, wkeString url);
// The rectangle of the view's buffer that changed.
using wkePaintUpdatedCallback = void (*)(wkeWebView view, void* param, int x, int y, int width, int height);
using wkeConsoleMessageCallback = void (*)(wkeWebView view, void* param, wkeConsoleLevel level, wkeString message,
                                           wkeString source, unsigned line);
using wkeDocumentReadyCallback = void (*)(wkeWebView view, void* param, wkeWebFrameHandle frame);
using wkeLoadingFinishCallback = void (*)(wkeWebView view, void* param, wkeString url, wkeLoadingResult result,
                                          wkeString failedReason);
// The page's script asked to close its window; the view stays either way.
using wkeWindowClosingCallback = bool (*)(wkeWebView view, void* param);

// Where each failed load is said, one line ("load of URL failed: why"); standard error while none is set. Called
// on the engine thread or a view's thread. Any thread.
using wkeFailedLoadLog = void (*)(const char* line);
void wkeSetFailedLoadLog(wkeFailedLoadLog log);

// For benchmarks that time the engine alone against a server of a private authority: the engine's own check
// takes this certificate (DER) for `host` as well, for the rest of the process. It decides only while no
// certificate judge is installed: with one, the engine's TLS ends at the view's proxy and the judge decides.
// Any thread.
void wkeAllowCertificateForHost(const char* host, const void* der, std::size_t size);

// Starts the engine thread (once; later calls do nothing). Never blocks on the engine.
void wkeInitialize();
void wkeConfigure(const wkeSettings* settings);
bool wkeIsInitialized();
// Destroys every view's engine side and stops the engine thread; views made later never load.
void wkeFinalize();

wkeWebView wkeCreateWebView();
void wkeDestroyWebView(wkeWebView view);

void wkeSetTransparent(wkeWebView view, bool transparent);
// The window the view paints for: nothing is drawn into it by the engine, it only anchors the view.
void wkeSetHostWindow(wkeWebView view, HWND window);
HWND wkeGetHostWindow(wkeWebView view);

void wkeOnTitleChanged(wkeWebView view, wkeTitleChangedCallback callback, void* param);
void wkeOnURLChanged(wkeWebView view, wkeURLChangedCallback callback, void* param);
void wkeOnNavigation(wkeWebView view, wkeNavigationCallback callback, void* param);
void wkeOnPaintUpdated(wkeWebView view, wkePaintUpdatedCallback callback, void* param);
void wkeOnConsoleMessage(wkeWebView view, wkeConsoleMessageCallback callback, void* param);
void wkeOnDocumentReady(wkeWebView view, wkeDocumentReadyCallback callback, void* param);
void wkeOnLoadingFinish(wkeWebView view, wkeLoadingFinishCallback callback, void* param);
void wkeOnWindowClosing(wkeWebView view, wkeWindowClosingCallback callback, void* param);

void wkeLoadURLW(wkeWebView view, const wchar_t* url);
void wkeLoadFileW(wkeWebView view, const wchar_t* path);
void wkeLoadHTMLW(wkeWebView view, const wchar_t* html);
void wkeStopLoading(wkeWebView view);
void wkeReload(wkeWebView view);
bool wkeCanGoBack(wkeWebView view);
bool wkeGoBack(wkeWebView view);
bool wkeCanGoForward(wkeWebView view);
bool wkeGoForward(wkeWebView view);
bool wkeIsLoading(wkeWebView view);
// The page's URL and title as the engine last reported them (valid until the view's next call).
const wchar_t* wkeGetURLW(wkeWebView view);
const wchar_t* wkeGetTitleW(wkeWebView view);
// Hides the page's scroll bars (the page still scrolls by wheel and keys).
void wkeSetScrollbarsHidden(wkeWebView view, bool hidden);
// Runs a script in the page; its result is not waited for.
void wkeRunJSW(wkeWebView view, const wchar_t* script);

void wkeResize(wkeWebView view, int width, int height);
int wkeGetWidth(wkeWebView view);
int wkeGetHeight(wkeWebView view);
void wkeSetDirty(wkeWebView view, bool dirty);
bool wkeIsDirty(wkeWebView view);
// Copies the view's pixels (width x height of wkeResize) into `bits`, a 32-bit top-down buffer whose rows are
// `pitch` bytes apart (0: width * 4), and clears the dirty flag.
void wkePaint2(wkeWebView view, void* bits, int pitch);

void wkeSetFocus(wkeWebView view);
void wkeKillFocus(wkeWebView view);
wkeRect wkeGetCaretRect(wkeWebView view);

bool wkeFireMouseEvent(wkeWebView view, unsigned message, int x, int y, unsigned flags);
bool wkeFireMouseWheelEvent(wkeWebView view, int x, int y, int delta, unsigned flags);
bool wkeFireContextMenuEvent(wkeWebView view, int x, int y, unsigned flags);
bool wkeFireKeyDownEvent(wkeWebView view, unsigned virtualKeyCode, unsigned flags, bool systemKey);
bool wkeFireKeyUpEvent(wkeWebView view, unsigned virtualKeyCode, unsigned flags, bool systemKey);
bool wkeFireKeyPressEvent(wkeWebView view, unsigned charCode, unsigned flags, bool systemKey);

const wchar_t* wkeGetStringW(wkeString string);
