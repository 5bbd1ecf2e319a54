#pragma once
// What every fuzz target shares: a private temporary folder that is the current directory (so any file
// the code under test reads or writes stays inside it), and helpers to cut the input into parts. The folder
// becomes current before libFuzzer reads its corpus folders: give it absolute paths (scripts/fuzz does).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The target's temporary folder (made on first use and removed at exit); it is also the current directory.
const std::string& TempFolder();

// Writes the bytes to a file of the temporary folder and answers its full path.
std::string WriteTempFile(const std::string& name, std::string_view bytes);

// Reads the input front to back: a byte, or a length-prefixed part, or the rest.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), data ? size : 0) {}

    std::uint8_t Byte() {
        if (m_rest.empty())
            return 0;
        const auto value = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return value;
    }
    // A part of up to 255 bytes, its length in the first byte.
    std::string_view Part() {
        const std::size_t length = std::min<std::size_t>(Byte(), m_rest.size());
        const std::string_view part = m_rest.substr(0, length);
        m_rest.remove_prefix(length);
        return part;
    }
    bool Empty() const { return m_rest.empty(); }
    std::string_view Rest() {
        const std::string_view rest = m_rest;
        m_rest = {};
        return rest;
    }

private:
    std::string_view m_rest;
};

} // namespace fuzz
