/*
 * Turns command-line arguments, handed in one at a time, into a shell command, automation switches
 * and file and printer names. A switch may change the command, while a plain word fills the next
 * free name. What a plain word means depends on what came before it, so arguments must arrive in
 * command-line order, and the command is settled only when the last one is seen.
 */
#include "platform/win/CommandLineInfo.h"

void CCommandLineInfo::ParseParam(const wchar_t* param, BOOL flag, BOOL last) {
    // A switch in between is handled as usual and leaves the wait for the identifier in place.
    if (m_expectRestartId && !flag) {
        m_strRestartIdentifier = param;
        m_expectRestartId = false;
    } else if (flag) {
        ParseParamFlag(param);
    } else {
        ParseParamNotFlag(param);
    }
    ParseLast(last);
}

void CCommandLineInfo::ParseParamFlag(const wchar_t* param) {
    CString p(param);
    auto is = [&](const wchar_t* name) { return p.CompareNoCase(name) == 0; };
    if (is(L"pt")) {
        // Printing replaces only the default command, so "/dde /p" stays FileDDE.
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FilePrintTo;
    } else if (is(L"p")) {
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FilePrint;
    } else if (is(L"Register") || is(L"Regserver")) {
        m_nShellCommand = AppRegister;
    } else if (is(L"RegisterPerUser") || is(L"RegserverPerUser")) {
        m_nShellCommand = AppRegister;
        m_bRegisterPerUser = TRUE;
    } else if (is(L"Unregister") || is(L"Unregserver")) {
        m_nShellCommand = AppUnregister;
    } else if (is(L"UnregisterPerUser") || is(L"UnregserverPerUser")) {
        m_nShellCommand = AppUnregister;
        m_bRegisterPerUser = TRUE;
    } else if (is(L"Embedding")) {
        m_bRunEmbedded = TRUE;
        m_bShowSplash = FALSE;
    } else if (is(L"Automation")) {
        m_bRunAutomated = TRUE;
        m_bShowSplash = FALSE;
    } else if (is(L"dde")) {
        m_nShellCommand = FileDDE;
    } else if (is(L"RestartByRestartManager")) {
        m_nShellCommand = RestartByRestartManager;
        m_expectRestartId = true;
    }
}

void CCommandLineInfo::ParseParamNotFlag(const wchar_t* param) {
    if (m_strFileName.IsEmpty())
        m_strFileName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty())
        m_strPrinterName = param;
    else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty())
        m_strDriverName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty())
        m_strPortName = param;
}

void CCommandLineInfo::ParseLast(BOOL last) {
    if (!last)
        return;
    // Done at the end because p and pt still need to find FileNew when they follow the file name,
    // as in "a.txt /p".
    if (m_nShellCommand == FileNew && !m_strFileName.IsEmpty())
        m_nShellCommand = FileOpen;
    m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}
