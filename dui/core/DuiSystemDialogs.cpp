// Skinned dialogs: creation from templates, the dialog registry, the main dialog's timers and tasks, the
// window background query and the tray icon.

#include "app/Log_File.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/SkinArchive.h"
#include "platform/base/Crt.h"
#include "platform/gdi/Icon.h"
#include "platform/sys/File.h"
#include "platform/win/OwnedMessage.h"

#include <algorithm>
#include <thread>

// Brings a template argument into one form: inline XML text passes unchanged, and a name without
// ".xml" is looked up in the skin's XmlFile table, which gives an empty string when the skin does
// not list it.
CString DuiSystem::ResolveTemplateName(const CString& xmlTemplate) const {
    if (xmlTemplate.Find(L"<?xml") == 0)
        return xmlTemplate;
    if (xmlTemplate.Find(L".xml") < 0)
        return GetXmlFile(xmlTemplate);
    // A colon marks a name that already carries its prefix. Adding another would give
    // "xml:xml:a.xml", of which LoadXmlFile strips just the first; a bare "a.xml" becomes
    // "xml:a.xml".
    if (xmlTemplate.Find(L':') >= 0)
        return xmlTemplate;
    return L"xml:" + xmlTemplate;
}

// Builds the dialog object and creates its window only when modal is FALSE; a modal caller runs
// DoModal itself, as ShowDuiDialog does. Returns null when the template name resolves to nothing
// or when the builder yields no dialog.
CDlgBase* DuiSystem::CreateDuiDialog(const CString& xmlTemplate, CDuiObject* parent, const CString& name, BOOL modal,
                                     UINT templateId, BOOL registerDialog, BOOL activate) {
    bool isText = xmlTemplate.Find(L"<?xml") == 0;
    // Inline text has no file name, so the name stays empty and the dialog gets the text through
    // SetXmlText instead; one of the two is set, the other is empty.
    CString templateName = isText ? CString() : ResolveTemplateName(xmlTemplate);
    if (!isText && templateName.IsEmpty())
        return nullptr;

    CWnd* parentWnd = nullptr;
    if (parent && parent->IsClass(L"dlg")) {
        auto* parentDialog = static_cast<CDlgBase*>(parent);
        parentWnd = parentDialog;
        // An explicit id wins. A 0 is replaced by the parent dialog's id, and if that is 0 too, by
        // the process-wide id in AdoptDlgTemplateId.
        if (templateId == 0)
            templateId = parentDialog->GetTemplateId();
    } else if (parent && parent->IsClass(L"control")) {
        // For a control the owner window is the dialog that GetParentDialog returns, and no
        // template id is inherited from it.
        parentWnd = static_cast<CControlBase*>(parent)->GetParentDialog(TRUE);
    }
    // Has to come before construction, because the id is changed in place and then goes to both
    // the constructor and Create.
    AdoptDlgTemplateId(templateId);

    // An installed builder decides which class is made; without one it is a plain CDlgBase.
    CDlgBase* dialog = GetDialogBuilder() ? GetDialogBuilder()->CreateDlg(templateId, parentWnd, activate)
                                          : new CDlgBase(templateId, parentWnd, activate);
    if (!dialog)
        return nullptr;
    // Parent, template and name are set before Create below, so they are in place by the time a
    // modeless window is created.
    dialog->SetParentObject(parent);
    dialog->SetXmlName(templateName);
    dialog->SetXmlText(isText ? xmlTemplate : CString());
    if (!name.IsEmpty())
        dialog->SetControlAttribute(L"", L"name", name);
    // The registry takes the dialog before its window exists, so look-ups made while Create runs
    // can already find it.
    if (registerDialog)
        AddDuiDialog(dialog);
    if (!modal) {
        // Without a parent object the dialog is a top-level window, as one owned by the desktop is.
        dialog->Create(templateId, parent ? parentWnd : nullptr);
        dialog->SetShownModeless(TRUE);
    }
    return dialog;
}

// Returns DoModal's result for a modal dialog and 0 otherwise, which covers a modeless dialog, an
// existing single instance and a failed creation.
int DuiSystem::ShowDuiDialog(const CString& xmlTemplate, CDuiObject* parent, const CString& name, BOOL modal,
                             int placement, std::function<void(CDlgBase*)> init) {
    CString templateName = ResolveTemplateName(xmlTemplate);
    // The look-up uses the resolved name, so "a.xml" and "xml:a.xml" ask for the same dialog. An
    // instance that is found is shown again as it is, and init does not run for it.
    if (CDlgBase* single = FindSingleInstanceDialog(templateName)) {
        single->ReShow();
        return 0;
    }
    CDlgBase* dialog = CreateDuiDialog(xmlTemplate, parent, name, modal, 0, TRUE, TRUE);
    if (!dialog)
        return 0;
    // Runs before DoModal or ShowWindow, so the caller can fill in the dialog first.
    // CreateDuiDialog has called Create for a modeless dialog by now but not for a modal one, so
    // init must not count on a window in the modal case.
    if (init)
        init(dialog);
    if (modal) {
        int result = static_cast<int>(dialog->DoModal());
        RemoveDuiDialog(dialog);
        return result;
    }
    dialog->SetShownModeless(TRUE);
    dialog->ShowWindow(SW_SHOW);
    // A placement of 170 or more leaves the position alone. A smaller one, such as 40, is stored
    // as the offset before PlaceWindow, which has to see both the gravity and the offset.
    if (placement < 170) {
        dialog->SetGravity(7);
        dialog->gravityOffset = placement;
        dialog->PlaceWindow();
    }
    return 0;
}

// Keeps one hidden dialog at a time. The former one leaves the registry before the new one is
// made, and SetHidden stores null when creation fails, so no pointer to the former dialog remains.
void DuiSystem::CreateHiddenDialog(const CString& xmlTemplate, const CString& name) {
    if (CDlgBase* old = m_dialogs.Hidden())
        RemoveDuiDialog(old);
    CDlgBase* hidden = CreateDuiDialog(xmlTemplate, nullptr, name, FALSE, 0, TRUE, TRUE);
    m_dialogs.SetHidden(hidden);
    if (hidden)
        hidden->ShowWindow(SW_HIDE);
}

void DuiSystem::AddDuiDialog(CDlgBase* dialog) {
    m_dialogs.Add(dialog);
}

void DuiSystem::RemoveDuiDialog(CDlgBase* dialog) {
    m_dialogs.Remove(dialog);
}

CDlgBase* DuiSystem::FindDuiDialog(const CString& text) const {
    return m_dialogs.ByXmlText(text);
}

void DuiSystem::RefreshAllDialogs() {
    // The loop uses an index and reads the size again on each pass, because SendMessage runs the
    // dialog's own code before it returns, and that code may add or remove dialogs.
    for (std::size_t i = 0; i < m_dialogs.All().size(); ++i)
        m_dialogs.All()[i]->SendMessage(WM_DUI_REFRESH, 0, 0);
}

void DuiSystem::DestroyDialogsAndHandlers() {
    // Handlers go first, so the registered dialogs still exist while the handlers are being
    // destroyed.
    m_handlers.DeleteAll();
    m_dialogs.DeleteAll();
}

void DuiSystem::AddSingleInstanceDialog(CDlgBase* dialog) {
    m_dialogs.AddSingleInstance(dialog);
}

void DuiSystem::RemoveSingleInstanceDialog(CDlgBase* dialog) {
    m_dialogs.RemoveSingleInstance(dialog);
}

CDlgBase* DuiSystem::FindSingleInstanceDialog(const CString& templateName) const {
    return m_dialogs.FindSingleInstance(templateName);
}

void DuiSystem::OnDialogShown(CDlgBase* dialog) {
    m_dialogs.OnShown(dialog);
}

void DuiSystem::OnDialogHidden(CDlgBase* dialog) {
    m_dialogs.OnHidden(dialog);
}

// ---- The main dialog's timers and tasks ---------------------------------------------------------------------

UINT_PTR AddDuiTimer(UINT intervalMs, const CString& name, BOOL namedCallback) {
    // A timer needs a window to belong to, and dialog 0 provides it. Without that dialog the call
    // returns 0, which stands for failure as it does with SetTimer.
    CDlgBase* main = DuiSystem::Instance()->GetDuiDialog(0);
    if (!main) {
        WriteLog(L"AddDuiTimer FAILED GetDuiDialog got NULL!!", L'E');
        return 0;
    }
    return main->AddDuiTimer(intervalMs, name, namedCallback);
}

// Goes to the dialog that is number 0 now, which is the one that holds the timer as long as the
// main dialog has not changed since AddDuiTimer. Without a main dialog nothing happens.
void KillDuiTimer(UINT_PTR timerId) {
    if (CDlgBase* main = DuiSystem::Instance()->GetDuiDialog(0))
        main->KillDuiTimer(timerId);
}

void KillDuiTimerByName(const CString& name) {
    if (CDlgBase* main = DuiSystem::Instance()->GetDuiDialog(0))
        main->KillDuiTimer(name);
}

// Hands a task from the worker to the main window's thread as a posted message. Without a system
// object or a main window it returns false before AddRef, so no reference has to be given back.
bool DuiSystem::PostRunTask(DuiSkin::IBaseTask* task, CDuiTaskQueue* queue) {
    // Called on the task worker: the dialog list is read through its one locked reader.
    DuiSystem* system = GetInstancePtr();
    HWND main = system ? system->m_dialogs.MainWindow() : nullptr;
    if (!main)
        return false;
    // The message holds a reference. Posted as owned, a message that the window's end drops unread (posted
    // after its WM_DESTROY sweep) still gives the reference back instead of leaking the task.
    task->AddRef();
    // The deleter reports Cancelled first and releases afterwards, because the reference is what
    // keeps the task alive during OnFinish.
    platform::win::MessagePayload reference(task, platform::win::PayloadDeleter{[](void* dropped) {
                                                auto* unrun = static_cast<DuiSkin::IBaseTask*>(dropped);
                                                unrun->OnFinish(nullptr, DuiSkin::IBaseTask::Cancelled);
                                                unrun->ReleaseRef();
                                            }});
    return platform::win::PostMessageOwning(main, WM_DUI_RUN_TASK, reinterpret_cast<WPARAM>(task),
                                            reinterpret_cast<LPARAM>(queue), std::move(reference)) != FALSE;
}

// ---- Window background -------------------------------------------------------------------------------------

int DuiSystem::GetWindowSkin(int& kind, UINT& pictureNumber, COLORREF& color, CString& fileName) {
    // The first handler alone answers for the background. Request 1 has it write kind through the
    // pointer in wParam; request 2 sends the kind back in wParam with the address of the matching
    // output in lParam. For kind 1 it is color that gets filled, and pictureNumber and fileName
    // are not passed.
    CDuiHandler* first = GetDuiHandler(0);
    if (!first)
        return 0;
    if (!first->OnDuiMessage(905, L"skin.wnd", 1, reinterpret_cast<WPARAM>(&kind), 0))
        return 0;
    switch (kind) {
    case 0:
        return static_cast<int>(first->OnDuiMessage(905, L"skin.wnd", 2, 0, reinterpret_cast<LPARAM>(&pictureNumber)));
    case 1:
        return static_cast<int>(first->OnDuiMessage(905, L"skin.wnd", 2, 1, reinterpret_cast<LPARAM>(&color)));
    case 2:
        return static_cast<int>(first->OnDuiMessage(905, L"skin.wnd", 2, 2, reinterpret_cast<LPARAM>(&fileName)));
    // kind may have been written even though 0 is returned, so callers must test the result before
    // they use it.
    default:
        return 0;
    }
}

int DuiSystem::SetWindowSkin(int kind, UINT pictureNumber, COLORREF color, const CString& fileName) {
    // The counterpart of GetWindowSkin: request 3 carries the kind in wParam and its one value in
    // lParam. With kind 1 the color is sent, and pictureNumber and fileName are ignored.
    CDuiHandler* first = GetDuiHandler(0);
    if (!first)
        return 0;
    LPARAM value;
    switch (kind) {
    case 0:
        value = static_cast<LPARAM>(pictureNumber);
        break;
    case 1:
        value = static_cast<LPARAM>(color);
        break;
    case 2:
        // The name travels by address, so the pointer is good only during this call; a handler
        // that wants to keep the name has to copy it.
        value = reinterpret_cast<LPARAM>(&fileName);
        break;
    default:
        return 1;
    }
    return static_cast<int>(first->OnDuiMessage(905, L"skin.wnd", 3, static_cast<WPARAM>(kind), value));
}

void DuiSystem::RebuildAllBackgrounds() {
    for (std::size_t i = 0; i < m_dialogs.All().size(); ++i)
        m_dialogs.All()[i]->InitWindowBackground();
}

// ---- Skin images, bitmaps and icons ------------------------------------------------------------------------

bool DuiSystem::LoadImageFile(const CString& name, BOOL useEmbeddedColorManagement, Gdiplus::Image*& image) {
    image = nullptr;
    CString path;
    // A file on disk wins over an archive member of the same name. Otherwise LoadFileToBuffer
    // takes the bytes from the archive, where they stay the skin's property, so they are not
    // deleted here.
    if (FindOnDisk(name, path))
        return LoadImageFromFile(path, useEmbeddedColorManagement, image);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    if (!LoadFileToBuffer(name, bytes, size))
        return false;
    return LoadImageFromMemory(bytes, size, useEmbeddedColorManagement, image);
}

bool DuiSystem::LoadBitmapFile(const CString& name, CBitmap& bitmap, CSize& size) {
    CString path;
    if (FindOnDisk(name, path))
        return LoadBitmapFromFile(path, bitmap, size);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    return LoadFileToBuffer(name, bytes, length) && LoadBitmapFromMemory(bytes, length, bitmap, size);
}

bool DuiSystem::LoadIconFile(const CString& name, HICON& icon) {
    icon = nullptr;
    CString path;
    if (FindOnDisk(name, path))
        return GetFileIcon(path, icon);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    return LoadFileToBuffer(name, bytes, length) && LoadIconFromMemory(bytes, length, icon);
}

// ---- Tray ----------------------------------------------------------------------------------------------------

bool DuiSystem::InitTray(CDuiHandler* trayHandler, const CString& iconName, const CString& tooltip,
                         const CString& menuXml) {
    CDlgBase* main = GetDuiDialog(0);
    if (!main)
        return false;
    // The menu and its handler are set before the icon is added, so they are ready when the first
    // tray message arrives.
    main->SetTrayMenu(trayHandler, menuXml);
    // One icon, whichever main window it now belongs to: the one a former main window shows goes first.
    if (m_trayData.cbSize != 0)
        Shell_NotifyIconW(NIM_DELETE, &m_trayData);
    // A cbSize other than 0 also marks that the tray was set up before, which is what the test
    // above relies on. The shell knows an icon by its hWnd and uID, so the old one has to be
    // deleted before hWnd is overwritten.
    m_trayData.cbSize = 88;
    m_trayData.hWnd = main->GetSafeHwnd();
    m_trayData.uID = 1;
    m_trayData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_trayData.uCallbackMessage = WM_DUI_TRAY_NOTIFY;
    CString icon = iconName.IsEmpty() ? GetSkin(L"IDB_TRAY_ICON") : iconName;
    if (icon.IsEmpty())
        return false;
    // The structure owns its icon handle; without this, each further call would leak the former
    // one.
    if (m_trayData.hIcon)
        DestroyIcon(m_trayData.hIcon);
    m_trayData.hIcon = nullptr;
    // A name without a dot is read as a resource number, so "101" loads resource 101, while
    // "tray.ico" is loaded as a skin file.
    if (icon.Find(L'.') < 0)
        LoadIconResource(static_cast<UINT>(_wtoi(icon)), m_trayData.hIcon);
    else
        LoadIconFile(icon, m_trayData.hIcon);
    CString tip = tooltip.IsEmpty() ? GetString(L"APP_NAME") : tooltip;
    // The copy below adds no terminator. With 127 characters at most, a zero from the fill remains
    // at the end of the 128-character array.
    tip.Truncate(127);
    std::fill(std::begin(m_trayData.szTip), std::end(m_trayData.szTip), L'\0');
    std::copy(tip.GetString(), tip.GetString() + tip.GetLength(), m_trayData.szTip);
    BOOL added = Shell_NotifyIconW(NIM_ADD, &m_trayData);
    // The shell can refuse an icon while the taskbar is still starting. Three more tries follow at
    // 100 ms intervals, so the calling thread waits about 300 ms at worst.
    for (int attempt = 0; !added && attempt < 3; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        added = Shell_NotifyIconW(NIM_ADD, &m_trayData);
    }
    return added != FALSE;
}
