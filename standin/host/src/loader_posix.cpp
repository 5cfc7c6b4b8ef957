// Opens the module binary the way a host does on Linux: dlopen, then the
// entry point by name.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/host.h"

namespace standin {

namespace {
// dlerror hands over the pending message and clears it, so a second call in a row gives the
// fallback text.
std::string LastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}
}  // namespace

LoadedModule::LoadedModule(const std::string& path) {
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the module's symbols out of later libraries' lookups.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load module \"" + path + "\": " + LastDlError());
    dlerror();
    void* symbol = dlsym(handle_, hx::kEntryName);
    if (symbol == nullptr) {
        // Copied before dlclose, which may overwrite the message.
        const std::string why = LastDlError();
        // The destructor does not run when the constructor throws, so the handle is closed here.
        dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error("module \"" + path + "\" has no entry point " + hx::kEntryName + ": " + why);
    }
    entry_ = reinterpret_cast<hx::EntryFn>(symbol);
    entry_name_ = hx::kEntryName;
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

std::string DefaultModulePath() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) throw std::runtime_error(std::string("cannot find the running executable: ") + std::strerror(errno));
        // readlink cuts silently and adds no NUL: 4096 bytes in a 4096-byte buffer may be a cut
        // path, so retry with 8192.
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<std::size_t>(n));
            const auto slash = exe.rfind('/');
            return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/camlift.so";
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace standin
