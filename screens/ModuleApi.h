#pragma once
// The companion modules' entry points: their exported names, signatures and the tables the application
// object keeps them in. Shared with the modules, which are built against this header; the records that
// cross the boundary keep their layouts on both sides (kept as is: the modules read these members).

#include "net/AlertCondition.h"
#include "net/CheckConnect.h"
#include "net/VXP.h"
#include "platform/base/String.h"
#include "platform/win/WinUser.h"

#include <string>
#include <vector>

class CWnd;
class CDuiHandler;
class CControlBase;
class CDuiPanel;
class CDuiEdit;
class DuiSystem;
class IDuiDialogBuilder;
class CSingletonManager;

namespace qxsystem {
// Product versions of the program and of both modules (empty for a module that is not loaded).
struct _systemInfo {
    CString programVersion;
    CString quoteVersion;
    CString tradeVersion;
};
} // namespace qxsystem

// A trade account as the trade module reports it; the program reads only the texts, market code first.
struct CUserDetailInfo {
    CString marketCode;
    CString branch;
    CString account;
    CString name;
};

using QXDlg_SetVXPInfo_t = int (*)(VXP::_VXP&, checkconnect::_checkConnect&);
using QXDlg_SetAlertCondition_t = void (*)(VXP::AlertCondition&);
using QXDlg_SetDuiSystem_t = void (*)(DuiSystem*, unsigned int);
using QXDlg_Init_t = void (*)(CWnd*);
using QXDlg_Finish_t = void (*)(CWnd*);
using QXDlg_GetView_t = CWnd* (*)(CWnd*, const wchar_t*, const wchar_t*);
using QXDlg_GetPanelHandler_t = CDuiHandler* (*)(CControlBase*, const wchar_t*);
using QXDlg_DefWindowProc_t = int (*)(unsigned int, WPARAM, LPARAM);
using QXDlg_OnTimer_t = void (*)(unsigned int);
using QXDlg_SetDlgBuilder_t = void (*)(IDuiDialogBuilder*);
using QXDlg_SaveLayoutSetting_t = bool (*)(CDuiPanel*);
using QXDlg_LoadLayoutSetting_t = bool (*)(CDuiPanel*);
using QXDlg_ControlFUZZYVIew_t = void (*)(CDuiEdit*, int, int);
using QXDlg_GetAllStockProfile_t = void* (*)();
using QXDlg_GetStockMarketType_t = CString (*)(CString);
using QXDlg_CreateDialog_t = int (*)(unsigned int, WPARAM, LPARAM);
using QXDlg_SetSystemInfo_t = void (*)(qxsystem::_systemInfo);
using QXDlg_SetAppMainWnd_t = void (*)(CWnd*);
using QXDlg_WriteLog_t = void (*)(CString, wchar_t, bool);
using QXDlg_PreTranslateMessage_t = int (*)(MSG*);
using QXDlg_FromHandlePermanent_t = CWnd* (*)(HWND);
using QXDlg_SetSingletonManagerInstance_t = void (*)(CSingletonManager*);

using Ombrix_SetVXPInfo_t = int (*)(VXP::_VXP&);
using Ombrix_SetDuiSystem_t = void (*)(DuiSystem*, unsigned int);
using Ombrix_Init_t = void (*)(CWnd*);
using Ombrix_SetDlgWnd_t = void (*)(CWnd*);
using Ombrix_Finish_t = void (*)(CWnd*);
using Ombrix_SetDlgBuilder_t = void (*)(IDuiDialogBuilder*);
using Ombrix_GetView_t = CWnd* (*)(CWnd*, const wchar_t*, const wchar_t*);
using Ombrix_GetPanelHandler_t = CDuiHandler* (*)(CControlBase*, const wchar_t*);
using Ombrix_DefWindowProc_t = int (*)(unsigned int, WPARAM, LPARAM);
using Ombrix_SetAllStockProfile_t = void (*)(void*);
using Ombrix_GetCAExpired_t = int (*)();
using Ombrix_GetDecrypt_t = CString (*)(const wchar_t*);
using Ombrix_GetEncrypt_t = CString (*)(const wchar_t*);
using Ombrix_GetAccount_t = void (*)(std::vector<CUserDetailInfo>&);
using Ombrix_SendInventoryStock_t = void (*)(std::string, std::string, std::string, HWND);
using Dlg_SendCloudDown_t = void (*)(std::vector<CUserDetailInfo>&, CString, HWND);
using Ombrix_SetSingletonManagerInstance_t = void (*)(CSingletonManager*);

// The quote module's entry points, in binding order. The singleton-manager entry is bound and called but
// not kept.
struct QuoteModuleApi {
    QXDlg_SetVXPInfo_t SetVXPInfo{nullptr};
    QXDlg_SetAlertCondition_t SetAlertCondition{nullptr};
    QXDlg_SetDuiSystem_t SetDuiSystem{nullptr};
    QXDlg_Init_t Init{nullptr};
    QXDlg_Finish_t Finish{nullptr};
    QXDlg_GetView_t GetView{nullptr};
    QXDlg_GetPanelHandler_t GetPanelHandler{nullptr};
    QXDlg_DefWindowProc_t DefWindowProc{nullptr};
    QXDlg_OnTimer_t OnTimer{nullptr};
    QXDlg_SetDlgBuilder_t SetDlgBuilder{nullptr};
    QXDlg_SaveLayoutSetting_t SaveLayoutSetting{nullptr};
    QXDlg_LoadLayoutSetting_t LoadLayoutSetting{nullptr};
    QXDlg_ControlFUZZYVIew_t ControlFUZZYVIew{nullptr};
    QXDlg_GetAllStockProfile_t GetAllStockProfile{nullptr};
    QXDlg_GetStockMarketType_t GetStockMarketType{nullptr};
    QXDlg_CreateDialog_t CreateDialog{nullptr};
    QXDlg_SetSystemInfo_t SetSystemInfo{nullptr};
    QXDlg_SetAppMainWnd_t SetAppMainWnd{nullptr};
    QXDlg_WriteLog_t WriteLog{nullptr};
    QXDlg_PreTranslateMessage_t PreTranslateMessage{nullptr};
    QXDlg_FromHandlePermanent_t FromHandlePermanent{nullptr};
};

// The trade module's entry points, in binding order (the singleton-manager entry is not kept).
struct TradeModuleApi {
    Ombrix_SetVXPInfo_t SetVXPInfo{nullptr};
    Ombrix_SetDuiSystem_t SetDuiSystem{nullptr};
    Ombrix_Init_t Init{nullptr};
    Ombrix_SetDlgWnd_t SetDlgWnd{nullptr};
    Ombrix_Finish_t Finish{nullptr};
    Ombrix_SetDlgBuilder_t SetDlgBuilder{nullptr};
    Ombrix_GetView_t GetView{nullptr};
    Ombrix_GetPanelHandler_t GetPanelHandler{nullptr};
    Ombrix_DefWindowProc_t DefWindowProc{nullptr};
    Ombrix_SetAllStockProfile_t SetAllStockProfile{nullptr};
    Ombrix_GetCAExpired_t GetCAExpired{nullptr};
    Ombrix_GetDecrypt_t GetDecrypt{nullptr};
    Ombrix_GetEncrypt_t GetEncrypt{nullptr};
    Ombrix_GetAccount_t GetAccount{nullptr};
    Ombrix_SendInventoryStock_t SendInventoryStock{nullptr};
    Dlg_SendCloudDown_t SendCloudDown{nullptr};
};
