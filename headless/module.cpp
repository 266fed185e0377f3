#include "headless/module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace headless {

namespace {

void* OpenLibrary(const std::string& path, std::string* error)
{
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(h);
#else
    // A path (a name with a '/', which dlopen takes as it is, not searched
    // for) must name a regular file: dlopen would wait on a named pipe for a
    // writer and read a device without end.
    if (path.find('/') != std::string::npos) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            *error = "cannot load " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        if (!S_ISREG(status.st_mode)) {
            *error = "cannot load " + path + ": " +
                     (S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
            return nullptr;
        }
    }
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why ? why : "unknown error");
    }
    return h;
#endif
}

void* FindSymbol(void* handle, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

void CloseLibrary(void* handle)
{
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

}  // namespace

bool LoadEffectModule(const std::string& path, EffectModule* module, std::string* error)
{
    *module = EffectModule{};
    void* handle = OpenLibrary(path, error);
    if (!handle) return false;
    auto* main_fn = reinterpret_cast<PF_EffectMainFn>(FindSymbol(handle, "EffectMain"));
    auto* entry_fn = reinterpret_cast<PF_PluginDataEntryFn>(FindSymbol(handle, "PluginDataEntryFunction2"));
    if (!main_fn || !entry_fn) {
        *error = path + " does not export EffectMain and PluginDataEntryFunction2";
        CloseLibrary(handle);
        return false;
    }
    module->handle = handle;
    module->effect_main = main_fn;
    module->plugin_data_entry = entry_fn;
    return true;
}

void UnloadEffectModule(EffectModule* module)
{
    if (module->handle) CloseLibrary(module->handle);
    *module = EffectModule{};
}

std::string DefaultModulePath()
{
#ifdef ONDRAVELL_MODULE_PATH
    return ONDRAVELL_MODULE_PATH;
#else
    return "Ondravell.so";
#endif
}

}  // namespace headless
