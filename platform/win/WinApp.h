#pragma once
// The application object. Exactly one exists, constructed before AfxWinMain runs; AfxWinMain calls its
// InitInstance and, when that answers TRUE, its message loop.

#include "platform/base/String.h"
#include "platform/win/CommandLineInfo.h"
#include "platform/win/WinThread.h"

#include <vector>

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication() { return TRUE; }
    BOOL InitInstance() override { return TRUE; }
    int ExitInstance() override { return 0; }
    int Run() override;
    // Consulted for every message of every loop of the application's thread, modal loops included.
    BOOL PreTranslateMessage(MSG* msg) override;

    void ParseCommandLine(CCommandLineInfo& info);
    void SetRegistryKey(LPCWSTR key) { m_registryKey = key ? key : L""; }

    HINSTANCE m_hInstance{nullptr}; // the program itself: module functions take null for it
    CString m_strCmdLine;           // the arguments after the program name, as one line
    LPCWSTR m_lpCmdLine{L""};
    int m_nCmdShow{SW_SHOWNORMAL};
    CString m_strAppName;
    LPCWSTR m_pszAppName{L""};
    DWORD m_dwRestartManagerSupportFlags{0};

private:
    friend int AfxWinMain(int argc, char** argv);
    CString m_registryKey;
};

CWinApp* AfxGetApp();
// The running thread's main window, else the application's.
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// The program's arguments after its name.
const std::vector<CString>& AfxGetCommandLineArgs();

// Runs the application object: InitApplication, InitInstance, then Run or ExitInstance. The process's exit code.
int AfxWinMain(int argc, char** argv);
