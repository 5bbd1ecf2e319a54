#pragma once
// The server's file list: every patch file with its version. The update flow downloads each file whose
// version differs from the one recorded in UpdateNote.ini, the shutdown task applies a pending update.
// One process-wide record, filled by the update flow and read after it; no lock.

#include "platform/base/String.h"

#include <string>
#include <vector>

namespace VXP {

struct PatchFileList {
    struct FileInfo {
        CString name; // path relative to the program folder, "/" separated
        CString ver;
        // Checked before a downloaded file is used, when the list carries them: "size" (bytes) and
        // "sha256" (hexadecimal).
        long long size{-1};
        CString sha256;
    };

    CString path; // folder part of the download address, between a CDN base URL and the file name
    CString ver;  // version of the whole list
    std::vector<FileInfo> list;
};

PatchFileList& GetPatchFileList();

} // namespace VXP

// Whether the installed copy of a listed file is current, so that the update may skip it: its version as
// last downloaded (UpdateNote.ini) is the entry's, and where the list gives a size or a SHA-256, the file
// under `programFolder` has them. A file cut, overwritten or removed since its install is thus fetched again;
// checking costs a read of each file the list gives a digest for. A name that leaves the folder is judged by
// its version alone, never read.
bool IsInstalledFileCurrent(const VXP::PatchFileList::FileInfo& entry, const CString& programFolder);

// HTTPS request; `code` receives the reply's "code". False also when no base URL is selected (nothing sent).
bool GetFileList(CString& code);
// Queued-connection request; `error` receives the transport result in decimal when it fails, "0" when the
// transport worked but the server's code was neither "00000" nor "80009".
bool TCPGetFileList(CString& code, CString& error);
// Stores a "00000" reply into the record (appending to its list); "80009" and a reply without "code" store
// nothing and succeed.
bool ParseFileListReply(const std::string& reply, CString& code);

// The body of each road, with the file-list version to send.
CString BuildFileListHttpBody(const CString& fileVersion);
CString BuildFileListTcpBody(const CString& fileVersion, const CString& timeStamp);
