#pragma once
// The application object: its InitInstance is the whole life of the program, one straight sequence of
// stages (single instance, DPI, update, switches, main skin and modules, system information, trade login,
// main window) that always ends in the closing dialog. Lives on the UI thread.

#include "dui/core/DuiSystem.h"
#include "platform/win/WinApp.h"
#include "screens/CompanionModules.h"
#include "screens/CrashReport.h"

#include <functional>
#include <memory>

class CDlgBase;
class CTradeLoginDlg;
class CProbeThread;

class CQXApp : public CWinApp, public IDuiDialogBuilder, public IDuiLoadCallback {
public:
    CQXApp();
    ~CQXApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override;
    void OnLoadApi(CString name, CString file) override;

    BOOL CheckSingleInstance();
    // From "DPI_AWARE" of USER\SET\USER_SET.Ini; measures the display on the first start.
    void DecideDpiAwareness();
    BOOL InitMainSkin();
    BOOL RunTradeLogin();
    void RunMainWindow();
    // Message 1290: a new main window in the stored mode, created hidden beside the running one.
    void RebuildMainWindow();
    void CreateMessageCenterWindows();
    // The desktop session ended (SessionEnd.h): the running stage ends as its close does, without the question,
    // and the closing dialog saves and ends the run, which then ends with 0.
    void EndForSession(const CString& cause);
    void RunClosingDialog();
    BOOL PreTranslateMessage(MSG* msg) override;

    // The process's exit code when the start ends before the main window; 0 for a normal end, a second instance
    // and the register switches. A log that cannot be opened ends the process with 899 (LogFailure.h).
    enum : int {
        kExitUpdateSkin = 2, // the update skin cannot be loaded
        kExitUpdate = 3,     // the update failed ("更新失敗 離開程式") or was left
        kExitQuoteModule = 4,
        kExitTradeModule = 5,
        kExitConsent = 6,       // the consent page is missing or was refused
        kExitLogin = 7,         // the trade login failed or was cancelled
        kExitRuntimeFolder = 8, // no private runtime folder for the single-instance lock could be had
    };
    int exitCode{0};

    // What tests and the run script may change: the stages that end at once, and where the run reports.
    struct Options {
        CString editionCode{L"ZLM"};
        // A stage begins ("update", "consent", "login", "main", "close").
        std::function<void(const CString& stage)> onStage;
        // Shows the DPI notice (text); the skin message box when not set.
        std::function<void(const CString& text)> dpiNotice;
    };
    Options options;

    // Members the other parts of the program read (kept in the order of the application object).
    DumpCheckThread dumpListThread;
    HANDLE timerQueue{nullptr};
    HANDLE clearingTimer{nullptr};
    CompanionModules& modules;
    BOOL restartRequested{FALSE};
    CDlgBase* mainDialog{nullptr};
    CTradeLoginDlg* tradeLoginDialog{nullptr};
    bool loginTrace{false};
    bool createHidden{false}; // dialogs made meanwhile do not show as they are made
    CString osText;
    CString systemDescription;
    CString versionName;
    // The version name, "." and the patch file list's version: the one the update stage received, else
    // the one of the last complete patch.
    CString versionNameWithStamp;
    int rebuildResult{0};
    bool sessionEnded{false}; // EndForSession ran
    bool closing{false};      // the closing dialog's stage began
    CString dialogModeFile;
    CDlgBase* billboardDialog{nullptr};

    // The patch-notes board of the first main window: answers its modal result (1 goes on). Without a
    // "dlg_billborad" in the skin the board is skipped.
    std::function<int()> runBillboard;
    // What message 1290 runs before it goes on to its window; empty: RebuildMainWindow.
    std::function<void()> rebuildMainWindow;

    // The version texts: handed to the quote module and stored.
    void StoreSystemInformation();

    // Starts the program anew when a restart was asked for (the member centre, a mode that needs it); once.
    void Restart();

private:
    void Stage(const wchar_t* name);
    void ShowModuleMessage(const CString& text);
    BOOL RunUpdateStage();
    // The consent page, when it was never accepted in this program folder.
    BOOL RunConsentStage();
    void ReloadSwitches();
    void DeleteOneOldProgram();
    // The machine record of the crash reports, the report of a crash of the last run, the dump-list check.
    void StartCrashChecks();
    void StopDumpListThread();
    void WaitForProbes(CProbeThread& probes);
    void ReleaseForClose();

    class CQXMainDlg* BuildMainWindow(int mode, bool rebuilt, bool maximizeNow = true);
    void InstallMainWindowServices();

    HANDLE m_instanceMutex{nullptr};
    bool m_secondInstance{false};
    bool m_noInstanceLock{false};
};

CQXApp& GetQXApp();

// The time since the process started at which main() was entered (loader and static objects before it).
void SetMainEnteredMs(ULONGLONG ms);
ULONGLONG MainEnteredMs();
