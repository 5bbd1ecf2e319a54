#pragma once
// Usage-time reports (HTTPS or the Fenwa connection), the member's portfolio on the Fenwa connection, and
// the check of the Fenwa heartbeat reply. Reports that the server did not accept wait in UpdateNote.ini,
// "UseTime"/"PostJson", until a later report delivers them. All functions run on multimedia-timer tasks
// or the shutdown task; the Fenwa requests must not overlap.

#include "platform/base/String.h"

#include <string>
#include <vector>

// 1 when the server accepted the report. A non-empty stored body is sent unchanged; otherwise a body is
// built from the two times. Accepted: the body leaves the pending reports; refused or not delivered: it
// joins them. Without a selected base URL nothing is sent or stored.
int PostUseTimeLog(const CString& sdt, const CString& edt, const CString& storedBody);
// The same on the Fenwa connection. Not connected, or a failed send or receive: 0, pending reports as they
// were. A reply that refuses the report keeps its body pending.
int TCPPostUseTime(const CString& sdt, const CString& edt, const CString& storedBody);
// True only for a JSON reply whose "code" is "00000".
bool ParseUseTimeReply(const std::string& reply);

// 1 with the server's reply body (UTF-8 JSON, as received) in `reply`; 0 with an empty reply.
int TCPGetPortfolio(const CString& gsn, CStringA& reply);
// `text` is the rest of the portfolio object: it begins with a comma and ends with the closing brace.
int TCPSetPortfolio(const CString& text, CStringA& reply);

// True for a reply whose "code" is "00000"; `code` receives a string "code".
bool ParseHeartbeatReply(const std::string& reply, CString& code);

CString BuildUseTimeLogBody(const CString& sdt, const CString& edt);
CString BuildUsageTimeBody(const CString& sdt, const CString& edt);
CString BuildGetPortfolioBody(const CString& gsn, bool forTrace);
CString BuildSetPortfolioPrefix(bool forTrace);

// The reports waiting in "PostJson", oldest first. They hold the member's service token, so the value is
// kept through the text cipher; a plain body left by an earlier version is read as one report.
std::vector<CString> ReadPendingUseTimeReports();
void WritePendingUseTimeReports(const std::vector<CString>& reports);
bool IsPendingUseTimeReport(const CString& body);
// Adds the body unless it is pending already (the oldest go beyond kMaxPendingUseTimeReports) / removes it.
void KeepPendingUseTimeReport(const CString& body);
void DropPendingUseTimeReport(const CString& body);

// About a month of undelivered periods.
inline constexpr std::size_t kMaxPendingUseTimeReports = 100;
