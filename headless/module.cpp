#include "headless/module.h"

#include <filesystem>
#include <system_error>

#include "headless/printable_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace headless {

namespace {

// The file `path` names, as a path: a bare name is the file in the current
// folder. The loader would otherwise search its library path for it and
// load whatever it found there under that name, or nothing.
std::string AsFilePath(const std::string& path)
{
#if defined(_WIN32)
    if (!path.empty() && path.find_first_of("/\\:") == std::string::npos) return ".\\" + path;
#else
    if (!path.empty() && path.find('/') == std::string::npos) return "./" + path;
#endif
    return path;
}

#if !defined(_WIN32)
// The loader's message with `loaded` (the descriptor's name it was given)
// said as `path`: its own "NAME: " before the reason dropped, any other
// mention of the name replaced.
std::string LoaderMessage(const char* why, const std::string& loaded, const std::string& path)
{
    std::string text = why ? why : "unknown error";
    if (text.rfind(loaded + ": ", 0) == 0) text.erase(0, loaded.size() + 2);
    for (size_t at = text.find(loaded); at != std::string::npos; at = text.find(loaded, at + path.size())) {
        text.replace(at, loaded.size(), path);
    }
    return text;
}
#endif

void* OpenLibrary(const std::string& path, std::string* error)
{
    const std::string file = AsFilePath(path);
    const std::string quoted = PrintableText(path);
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(file.c_str());
    if (!h) *error = "cannot load " + quoted + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(h);
#else
    // The file is opened once and checked, and what loads is that open file
    // (its /proc/self/fd name), so a name changed after the check cannot
    // change what loads. It must be a regular file: the loader would wait on
    // a named pipe for a writer and read a device without end. Opening does
    // not wait (O_NONBLOCK) and a terminal does not become ours (O_NOCTTY).
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = "cannot load " + quoted + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *error = "cannot load " + quoted + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = "cannot load " + quoted + ": " +
                 (S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
        close(fd);
        return nullptr;
    }
    // The loader keeps that name for the module: stack traces (a debugger's,
    // the sanitizers') show it as /proc/self/fd/N, and while the module stays
    // loaded a later load under the same name gets it, even of another file
    // (the host and its tools load one module file in a process).
    const std::string loaded = "/proc/self/fd/" + std::to_string(fd);
    void* h = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) *error = "cannot load " + quoted + ": " + PrintableText(LoaderMessage(dlerror(), loaded, path));
    close(fd);
    return h;
#endif
}

// The folder of the running program with its separator at the end; empty
// when the system does not tell where the program is.
std::string ProgramFolder()
{
    std::string program;
#if defined(_WIN32)
    char name[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    program.assign(name, n);
    const size_t end = program.find_last_of("/\\");
#else
    std::error_code ec;
    program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
    const size_t end = program.rfind('/');
#endif
    return end == std::string::npos ? std::string() : program.substr(0, end + 1);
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
        *error = PrintableText(path) + " does not export EffectMain and PluginDataEntryFunction2";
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
#ifdef ONDRAVELL_MODULE_FILE_NAME
    // A program copied or moved with the module beside it loads that one.
    const std::string beside = ProgramFolder();
    if (!beside.empty()) {
        const std::string path = beside + ONDRAVELL_MODULE_FILE_NAME;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
#endif
#ifdef ONDRAVELL_MODULE_PATH
    return ONDRAVELL_MODULE_PATH;
#else
    return "Ondravell.so";
#endif
}

}  // namespace headless
