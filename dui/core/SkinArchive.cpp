/*
 * Serves the members of a zip image that lies in memory. Both ways of opening fill a Stream and
 * hand it to minizip through callbacks that treat it as a file; one pass over the directory then
 * maps each folded name to its place. A query folds its name the same way, looks it up and jumps
 * straight to the member. The minizip handle keeps pointing at the Stream and its bytes, so they
 * must stay put until the handle is closed. Unpacking moves the shared read position even though
 * it is const, so calls on one archive must not overlap.
 */
#include "dui/core/SkinArchive.h"

#include "platform/base/CodePage.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>

namespace {

using Stream = CSkinArchive::Stream;

// The path argument of minizip carries the Stream pointer; what is returned here comes back as
// `stream` in the other callbacks.
voidpf ZCALLBACK OpenMemory(voidpf, const void* path, int) {
    return const_cast<void*>(path);
}

// The inner min keeps the subtraction from wrapping below zero. Near the end the read is short:
// with size 100 and position 90, a request for 32 bytes gives 10.
uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<Stream*>(stream);
    std::size_t n = std::min<std::size_t>(size, s->size - std::min(s->position, s->size));
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) {
    return static_cast<Stream*>(stream)->position;
}

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<Stream*>(stream);
    std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                         : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->position
                                                            : s->size;
    // The offset is unsigned, so a backward step arrives wrapped and the sum wraps back: position
    // 10 plus (2^64 - 4) gives 6. A step before the start becomes a huge target and is refused
    // below; the end itself is a valid position.
    std::uint64_t target = base + offset;
    if (target > s->size)
        return -1;
    s->position = static_cast<std::size_t>(target);
    return 0;
}

// Nothing to release: the bytes belong to m_bytes or to the caller.
int ZCALLBACK CloseMemory(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK ErrorMemory(voidpf, voidpf) {
    return 0;
}

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void ArchiveLowerAscii(std::string& bytes) {
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

} // namespace

CSkinArchive::~CSkinArchive() {
    Close();
}

bool CSkinArchive::Open(std::vector<char> bytes) {
    Close();
    m_bytes = std::move(bytes);
    // Taken after the move, since the stream must point into the vector that stays.
    m_stream = {m_bytes.data(), m_bytes.size(), 0};
    return OpenStream();
}

bool CSkinArchive::OpenUnowned(const void* data, std::size_t size) {
    Close();
    m_stream = {static_cast<const char*>(data), size, 0};
    return OpenStream();
}

// The handle goes first because it still refers to the stream and the bytes. A repeated call does
// no harm, and every failed open ends here too.
void CSkinArchive::Close() {
    if (m_zip)
        unzClose(m_zip);
    m_zip = nullptr;
    m_index.clear();
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_stream = {};
}

bool CSkinArchive::OpenStream() {
    if (!m_stream.data || m_stream.size == 0) {
        Close();
        return false;
    }
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenMemory;
    functions.zread_file = ReadMemory;
    functions.zwrite_file = WriteMemory;
    functions.ztell64_file = TellMemory;
    functions.zseek64_file = SeekMemory;
    functions.zclose_file = CloseMemory;
    functions.zerror_file = ErrorMemory;
    // minizip copies the function table, so a local one is enough, but it keeps the address of
    // m_stream.
    m_zip = unzOpen2_64(&m_stream, &functions);
    if (!m_zip || !BuildIndex()) {
        Close();
        return false;
    }
    return true;
}

bool CSkinArchive::BuildIndex() {
    int status = unzGoToFirstFile(m_zip);
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // The reported length may exceed the buffer, so it is capped: a name of 2000 bytes keeps
        // its first 1023.
        std::string key(name, std::min<std::size_t>(info.size_filename, sizeof name - 1));
        // Names flagged as UTF-8 are compared in the ANSI code page like the others.
        if ((info.flag & (1u << 11)) && !IsAscii(key))
            key = platform::ToNarrow(platform::FromUtf8(key)).Str();
        std::replace(key.begin(), key.end(), '\\', '/');
        ArchiveLowerAscii(key);
        unz64_file_pos position{};
        if (unzGetFilePos64(m_zip, &position) != UNZ_OK)
            return false;
        // emplace keeps the first of two equal keys: after "Skin\A.bmp", a later "skin/a.bmp" is
        // dropped.
        m_index.emplace(std::move(key),
                        Entry{position.pos_in_zip_directory, position.num_of_file, info.uncompressed_size});
        status = unzGoToNextFile(m_zip);
    }
    // Any status other than the regular end of the list makes the whole open fail.
    return status == UNZ_END_OF_LIST_OF_FILE;
}

// Must fold exactly as BuildIndex does, or stored names stop matching. Pure ASCII names skip the
// code page conversion.
std::string CSkinArchive::Key(const CString& name) {
    std::string key;
    std::wstring_view wide = name.View();
    if (std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 0x80; }))
        key.assign(wide.begin(), wide.end());
    else
        key = platform::ToNarrow(name).Str();
    std::replace(key.begin(), key.end(), '\\', '/');
    ArchiveLowerAscii(key);
    return key;
}

// The answer points into m_index and is good only until the archive is closed or reopened.
const CSkinArchive::Entry* CSkinArchive::Lookup(const CString& name) const {
    if (!m_zip)
        return nullptr;
    std::string key = Key(name);
    if (key.size() >= 256)
        return nullptr;
    auto found = m_index.find(key);
    return found == m_index.end() ? nullptr : &found->second;
}

std::int64_t CSkinArchive::FindMember(const CString& name) const {
    const Entry* entry = Lookup(name);
    return entry ? static_cast<std::int64_t>(entry->size) : -1;
}

bool CSkinArchive::Unpack(const CString& name, char* buffer, std::size_t size) const {
    const Entry* entry = Lookup(name);
    if (!entry || entry->size != size)
        return false;
    unz64_file_pos position{entry->directoryOffset, entry->fileNumber};
    if (unzGoToFilePos64(m_zip, &position) != UNZ_OK || unzOpenCurrentFile(m_zip) != UNZ_OK)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        // minizip takes an unsigned length, so large members are read in pieces of at most 1 GiB.
        unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 30));
        int n = unzReadCurrentFile(m_zip, buffer + done, chunk);
        // Zero before `size` bytes are in means the data ended early; a negative value is an
        // error.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A CRC mismatch shows only at close.
    if (unzCloseCurrentFile(m_zip) != UNZ_OK)
        ok = false;
    return ok && done == size;
}
