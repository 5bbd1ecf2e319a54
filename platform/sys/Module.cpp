#include "platform/sys/Module.h"

#include "platform/sys/LocalPath.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Modules {
    std::mutex lock;
    std::map<void*, unsigned> loads; // dlopen handle -> LoadLibraryW calls not yet freed
    std::string dllDirectory;
};

Modules& Loaded() {
    static auto* modules = new Modules;
    return *modules;
}

std::string ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// Where a name is looked for, in order; an empty entry stands for the system loader's own search.
std::vector<std::string> Candidates(const std::string& name, const std::string& dllDirectory) {
    if (name.find('/') != std::string::npos)
        return {name};
    std::vector<std::string> candidates;
    if (auto folder = ProgramFolder(); !folder.empty())
        candidates.push_back(folder + "/" + name);
    if (!dllDirectory.empty())
        candidates.push_back(dllDirectory + "/" + name);
    candidates.emplace_back();
    return candidates;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = platform::sys::NativePath(fileName);
    std::string dllDirectory;
    {
        std::lock_guard guard(Loaded().lock);
        dllDirectory = Loaded().dllDirectory;
    }
    void* handle = nullptr;
    bool fileFound = false;
    for (const auto& candidate : Candidates(name, dllDirectory)) {
        if (candidate.empty()) {
            // The system loader's search (LD_LIBRARY_PATH, the cache, the default folders).
            handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            continue;
        }
        auto path = platform::sys::FindExistingPath(candidate, false);
        if (!path)
            continue;
        fileFound = true;
        // A relative path would make dlopen search; anchor it to the current folder.
        std::string anchored = path->starts_with('/') ? *path : "./" + *path;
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
    std::string folder = pathName ? platform::sys::NativePath(pathName) : std::string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::lock_guard guard(Loaded().lock);
    Loaded().dllDirectory = folder;
    return TRUE;
}
