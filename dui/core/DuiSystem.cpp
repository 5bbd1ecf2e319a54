#include "dui/core/DuiSystem.h"

#include "dui/core/ControlFactory.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiSystemDetail.h"
#include "dui/core/SkinArchive.h"
#include "platform/sys/Path.h"

#include <map>
#include <mutex>

namespace {

// Process-wide values that survive re-initialisation.
UINT g_dlgTemplateId = 0;
IDuiLoadCallback* g_loadCallback = nullptr;
IDuiDialogBuilder* g_dialogBuilder = nullptr;
CString g_platformPath;

std::map<CString, CString>& ApiLibraryPaths() {
    static std::map<CString, CString> paths;
    return paths;
}

} // namespace

namespace DuiSkin::detail {

void SetApiLibraryPath(const CString& name, const CString& file) {
    ApiLibraryPaths()[name] = file;
}

IDuiLoadCallback* LoadCallback() {
    return g_loadCallback;
}

} // namespace DuiSkin::detail

CString GetExeFolder() {
    CString folder(platform::GetProgramFolder().c_str());
    if (folder.IsEmpty() || (folder[folder.GetLength() - 1] != L'/' && folder[folder.GetLength() - 1] != L'\\'))
        folder += L'/';
    return folder;
}

DuiSystem::DuiSystem(HINSTANCE instance, IDuiLoadCallback* callback, int languageId, const CString& resourceFile,
                     int appMessageId, UINT dlgTemplateId, const CString& styleName)
    : m_archive(std::make_unique<CSkinArchive>()) {
    StoreArguments(instance, callback, languageId, resourceFile, appMessageId, dlgTemplateId, styleName);
    m_trayData = NOTIFYICONDATAW{};
    InitSystem();
    RegisterDuiControls();
}

DuiSystem::~DuiSystem() {
    ClearTables();
    m_zipCache.clear();
    m_archive->Close();
    if (m_trayData.cbSize != 0) {
        DuiSkin::detail::DestroyTrayIcon(m_trayData.hIcon);
        Shell_NotifyIconW(NIM_DELETE, &m_trayData);
        m_trayData = NOTIFYICONDATAW{};
    }
    DuiSkin::ReleaseTextServicesLibrary();
    for (auto& record : m_controlFactories)
        if (record->cleanup)
            record->cleanup();
    m_controlFactories.clear();
    m_taskQueue.Stop(INFINITE);
    LogEvent(LOG_LEVEL_DEBUG, L"------------------End-------------------");
    CDuiLog::ReleaseInstance();
    DuiSkin::detail::ShutdownDrawing();
}

DuiSystem* DuiSystem::Instance() {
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
    if (g_dlgTemplateId == 0)
        g_dlgTemplateId = dlgTemplateId;
    m_hiddenDialog = nullptr;
    m_styleName = styleName;
    m_resourceFile = resourceFile.IsEmpty() ? CString(L"xml\\resource.xml") : resourceFile;
}

void DuiSystem::Init(const CString& variantCode, HINSTANCE instance, IDuiLoadCallback* callback, int languageId,
                     const CString& resourceFile, int appMessageId, UINT dlgTemplateId, const CString& styleName) {
    m_variantCode = variantCode;
    StoreArguments(instance, callback, languageId, resourceFile, appMessageId, dlgTemplateId, styleName);
    m_archive->Close();
    // The icon stays shown; only the record is forgotten.
    m_trayData = NOTIFYICONDATAW{};
    InitSystem();
    RegisterDuiControls();
}

void DuiSystem::InitSystem() {
    DuiSkin::detail::StartDrawing();
    LoadResource();
    InitLog();
    int dpiX = 96;
    int dpiY = 96;
    GetDpi(dpiX, dpiY);
    LogEvent(LOG_LEVEL_DEBUG, L"DPI: dpiAwareType=%d, dpix=%d, dpiy=%d", m_dpiAwareType, dpiX, dpiY);
    m_taskQueue.Start();
}

void DuiSystem::ClearTables() {
    m_configs.clear();
    m_styles.clear();
    m_xmlFiles.clear();
    m_images.clear();
    m_strings.clear();
    m_fonts.clear();
}

CString DuiSystem::GetConfig(const CString& name) const {
    auto found = m_configs.find(name);
    return found == m_configs.end() ? CString() : found->second;
}

UINT DuiSystem::GetDlgTemplateId() {
    return g_dlgTemplateId;
}

namespace DuiSkin::detail {
void AdoptDlgTemplateId(UINT& templateId) {
    if (templateId == 0)
        templateId = g_dlgTemplateId;
    if (g_dlgTemplateId == 0)
        g_dlgTemplateId = templateId;
}
} // namespace DuiSkin::detail

bool DuiSystem::HasSkinArchive() const {
    return m_archive && m_archive->IsOpen();
}

CString DuiSystem::GetApiLibraryPath(const CString& name) {
    auto found = ApiLibraryPaths().find(name);
    return found == ApiLibraryPaths().end() ? CString() : found->second;
}

CString DuiSystem::GetPlatformPath() {
    return g_platformPath.IsEmpty() ? GetExeFolder() : g_platformPath;
}

void DuiSystem::SetPlatformPath(const CString& folder) {
    g_platformPath = folder;
}

CString DuiSystem::GetXmlFolder() {
    return GetPlatformPath() + L"xml\\";
}

void DuiSystem::SetDialogBuilder(IDuiDialogBuilder* builder) {
    g_dialogBuilder = builder;
}

IDuiDialogBuilder* DuiSystem::GetDialogBuilder() {
    return g_dialogBuilder;
}
