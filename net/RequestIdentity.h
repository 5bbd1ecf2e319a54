#pragma once
// The values with which every request introduces the client ("pid", "app_key", "app_ver", "platform",
// "device", "hid", ...), gathered once at start-up by InitRequestIdentity before any request, and read-only
// afterwards; and the small functions requests share.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <boost/any.hpp>
#include <rapidjson/document.h>

#include <utility>

struct RequestIdentity {
    CString programFolder;
    CString productId{L"ZLM"};    // "pid"
    CString applicationKey;       // "app_key"
    CString applicationVersion;   // "app_ver"
    CString platform{L"WINDOWS"}; // "platform"
    CString device{L"PC"};        // "device"
    CString hardwareId;           // "hid", "mac", "uid": 12 upper-case hexadecimal digits
    CString machineUuid;          // as the machine reports it, dashes included
    CString deviceKey;            // hardware id, "_", first five and last five characters of the UUID
    CString computerName;         // "device_mode"
    CString osText;               // "platform_os", set at start-up
    CString versionName;          // "app_ver_name", set at start-up

    // "hid" of the Fenwa-connection requests: the hardware id followed by the UUID without dashes.
    CString FenwaHardwareId() const;
};

RequestIdentity& GetRequestIdentity();

// Gathers the identity, loads the environment lists of CoverEnvir.ini, creates USER and USER\UPDATE, and
// stores the device values in the server-information record. Always 1.
int InitRequestIdentity();

CString MakeDeviceKey(const CString& hardwareId, const CString& machineUuid);

// The local IPv4 address the server sees, looked up for each request that sends it: that of the connected
// Fenwa socket, else that of the last HTTPS or queued connection to a server, else the first address of a
// network interface other than loopback; "127.0.0.1" when there is none.
CString GetLocalIPAddress();
// Notes the local address of a connection just made to a server (HTTPS, queued connection).
void NoteServerLocalAddress(const CString& address);
// Fills the identity's machine UUID (empty when it cannot be read).
void GetMachineUUID();

// Local time as 17 digits: yyyymmddhhmmssmmm.
CString GetTimeStampMs();
CString GetTimeStampMs(const SYSTEMTIME& time);

// 1 with the member's text when it is a string; otherwise 0 with `text` emptied.
int JsonGetString(const rapidjson::Value& object, const char* name, CString& text);

// SHA-512 of the text's ANSI bytes in Base64: always 88 characters. Sent in place of passwords.
CString Sha512Base64(const CString& text);

CString FormatText1(const wchar_t* format, const CString& a);
CString FormatText2(const wchar_t* format, const CString& a, int b);

// Parameter-map entries ("pid", "ZLM") and ("device", "PC"), held as wide-character pointers.
std::pair<CString, boost::any> MakePidParam();
std::pair<CString, boost::any> MakeDeviceParam();

// Reads the whole file (UTF-8) and parses it; false when it cannot be opened or is not valid JSON.
bool LoadJsonDocument(rapidjson::Document& document, const CString& path);
// Creates `folder` when missing and writes the document compactly (UTF-8), truncating the file.
void SaveJsonDocument(const rapidjson::Document& document, const CString& path, const CString& folder);
