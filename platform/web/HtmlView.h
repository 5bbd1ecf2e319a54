#pragma once
// The HTML view window: a child window showing pages of the embedded web engine, with the browser events of
// the framework's HTML view (before-navigate, accelerator translation, window closing) as virtual functions.
// The engine paints into a DIB that the window copies on paint; mouse, wheel and keys go to the engine. UI
// thread only (the window's thread).

#include "platform/web/Wke.h"
#include "platform/win/Wnd.h"

#include <memory>

struct CCreateContext;

class CHtmlView : public CWnd {
public:
    CHtmlView() = default;
    ~CHtmlView() override;

    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                LPVOID param = nullptr) override;
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        CCreateContext* context);

    void Navigate(LPCWSTR url);
    void Navigate2(LPCWSTR url);
    void LoadHTML(LPCWSTR html);
    void GoBack();
    void GoForward();
    void Refresh();
    void Stop();
    CString GetLocationURL() const;
    CString GetLocationName() const;
    BOOL GetBusy() const;

    // The browser's events. Setting *cancel stops the navigation.
    virtual void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrame, const void* postData,
                                   LPCWSTR headers, BOOL* cancel);
    virtual void OnNavigateComplete2(LPCWSTR url);
    virtual void OnDocumentComplete(LPCWSTR url);
    virtual void OnNavigateError(LPCWSTR url, LPCWSTR reason, BOOL* cancel);
    virtual void OnTitleChange(LPCWSTR title);
    // S_OK: the key is handled here and never reaches the page.
    virtual HRESULT OnTranslateAccelerator(LPMSG msg, const void* group, DWORD command);
    // Script asked to close the window; a child window's closing is the page's own.
    virtual void OnWindowClosing(BOOL isChildWindow, BOOL* cancel);

    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The engine view behind the window (tests read its pixels through wkePaint2).
    wkeWebView GetWebView() const { return view; }
    // The window that holds the page, laid over this one; this window itself in this implementation.
    HWND GetBrowserWindow() const { return GetSafeHwnd(); }

private:
    void CreateBrowser();
    void Render(bool force);
    void ReleaseBitmap();
    bool HandleInput(UINT msg, WPARAM wParam, LPARAM lParam);

    static bool OnNavigation(wkeWebView, void* param, wkeNavigationType, wkeString url);
    static void OnUrl(wkeWebView, void* param, wkeString url);
    static void OnTitle(wkeWebView, void* param, wkeString title);
    static void OnPaint(wkeWebView, void* param, int x, int y, int w, int h);
    static void OnFinish(wkeWebView, void* param, wkeString url, wkeLoadingResult result, wkeString reason);
    static bool OnClosing(wkeWebView, void* param);

    wkeWebView view{nullptr};
    HDC memoryDC{nullptr};
    HBITMAP bitmap{nullptr};
    HGDIOBJ oldBitmap{nullptr};
    void* pixels{nullptr};
    int width{0};
    int height{0};
    // Expires with this view: a page's report handed over while it draws may reach a handler that deletes it.
    std::shared_ptr<const int> life{std::make_shared<const int>(0)};
};
