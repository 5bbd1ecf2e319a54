#pragma once
// The work behind the update steps. Each worker runs one step's requests or downloads on the
// multimedia-timer thread and publishes its outcome into the task cell; the step machine acts on it on the
// UI thread. The downloads take their names from the server's lists and refuse a name that is empty,
// absolute or leaves its folder; every file is fetched into a temporary file and put in place only when
// whole and, where the list gives them, of the listed size and digest.

#include "platform/base/String.h"
#include "screens/PatchTaskCell.h"

#include <cstddef>
#include <functional>

// What the workers need of the program's start-up layer.
struct PatchServices {
    // Starts the queued connection (step 1); true when it was created.
    std::function<bool()> startQueuedConnection;
    // Starts the Fenwa watchdog after the member server connected (step 3).
    std::function<void()> startFenwaWatchdog;
};

// Failure types the workers publish and the machine sets.
namespace patchfail {
inline constexpr int kNone = 0;
inline constexpr int kFenwaUnreachable = 2;
inline constexpr int kHttpsServerInfo = 3;
inline constexpr int kFenwaKeyExchange = 4;
inline constexpr int kTcpServerInfo = 5;
inline constexpr int kProgramDownload = 6;
inline constexpr int kFileList = 7;
inline constexpr int kPatchFile = 8;
inline constexpr int kTreeFile = 9;
inline constexpr int kTreeList = 10;
} // namespace patchfail

// dir := the text before the last "/", with "\" for every "/"; file := the text after it (the whole path
// when there is none, or when nothing follows it).
void PatchPath(const CString& path, CString& dir, CString& file);

// The file name of the new program: the text after the last "/" of the server's "url" (when it has one
// past its start), else "Velmora.exe".
CString NewProgramFileName();
// The first "cdn" base address; false when the list is empty.
bool FirstDownloadBase(CString& base);

namespace patchworker {

void PatchConnect(PatchTaskCell& cell, const PatchServices& services);
void ServerCheckTcp(PatchTaskCell& cell);
void ServerInfoHttps(PatchTaskCell& cell);
void MemberServerConnect(PatchTaskCell& cell, const PatchServices& services);
void FileList(PatchTaskCell& cell);
void Announcement1(PatchTaskCell& cell);
void Announcement2(PatchTaskCell& cell);
void AlertConditions(PatchTaskCell& cell);
void ProductTree(PatchTaskCell& cell);
// Step 6: downloads the new program into the program folder.
void DownloadProgram(PatchTaskCell& cell);
// Step 10: the patch files from `first` on, stopping at the first that fails.
void DownloadPatchFiles(PatchTaskCell& cell, std::size_t first);
// Step 13: the tree files from `first` on, stopping at the first that fails.
void DownloadTreeFiles(PatchTaskCell& cell, std::size_t first);

} // namespace patchworker
