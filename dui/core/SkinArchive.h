#pragma once
// A zip skin archive opened over bytes in memory. Members are found by name ignoring ASCII case, with '\'
// and '/' alike; the name index is built once when the archive opens.

#include "platform/base/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CSkinArchive {
public:
    CSkinArchive() = default;
    ~CSkinArchive();
    CSkinArchive(const CSkinArchive&) = delete;
    CSkinArchive& operator=(const CSkinArchive&) = delete;

    // Takes the bytes and keeps them while the archive is open.
    bool Open(std::vector<char> bytes);
    // Reads over bytes that outlive the archive (a built-in resource).
    bool OpenUnowned(const void* data, std::size_t size);
    void Close();
    bool IsOpen() const { return m_zip != nullptr; }

    // The member's uncompressed size, or -1 when no member has that name. Names of 256 or more bytes in
    // the ANSI code page are never found.
    std::int64_t FindMember(const CString& name) const;
    // Unpacks the member into `buffer`, which holds its uncompressed size.
    bool Unpack(const CString& name, char* buffer, std::size_t size) const;
    std::size_t MemberCount() const { return m_index.size(); }

    struct Stream {
        const char* data{nullptr};
        std::size_t size{0};
        std::size_t position{0};
    };

private:
    struct Entry {
        std::uint64_t directoryOffset{0};
        std::uint64_t fileNumber{0};
        std::uint64_t size{0};
    };
    bool OpenStream();
    bool BuildIndex();
    static std::string Key(const CString& name);
    const Entry* Lookup(const CString& name) const;

    std::vector<char> m_bytes;
    Stream m_stream;
    void* m_zip{nullptr};
    std::unordered_map<std::string, Entry> m_index;
};
