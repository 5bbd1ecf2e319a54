#pragma once
// The two small ini files of the user's update folder, USER\UPDATE\UpdateNote.ini and
// USER\UPDATE\User_Instructions.ini, and the keys the server requests keep in them. Every read takes at
// most 2047 characters and gives "" for a missing file or key.

#include "platform/base/String.h"

CString UpdateNotePath();
CString UserInstructionsPath();

CString ReadUpdateNote(const wchar_t* section, const CString& key);
void WriteUpdateNote(const wchar_t* section, const CString& key, const CString& value);
// Deletes one key.
void DeleteUpdateNote(const wchar_t* section, const CString& key);

// Section "Announcement" of User_Instructions.ini; the append writes the old value, "," and the new one.
CString ReadAnnouncementValue(const CString& key);
void AppendAnnouncementReadId(const CString& value, const CString& key);
void WriteAnnouncementValue(const CString& key, const CString& value);

// "VerInfo"/"vertimestamp": the file-list version of the last complete patch.
CString ReadVerTimestamp();
void WriteVerTimestamp(const CString& value);

// "FileListInfo"/name: the version of a listed file as last downloaded.
CString ReadFileListInfo(const CString& name);
void WriteFileListInfo(const CString& name, const CString& version);

// Section "UseTime".
CString ReadUseTime(const CString& key);
void WriteUseTime(const CString& value, const CString& key);
