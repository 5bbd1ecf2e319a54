#include "platform/web/EngineLibrary.h"
#include "platform/sys/Thread.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

// From the stubs generated out of EngineSymbols.txt.
extern "C" void (*qx_engine_slots[])();
extern const char* const qx_engine_names[];
extern const int qx_engine_count;

// Where every stub points until the libraries are loaded: a call before then is a fault in this layer.
extern "C" [[noreturn]] void qx_engine_not_loaded() {
    std::fputs("wke: a web engine function was called before the engine's library was loaded\n", stderr);
    std::abort();
}

namespace web {
namespace {

struct Library {
    std::once_flag once;
    bool loaded{false};
    std::string failure;
};

Library& L() {
    static Library* library = new Library; // the engine thread may outlive static destruction
    return *library;
}

void Load(Library& library) {
    // Global, as if linked: the toolkit's own loadable modules may look its symbols up.
    void* handle = ::dlopen(QX_WEB_ENGINE_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = ::dlerror();
        library.failure = std::string("cannot load the web engine: ") + (why ? why : QX_WEB_ENGINE_LIBRARY);
        return;
    }
    for (int i = 0; i < qx_engine_count; ++i) {
        // Looked up in the engine's own dependency tree, never in the program (where the name is the stub).
        void* function = ::dlsym(handle, qx_engine_names[i]);
        if (!function) {
            library.failure = std::string("the web engine lacks ") + qx_engine_names[i];
            return;
        }
        // dlsym answers an object pointer; on this platform it holds the function's address.
        std::memcpy(&qx_engine_slots[i], &function, sizeof function);
    }
    library.loaded = true;
}

} // namespace

bool LoadEngineLibrary(std::string* failure) {
    Library& library = L();
    std::call_once(library.once, [&] { Load(library); });
    if (!library.loaded && failure)
        *failure = library.failure;
    return library.loaded;
}

void PreloadEngineLibrary() {
    static std::once_flag started;
    std::call_once(started, [] {
        try {
            platform::sys::StartThread([] { LoadEngineLibrary(); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the engine thread loads the library when it starts.
        }
    });
}

} // namespace web
