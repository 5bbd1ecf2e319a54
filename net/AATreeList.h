#pragma once
// The product-tree list: which tree files (DAT\TREE\*.tree) the server publishes, with their versions, and
// the bookkeeping of the downloaded ones in UpdateNote.ini, section "AATreeVerInfo". One process-wide
// record, filled by each "00000" reply; its callers do not overlap.

#include "platform/base/String.h"

#include <string>
#include <utility>
#include <vector>

namespace VXP {

struct AATreeList {
    struct AATreeInfo {
        CString treeID;
        CString func;
        CString type;
        CString ver;
        CString fileName;
    };

    CString path; // download folder of the tree files
    CString ver;  // version of the list
    std::vector<AATreeInfo> list;
};

AATreeList& GetAATreeList();

} // namespace VXP

// HTTPS request: 1 on success; 0 also when no base URL is selected (nothing sent).
int GetTree(CString& code);
// Queued-connection request; `error` the transport result in decimal on failure ("0" for a refused code).
bool TCPVXPGetAATree(CString& code, CString& error);
bool ParseTreeReply(const std::string& reply, CString& code);

CString BuildTreeHttpBody(const CString& treeVersion);
CString BuildTreeTcpBody(const CString& treeVersion, const CString& timeStamp);

// "AATreetimestamp", "00000000000000" when missing or empty.
CString ReadAATreeTimestamp();
void WriteAATreeTimestamp(const CString& value);
// Appends every name=value line of section "AATreeVerInfo" (read with a 2048-character buffer).
void ReadAATreeVerInfo(std::vector<std::pair<CString, CString>>& entries);
// With a non-empty list: deletes every DAT\TREE\*.tree file the list does not name and empties its key.
void ClearTreeFiles();
// The part of a tree file name after its last "/" (the whole name without one).
CString TreeLocalName(const CString& fileName);
