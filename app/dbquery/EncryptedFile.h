#pragma once
// The configuration tables' cipher: AES-CBC with PKCS#7 padding over the whole file, with the table key and
// initialisation vector of CipherSettings.

#include "platform/base/String.h"

#include <string>

namespace dbquery {

// The decrypted text of the whole file; empty when the file cannot be opened or deciphered.
std::string ReadEncryptedFile(const CString& path);

// Decrypts and removes the padding; the key length (16, 24 or 32 bytes) selects the AES variant. Returns
// false, with `plain` empty, when the text cannot be deciphered (wrong length, bad padding, bad key size).
bool AesCbcDecryptString(const std::string& cipher, const std::string& key, const std::string& iv, std::string& plain);

// The reverse, used to make table files.
std::string AesCbcEncryptString(const std::string& plain, const std::string& key, const std::string& iv);

} // namespace dbquery
