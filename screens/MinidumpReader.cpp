/*
 * Turns the bytes of a minidump into a short summary, or refuses them with a reason at the first
 * thing that does not fit. Read loads the file whole, within a size limit, and passes it to Parse,
 * which checks the header, walks the stream directory and takes out the exception, the thread
 * count and two text streams. Directory entries and stream locations pass At or Fits before the
 * bytes behind them are used. A dump is accepted only when it holds both an exception and at least
 * one thread.
 */
#include "screens/MinidumpReader.h"

#include "screens/MinidumpFormat.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace minidump;

// The record at `rva` when the whole of it lies in the file.
template <typename T> bool At(const std::string& bytes, std::uint64_t rva, T& value) {
    // The first test keeps the subtraction from wrapping, and no sum `rva + sizeof(T)` is formed
    // that could overflow.
    if (rva > bytes.size() || bytes.size() - rva < sizeof(T))
        return false;
    // Copied rather than cast, since a record may start at an offset that is not aligned for T.
    std::memcpy(&value, bytes.data() + rva, sizeof(T));
    return true;
}

// Tests in the same order as At. An empty part that starts exactly at the end of the file still
// fits.
bool Fits(const std::string& bytes, const LocationDescriptor& location) {
    return location.rva <= bytes.size() && bytes.size() - location.rva >= location.dataSize;
}

std::optional<MinidumpSummary> Refused(std::string* problem, std::string why) {
    if (problem)
        *problem = std::move(why);
    return std::nullopt;
}

// A part that lies past the end: a handler ended while it wrote leaves such a file, and so does a damaged
// location.
std::string CutShort(const std::string& bytes) {
    return "it is cut short or damaged (a part lies past its " + std::to_string(bytes.size()) + " bytes)";
}

} // namespace

std::optional<MinidumpSummary> MinidumpReader::Read(const std::string& path, std::string* problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Refused(problem, "it cannot be opened");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return Refused(problem, "it cannot be read");
    // Tested before the string is allocated, so the file's size cannot ask for more memory than
    // the limit.
    if (static_cast<std::uint64_t>(size) > kMaxBytes)
        return Refused(problem, "it is larger than " + std::to_string(kMaxBytes / (1024 * 1024)) + " MB");
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Getting fewer bytes than asked for also fails the stream, as when the file shrank after its
    // size was taken.
    if (!in.read(bytes.data(), size))
        return Refused(problem, "it cannot be read");
    return Parse(bytes, problem);
}

std::optional<MinidumpSummary> MinidumpReader::Parse(const std::string& bytes, std::string* problem) {
    // Must come first: below, zero bytes would compare equal to the signature and an empty file
    // would count as cut short.
    if (bytes.empty())
        return Refused(problem, "it is empty");
    Header header{};
    if (!At(bytes, 0, header)) {
        // Too short for a header: cut short when what there is begins as a minidump does.
        const bool begun = std::memcmp(bytes.data(), &kSignature, std::min(bytes.size(), sizeof kSignature)) == 0;
        return Refused(problem, begun ? CutShort(bytes) : "it is no minidump");
    }
    // Only the low 16 bits of the version are compared; the high half may hold anything.
    if (header.signature != kSignature || (header.version & 0xffff) != kVersion)
        return Refused(problem, "it is no minidump");
    if (header.numberOfStreams > 4096)
        return Refused(problem, "its stream directory is damaged");
    MinidumpSummary summary;
    summary.time = header.timeDateStamp;
    bool haveException = false;
    bool haveThreads = false;
    for (std::uint32_t i = 0; i < header.numberOfStreams; ++i) {
        Directory entry{};
        // The index is widened to 64 bits, so a directory near the top of the 32-bit range cannot
        // wrap round to the file's start.
        if (!At(bytes, header.streamDirectoryRva + std::uint64_t{i} * sizeof(Directory), entry))
            return Refused(problem, CutShort(bytes));
        if (entry.streamType == kUnusedStream)
            continue;
        if (!Fits(bytes, entry.location))
            return Refused(problem, CutShort(bytes));
        const std::string_view data(bytes.data() + entry.location.rva, entry.location.dataSize);
        switch (entry.streamType) {
        case kExceptionStream: {
            ExceptionStream exception{};
            if (data.size() < sizeof exception)
                return Refused(problem, "its exception stream is damaged");
            std::memcpy(&exception, data.data(), sizeof exception);
            if (!Fits(bytes, exception.threadContext))
                return Refused(problem, CutShort(bytes));
            summary.exceptionCode = exception.exceptionRecord.exceptionCode;
            summary.exceptionAddress = exception.exceptionRecord.exceptionAddress;
            summary.exceptionThread = exception.threadId;
            haveException = true;
            break;
        }
        case kThreadListStream: {
            std::uint32_t count = 0;
            if (data.size() < 4)
                return Refused(problem, "its thread list is damaged");
            std::memcpy(&count, data.data(), 4);
            // Dividing avoids a product that could overflow: with room for two and a half records,
            // a count of 2 passes and 3 is refused.
            if ((data.size() - 4) / sizeof(Thread) < count)
                return Refused(problem, "its thread list is damaged");
            // Nothing is kept of the threads but their number; the loop refuses a dump whose
            // registers or stacks are incomplete.
            for (std::uint32_t t = 0; t < count; ++t) {
                Thread thread{};
                std::memcpy(&thread, data.data() + 4 + t * sizeof(Thread), sizeof thread);
                if (!Fits(bytes, thread.threadContext) || !Fits(bytes, thread.stack.memory))
                    return Refused(problem, CutShort(bytes));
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
    // The login id and the unread threads may be missing and then stay empty.
    if (!haveException || !haveThreads || summary.threadCount == 0)
        return Refused(problem, "it records no crash");
    return summary;
}
