#include "screens/MinidumpReader.h"

#include "screens/MinidumpFormat.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace minidump;

// The record at `rva` when the whole of it lies in the file.
template <typename T> bool At(const std::string& bytes, std::uint64_t rva, T& value) {
    if (rva > bytes.size() || bytes.size() - rva < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + rva, sizeof(T));
    return true;
}

bool Fits(const std::string& bytes, const LocationDescriptor& location) {
    return location.rva <= bytes.size() && bytes.size() - location.rva >= location.dataSize;
}

} // namespace

std::optional<MinidumpSummary> MinidumpReader::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxBytes)
        return std::nullopt;
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size))
        return std::nullopt;
    return Parse(bytes);
}

std::optional<MinidumpSummary> MinidumpReader::Parse(const std::string& bytes) {
    Header header{};
    if (!At(bytes, 0, header) || header.signature != kSignature || (header.version & 0xffff) != kVersion ||
        header.numberOfStreams > 4096)
        return std::nullopt;
    MinidumpSummary summary;
    summary.time = header.timeDateStamp;
    bool haveException = false;
    bool haveThreads = false;
    for (std::uint32_t i = 0; i < header.numberOfStreams; ++i) {
        Directory entry{};
        if (!At(bytes, header.streamDirectoryRva + std::uint64_t{i} * sizeof(Directory), entry))
            return std::nullopt;
        if (entry.streamType == kUnusedStream)
            continue;
        if (!Fits(bytes, entry.location))
            return std::nullopt;
        const std::string_view data(bytes.data() + entry.location.rva, entry.location.dataSize);
        switch (entry.streamType) {
        case kExceptionStream: {
            ExceptionStream exception{};
            if (data.size() < sizeof exception)
                return std::nullopt;
            std::memcpy(&exception, data.data(), sizeof exception);
            if (!Fits(bytes, exception.threadContext))
                return std::nullopt;
            summary.exceptionCode = exception.exceptionRecord.exceptionCode;
            summary.exceptionAddress = exception.exceptionRecord.exceptionAddress;
            summary.exceptionThread = exception.threadId;
            haveException = true;
            break;
        }
        case kThreadListStream: {
            std::uint32_t count = 0;
            if (data.size() < 4)
                return std::nullopt;
            std::memcpy(&count, data.data(), 4);
            if ((data.size() - 4) / sizeof(Thread) < count)
                return std::nullopt;
            for (std::uint32_t t = 0; t < count; ++t) {
                Thread thread{};
                std::memcpy(&thread, data.data() + 4 + t * sizeof(Thread), sizeof thread);
                if (!Fits(bytes, thread.threadContext) || !Fits(bytes, thread.stack.memory))
                    return std::nullopt;
            }
            summary.threadCount = count;
            haveThreads = true;
            break;
        }
        case kQxLoginId:
            summary.loginId.assign(data);
            break;
        case kQxUnreadThreads:
            summary.unreadThreads.assign(data);
            break;
        default:
            break;
        }
    }
    if (!haveException || !haveThreads || summary.threadCount == 0)
        return std::nullopt;
    return summary;
}
