#pragma once
// The server's side of the session cipher: key derivation from the key exchange's identity values and
// AES-256-ECB with PKCS#7 padding.

#include <optional>
#include <string>
#include <string_view>

namespace testserver {

// The 32-character session key, or nothing when the values cannot make one.
std::optional<std::string> DeriveSessionKey(std::string_view pid, std::string_view ver, std::string_view os,
                                            std::string_view times, std::string_view app, char separator);

std::optional<std::string> AesEncrypt(std::string_view key, std::string_view plain);
std::optional<std::string> AesDecrypt(std::string_view key, std::string_view cipher);

} // namespace testserver
