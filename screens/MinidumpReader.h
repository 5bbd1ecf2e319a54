#pragma once
// Reads back what the next start needs from a minidump the crash handler wrote: the exception, the time,
// the login id and the threads. Every location is checked against the file: a dump cut short or with a
// location outside the file is refused.

#include <cstdint>
#include <optional>
#include <string>

struct MinidumpSummary {
    std::uint32_t exceptionCode{0};
    std::uint32_t exceptionThread{0};
    std::uint64_t exceptionAddress{0};
    std::uint32_t time{0}; // seconds since 1970, UTC
    std::uint32_t threadCount{0};
    std::string loginId;
    // "<tid> <reason>" lines of the threads whose registers the dump lacks.
    std::string unreadThreads;
};

class MinidumpReader {
public:
    // Files larger than this are not read.
    static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

    // Nothing for a file it refuses; `problem`, when given, then says why ("it is empty", "it is cut short").
    static std::optional<MinidumpSummary> Read(const std::string& path, std::string* problem = nullptr);
    static std::optional<MinidumpSummary> Parse(const std::string& bytes, std::string* problem = nullptr);
};
