#pragma once
// The skin framework's one process-wide object. It owns its parts and delegates to them: the skin index
// (archive and the tables the resource XML fills), the dialog registry, the handler registry and the
// cross-process broadcast; it also keeps the control creators, the action task queue, the framework log,
// the DPI state and the tray icon. Built, read and released on the UI thread; the task thread touches
// only the task queue and reads the main dialog.

#include "dui/core/DuiBroadcast.h"
#include "dui/core/DuiDialogRegistry.h"
#include "dui/core/DuiFontInfo.h"
#include "dui/core/DuiHandlerRegistry.h"
#include "dui/core/DuiLog.h"
#include "dui/core/DuiSkinIndex.h"
#include "dui/core/DuiTaskQueue.h"
#include "dui/core/DuiTray.h"
#include "dui/core/DuiXmlDocument.h"
#include "dui/core/Singleton.h"
#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CControlBase;
class CDuiObject;
class CDuiHandler;
class CDlgBase;
class CSkinArchive;
class CWnd;

namespace Gdiplus {
class Image;
}
class CBitmap;

// Reports the module files that the skin's "api" resources name.
class IDuiLoadCallback {
public:
    virtual void OnLoadApi(CString name, CString file) = 0;

protected:
    ~IDuiLoadCallback() = default;
};

// Makes every skinned dialog: a new object of a class derived from CDlgBase.
class IDuiDialogBuilder {
public:
    virtual CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) = 0;

protected:
    ~IDuiDialogBuilder() = default;
};

// One control creator. The creator answers a new control for its own tag (compared exactly) and null for
// any other; the clean-up runs once when the framework ends.
struct DuiControlFactoryRecord {
    const wchar_t* (*tagName)(){nullptr};
    CControlBase* (*create)(const wchar_t* tag, HWND ownerWnd, CDuiObject* parent){nullptr};
    void (*cleanup)(){nullptr};
};

// Framework window messages.
inline constexpr UINT WM_DUI_SKIN_CHOICE = 0x0400 + 1; // WM_USER + 1: skin picker choice
inline constexpr UINT WM_DUI_RUN_TASK = 0x0400 + 3;    // run a task on the UI thread
inline constexpr UINT WM_DUI_TRAY_NOTIFY = 0x0400 + 4; // tray icon
inline constexpr UINT WM_DUI_MODAL_RESULT = 0x0400 + 5;
inline constexpr UINT WM_DUI_REFRESH = 0x0400 + 9;
inline constexpr UINT WM_DUI_MENU_CLOSED = 0x0400 + 20;

class DuiSystem : public Singleton<DuiSystem> {
public:
    DuiSystem(HINSTANCE instance, IDuiLoadCallback* callback, int languageId, const CString& resourceFile,
              int appMessageId, UINT dlgTemplateId, const CString& styleName);
    virtual ~DuiSystem();

    // The instance; built with empty arguments when there is none.
    static DuiSystem* Instance();
    static void Release();

    void Init(const CString& variantCode, HINSTANCE instance, IDuiLoadCallback* callback, int languageId,
              const CString& resourceFile, int appMessageId, UINT dlgTemplateId, const CString& styleName);

    // ---- Skin and resource index ----
    bool LoadResource();
    bool LoadResourceXml(const CString& path, const CString& styleName);
    // The member's bytes (owned by the archive cache, zero-terminated) or null.
    const BYTE* LoadZipFile(const CString& memberName, DWORD& size);

    CString GetConfig(const CString& name) const;
    int GetLanguageId() const { return m_languageId; }
    static UINT GetDlgTemplateId();
    const CString& GetResourceFile() const { return m_resourceFile; }
    const CString& GetStyleName() const { return m_styleName; }
    const CString& GetVariantCode() const { return m_variantCode; }
    int GetDpiAwareType() const { return m_dpiAwareType; }
    int GetAppMessageId() const { return m_appMessageId; }
    HINSTANCE GetInstanceHandle() const { return m_instance; }
    bool HasSkinArchive() const;
    // The library path an "api" resource gave "dwmapi", "msftedit" or "riched20"; "" when none did.
    static CString GetApiLibraryPath(const CString& name);

    // ---- XML, skin files, strings and fonts ----
    static CString GetPlatformPath();
    // Every relative skin path is joined to this folder (ending with a separator); empty: the executable's.
    static void SetPlatformPath(const CString& folder);
    static CString GetXmlFolder();
    bool LoadXmlFile(DuiXmlDocument& document, const CString& name);
    CString GetXmlFile(const CString& name) const;
    static void LoadVersionCtrlNode(DuiXmlNode parent, DuiXmlNodeCallback callback);

    int FindSkinFile(const CString& name);
    // From disk: a new zero-terminated buffer the caller frees with delete[]; from the archive: the cache's.
    bool LoadFileToBuffer(const CString& name, BYTE*& bytes, DWORD& size);
    bool LoadImageFile(const CString& name, BOOL useEmbeddedColorManagement, Gdiplus::Image*& image);
    bool LoadBitmapFile(const CString& name, CBitmap& bitmap, CSize& size);
    bool LoadIconFile(const CString& name, HICON& icon);

    CString GetSkin(const CString& name) const;
    CString GetString(const CString& name) const;
    void ParseDuiString(CString& text) const;
    bool GetFont(const CString& name, DuiFontInfo& font) const;
    CString ResolveFontFace(const CString& face) const;
    CString GetLanguage() const;
    static CString GetOSName();

    // The user's window background, held by the application's first handler.
    int GetWindowSkin(int& kind, UINT& pictureNumber, COLORREF& color, CString& fileName);
    int SetWindowSkin(int kind, UINT pictureNumber, COLORREF color, const CString& fileName);
    void RebuildAllBackgrounds();

    // ---- Control factory ----
    int AddControlFactory(DuiControlFactoryRecord* record);
    CControlBase* CreateControlByName(const wchar_t* tag, HWND ownerWnd, CDuiObject* parent);
    std::size_t GetControlFactoryCount() const { return m_controlFactories.size(); }

    // ---- Dialogs ----
    static void SetDialogBuilder(IDuiDialogBuilder* builder);
    static IDuiDialogBuilder* GetDialogBuilder();
    CString ResolveTemplateName(const CString& xmlTemplate) const;
    CDlgBase* CreateDuiDialog(const CString& xmlTemplate, CDuiObject* parent, const CString& name, BOOL modal,
                              UINT templateId = 0, BOOL registerDialog = TRUE, BOOL activate = TRUE);
    int ShowDuiDialog(const CString& xmlTemplate, CDuiObject* parent, const CString& name, BOOL modal,
                      int placement = 999, std::function<void(CDlgBase*)> init = {});
    void CreateHiddenDialog(const CString& xmlTemplate, const CString& name);
    CDlgBase* GetHiddenDialog() const { return m_dialogs.Hidden(); }
    void AddDuiDialog(CDlgBase* dialog);
    void RemoveDuiDialog(CDlgBase* dialog);
    CDlgBase* GetDuiDialog(int index) const;
    CDlgBase* GetDuiDialogByName(const CString& name) const;
    // The window of the dialog of that name; null when there is none.
    HWND GetDuiDialogWindowByName(const CString& name) const;
    // Ends the dialog of that name as its close button would, asking first where that button asks; nothing
    // when there is none.
    void CloseDuiDialogByName(const CString& name) const;
    CDlgBase* FindDuiDialog(const CString& text) const;
    int GetDuiDialogCount() const { return m_dialogs.Count(); }
    void RefreshAllDialogs();
    void DestroyDialogsAndHandlers();

    void AddSingleInstanceDialog(CDlgBase* dialog);
    void RemoveSingleInstanceDialog(CDlgBase* dialog);
    CDlgBase* FindSingleInstanceDialog(const CString& templateName) const;
    void OnDialogShown(CDlgBase* dialog);
    void OnDialogHidden(CDlgBase* dialog);
    int GetAutoOffsetCount() const { return m_dialogs.AutoOffsetCount(); }
    int GetAmountLimitCount() const { return m_dialogs.AmountLimitCount(); }

    CControlBase* GetControlById(CDuiObject* object, int id);
    CControlBase* GetControlByName(CDuiObject* object, const CString& name);

    // ---- Handlers ----
    void AddDuiHandler(CDuiHandler* handler);
    bool RemoveDuiHandler(CDuiHandler* handler);
    bool RegisterHandler(CDuiObject* object, CDuiHandler* handler, const CString& controlName = L"", BOOL init = FALSE);
    CDuiHandler* GetDuiHandler(int index) const;
    int GetDuiHandlerCount() const { return m_handlers.Count(); }
    LRESULT BroadcastDuiMessage(UINT id, const CString& name, UINT msg, WPARAM wParam, LPARAM lParam);
    void BroadcastTimer(UINT timerId, const CString& timerName);

    // ---- Tasks ----
    CDuiTaskQueue& GetTaskQueue() { return m_taskQueue; }
    static bool PostRunTask(DuiSkin::IBaseTask* task, CDuiTaskQueue* queue);

    // ---- Log, DPI, tray, broadcast ----
    void InitLog();
    template <class... Args> static void LogEvent(int level, const wchar_t* format, const Args&... args) {
        CDuiLog* log = CDuiLog::GetInstance();
        if (log->Accepts(level))
            log->WriteLog(level, format, args...);
    }
    void InitDpiAware(int configuredHorizontal, int configuredVertical);
    bool InitTray(CDuiHandler* trayHandler, const CString& iconName, const CString& tooltip, const CString& menuXml);
    const NOTIFYICONDATAW& GetTrayData() const { return m_trayData; }
    bool SendInterprocessMessage(UINT msg, WPARAM wParam, UINT value, const CString& targetName, const CString& text);
    static UINT GetBroadcastMessage();

private:
    static void SetApiLibraryPath(const CString& name, const CString& file);
    static IDuiLoadCallback* LoadCallback();
    // A template id of 0 becomes the process-wide one; the first non-zero id becomes the process-wide one.
    static void AdoptDlgTemplateId(UINT& templateId);
    void StoreArguments(HINSTANCE instance, IDuiLoadCallback* callback, int languageId, const CString& resourceFile,
                        int appMessageId, UINT dlgTemplateId, const CString& styleName);
    void InitSystem();
    void InitCom();
    void ClearTables();
    void ReadResourceEntry(const DuiXmlNode& entry);
    bool LoadResourceXml(const CString& path, const CString& styleName, int depth);
    bool ParseXmlFromSkin(DuiXmlDocument& document, const CString& diskPath, const CString& memberPath);
    bool FindOnDisk(const CString& name, CString& path) const;
    CString ExpandReferences(CString text) const;

    CString m_resourceFile;
    DuiSkinIndex m_skin;
    HINSTANCE m_instance{nullptr};
    int m_appMessageId{0};
    int m_languageId{0};
    CString m_styleName;
    int m_dpiAwareType{0};
    CDuiTaskQueue m_taskQueue;
    std::vector<std::unique_ptr<DuiControlFactoryRecord>> m_controlFactories;
    DuiDialogRegistry m_dialogs;
    DuiHandlerRegistry m_handlers;
    NOTIFYICONDATAW m_trayData{};
    CString m_variantCode;
    // Successful CoInitialize calls the destructor balances, all on the thread that made the first: COM's
    // count is the thread's own.
    int m_comInits{0};
    std::thread::id m_comThread;
};

// The drive and directory of the program file, ending with a separator.
CString GetExeFolder();
// The name the "os" filter of font resources compares with, for a system version (platform 1: 9x, 2: NT).
CString DuiOSNameFromVersion(int platformId, int major, int minor);
// Expands the string references of the text through the instance, in place.
void ParseDuiString(CString& text);

// Appends the built-in control creators, in their fixed order (the framework calls it when it starts).
void RegisterDuiControls();

// Framework timers of the main dialog.
UINT_PTR AddDuiTimer(UINT intervalMs, const CString& name, BOOL namedCallback);
void KillDuiTimer(UINT_PTR timerId);
void KillDuiTimerByName(const CString& name);

// Queues an action (or, without one, the DUI message itself) for the UI thread.
void AddDuiActionTask(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam, const CString& controlName,
                      const CString& action, CDuiObject* owner);
