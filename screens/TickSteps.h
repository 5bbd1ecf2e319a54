#pragma once
// Price ticks: which jump-point table and entry a product uses, and one tick up or down of a price text.
// Numbers are formatted from 64-bit values in the C locale, whatever the user's locale says.

#include "net/JumpPoint.h"
#include "platform/base/String.h"

#include <cstdint>
#include <functional>
#include <vector>

// The market type text of a product (QXDlg_GetStockMarketType); the key rule reads its class and sub.
using MarketTypeLookup = std::function<CString(const CString& product)>;

struct JumpPointTables {
    const std::vector<JumpPointEntry>* stock{&JumpPointRules};
    const std::vector<JumpPointEntry>* futures{&JumpPointRules03};
    const std::vector<JumpPointEntry>* options{&JumpPointRules04};
};

CString TickTableKey(const CString& product, const CString& marketType, const JumpPointTables& tables);
// Class "03" the futures table, "04" the options table, any other the stock table.
const std::vector<JumpPointEntry>& TickTableFor(const CString& marketType, const JumpPointTables& tables);
const JumpPointEntry* FindTickEntry(const std::vector<JumpPointEntry>& table, const CString& key);

// The tick (1/10000 units) for the price in the entry; 100 when no entry or row applies.
int TickFor(const JumpPointEntry* entry, double price, bool up);
// The price one tick up or down, as the edit shows it.
CString StepPrice(const CString& priceText, int tick, bool up);
// Both together for a product.
CString StepPriceByTick(const CString& product, const CString& priceText, bool up, const CString& marketType,
                        const JumpPointTables& tables = {});
