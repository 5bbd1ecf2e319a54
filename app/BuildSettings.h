#pragma once
// Values fixed when the program is built. Cipher keys are not here: they are settings (CipherSettings.h).

namespace buildsettings {

// The connection environment's built-in lists, used until CoverEnvir.ini names others.
inline constexpr const wchar_t* kDevelopHost = L"192.168.77.10";
inline constexpr const wchar_t* kUatHost = L"uat-api.qxclient.test";

// The application identifier sent as "app_key", in reverse-domain form.
inline constexpr const wchar_t* kApplicationKey = L"test.qxclient.desktop";
// The application version sent as "app_ver".
inline constexpr const wchar_t* kApplicationVersion = L"21";
// The device number the file-list request sends as "uid": fifteen decimal digits.
inline constexpr const wchar_t* kFileListDeviceNumber = L"100000000000021";

} // namespace buildsettings
