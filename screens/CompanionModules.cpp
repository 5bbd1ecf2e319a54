/*
 * Loads the two companion libraries, fills their entry-point tables by exported name and hands
 * them the program's shared objects. Each load function lists its names and pointers through Slot,
 * and BindModule binds all of them or none. The registration calls come only after a full bind, so
 * the pointers they use are not null. The module paths must be set in CompanionModules before
 * loading.
 */
#include "screens/CompanionModules.h"

#include "app/SingletonManager.h"
#include "dui/core/DuiSystem.h"
#include "platform/sys/Module.h"

#include <cstring>

namespace {

// One entry point: its exported name and where its address goes.
struct EntrySlot {
    const char* name;
    // Points at the caller's own function pointer, which must live until BindModule returns.
    void** slot;
};

// Lets pointers of different function types share one list. The size check matters because
// BindModule copies exactly sizeof(void*) bytes into each slot: a larger type would be filled only
// in part.
template <class F> EntrySlot Slot(const char* name, F& pointer) {
    static_assert(sizeof(F) == sizeof(void*));
    return {name, reinterpret_cast<void**>(&pointer)};
}

// On success the handle stays in `module` and every slot holds an address; on failure the handle
// is null. The first missing name ends the search, so `show` is called once at most.
BOOL BindModule(const CString& path, HMODULE& module, std::initializer_list<EntrySlot> slots,
                const ModuleMessageSink& show) {
    module = LoadLibraryW(path);
    if (!module) {
        CString text;
        text.Format(L"ERROR: unable to load %s (%d)", path.GetString(), static_cast<int>(GetLastError()));
        show(text);
        return FALSE;
    }
    for (const EntrySlot& entry : slots) {
        FARPROC address = GetProcAddress(module, entry.name);
        // Copied as bytes, since the slot is really a pointer of some function type. This comes
        // before the check, so a missing entry leaves null in its slot.
        std::memcpy(entry.slot, &address, sizeof(void*));
        if (!address) {
            // Read at once: the calls that build and show the text may change the last error.
            const int error = static_cast<int>(GetLastError());
            CString text;
            text.Format(L"ERROR: unable to find %s function (%d)", path.GetString(), error);
            show(text);
            // The slots filled so far would point into the freed library.
            for (const EntrySlot& filled : slots)
                std::memset(filled.slot, 0, sizeof(void*));
            FreeLibrary(module);
            // A null handle keeps FreeCompanionModules from freeing the library a second time.
            module = nullptr;
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

CompanionModules& GetCompanionModules() {
    static auto* modules = new CompanionModules; // never destroyed: timer tasks call the modules' hooks
    return *modules;
}

BOOL LoadQuoteModule(CompanionModules& modules, IDuiDialogBuilder* builder, const ModuleMessageSink& show) {
    QuoteModuleApi& q = modules.quote;
    // Needed only for the one call below, so it has no place in the table; a library that lacks
    // the entry still fails to load.
    QXDlg_SetSingletonManagerInstance_t setSingletons{nullptr};
    // Names are matched letter for letter, case included, so odd ones such as
    // QXDlg_ControlFUZZYVIew must stay as the library exports them.
    if (!BindModule(modules.quotePath, modules.quoteModule,
                    {Slot("QXDlg_SetVXPInfo", q.SetVXPInfo), Slot("QXDlg_SetAlertCondition", q.SetAlertCondition),
                     Slot("QXDlg_SetDuiSystem", q.SetDuiSystem), Slot("QXDlg_Init", q.Init),
                     Slot("QXDlg_Finish", q.Finish), Slot("QXDlg_GetView", q.GetView),
                     Slot("QXDlg_GetPanelHandler", q.GetPanelHandler), Slot("QXDlg_DefWindowProc", q.DefWindowProc),
                     Slot("QXDlg_OnTimer", q.OnTimer), Slot("QXDlg_SetDlgBuilder", q.SetDlgBuilder),
                     Slot("QXDlg_SaveLayoutSetting", q.SaveLayoutSetting),
                     Slot("QXDlg_LoadLayoutSetting", q.LoadLayoutSetting),
                     Slot("QXDlg_ControlFUZZYVIew", q.ControlFUZZYVIew),
                     Slot("QXDlg_GetAllStockProfile", q.GetAllStockProfile),
                     Slot("QXDlg_GetStockMarketType", q.GetStockMarketType),
                     Slot("QXDlg_CreateDialog", q.CreateDialog), Slot("QXDlg_SetSystemInfo", q.SetSystemInfo),
                     Slot("QXDlg_SetAppMainWnd", q.SetAppMainWnd), Slot("QXDlg_WriteLog", q.WriteLog),
                     Slot("QXDlg_PreTranslateMessage", q.PreTranslateMessage),
                     Slot("QXDlg_FromHandlePermanent", q.FromHandlePermanent),
                     Slot("QXDlg_SetSingletonManagerInstance", setSingletons)},
                    show))
        return FALSE;
    // Init is bound above but not called here: this step only passes on the dialog system, the
    // builder and the singletons.
    q.SetDuiSystem(DuiSystem::Instance(), DuiSystem::GetDlgTemplateId());
    q.SetDlgBuilder(builder);
    setSingletons(CSingletonManager::GetInstance());
    return TRUE;
}

BOOL LoadTradeModule(CompanionModules& modules, const ModuleMessageSink& show) {
    TradeModuleApi& t = modules.trade;
    Ombrix_SetSingletonManagerInstance_t setSingletons{nullptr};
    // Dlg_SendCloudDown is the one name here without the Ombrix_ prefix; the lookup needs it
    // exactly so.
    if (!BindModule(modules.tradePath, modules.tradeModule,
                    {Slot("Ombrix_SetVXPInfo", t.SetVXPInfo), Slot("Ombrix_SetDuiSystem", t.SetDuiSystem),
                     Slot("Ombrix_Init", t.Init), Slot("Ombrix_SetDlgWnd", t.SetDlgWnd),
                     Slot("Ombrix_Finish", t.Finish), Slot("Ombrix_SetDlgBuilder", t.SetDlgBuilder),
                     Slot("Ombrix_GetView", t.GetView), Slot("Ombrix_GetPanelHandler", t.GetPanelHandler),
                     Slot("Ombrix_DefWindowProc", t.DefWindowProc),
                     Slot("Ombrix_SetAllStockProfile", t.SetAllStockProfile),
                     Slot("Ombrix_GetCAExpired", t.GetCAExpired), Slot("Ombrix_GetDecrypt", t.GetDecrypt),
                     Slot("Ombrix_GetEncrypt", t.GetEncrypt), Slot("Ombrix_GetAccount", t.GetAccount),
                     Slot("Ombrix_SendInventoryStock", t.SendInventoryStock),
                     Slot("Dlg_SendCloudDown", t.SendCloudDown),
                     Slot("Ombrix_SetSingletonManagerInstance", setSingletons)},
                    show))
        return FALSE;
    // Unlike the quote module, this one is given only the singletons here. SetDuiSystem,
    // SetDlgBuilder and Init are bound but left for the caller to use.
    setSingletons(CSingletonManager::GetInstance());
    return TRUE;
}

// Each handle is tested and then cleared, so a module that was not loaded is skipped and a second
// call does nothing. The entry-point tables keep their old addresses: after this, go by the
// handle, as TradeBound does, before calling through them.
void FreeCompanionModules(CompanionModules& modules) {
    if (modules.quoteModule) {
        FreeLibrary(modules.quoteModule);
        modules.quoteModule = nullptr;
    }
    if (modules.tradeModule) {
        FreeLibrary(modules.tradeModule);
        modules.tradeModule = nullptr;
    }
}
