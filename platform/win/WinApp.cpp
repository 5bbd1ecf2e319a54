/*
 * Holds the one application object and the program's arguments, and drives the run from start to
 * exit. The CWinApp constructor registers the object in g_app, so it must exist before AfxWinMain
 * is called, which otherwise returns -1. AfxWinMain decodes the arguments into g_args, where
 * ParseCommandLine later reads them, then initialises the application and pumps messages.
 */
#include "platform/win/WinApp.h"

#include "platform/base/CodePage.h"
#include "platform/win/WindowSystem.h"

namespace {
CWinApp* g_app = nullptr;
std::vector<CString> g_args;

CString JoinArguments(const std::vector<CString>& args) {
    CString line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            line += L' ';
        // Empty arguments are quoted too, or they would vanish from the line: a b and an empty one
        // give "a b" "".
        bool quote = args[i].IsEmpty() || args[i].Find(L' ') >= 0 || args[i].Find(L'\t') >= 0;
        if (quote)
            line += L'"';
        line += args[i];
        if (quote)
            line += L'"';
    }
    return line;
}
} // namespace

CWinApp::CWinApp(LPCWSTR appName) {
    g_app = this;
    m_strAppName = appName ? appName : L"";
    // Points into m_strAppName's buffer, so it holds only while that string is unchanged.
    m_pszAppName = m_strAppName.GetString();
    m_nThreadID = platform::win::CurrentThreadId();
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::Run() {
    while (PumpMessage()) {
    }
    return ExitInstance();
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    return CWinThread::PreTranslateMessage(msg);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    for (size_t i = 0; i < g_args.size(); ++i) {
        const wchar_t* param = g_args[i].GetString();
        BOOL flag = FALSE;
        // One leading character is dropped: -x arrives as x with the flag set, --x as -x.
        if (param[0] == L'-' || param[0] == L'/') {
            flag = TRUE;
            ++param;
        }
        info.ParseParam(param, flag, i + 1 == g_args.size());
    }
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    CWinThread* thread = AfxGetThread();
    if (thread && thread->m_pMainWnd)
        return thread->m_pMainWnd;
    return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_app ? g_app->m_hInstance : nullptr;
}

const std::vector<CString>& AfxGetCommandLineArgs() {
    return g_args;
}

namespace {

// An argument comes as the bytes its starter had: UTF-8 as a Linux locale writes it, else the program's ANSI code
// page (Big5), as a Big5 terminal or file name gives it.
CString ArgumentText(const char* bytes) {
    // A length of -1 counts the terminator, so even an empty argument gives 1 and passes as UTF-8.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, -1, nullptr, 0) > 0)
        return platform::FromUtf8(bytes);
    return platform::ToWide(bytes, CP_ACP);
}

} // namespace

int AfxWinMain(int argc, char** argv) {
    g_args.clear();
    for (int i = 1; i < argc; ++i)
        g_args.push_back(ArgumentText(argv[i]));
    CWinApp* app = g_app;
    if (!app)
        return -1;
    app->m_nThreadID = platform::win::CurrentThreadId();
    app->m_strCmdLine = JoinArguments(g_args);
    app->m_lpCmdLine = app->m_strCmdLine.GetString();
    // A failed start skips the message loop, but ExitInstance still runs and supplies the exit
    // code.
    if (!app->InitApplication() || !app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
