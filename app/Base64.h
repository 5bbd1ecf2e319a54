#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <cstddef>
#include <string>

std::string Base64Encode(const unsigned char* bytes, std::size_t length);
// Reads up to the first "=" or the first character outside the alphabet; a final group of two or three
// characters gives one or two bytes, a single leftover character nothing.
std::string Base64Decode(const std::string& text);
