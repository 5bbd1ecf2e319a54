// A crash dump as the next start reads it back: the bytes are the whole file.

#include "screens/MinidumpReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MinidumpReader::Parse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
