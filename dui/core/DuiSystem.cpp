/*
 * Starts, re-initialises and ends the skin framework, and holds the settings that belong to the
 * process rather than to one instance. The constructor and Init both store their arguments first,
 * then run InitSystem, InitCom and the registration of the built-in controls, since resource
 * loading reads what was stored. The destructor undoes this and releases the log and GDI+ last.
 * The template id, load callback, dialog builder, platform folder and library paths are file-level
 * values, so they outlive the instance.
 */
#include "dui/core/DuiSystem.h"

#include "dui/controls/DuiRichEdit.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/SkinArchive.h"
#include "platform/com/Com.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/Path.h"

#include <map>
#include <mutex>

namespace {

// Process-wide values that survive re-initialisation.
UINT g_dlgTemplateId = 0;
IDuiLoadCallback* g_loadCallback = nullptr;
IDuiDialogBuilder* g_dialogBuilder = nullptr;
CString g_platformPath;

// The map is built on first use, so it exists whenever a caller needs it, even during static
// initialisation.
std::map<CString, CString>& ApiLibraryPaths() {
    static std::map<CString, CString> paths;
    return paths;
}

std::mutex g_drawingLock;
ULONG_PTR g_drawingToken = 0;

void StartDrawing() {
    std::lock_guard<std::mutex> guard(g_drawingLock);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // The token is kept only after a successful start; zero tells ShutdownDrawing to leave GDI+
    // alone.
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
        g_drawingToken = token;
}

void ShutdownDrawing() {
    std::lock_guard<std::mutex> guard(g_drawingLock);
    if (g_drawingToken)
        Gdiplus::GdiplusShutdown(g_drawingToken);
    g_drawingToken = 0;
}

} // namespace

void DuiSystem::SetApiLibraryPath(const CString& name, const CString& file) {
    ApiLibraryPaths()[name] = file;
}

IDuiLoadCallback* DuiSystem::LoadCallback() {
    return g_loadCallback;
}

CString GetExeFolder() {
    CString folder(platform::GetProgramFolder().c_str());
    // The separator is added only when missing, so callers can append a file name directly.
    if (folder.IsEmpty() || (folder[folder.GetLength() - 1] != L'/' && folder[folder.GetLength() - 1] != L'\\'))
        folder += L'/';
    return folder;
}

DuiSystem::DuiSystem(HINSTANCE instance, IDuiLoadCallback* callback, int languageId, const CString& resourceFile,
                     int appMessageId, UINT dlgTemplateId, const CString& styleName) {
    StoreArguments(instance, callback, languageId, resourceFile, appMessageId, dlgTemplateId, styleName);
    m_trayData = NOTIFYICONDATAW{};
    InitSystem();
    InitCom();
    RegisterDuiControls();
}

DuiSystem::~DuiSystem() {
    ClearTables();
    m_skin.CloseArchive();
    // A non-zero cbSize marks a filled tray record; a zeroed one means this object has no icon to
    // remove.
    if (m_trayData.cbSize != 0) {
        if (m_trayData.hIcon)
            DestroyIcon(m_trayData.hIcon);
        // The shell finds the icon to delete by its window and id, so it does not matter that the
        // icon handle is already destroyed.
        Shell_NotifyIconW(NIM_DELETE, &m_trayData);
        m_trayData = NOTIFYICONDATAW{};
    }
    CDuiRichEdit::FreeTextServicesLibrary();
    // Every initialisation that succeeded is balanced, so the thread's COM ends as the framework found it.
    if (m_comInits > 0 && std::this_thread::get_id() != m_comThread)
        LogEvent(LOG_LEVEL_ERROR, L"CoUninitialize skipped: the framework ends on another thread than it began");
    else
        for (; m_comInits > 0; --m_comInits)
            CoUninitialize();
    // Clean-up functions run before the records that point to them are freed; a record may have
    // none.
    for (auto& record : m_controlFactories)
        if (record->cleanup)
            record->cleanup();
    m_controlFactories.clear();
    m_taskQueue.Stop(INFINITE);
    LogEvent(LOG_LEVEL_DEBUG, L"------------------End-------------------");
    // The end line above must be written before this, as the log instance is given up here.
    CDuiLog::ReleaseInstance();
    ShutdownDrawing();
}

DuiSystem* DuiSystem::Instance() {
    // The new object is not assigned because it is reached through GetInstancePtr, which the next
    // line reads.
    if (!GetInstancePtr())
        new DuiSystem(nullptr, nullptr, 0, CString(), 0, 0, CString());
    return GetInstancePtr();
}

void DuiSystem::Release() {
    delete GetInstancePtr(); // the destructor clears the published instance
}

void DuiSystem::StoreArguments(HINSTANCE instance, IDuiLoadCallback* callback, int languageId,
                               const CString& resourceFile, int appMessageId, UINT dlgTemplateId,
                               const CString& styleName) {
    m_instance = instance;
    m_appMessageId = appMessageId;
    g_loadCallback = callback;
    m_languageId = languageId;
    m_dpiAwareType = 0;
    // The first non-zero id stays for the life of the process: after 101, a later call with 102
    // still leaves 101. The load callback above is replaced each time, even by null.
    if (g_dlgTemplateId == 0)
        g_dlgTemplateId = dlgTemplateId;
    m_dialogs.SetHidden(nullptr);
    m_styleName = styleName;
    m_resourceFile = resourceFile.IsEmpty() ? CString(L"xml\\resource.xml") : resourceFile;
}

// Sets the existing object up again instead of building a new one. Dialogs and handlers stay
// registered, apart from the hidden dialog, which StoreArguments forgets.
void DuiSystem::Init(const CString& variantCode, HINSTANCE instance, IDuiLoadCallback* callback, int languageId,
                     const CString& resourceFile, int appMessageId, UINT dlgTemplateId, const CString& styleName) {
    m_variantCode = variantCode;
    StoreArguments(instance, callback, languageId, resourceFile, appMessageId, dlgTemplateId, styleName);
    // Closing also drops the unpacked members, so byte pointers obtained from the old archive must
    // not be used after this.
    m_skin.CloseArchive();
    // The icon stays shown; only the record is forgotten.
    m_trayData = NOTIFYICONDATAW{};
    InitSystem();
    InitCom();
    RegisterDuiControls();
}

void DuiSystem::InitSystem() {
    StartDrawing();
    LoadResource();
    InitLog();
    int dpiX = 96;
    int dpiY = 96;
    GetDpi(dpiX, dpiY);
    LogEvent(LOG_LEVEL_DEBUG, L"DPI: dpiAwareType=%d, dpix=%d, dpiy=%d", m_dpiAwareType, dpiX, dpiY);
    m_taskQueue.Start();
}

// Runs once per constructor or Init call, and each success adds one to the count the destructor
// unwinds. CoInitialize also succeeds when COM is already running on the thread, and that call
// needs its own CoUninitialize too.
void DuiSystem::InitCom() {
    if (m_comInits > 0 && std::this_thread::get_id() != m_comThread)
        return; // initialised on the framework's own thread; another thread's count could not be balanced here
    if (SUCCEEDED(CoInitialize(nullptr))) {
        m_comThread = std::this_thread::get_id();
        ++m_comInits;
    } else {
        LogEvent(LOG_LEVEL_ERROR, L"CoInitialize failed");
    }
}

void DuiSystem::ClearTables() {
    m_skin.ClearTables();
}

CString DuiSystem::GetConfig(const CString& name) const {
    return m_skin.Get(DuiSkinIndex::Table::Config, name);
}

UINT DuiSystem::GetDlgTemplateId() {
    return g_dlgTemplateId;
}

// With 101 stored, an id of 0 becomes 101; with nothing stored, an id of 102 is kept and stored.
// Two different non-zero ids leave each other unchanged, and two zeros stay zero.
void DuiSystem::AdoptDlgTemplateId(UINT& templateId) {
    if (templateId == 0)
        templateId = g_dlgTemplateId;
    if (g_dlgTemplateId == 0)
        g_dlgTemplateId = templateId;
}

bool DuiSystem::HasSkinArchive() const {
    return m_skin.HasArchive();
}

CString DuiSystem::GetApiLibraryPath(const CString& name) {
    auto found = ApiLibraryPaths().find(name);
    return found == ApiLibraryPaths().end() ? CString() : found->second;
}

CString DuiSystem::GetPlatformPath() {
    return g_platformPath.IsEmpty() ? GetExeFolder() : g_platformPath;
}

// The folder is stored as given and joined without a check: "D:\skin" without its final separator
// would make GetXmlFolder return "D:\skinxml\".
void DuiSystem::SetPlatformPath(const CString& folder) {
    g_platformPath = folder;
}

CString DuiSystem::GetXmlFolder() {
    return GetPlatformPath() + L"xml\\";
}

// Only the pointer is kept, and nothing here deletes it, so the builder must outlive its use or be
// replaced with null first.
void DuiSystem::SetDialogBuilder(IDuiDialogBuilder* builder) {
    g_dialogBuilder = builder;
}

IDuiDialogBuilder* DuiSystem::GetDialogBuilder() {
    return g_dialogBuilder;
}
