#pragma once
// Small text functions shared across the program: splitting, masking for logs, UTF-8 input and a writer of
// flat JSON objects.

#include "platform/base/String.h"

#include <boost/any.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Pieces up to each separator, as a line reader would take them: "a|b||c|" gives a, b, "" and c; an empty
// text gives no piece.
std::vector<std::string> SplitString(const std::string& text, char separator);

// Pieces between occurrences of `separator`; with maxPieces > 0 the last piece holds the rest of the text.
// A text without the separator (an empty one included) is one piece.
std::vector<CString> SplitString(const CString& text, const CString& separator, int maxPieces);

// A server address as logs and status texts may show it: a host name keeps its first label, its dots and
// its port; a numeric address loses the digits of its first two parts.
CString MaskAddressForLog(const CString& address);

// The JSON text with the values of the members that carry passwords, digests, one-time codes, key answers
// and tokens ("upw", "otp", "ak", "token", "tavrin_token") replaced by asterisks.
CString MaskSecretsForLog(const CString& text);
// True when the text may hold one of those members (a cheap test before MaskSecretsForLog).
bool MayHoldSecrets(const CString& text);

// UTF-8 bytes up to the first zero byte; invalid sequences become U+FFFD.
bool Utf8ToWide(const char* utf8, CString& out);
// The same for exactly the bytes of `text`, zero bytes included.
bool Utf8ToWide(std::string_view text, CString& out);

// A JSON object of the entries whose values are a CString, a wide-character pointer, an int or a vector of
// CString, in key order; entries of any other type are left out.
CString AnyMapToJson(std::map<CString, boost::any> values);

// Appends `text` as a JSON string (with its quotes) to `out`.
void AppendJsonString(CString& out, const CString& text);
