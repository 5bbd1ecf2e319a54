#pragma once
// The reading every list reply shares (the file list, the product-tree list, and both again on the queued
// connection): "code", the unchanged list "80009", and on "00000" the list's "ver", "path" and elements.

#include "platform/base/String.h"

#include <functional>
#include <string>

#include <rapidjson/document.h>

// True for the reply codes that carry a list: "00000" (a new list) and "80009" (nothing new).
bool IsListedCode(const CString& code);

// `code` receives the reply's string "code" (empty without one). False for a reply that is no JSON object, a
// code other than "00000" and "80009", or a new list without "ver" or "path" ("ver" is stored before "path"
// is looked for). "80009" and a reply without a string "code" are true with nothing stored. A new list
// stores its string "ver" and "path" and hands each object element of an array "list" to `addElement`.
bool ReadListReply(const std::string& reply, CString& code, CString& ver, CString& path,
                   const std::function<void(const rapidjson::Value& element)>& addElement);
