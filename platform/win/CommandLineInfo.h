#pragma once
// The parsed command line of the application: shell command, automation switches and the first file name.

#include "platform/base/String.h"
#include "platform/win/Wnd.h"

class CCommandLineInfo : public CObject {
public:
    enum {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        RestartByRestartManager,
        FileNothing = -1
    };

    // One argument: `flag` when it began with '-' or '/' (already removed), `last` for the last argument.
    virtual void ParseParam(const wchar_t* param, BOOL flag, BOOL last);

    BOOL m_bShowSplash{TRUE};
    BOOL m_bRunEmbedded{FALSE};
    BOOL m_bRunAutomated{FALSE};
    BOOL m_bRegisterPerUser{FALSE};
    int m_nShellCommand{FileNew};
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;
    CString m_strRestartIdentifier;

protected:
    void ParseParamFlag(const wchar_t* param);
    void ParseParamNotFlag(const wchar_t* param);
    void ParseLast(BOOL last);

private:
    bool m_expectRestartId{false};
};
