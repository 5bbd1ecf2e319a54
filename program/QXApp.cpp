#include "program/QXApp.h"

#include "app/Log_File.h"
#include "app/SingletonManager.h"
#include "app/VersionControl.h"
#include "app/dbquery/DBQueryManager.h"
#include "app/dbquery/SwitchQuery.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiPanel.h"
#include "app/ColorCenter.h"
#include "net/AlertCondition.h"
#include "net/CheckConnect.h"
#include "net/HttpSession.h"
#include "net/PatchFileList.h"
#include "net/RequestIdentity.h"
#include "net/ServerDirectory.h"
#include "net/ServerProbes.h"
#include "net/TelegramRegistry.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "program/BackgroundTasks.h"
#include "program/LogFailure.h"
#include "program/SettingsNotice.h"
#include "program/QueuedConnection.h"
#include "program/SessionEnd.h"
#include "program/ShutdownTask.h"
#include "program/StartSignals.h"
#include "screens/AppMessageBox.h"
#include "screens/CloseDlg.h"
#include "screens/CrashHandler.h"
#include "platform/base/CodePage.h"
#include "platform/web/EngineLibrary.h"
#include "screens/MainWindowMessages.h"
#include "screens/MainWindowServices.h"
#include "screens/DuiHandlerLicense.h"
#include "screens/DuiHandlerPatch.h"
#include "screens/DuiHandlerBillborad.h"
#include "screens/MemberCenter.h"
#include "screens/SavedMemberLogin.h"
#include "screens/OwnControls.h"
#include "screens/PlainMessageBox.h"
#include "screens/QXMainDlg.h"
#include "screens/ToolbarSplit.h"
#include "screens/UserScreenFiles.h"
#include "screens/WebCertificateJudge.h"
#include "screens/QXDlg.h"
#include "screens/SystemInfo.h"
#include "screens/TradeLoginDlg.h"
#include "platform/sys/FileFind.h"
#include "platform/sys/KernelObject.h"
#include "platform/sys/MMTimer.h"
#include "platform/sys/Module.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Path.h"
#include "platform/sys/Process.h"
#include "platform/sys/Profile.h"
#include "platform/sys/Time.h"
#include "platform/sys/TimerQueue.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// The main window changes on the UI thread while task and timer threads ask for its handle: each change is
// made under this lock before the old window can go, so a reader never meets a freed window.
std::mutex g_mainWndLock;
// The main window's handle as the UI thread last published it: other threads never read the window object's own
// handle, which the UI thread writes while it creates the window. A handle that has gone only fails a post.
HWND g_mainHwnd = nullptr;

void SetMainWnd(CWnd*& slot, CWnd* window) {
    std::lock_guard lock(g_mainWndLock);
    slot = window;
    g_mainHwnd = window ? window->GetSafeHwnd() : nullptr;
}

// After the main window's own window exists (UI thread).
void PublishMainHwnd(CWnd* slot) {
    std::lock_guard lock(g_mainWndLock);
    g_mainHwnd = slot ? slot->GetSafeHwnd() : nullptr;
}

// The closing dialog, published as soon as its window exists: the shutdown's threads post to it.
class PublishedCloseDlg : public CloseDlg {
public:
    using CloseDlg::CloseDlg;

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CloseDlg::OnInitDialog();
        PublishMainHwnd(this);
        return result;
    }
};

constexpr int kAppMessageId = 1116;
constexpr UINT kDlgTemplateId = 102;

CQXApp* g_qxApp = nullptr;
DWORD g_appUiThread = 0;

CString ProgramFolder() {
    return CString(platform::GetProgramFolder().c_str());
}

CString ProgramPath(const wchar_t* relative) {
    return ProgramFolder() + L"/" + relative;
}

// Runs the messages waiting for this thread, so that waits on the UI thread keep windows alive; false once a quit
// came, which stays for the loops after the wait.
bool PumpWaitingMessages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// The product-tree refresh reaches the main window and the module log through this host.
class ProductTreeHost : public IProductTreeHost {
public:
    bool NotifyTreesRefreshed() override {
        // Only the main dialog: during a rebuild or at close the login window or the closing dialog is the
        // main window, and a send to it would wait on a window that never answers these.
        HWND main = AppMainHwnd(true);
        if (main)
            SendMessageW(main, WM_MAIN_TREES_SENT, 0, 0);
        PostMessageW(main, WM_MAIN_TREES_1178, 0, 0);
        return main && PostMessageW(main, WM_MAIN_TREES_1310, 0, 0);
    }
    bool PostTcpTreeRequest(std::unique_ptr<ProductReloadCallback> holder) override {
        return platform::win::PostPayloadInLParam(MainHwnd(), WM_MAIN_TCP_TREE_REQUEST, 0, std::move(holder)) != FALSE;
    }
    void WriteModuleLog(const CString& text, wchar_t level) override {
        CompanionModules& modules = GetCompanionModules();
        if (modules.quote.WriteLog)
            modules.quote.WriteLog(text, level, true);
    }
    void ShowMessage(const CString& text, const CString& caption, UINT type) override {
        if (GetCurrentThreadId() == g_appUiThread) {
            AppMessageBox(text, caption, type);
            return;
        }
        // From a task thread the box is shown by the main window; the text is freed there, or here.
        platform::win::PostPayloadInWParam(MainHwnd(), WM_QXDLG_MESSAGE_BOX, std::make_unique<CString>(text));
    }
    void ClearProductReloadFlag() override { CQXMainDlg::productReloadPending = 0; }

private:
    static HWND MainHwnd() { return AppMainHwnd(); }
};

ProductTreeHost g_productTreeHost;

// The order-product refresh runs on the timer thread; the holder is the completion or null.
void UpdateOrderProductsTask(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    UpdateOrderProducts(reinterpret_cast<ProductReloadCallback*>(user));
}

} // namespace

CQXApp::CQXApp() : CWinApp(L"qx"), modules(GetCompanionModules()) {
    m_dwRestartManagerSupportFlags = 1;
    g_qxApp = this;
    g_appUiThread = GetCurrentThreadId();
}

CQXApp::~CQXApp() {
    RemoveLogFailureEnd(); // its handler stops this object's threads
    RemoveSettingsNotice();
    RemoveSessionEnd();
    if (g_qxApp == this)
        g_qxApp = nullptr;
    // The framework's builder is a static that outlives this object.
    if (DuiSystem::GetDialogBuilder() == this)
        DuiSystem::SetDialogBuilder(nullptr);
    SetMainWindowServices(MainWindowServices{});
    if (GetBackgroundTaskState().productTreeHost == &g_productTreeHost)
        GetBackgroundTaskState().productTreeHost = nullptr;
}

void CQXApp::InstallMainWindowServices() {
    // Built aside and put in place at once: task and timer threads may be calling the installed ones.
    MainWindowServices services = *CurrentMainWindowServices();
    services.requestRestart = [this] { restartRequested = TRUE; };
    services.runMemberCenter = [] { return RunMemberCenter() == 1; };
    if (!runBillboard)
        runBillboard = [this] {
            return CDuiHandlerBillborad::Run([this](CDlgBase* board) { billboardDialog = board; });
        };
    services.updateOrderProducts = [](bool userRequested) {
        auto holder = userRequested ? std::make_unique<ProductReloadCallback>(&ReloadProductTree) : nullptr;
        if (timeSetEvent(1, 1, &UpdateOrderProductsTask, reinterpret_cast<DWORD_PTR>(holder.get()), TIME_ONESHOT))
            holder.release();
    };
    services.downloadTreeFiles = [] { return DownloadTreeFiles(); };
    services.timerQueue = [this] { return timerQueue; };
    services.clockTimerSlot = [this] { return &clearingTimer; };
    services.appMainWnd = [this]() -> CWnd* { return m_pMainWnd; };
    services.appMainHwnd = [this](bool mainDialogOnly) -> HWND {
        if (GetCurrentThreadId() == g_appUiThread)
            PublishMainHwnd(m_pMainWnd);
        std::lock_guard lock(g_mainWndLock);
        if (!m_pMainWnd || (mainDialogOnly && !dynamic_cast<CQXMainDlg*>(m_pMainWnd)))
            return nullptr;
        return g_mainHwnd;
    };
    // The jump-point refresh continues the login: its tasks post the window its end (1359) or the failure.
    services.refreshJumpPoints = [](HWND window) {
        if (!timeSetEvent(1, 1, &RefreshJumpPointsTask, reinterpret_cast<DWORD_PTR>(window), TIME_ONESHOT))
            PostMessageW(window, WM_TRADE_LOGIN_DONE, 0, 0);
    };
    services.requestAnnouncement = [](HWND window, const CString& id) {
        auto request = std::make_unique<LoginChannelRequest>(LoginChannelRequest{window, id});
        if (timeSetEvent(1, 1, &LoginChannelRequestTask, reinterpret_cast<DWORD_PTR>(request.get()), TIME_ONESHOT))
            request.release();
    };
    SetMainWindowServices(std::move(services));
    // Set once, before the first task that reads it; written again, it would race the tasks of the login.
    if (GetBackgroundTaskState().productTreeHost != &g_productTreeHost)
        GetBackgroundTaskState().productTreeHost = &g_productTreeHost;
}

CQXApp& GetQXApp() {
    return *g_qxApp;
}

namespace {
ULONGLONG g_mainEnteredMs = 0;
} // namespace

void SetMainEnteredMs(ULONGLONG ms) {
    g_mainEnteredMs = ms;
}

ULONGLONG MainEnteredMs() {
    return g_mainEnteredMs;
}

void CQXApp::Stage(const wchar_t* name) {
    WriteStartupStage(name);
    if (options.onStage)
        options.onStage(name);
}

CDlgBase* CQXApp::CreateDlg(UINT templateId, CWnd* parent, int flag) {
    auto* dialog = new (std::nothrow) CQXDlg(templateId, parent, flag);
    if (dialog && createHidden)
        dialog->SetShowOnCreate(false);
    return dialog;
}

void CQXApp::OnLoadApi(CString name, CString file) {
    if (name == L"qxquote")
        modules.quotePath = file;
    else if (name == L"ombrix")
        modules.tradePath = file;
}

void CQXApp::ShowModuleMessage(const CString& text) {
    if (AppMessageBox(text, L"", MB_OK | MB_ICONERROR) == 0)
        WriteLog(text, L'E');
}

BOOL CQXApp::InitInstance() {
    const ULONGLONG instanceMs = GetProcessUptimeMs();
    IgnoreFileSizeSignal();
    // The program folder is the current folder from here on, so relative and program-folder paths agree.
    std::error_code error;
    std::filesystem::current_path(platform::GetProgramFolder(), error);
    SetDllDirectoryW(ProgramPath(L"SYS/DLL/"));
    InstallCrashHandler(platform::ToUtf8(ProgramPath(L"SYS/DMP")).Str());

    CWinApp::InitInstance();
    SetRegistryKey(L"本機 AppWizard 所產生的應用程式");
    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    // No automation type library exists here; the two shell commands still end the program at once.
    if (commandLine.m_nShellCommand == CCommandLineInfo::AppUnregister ||
        commandLine.m_nShellCommand == CCommandLineInfo::AppRegister)
        return FALSE;

    CSingletonManager::GetInstance()->Init();
    InstallLogFailureEnd([this] { dumpListThread.Stop(std::chrono::milliseconds(3000)); });
    Log_init(ProgramFolder(), ProgramPath(L"Log"));
    InstallSettingsNotice();
    InstallSessionEnd([this](const CString& cause) { EndForSession(cause); });
    WriteStartupStageAt(L"main entered", MainEnteredMs());
    WriteStartupStageAt(L"instance", instanceMs);
    WriteStartupStage(L"log");
    loginTrace = std::filesystem::exists(std::filesystem::path(platform::GetProgramFolder()) / "USER/SET/DEBUG.INI");
    SetLoginTraceEnabled(loginTrace);
    // Before any web view exists: a page over https is shown only when the program's rule accepts its server.
    InstallWebCertificateJudge();

    if (CheckSingleInstance()) {
        WriteStartupStage(L"update skin");
        [&] {
            std::filesystem::create_directories(std::filesystem::path(platform::GetProgramFolder()) / "USER/SET", error);
            DecideDpiAwareness();
            RegisterTelegramFunctions();
            CString servicePack;
            GetOsDescription(osText, servicePack);
            VXP::GetVXPInfo().osText = osText;
            // The member centre offers what fits the way the member last signed in on this machine; nobody
            // signed in yet is "not verified", not a password member.
            VXP::GetVXPInfo().loginWay = ReadMemberLoginWay().value_or(-1);
            GetRequestIdentity().osText = osText;
            systemDescription.Format(L"%s %s %s", osText.GetString(), sizeof(void*) == 8 ? L"x64" : L"x86",
                                     servicePack.GetString());
            if (!RunUpdateStage())
                return;
            WriteStartupStage(L"update ended");
            ReloadSwitches();
            if (!InitMainSkin())
                return;
            WriteStartupStage(L"skin");
            auto show = [this](const CString& text) { ShowModuleMessage(text); };
            if (!LoadQuoteModule(modules, this, show)) {
                exitCode = kExitQuoteModule;
                return;
            }
            GetMachineKey();
            if (VXP::GetVXPInfo().productId != L"QVN") {
                if (!LoadTradeModule(modules, show)) {
                    exitCode = kExitTradeModule;
                    return;
                }
                modules.trade.SetDuiSystem(DuiSystem::Instance(), DuiSystem::GetDlgTemplateId());
                modules.trade.SetDlgBuilder(this);
            }
            WriteStartupStage(L"modules");
            DeleteOneOldProgram();
            if (!RunConsentStage()) {
                exitCode = kExitConsent;
                return;
            }
            StoreSystemInformation();
            StartCrashChecks();
            timerQueue = CreateTimerQueue();
            if (!RunTradeLogin()) {
                // A login that ends to start the program again is no failure.
                exitCode = restartRequested ? 0 : kExitLogin;
                StopDumpListThread();
                return;
            }
            SetCrashLoginId(VXP::GetVXPInfo().account);
            timeSetEvent(1, 1, &StartUsageTimeTask, 0, TIME_ONESHOT);
            RunMainWindow();
        }();
    }
    RunClosingDialog();
    if (sessionEnded) {
        // The end was asked for, and the run ended as its close does: no failure, and no new start in a session
        // that is going away.
        exitCode = 0;
        restartRequested = FALSE;
    }
    DuiSystem::Release();
    // Settings kept while another process held their file's lock reach the file before a restarted copy reads it.
    WriteKeptProfileWrites();
    Restart();
    return FALSE;
}

int CQXApp::ExitInstance() {
    RemoveLogFailureEnd(); // no loop of this thread reads the failure's message from here on
    RemoveSettingsNotice();
    RemoveSessionEnd();
    // The instance mutex lives as long as the program; static objects it relies on go after main.
    if (m_instanceMutex) {
        CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
    }
    const int base = CWinApp::ExitInstance();
    return exitCode != 0 ? exitCode : base;
}

BOOL CQXApp::CheckSingleInstance() {
    new DuiSystem(m_hInstance, this, 0, L"./SYS/SET/Patch.ui", kAppMessageId, kDlgTemplateId, L"");
    m_instanceMutex = CreateMutexW(nullptr, TRUE, L"Global\\" + options.editionCode);
    const DWORD error = GetLastError();
    if (m_instanceMutex && error != ERROR_ALREADY_EXISTS)
        return TRUE;
    if (!m_instanceMutex) {
        // Only a lock another copy holds means a second start. Without any lock nobody can tell, so the start
        // ends and says why, rather than hand its argument to a copy that may not run.
        const CString text = L"無法建立執行資料夾，程式無法啟動：$XDG_RUNTIME_DIR/qx、$TMPDIR (/tmp)/qx-<uid> 與 "
                             L"~/.cache/qx-runtime-<host> 都無法成為使用者自己的私人資料夾。";
        WriteLog(text, L'E');
        std::fprintf(stderr, "%s\n", platform::ToUtf8(text).GetString());
        std::fflush(stderr);
        m_noInstanceLock = true;
        exitCode = kExitRuntimeFolder;
        DuiSystem::Release();
        return FALSE;
    }
    // Another instance runs: it only hears the argument and comes forward; its files stay untouched.
    m_secondInstance = true;
    if (m_instanceMutex) {
        CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
    }
    const auto& args = AfxGetCommandLineArgs();
    const CString argument = args.empty() ? CString() : args.front();
    DuiSystem::LogEvent(1, L"Command line:%s", argument.GetString());
    if (DuiSystem* system = DuiSystem::Instance())
        system->SendInterprocessMessage(0, kAppMessageId, 1, options.editionCode, argument);
    DuiSystem::Release();
    return FALSE;
}

void CQXApp::DecideDpiAwareness() {
    const CString file = ProgramPath(L"USER/SET/USER_SET.Ini");
    wchar_t value[2048]{};
    GetPrivateProfileStringW(L"SYS", L"DPI_AWARE", L"", value, 2047, file);
    const CString stored = value;
    if (stored == L"unaware")
        return;
    if (stored == L"aware") {
        SetProcessDPIAware();
        return;
    }
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    const int logical = GetSystemMetrics(SM_CXSCREEN);
    const int scale = logical > 0 ? static_cast<int>(static_cast<float>(mode.dmPelsWidth) / logical * 100) : 100;
    if (mode.dmPelsWidth > 1920) {
        WritePrivateProfileStringW(L"SYS", L"DPI_AWARE", L"unaware", file);
    } else {
        SetProcessDPIAware();
        WritePrivateProfileStringW(L"SYS", L"DPI_AWARE", L"aware", file);
    }
    if (scale != 100) {
        CString text;
        text.Format(L"您電腦顯示比例(DPI)為%d%%\n\n系統已調整成最適比例呈現,如欲進行調整,\n登入後可於[個人設定]->[系統設定]再次變更。",
                    scale);
        if (options.dpiNotice)
            options.dpiNotice(text);
        else
            AppMessageBox(text, L"訊息通知", 0, 350, L"25,40,-25,-40", L"middle");
    }
}

BOOL CQXApp::RunUpdateStage() {
    Stage(L"update");
    CDuiHandlerPatch::Hooks hooks;
    hooks.services.startQueuedConnection = [] { return StartVXPSocketManager(); };
    hooks.services.startFenwaWatchdog = [this] {
        UINT& watchdog = GetBackgroundTaskState().watchdogTimer;
        if (!watchdog)
            watchdog = timeSetEvent(10000, 1, &FenwaWatchdogTick, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    };
    // The web engine's libraries (a hundred and more) load while the walk waits on its timers, so that the
    // main window's web pane finds them loaded; loaded before main or beside the dialog's making, they slowed
    // the start by as much as they took.
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        hooks.walking = [] { web::PreloadEngineLibrary(); };
    const int result = CDuiHandlerPatch::Run(GetProductVersion(nullptr), std::move(hooks));
    if (result == 0) {
        // The update dialog could not be made: the update skin is damaged or missing, and no skin box can say so.
        const CString text = L"無法載入更新畫面 SYS/SET/Patch.ui，請重新安裝程式。";
        WriteLog(text, L'E');
        ShowPlainMessageBox(text, L"QX");
        exitCode = kExitUpdateSkin;
        return FALSE;
    }
    if (result != 1)
        exitCode = kExitUpdate;
    return result == 1 ? TRUE : FALSE;
}

BOOL CQXApp::RunConsentStage() {
    if (!CDuiHandlerLicense::ConsentNeeded())
        return TRUE;
    Stage(L"consent");
    return CDuiHandlerLicense::Run() == 1 ? TRUE : FALSE;
}

void CQXApp::ReloadSwitches() {
    dbquery::ReloadSwitchQuery();
    if (auto table = CSingletonManager::GetDBQueryManager()->GetQuery<dbquery::CSwitchQuery>())
        CVersionControl::AddEnabledSwitches(*table, *CSingletonManager::GetService<CVersionControl>());
}

BOOL CQXApp::InitMainSkin() {
    DuiSystem::Instance()->Init(options.editionCode, m_hInstance, this, 0, L"./SYS/SET/QX.ui", kAppMessageId,
                                kDlgTemplateId, L"");
    DuiSystem::SetDialogBuilder(this);
    RegisterOwnControls(*DuiSystem::Instance());
    return TRUE;
}

void CQXApp::DeleteOneOldProgram() {
    // An update keeps the program file it replaced as the program's own name + ".old"; that leftover goes at the
    // next start, whatever the program file is called. Other ".old" files are not the program's to judge here.
    std::error_code error;
    const std::filesystem::path program(platform::ToFileSystemPath(platform::GetExecutablePath()));
    if (!program.has_filename())
        return;
    std::filesystem::path leftover = program;
    leftover += ".old";
    if (std::filesystem::is_regular_file(leftover, error))
        std::filesystem::remove(leftover, error);
}

void CQXApp::StoreSystemInformation() {
    const CString programVersion = GetProductVersion(nullptr);
    const CString quoteVersion = modules.quoteModule ? GetProductVersion(modules.quoteModule) : CString();
    const CString tradeVersion = modules.tradeModule ? GetProductVersion(modules.tradeModule) : CString();
    if (modules.quote.SetSystemInfo)
        modules.quote.SetSystemInfo(qxsystem::_systemInfo{programVersion, quoteVersion, tradeVersion});
    versionName = programVersion;
    GetRequestIdentity().versionName = versionName;
    CString listVersion = VXP::GetPatchFileList().ver;
    if (listVersion.IsEmpty())
        listVersion = ReadVerTimestamp();
    versionNameWithStamp = versionName + L"." + listVersion;
}

BOOL CQXApp::RunTradeLogin() {
    Stage(L"login");
    InstallMainWindowServices();
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    if (modules.TradeBound())
        modules.trade.SetVXPInfo(vxp);
    DuiSystem* system = DuiSystem::Instance();
    auto* dialog = new CTradeLoginDlg(kDlgTemplateId, nullptr, 1);
    SetMainWnd(m_pMainWnd, dialog);
    tradeLoginDialog = dialog;
    dialog->SetXmlName(system->GetXmlFile(L"dlg_login"));
    system->AddDuiDialog(dialog);
    dialog->Create(kDlgTemplateId, nullptr);
    PublishMainHwnd(dialog);
    dialog->ShowWindow(SW_SHOW);
    if (modules.TradeBound() && modules.trade.Init)
        modules.trade.Init(dialog);
    WriteStartupStage(L"login shown");

    CProbeThread probes(&RunServerProbes);
    WaitForProbes(probes);
    WriteStartupStage(L"probes");

    modules.quote.SetVXPInfo(vxp, checkconnect::CopyForQuoteModule());
    const int result = dialog->RunModalLoop(0);
    tradeLoginDialog = nullptr;
    SetMainWnd(m_pMainWnd, nullptr);
    if (result == IDOK && !vxp.account.IsEmpty()) {
        system->RemoveDuiDialog(dialog);
        return TRUE;
    }
    return FALSE;
}

void CQXApp::WaitForProbes(CProbeThread& probes) {
    // Five seconds at most, with the UI thread's messages handled meanwhile; an overrun is stopped.
    const DWORD start = GetTickCount();
    while (!probes.Wait(20)) {
        // The run ends meanwhile (the session ends): the probes' answers are no longer wanted.
        if (!PumpWaitingMessages() || GetTickCount() - start >= 5000) {
            probes.Stop();
            break;
        }
    }
}

CQXMainDlg* CQXApp::BuildMainWindow(int mode, bool rebuilt, bool maximizeNow) {
    auto* dialog = new CQXMainDlg;
    mainDialog = dialog;
    SetMainWnd(m_pMainWnd, dialog);
    dialog->mode = mode;
    if (rebuilt)
        dialog->rebuilt = 1;
    else
        dialog->SetShowOnCreate(false); // the first window shows after the start-up board
    if (mode == 2)
        dialog->dialogName = L"dlg_main_lite";
    else if (mode == 1)
        dialog->dialogName = L"dlg_main_single_line";
    dialog->CreateFromSkin();
    PublishMainHwnd(dialog);
    if (mode != 2 && maximizeNow)
        dialog->OnMaximize();
    return dialog;
}

void CQXApp::RunMainWindow() {
    Stage(L"main");
    InstallMainWindowServices();
    DuiSystem* system = DuiSystem::Instance();
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    modules.quote.SetVXPInfo(vxp, checkconnect::CopyForQuoteModule());
    dialogModeFile = DialogModeFile();
    int mode = ReadDialogMode(dialogModeFile);
    GetBackgroundTaskState().usageTimer = timeSetEvent(60000, 1, &UsageTimeTick, 0, TIME_PERIODIC);

    for (bool firstPass = true;; firstPass = false) {
        // The first window shows only once the start-up board has gone and its page is in place: the board never
        // stands over an empty main window.
        CQXMainDlg* dialog = BuildMainWindow(mode, !firstPass, !firstPass);
        if (firstPass) {
            WriteStartupStage(L"main built");
            const int board = runBillboard ? runBillboard() : 1;
            WriteStartupStage(L"board");
            if (board != 1)
                return;
        }
        if (mode != 2) {
            dialog->AddDuiTimer(1000, L"WM_TIMER_SEC", TRUE);
            dialog->AddDuiTimer(59000, L"WM_TIMER_GET_LAST_NEWS", TRUE);
        }
        CString splitButton;
        if (!LoadToolbarSplitButton(splitButton) || splitButton.IsEmpty())
            splitButton = L"toolbar.split.01";
        if (mode == 0) {
            if (CControlBase* button = dialog->GetControl(splitButton))
                button->SendMessage(2, 0, 0);
        } else if (mode == 1) {
            if (CControlBase* button = dialog->GetControl(L"dlg.split.btn"))
                button->SetAttribute(L"skin", L"IDB_PC_NAVI_ICON_STYLE" + LastChars(splitButton, 2), FALSE);
            if (auto* full = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"layout_full")))
                RunSplitCommand(full, 0, splitButton);
        } else if (auto* lite = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"layout_lite"))) {
            lite->LoadXmlFile(L"view_stkgroup_vertical_lite_mode", L"");
        }
        if (firstPass)
            WriteStartupStage(L"main page");
        if (firstPass && modules.TradeBound() && modules.trade.GetCAExpired)
            PostMessageW(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, WM_MAIN_CA_EXPIRED, 0, 0);
        modules.quote.SetAlertCondition(VXP::GetAlertCondition());
        CreateMessageCenterWindows();
        if (firstPass)
            WriteStartupStage(L"message centre");
        // Drawn before it is shown (the maximize shows it), so that it never stands black on the screen.
        WINDOWPLACEMENT own{};
        own.length = sizeof(own);
        ::GetWindowPlacement(dialog->GetSafeHwnd(), &own);
        dialog->DrawWhileHidden(firstPass && mode != 2);
        if (firstPass && mode != 2) {
            dialog->OnMaximize();
            // Laid out hidden at the maximised size: the place to restore to stays the window's own.
            WINDOWPLACEMENT maximised{};
            maximised.length = sizeof(maximised);
            ::GetWindowPlacement(dialog->GetSafeHwnd(), &maximised);
            maximised.rcNormalPosition = own.rcNormalPosition;
            ::SetWindowPlacement(dialog->GetSafeHwnd(), &maximised);
        }
        dialog->ShowWindow(mode == 2 ? SW_SHOW : SW_SHOWMAXIMIZED);
        if (firstPass) {
            WriteStartupStage(L"main shown");
            SettingsNoticeMainWindowShown();
        }
        dialog->RunModalLoop(0);

        if (auto* full = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"layout_full"))) {
            SaveToolbarSplitButton(L"toolbar.split." + LastChars(full->xmlName, 2));
            if (modules.quote.SaveLayoutSetting)
                modules.quote.SaveLayoutSetting(full);
        }
        if (dialog->nextMode == 3)
            return;
        SetMainWnd(m_pMainWnd, nullptr);
        mode = dialog->nextMode;
        system->RemoveDuiDialog(dialog);
        system->DestroyDialogsAndHandlers();
        mainDialog = nullptr;
        Sleep(1);
        WriteDialogMode(dialogModeFile, mode);
    }
}

void CQXApp::RebuildMainWindow() {
    rebuildResult =
        modules.quote.SetVXPInfo ? modules.quote.SetVXPInfo(VXP::GetVXPInfo(), checkconnect::CopyForQuoteModule()) : 0;
    dialogModeFile = DialogModeFile();
    const int mode = ReadDialogMode(dialogModeFile);
    CQXMainDlg* dialog = BuildMainWindow(mode, false);
    dialog->ShowWindow(SW_HIDE);
    if (auto centre = CSingletonManager::GetInstance()->colorCenter)
        centre->mainWnd = dialog->GetSafeHwnd();
}

void CQXApp::CreateMessageCenterWindows() {
    DuiSystem* system = DuiSystem::Instance();
    // Made hidden from the start: shown and hidden again, each cost a shadow picture and a trip to the display.
    createHidden = true;
    if (CDlgBase* centre = system->CreateDuiDialog(L"win_MessageCenter", nullptr, L"", FALSE)) {
        centre->SetShownModeless(TRUE);
        centre->ShowWindow(SW_HIDE);
    }
    if (CDlgBase* message = system->CreateDuiDialog(L"win_messageCenter_msg", nullptr, L"", FALSE))
        message->ShowWindow(SW_HIDE);
    createHidden = false;
}

BOOL CQXApp::PreTranslateMessage(MSG* msg) {
    // The rebuild comes first; the message then goes on to the window it was posted to, which may act on it too.
    if (msg && msg->message == WM_MAIN_REBUILD) {
        if (rebuildMainWindow)
            rebuildMainWindow();
        else
            RebuildMainWindow();
    }
    return CWinApp::PreTranslateMessage(msg);
}

void CQXApp::StartCrashChecks() {
    CString cpu;
    CString cpuType;
    int cpuCount = 0;
    int cpuMhz = 0;
    GetCpuName(cpu, cpuType, cpuCount, cpuMhz);
    CString memory;
    GetMemorySizeMB(memory);
    CString screen;
    screen.Format(L"%d * %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    auto utf8 = [](const CString& text) { return platform::ToUtf8(text).Str(); };
    const DumpCheckParams params{utf8(systemDescription),
                                 utf8(cpu),
                                 utf8(memory),
                                 utf8(screen),
                                 utf8(versionName),
                                 utf8(modules.quoteModule ? GetProductVersion(modules.quoteModule) : CString()),
                                 utf8(modules.tradeModule ? GetProductVersion(modules.tradeModule) : CString())};
    SetCrashMachineRecord(params);
    // The period of the crashed run ends at the crash, on the timer thread like the other usage-time work.
    RunCrashReportStage([](const SYSTEMTIME& crashTime) {
        auto* time = new SYSTEMTIME(crashTime);
        if (!timeSetEvent(1, 1, &SaveUsageTimeOfCrash, reinterpret_cast<DWORD_PTR>(time), TIME_ONESHOT))
            delete time;
    });
    if (!dumpListThread.Running())
        dumpListThread.Start(params);
}

void CQXApp::StopDumpListThread() {
    dumpListThread.Stop(std::chrono::milliseconds(3000));
}

void CQXApp::EndForSession(const CString& cause) {
    WriteLog(L"[Session] " + cause + L": the program ends as its close does", L'M');
    sessionEnded = true;
    if (closing)
        return;
    // The main window ends as its close button ends it once 確定 is pressed: what the close check saves, then 7.
    if (mainDialog && m_pMainWnd == mainDialog && ::IsWindowVisible(mainDialog->GetSafeHwnd())) {
        const std::weak_ptr<const void> alive = mainDialog->GetLifeHandle();
        if (mainDialog->handler)
            mainDialog->handler->OnCloseCheck();
        if (!alive.expired() && mainDialog)
            mainDialog->PostMessage(WM_DUI_MODAL_RESULT, 7, 0);
    }
    // Every loop of this thread ends, after the message above: a box or dialog over the main window, and a stage
    // that has no main window (the update, the consent page, the board).
    PostQuitMessage(0);
}

void CQXApp::RunClosingDialog() {
    Stage(L"close");
    closing = true;
    // The quit that ended the stages' loops would end the closing dialog's at once.
    if (sessionEnded) {
        MSG quit{};
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // A second instance saves nothing: the usage period, the downloads and the connections are the running
    // instance's.
    // A start without the lock may run beside another copy as well.
    PublishedCloseDlg dialog(m_secondInstance || m_noInstanceLock ? nullptr : &ShutdownTask,
                             [this] { ReleaseForClose(); });
    SetMainWnd(m_pMainWnd, &dialog);
    dialog.RunModal();
    SetMainWnd(m_pMainWnd, nullptr);
}

void CQXApp::ReleaseForClose() {
    StopDumpListThread();
    // The clearing timer and the queue go first, waiting for a callback that runs, so that nothing it uses
    // is freed under it.
    if (timerQueue) {
        if (clearingTimer)
            DeleteTimerQueueTimer(timerQueue, clearingTimer, INVALID_HANDLE_VALUE);
        DeleteTimerQueueEx(timerQueue, INVALID_HANDLE_VALUE);
    }
    clearingTimer = nullptr;
    timerQueue = nullptr;
    if (DuiSystem* system = DuiSystem::Instance())
        system->DestroyDialogsAndHandlers();
    mainDialog = nullptr;
    FreeCompanionModules(modules);
    ShutDownSharedHttpSession();
}

void CQXApp::Restart() {
    if (!restartRequested)
        return;
    restartRequested = FALSE;
    wchar_t path[1024]{};
    GetModuleFileNameW(nullptr, path, 1024);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}
