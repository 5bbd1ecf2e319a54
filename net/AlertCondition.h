#pragma once
// Alert conditions: the table behind the quote module's alert settings. The last full reply is kept in
// DAT\AlertCondition\AlertCondition.json and applied to one process-wide record, which the quote module
// receives by reference; its member order and types are therefore shared with the module. Filled by the
// update flow, read on the UI thread afterwards; no lock.

#include "platform/base/String.h"

#include <map>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

namespace VXP {

struct AlertConditionItem {
    int kind{0}; // 0: no unit; 2: the unit "HH:MM" (a time of day); 1: any other unit
    CString id;
    CString code;
    CString name;
    CString desc;
    CString unit;
    CString it;
};

struct AlertConditionGroup {
    CString code;
    CString name;
    std::vector<std::pair<CString, CString>> items; // condition id, that condition's code
};

struct AlertNotifyItem {
    CString display;
    CString desc;
    CString def;
    CString value;
    int valueNumber{0};
};

struct AlertCondition {
    CString reserved1;
    CString reserved2;
    CString version;                                        // "ver" of the last "00000" reply applied
    std::map<CString, std::map<CString, int>> marketIndex;  // "mid" -> ("mt" key -> market index)
    std::map<int, std::vector<AlertConditionGroup>> groups; // market index -> its groups
    std::map<CString, AlertConditionItem> conditions;       // condition id -> condition
    std::map<int, AlertNotifyItem> notifications;           // value -> notification choice
};

AlertCondition& GetAlertCondition();

} // namespace VXP

// HTTPS: `code` the reply's "code" or the request's result ("%d") when it failed, `error` the request's
// error text. True when the record holds a valid table afterwards.
bool GetAlert(CString& code, CString& error);
// Queued connection: `error` the exchange's result ("%d") when the exchange or the table failed.
bool TCPGetAlert(CString& code, CString& error);
// Applies a reply or the stored file; `code` receives "code". Nothing is removed from the record.
bool ParseAlertCondition(VXP::AlertCondition& record, const rapidjson::Value& document, CString& code);
// "00000000000000" when no version is stored.
CString ReadAlertVersion();
// Stores the document, then the version (only when the file was written).
bool SaveAlertConditionFile(const CString& version, const rapidjson::Document& document);
CString AlertConditionFilePath();

// An "mt" range names two-digit market keys; its ends are held inside 0..99.
inline constexpr int kMaxMarketKey = 99;
