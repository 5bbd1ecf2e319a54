#pragma once
// The two companion modules as the program holds them: file paths reported by the skin's "api" resources,
// module handles and entry-point tables. Lives on the UI thread; bound at start-up, freed by the closing
// dialog.

#include "screens/ModuleApi.h"

#include <functional>

struct CompanionModules {
    CString quotePath;
    HMODULE quoteModule{nullptr};
    QuoteModuleApi quote;
    CString tradePath;
    HMODULE tradeModule{nullptr};
    TradeModuleApi trade;

    bool TradeBound() const { return tradeModule != nullptr; }
};

// The process's modules.
CompanionModules& GetCompanionModules();

// How a binding failure is shown; the program shows a plain message box.
using ModuleMessageSink = std::function<void(const CString& text)>;

// Loads the module file and binds every entry point in table order. On failure shows "ERROR: unable to
// load %s (%d)" or "ERROR: unable to find %s function (%d)" (the module path and the system error code),
// releases the module and answers FALSE. On success calls the module's registration entry points.
BOOL LoadQuoteModule(CompanionModules& modules, IDuiDialogBuilder* builder, const ModuleMessageSink& show);
BOOL LoadTradeModule(CompanionModules& modules, const ModuleMessageSink& show);

// Frees the quote module and, when bound, the trade module, clearing their handles.
void FreeCompanionModules(CompanionModules& modules);
