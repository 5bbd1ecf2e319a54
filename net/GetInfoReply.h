#pragma once
// The server directory reply ("getInfo"): one UTF-8 JSON object stored into the server-information record.
// Both parsers return true when the whole reply was stored; a reply that is not JSON, whose "code" is not
// "00000" or that lacks a required member gives false, keeping what was stored before that point.

#include "platform/base/String.h"

#include <string>

// The reply of the HTTPS request.
bool ParseGetInfoReply(const std::string& reply, CString& code);
// The reply of the TCP request (already decrypted).
bool ParseTCPGetInfoReply(const std::string& reply, CString& code);

// The URL decoding of the disclaimer text, on bytes: "%hh" is one byte, "+" a space.
std::string UrlDecodeDisclaimer(const std::string& text);
