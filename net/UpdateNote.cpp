/*
 * Reads and writes text values in two ini files under the program folder through the Windows
 * profile calls. The paths are built from the request identity on each call and nothing is cached
 * here. The accessors for single settings only fix a section or a key on top of the general ones.
 */
#include "net/UpdateNote.h"

#include "net/RequestIdentity.h"
#include "platform/sys/Profile.h"

namespace {

constexpr DWORD kReadBufferSize = 2048;

CString ReadKey(const CString& file, const wchar_t* section, const CString& key) {
    CString value;
    // The count returned leaves out the terminator, so it is the value's length and ReleaseBuffer
    // can take it as it is.
    const DWORD length =
        GetPrivateProfileStringW(section, key, L"", value.GetBuffer(kReadBufferSize), kReadBufferSize, file);
    value.ReleaseBuffer(static_cast<int>(length));
    return value;
}

} // namespace

CString UpdateNotePath() {
    return GetRequestIdentity().programFolder + L"/USER/UPDATE/UpdateNote.ini";
}

CString UserInstructionsPath() {
    return GetRequestIdentity().programFolder + L"/USER/UPDATE/User_Instructions.ini";
}

CString ReadUpdateNote(const wchar_t* section, const CString& key) {
    return ReadKey(UpdateNotePath(), section, key);
}

void WriteUpdateNote(const wchar_t* section, const CString& key, const CString& value) {
    WritePrivateProfileStringW(section, key, value, UpdateNotePath());
}

void DeleteUpdateNote(const wchar_t* section, const CString& key) {
    // A null value makes the profile call remove the key; an empty string would leave the key
    // there without text.
    WritePrivateProfileStringW(section, key, nullptr, UpdateNotePath());
}

CString ReadAnnouncementValue(const CString& key) {
    return ReadKey(UserInstructionsPath(), L"Announcement", key);
}

void AppendAnnouncementReadId(const CString& value, const CString& key) {
    // The comma is written even when nothing was stored: adding 7 and then 9 to a missing key
    // gives ",7" and then ",7,9".
    const CString text = ReadAnnouncementValue(key) + L"," + value;
    WritePrivateProfileStringW(L"Announcement", key, text, UserInstructionsPath());
}

void WriteAnnouncementValue(const CString& key, const CString& value) {
    WritePrivateProfileStringW(L"Announcement", key, value, UserInstructionsPath());
}

CString ReadVerTimestamp() {
    return ReadUpdateNote(L"VerInfo", L"vertimestamp");
}

void WriteVerTimestamp(const CString& value) {
    WriteUpdateNote(L"VerInfo", L"vertimestamp", value);
}

CString ReadFileListInfo(const CString& name) {
    return ReadUpdateNote(L"FileListInfo", name);
}

void WriteFileListInfo(const CString& name, const CString& version) {
    WriteUpdateNote(L"FileListInfo", name, version);
}

CString ReadUseTime(const CString& key) {
    return ReadUpdateNote(L"UseTime", key);
}

void WriteUseTime(const CString& value, const CString& key) {
    WriteUpdateNote(L"UseTime", key, value);
}
