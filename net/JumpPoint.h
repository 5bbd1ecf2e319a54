#pragma once
// Jump points: the price-tick rules of the markets. The last good reply of each market is kept in
// DAT\JumpPoint\<market>_JumpPoint.json and applied to three process-wide rule lists, which the main
// window reads after the trade login. Every function returns an error text: empty on success.

#include "platform/base/String.h"

#include <string>
#include <vector>

struct JumpPointRule {
    double low{0};  // the previous rule's upper bound, -99999.0 for the first
    double high{0}; // "v" of the rule, 999999.0 for the last
    int tick{0};    // the price step "u" in units of 0.0001
};

struct JumpPointEntry {
    CString key; // "type", prefixed with the market for markets "03" and "04"
    CString reserved;
    std::vector<JumpPointRule> rules;
};

// Entries of data markets "01", "02" and "06", of "03", and of "04". Only appended to.
extern std::vector<JumpPointEntry> JumpPointRules;
extern std::vector<JumpPointEntry> JumpPointRules03;
extern std::vector<JumpPointEntry> JumpPointRules04;

// Markets: "S" stock, "F" futures, "O" options; any other text counts as "S".
CString GetJumpPoint(const CString& market);
CString TCPGetJumpPoint(const CString& market);
CString ParseJumpPointReply(const CString& market, const std::string& reply);

// "00000000000000" when the stamp is missing or empty.
CString ReadJumpPointTimestamp(const CString& market);
void WriteJumpPointTimestamp(const CString& market, const CString& value);

// The price step of a rule's "u" in units of 0.0001, rounded as the server's own tables expect.
int JumpPointTick(double u);
CString JumpPointCachePath(const CString& market);
std::string BuildJumpPointHttpBody(const CString& market);
