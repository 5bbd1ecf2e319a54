#pragma once
// Whole JSON files read into and written from RapidJSON documents (UTF-8).

#include "platform/base/String.h"

#include <rapidjson/document.h>

// True when the file was read and parsed without error; after a failed parse the document holds whatever
// the parser left.
bool LoadJsonFile(rapidjson::Document& document, const CString& path);

// Writes the document compactly, creating the file's folder (one level) when missing. False when the file
// cannot be opened for writing.
bool SaveJsonFile(const rapidjson::Document& document, const CString& path);
