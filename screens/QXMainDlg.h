#pragma once
// The main window: a skinned dialog in one of three modes (0 full, 1 single line, 2 lite) whose layouts
// hold the companion modules' views. Its window procedure is the program's switchboard: the modules and
// the background tasks post numbered messages here, some handled, the rest passed down the modules' hooks.
// A payload that arrives here is freed here, exactly once; a sender whose post fails frees it itself.
// UI thread.

#include "screens/QXDlg.h"

#include <memory>
#include <string>
#include <vector>

class CQXMainHandler;
class CDuiEdit;

class CQXMainDlg : public CQXDlg {
public:
    CQXMainDlg();
    ~CQXMainDlg() override;

    // Reads the skin dialog, registers the main handler and creates the window (hidden until shown).
    BOOL CreateFromSkin();
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    int HandleOwnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void PostToHostedViews(UINT msg, WPARAM wParam, LPARAM lParam);

    // Paints the hidden window and its child windows into their surfaces, at the size of the work area when it is to
    // be shown maximized, so that the window comes on screen drawn: its first paint otherwise waits for the map and
    // the window manager's configure, and the window stands black meanwhile.
    void DrawWhileHidden(bool toBeMaximized);
    // Lite mode: widens the collapsed window at the right edge of its work area.
    void ExpandLite();
    // The system bar's overflow: buttons that do not fit move into the "more" menu.
    void LayoutSystemBar();
    // The menu text of the overflow entries {title, name, action}, each value escaped for XML.
    struct OverflowEntry {
        CString title;
        CString name;
        CString action;
    };
    static CString OverflowMenuXml(const std::vector<OverflowEntry>& entries);
    // The one news window: found by name, else shown with this window as its owner; null when it cannot be made.
    CDlgBase* NewsWindow();
    // 新聞 asked for by the user: the news window brought forward, restored when minimised, or shown.
    void ShowNewsWindow();

    // Fields the runner and the handler set (kept as is: the modules read the main window's mode).
    CQXMainHandler* mainHandler{nullptr};
    BYTE orderBarLocked{0};
    int orderBarLockCount{0};
    int nextMode{3};
    int mode{0};
    BYTE rebuilt{0};
    CString dialogName{L"dlg_main"};
    CControlBase* moreButton{nullptr};
    CString lastMenuText;

    // The order-layout flag (shared with the handler) and the product-reload flag.
    static inline BYTE orderLayoutOpen{0};
    static inline BYTE productReloadPending{0};
    // The texts of the last order defaults (1245).
    static inline CString orderDefaults[3];

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT DefaultChain(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnTradeHost(WPARAM wParam, LPARAM lParam);
    void OnTrayIcon(LPARAM lParam);
    void OnLiteMouseMove();
    void OpenOrderBar(std::unique_ptr<struct OrderRecord> record);
    void CloseOrderBar();
    void ShowQuoteDetail(const wchar_t* market, CControlBase* anchor, const CString& product);
    void StepPrice(CDuiEdit* edit, const CString& product, bool up);
    void SendJumpPointList(const CString& product, class CDuiHandler* handler);
    void SetFullLayoutPosition(bool withOrderBar);
    void SaveLayoutAndSplit();
    void OpenTradeQuery(WPARAM wParam, LPARAM kind);

    // The search edits live in other dialogs that may close first: held with their life handles.
    struct WatchedControl {
        CControlBase* control{nullptr};
        std::weak_ptr<const void> life;
        void Set(CControlBase* c);
        CControlBase* Get() const { return life.expired() ? nullptr : control; }
    };
    WatchedControl m_searchEdit1;
    WatchedControl m_searchEdit2;
    bool m_attachedInput{false};
    bool m_firstPaintLogged{false};
    DWORD m_attachedThread{0};
};

// "(" + masked + ")" of 1294/1295: every non-'.' becomes '*' until the second '.'.
CString MaskUntilSecondDot(const CString& text, int from = 0);
// The short form of 1525: after the first '.', after the next '.', before the first ':', in parentheses.
CString TradeHostShortForm(const CString& address);
