#pragma once
// The web view ("wkeview"): a page of the embedded web engine shown in a child window laid over the control.
// The engine paints into the renderer's 32-bit bitmap, which the renderer copies into the child window; the
// child window's input goes to the engine as events; the engine's URL, title, navigation and load events go to
// the control's parent as DUI message 14. UI thread only.

#include "dui/core/ControlBase.h"
#include "platform/web/Wke.h"

#include <cstdlib>

// Paints an engine view into a window through a DIB section. Kept as is: the slot order is the renderer's.
class CRenderGDI {
public:
    virtual bool Init(HWND window);
    virtual ~CRenderGDI();
    virtual void Resize(unsigned width, unsigned height);
    virtual void Render(wkeWebView view);
    // Shows the source's pixels at (x, y) in the window instead of the engine's.
    void ShowBackdrop(HDC source, int x, int y);
    // Shows again what was last drawn, without asking the engine.
    void Repaint();

    HWND GetWindow() const { return window; }
    // The DIB's pixels (null until the next render makes them), for tests that read what was shown.
    const void* GetPixels() const { return pixels; }
    unsigned GetWidth() const { return width; }
    unsigned GetHeight() const { return height; }

private:
    void ReleaseBitmap();
    bool EnsureBitmap();
    void Present();

    HWND window{nullptr};
    HDC memoryDC{nullptr};
    HBITMAP bitmap{nullptr};
    HGDIOBJ oldBitmap{nullptr};
    unsigned width{0};
    unsigned height{0};
    void* pixels{nullptr};
};

// Payload of event 103; the receiver releases it with free(). The texts live as long as the record.
struct WkeLoadResult {
    const wchar_t* url;
    int result;
    const wchar_t* failedReason;
};

class CDuiWkeView : public CControlBase {
public:
    // DUI message and its event codes.
    enum : UINT {
        MSG_WKE_EVENT = 14,
        WKE_URL_CHANGED = 100,
        WKE_TITLE_CHANGED = 101,
        WKE_DOCUMENT_READY = 102,
        WKE_LOADING_FINISHED = 103,
        WKE_NAVIGATION = 104,
    };

    CDuiWkeView(HWND hWnd, CDuiObject* parentObject);
    ~CDuiWkeView() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnControlTimer() override;
    // The engine reports each change it draws (an invalidation of the child window), so an idle view keeps no
    // framework tick running.
    BOOL NeedsTimer() const override;

    virtual void Navigate(const CString& url);
    virtual void LoadHTML(const CString& html);
    virtual void LoadFile(const CString& path);
    virtual void StopLoading();
    virtual bool CanGoBack();
    virtual bool GoBack();
    virtual bool CanGoForward();
    virtual bool GoForward();
    virtual bool Reload();
    virtual LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    static LPCWSTR GetClassNameStatic() { return L"wkeview"; }
    // The character a key-down yields in the view (0: none), as the key translation works it out.
    static UINT CharacterOfKey(UINT code, bool shifted, bool capsLock);

    wkeWebView GetView() const { return view; }
    const CString& GetUrl() const { return url; }
    const CRenderGDI& GetRenderer() const { return renderer; }
    bool IsCreated() const { return created; }

    bool created{false};
    bool creating{false};
    bool delayCreate{false};
    bool transparent{false};
    // Set when the engine first loaded a page: until then the view shows the dialog's background.
    bool pageShown{false};
    wkeWebView view{nullptr};
    CRenderGDI renderer;
    CString url;
    CString html;

private:
    void CreateWebView();
    void DetachWindow(bool destroy);
    void Render();
    void OnKeyDown(HWND hwnd, WPARAM code, LPARAM lParam);
    bool IsDialogFocus() const;
    void SendLoadResult(const wchar_t* url, int result, const wchar_t* reason);

    static LRESULT WkeViewWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static void OnTitleChanged(wkeWebView, void* param, wkeString title);
    static void OnURLChanged(wkeWebView, void* param, wkeString url);
    static bool OnNavigation(wkeWebView, void* param, wkeNavigationType, wkeString url);
    static void OnPaintUpdated(wkeWebView, void* param, int x, int y, int width, int height);
    static void OnConsoleMessage(wkeWebView, void*, wkeConsoleLevel, wkeString, wkeString, unsigned) {}
    static void OnDocumentReady(wkeWebView, void* param, wkeWebFrameHandle frame);
    static void OnLoadingFinish(wkeWebView, void* param, wkeString url, wkeLoadingResult result, wkeString reason);
};
