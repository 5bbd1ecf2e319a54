#include "program/QXApp.h"

#include "app/Log_File.h"
#include "app/SingletonManager.h"
#include "app/VersionControl.h"
#include "app/dbquery/DBQueryManager.h"
#include "app/dbquery/SwitchQuery.h"
#include "dui/core/DlgBase.h"
#include "net/AlertCondition.h"
#include "net/CheckConnect.h"
#include "net/HttpSession.h"
#include "net/RequestIdentity.h"
#include "net/ServerDirectory.h"
#include "net/ServerProbes.h"
#include "net/TelegramRegistry.h"
#include "net/VXP.h"
#include "program/BackgroundTasks.h"
#include "program/QueuedConnection.h"
#include "program/ShutdownTask.h"
#include "screens/AppMessageBox.h"
#include "screens/CloseDlg.h"
#include "screens/DuiHandlerLicense.h"
#include "screens/DuiHandlerPatch.h"
#include "screens/OwnControls.h"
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
#include "platform/win/WinUser.h"

#include <filesystem>

namespace {

constexpr int kAppMessageId = 1116;
constexpr UINT kDlgTemplateId = 102;

CQXApp* g_qxApp = nullptr;

CString ProgramFolder() {
    return CString(platform::GetProgramFolder().c_str());
}

CString ProgramPath(const wchar_t* relative) {
    return ProgramFolder() + L"/" + relative;
}

// Runs the messages waiting for this thread, so that waits on the UI thread keep windows alive.
void PumpWaitingMessages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The main window until its own screen lands: the application dialog with the module views, telling the
// modules when it starts and when it ends for good.
class MainWindowStandIn : public CQXDlg {
public:
    using CQXDlg::CQXDlg;

    BOOL OnInitDialog() override {
        const BOOL result = CQXDlg::OnInitDialog();
        CompanionModules& modules = GetCompanionModules();
        if (modules.quote.Init)
            modules.quote.Init(this);
        if (modules.TradeBound() && modules.trade.SetDlgWnd)
            modules.trade.SetDlgWnd(this);
        return result;
    }
};

} // namespace

CQXApp::CQXApp() : CWinApp(L"qx"), modules(GetCompanionModules()) {
    m_dwRestartManagerSupportFlags = 1;
    g_qxApp = this;
}

CQXApp::~CQXApp() {
    if (g_qxApp == this)
        g_qxApp = nullptr;
    // The framework's builder is process-wide; it must not outlive the application that it points at.
    if (DuiSystem::GetDialogBuilder() == this)
        DuiSystem::SetDialogBuilder(nullptr);
}

CQXApp& GetQXApp() {
    return *g_qxApp;
}

void CQXApp::Stage(const wchar_t* name) {
    if (options.onStage)
        options.onStage(name);
}

CDlgBase* CQXApp::CreateDlg(UINT templateId, CWnd* parent, int flag) {
    return new (std::nothrow) CQXDlg(templateId, parent, flag);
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
    // The program folder is the current folder from here on, so relative and program-folder paths agree.
    std::error_code error;
    std::filesystem::current_path(platform::GetProgramFolder(), error);
    SetDllDirectoryW(ProgramPath(L"SYS/DLL/"));

    CWinApp::InitInstance();
    SetRegistryKey(L"本機 AppWizard 所產生的應用程式");
    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    // No automation type library exists here; the two shell commands still end the program at once.
    if (commandLine.m_nShellCommand == CCommandLineInfo::AppUnregister ||
        commandLine.m_nShellCommand == CCommandLineInfo::AppRegister)
        return FALSE;

    CSingletonManager::GetInstance()->Init();
    Log_init(ProgramFolder(), ProgramPath(L"Log"));
    loginTrace = std::filesystem::exists(std::filesystem::path(platform::GetProgramFolder()) / "USER/SET/DEBUG.INI");
    SetLoginTraceEnabled(loginTrace);

    if (CheckSingleInstance()) {
        [&] {
            std::filesystem::create_directories(std::filesystem::path(platform::GetProgramFolder()) / "USER/SET", error);
            DecideDpiAwareness();
            RegisterTelegramFunctions();
            CString servicePack;
            GetOsDescription(osText, servicePack);
            VXP::GetVXPInfo().osText = osText;
            GetRequestIdentity().osText = osText;
            systemDescription.Format(L"%s %s %s", osText.GetString(), sizeof(void*) == 8 ? L"x64" : L"x86",
                                     servicePack.GetString());
            if (!RunUpdateStage())
                return;
            ReloadSwitches();
            if (!InitMainSkin())
                return;
            auto show = [this](const CString& text) { ShowModuleMessage(text); };
            if (!LoadQuoteModule(modules, this, show))
                return;
            GetMachineKey();
            if (VXP::GetVXPInfo().productId != L"QVN") {
                if (!LoadTradeModule(modules, show))
                    return;
                modules.trade.SetDuiSystem(DuiSystem::Instance(), DuiSystem::GetDlgTemplateId());
                modules.trade.SetDlgBuilder(this);
            }
            DeleteOneOldProgram();
            if (!RunConsentStage())
                return;
            StoreSystemInformation();
            timerQueue = CreateTimerQueue();
            if (!RunTradeLogin())
                return;
            timeSetEvent(1, 1, &StartUsageTimeTask, 0, TIME_ONESHOT);
            RunMainWindow();
        }();
    }
    RunClosingDialog();
    DuiSystem::Release();
    Restart();
    return FALSE;
}

int CQXApp::ExitInstance() {
    // The instance mutex lives as long as the program; static objects it relies on go after main.
    if (m_instanceMutex) {
        CloseHandle(m_instanceMutex);
        m_instanceMutex = nullptr;
    }
    return CWinApp::ExitInstance();
}

BOOL CQXApp::CheckSingleInstance() {
    new DuiSystem(m_hInstance, this, 0, L"./SYS/SET/Patch.ui", kAppMessageId, kDlgTemplateId, L"");
    m_instanceMutex = CreateMutexW(nullptr, TRUE, L"Global\\" + options.editionCode);
    const DWORD error = GetLastError();
    if (m_instanceMutex && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
        return TRUE;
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
    return CDuiHandlerPatch::Run(GetProductVersion(nullptr), std::move(hooks)) == 1 ? TRUE : FALSE;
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
    // The update renames the running program to "qx.old"; one leftover goes at each start.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::GetProgramFolder(), error)) {
        if (entry.path().extension() == ".old" && entry.is_regular_file(error)) {
            std::filesystem::remove(entry.path(), error);
            break;
        }
    }
}

void CQXApp::StoreSystemInformation() {
    const CString programVersion = GetProductVersion(nullptr);
    const CString quoteVersion = modules.quoteModule ? GetProductVersion(modules.quoteModule) : CString();
    const CString tradeVersion = modules.tradeModule ? GetProductVersion(modules.tradeModule) : CString();
    if (modules.quote.SetSystemInfo)
        modules.quote.SetSystemInfo(qxsystem::_systemInfo{programVersion, quoteVersion, tradeVersion});
    versionName = programVersion;
    GetRequestIdentity().versionName = versionName;
}

BOOL CQXApp::RunTradeLogin() {
    Stage(L"login");
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    if (modules.TradeBound())
        modules.trade.SetVXPInfo(vxp);
    DuiSystem* system = DuiSystem::Instance();
    auto* dialog = new CTradeLoginDlg(kDlgTemplateId, nullptr, 1);
    m_pMainWnd = dialog;
    tradeLoginDialog = dialog;
    dialog->SetXmlName(system->GetXmlFile(L"dlg_login"));
    system->AddDuiDialog(dialog);
    dialog->Create(kDlgTemplateId, nullptr);
    dialog->ShowWindow(SW_SHOW);
    if (modules.TradeBound() && modules.trade.Init)
        modules.trade.Init(dialog);

    CProbeThread probes(&RunServerProbes);
    WaitForProbes(probes);

    modules.quote.SetVXPInfo(vxp, checkconnect::GetCheckConnectInfo());
    const int result = dialog->RunModalLoop(0);
    tradeLoginDialog = nullptr;
    m_pMainWnd = nullptr;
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
        PumpWaitingMessages();
        if (GetTickCount() - start >= 5000) {
            probes.Stop();
            break;
        }
    }
}

void CQXApp::RunMainWindow() {
    Stage(L"main");
    DuiSystem* system = DuiSystem::Instance();
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    modules.quote.SetVXPInfo(vxp, checkconnect::GetCheckConnectInfo());
    auto* dialog = new MainWindowStandIn(kDlgTemplateId, nullptr, 1);
    mainDialog = dialog;
    dialog->SetXmlName(system->GetXmlFile(L"dlg_main"));
    system->AddDuiDialog(dialog);
    m_pMainWnd = dialog;
    modules.quote.SetAlertCondition(VXP::GetAlertCondition());
    dialog->DoModal();
    m_pMainWnd = nullptr;
    modules.quote.Finish(dialog);
    if (modules.TradeBound())
        modules.trade.Finish(dialog);
    mainDialog = nullptr;
    system->RemoveDuiDialog(dialog);
}

void CQXApp::RunClosingDialog() {
    Stage(L"close");
    // A second instance saves nothing: the usage period, the downloads and the connections are the running
    // instance's.
    CloseDlg dialog(m_secondInstance ? nullptr : &ShutdownTask, [this] { ReleaseForClose(); });
    m_pMainWnd = &dialog;
    dialog.RunModal();
    m_pMainWnd = nullptr;
}

void CQXApp::ReleaseForClose() {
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
    FreeCompanionModules(modules);
    DestroySharedHttpSession();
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
