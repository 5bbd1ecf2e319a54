#include "platform/sys/Module.h"

#include "platform/sys/Path.h"

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Modules {
    std::mutex lock;
    std::map<void*, unsigned> loads; // dlopen handle -> LoadLibraryW calls not yet freed
    std::wstring dllDirectory;
};

Modules& Loaded() {
    static auto* modules = new Modules;
    return *modules;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where a name is looked for, in order; an empty entry stands for the system loader's own search.
std::vector<std::wstring> Candidates(const std::wstring& name, const std::wstring& dllDirectory) {
    if (name.find(L'/') != std::wstring::npos)
        return {name};
    std::vector<std::wstring> candidates;
    if (auto folder = platform::GetProgramFolder(); !folder.empty())
        candidates.push_back(folder + L"/" + name);
    if (!dllDirectory.empty())
        candidates.push_back(dllDirectory + L"/" + name);
    candidates.emplace_back();
    return candidates;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::wstring name = platform::NormalizeSeparators(fileName);
    std::wstring dllDirectory;
    {
        std::lock_guard guard(Loaded().lock);
        dllDirectory = Loaded().dllDirectory;
    }
    void* handle = nullptr;
    bool fileFound = false;
    for (const auto& candidate : Candidates(name, dllDirectory)) {
        if (candidate.empty()) {
            // The system loader's search (LD_LIBRARY_PATH, the cache, the default folders).
            handle = dlopen(platform::ToFileSystemPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            continue;
        }
        std::string path = platform::ResolveFileSystemPath(candidate);
        if (!IsRegularFile(path))
            continue;
        fileFound = true;
        // A relative path would make dlopen search; anchor it to the current folder.
        std::string anchored = path.starts_with('/') ? path : "./" + path;
        handle = dlopen(anchored.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
    }
    if (!handle) {
        SetLastError(fileFound ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard guard(Loaded().lock);
    ++Loaded().loads[handle];
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    void* handle = reinterpret_cast<void*>(module);
    {
        std::lock_guard guard(Loaded().lock);
        if (!Loaded().loads.count(handle)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    // Windows passes ordinals as small integers in place of a name.
    if (!procName || reinterpret_cast<UINT_PTR>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // dlsym hands back code addresses as data pointers; copy the bits rather than cast between the two kinds.
    FARPROC proc = nullptr;
    static_assert(sizeof(proc) == sizeof(symbol));
    std::memcpy(&proc, &symbol, sizeof(proc));
    return proc;
}

BOOL FreeLibrary(HMODULE module) {
    void* handle = reinterpret_cast<void*>(module);
    {
        std::lock_guard guard(Loaded().lock);
        auto it = Loaded().loads.find(handle);
        if (it == Loaded().loads.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second == 0)
            Loaded().loads.erase(it);
    }
    dlclose(handle);
    return TRUE;
}

BOOL SetDllDirectoryW(LPCWSTR pathName) {
    std::wstring folder = pathName ? platform::NormalizeSeparators(pathName) : std::wstring();
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    std::lock_guard guard(Loaded().lock);
    Loaded().dllDirectory = folder;
    return TRUE;
}
