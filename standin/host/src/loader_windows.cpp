// Loads the module the way the host does on Windows: LoadLibrary, then the
// plug-in property list resource, its "8664" property (the x86-64 entry
// name), and GetProcAddress of that name. Nothing is looked up by a name we
// already know, so a module whose list and exports disagree is refused.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "standin/host.h"
#include "standin/property_list.h"

namespace standin {

namespace {

// FindResourceExW in LoadedModule gets this id through MAKEINTRESOURCEW, which matches a resource
// by number and not by a name string.
constexpr WORD kPropertyListId = 16000;
constexpr const wchar_t* kPropertyListType = L"KVRT";
const WORD kPropertyListLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

// Converts in two calls: the first only measures, the second fills a string of exactly that size.
// The byte count is passed explicitly, so no terminator is counted: the two bytes of "é" give n =
// 1. Empty text returns early because the API treats a zero length as an error.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("module path is not valid UTF-8: " + text);
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

// The reverse of Widen, but it never throws. With flags 0 an unpaired surrogate becomes a
// replacement character, and a failed measurement gives an empty string. That suits its callers,
// which build error texts and paths.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

// Gives the code in decimal, followed by the system's text when there is one. Code 126 on an
// English system reads "error 126: The specified module could not be found."
std::string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, so the address of
    // `buffer` is passed under a cast. IGNORE_INSERTS leaves sequences such as %1 alone, since no
    // arguments are supplied for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    // The buffer came from LocalAlloc inside FormatMessageW, so LocalFree must release it, and
    // only after the text has been copied.
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    std::string result = "error " + std::to_string(code);
    if (!text.empty()) result += ": " + Narrow(text);
    return result;
}

// Frees the library unless ownership is handed over.
struct LibraryGuard {
    HMODULE module;
    ~LibraryGuard() {
        if (module != nullptr) FreeLibrary(module);
    }
};

}  // namespace

// Every failure throws. The destructor of an object whose constructor throws does not run, so
// until the last two lines the guard alone is responsible for unloading the module.
LoadedModule::LoadedModule(const std::string& path) {
    const std::string where = "module " + path + ": ";
    LibraryGuard library{LoadLibraryW(Widen(path).c_str())};
    if (library.module == nullptr)
        throw std::runtime_error(where + "cannot be loaded (" + SystemMessage(GetLastError()) + ")");

    HRSRC resource = FindResourceExW(library.module, kPropertyListType, MAKEINTRESOURCEW(kPropertyListId),
                                     kPropertyListLanguage);
    if (resource == nullptr) {
        throw std::runtime_error(where + "no plug-in property list (resource \"KVRT\" 16000, language 1033)");
    }
    const DWORD size = SizeofResource(library.module, resource);
    HGLOBAL loaded = LoadResource(library.module, resource);
    // The locked bytes lie inside the loaded module and need no release of their own. Parsing
    // copies each property's data, so the list does not point back into them.
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        throw std::runtime_error(where + "plug-in property list cannot be read (" + SystemMessage(GetLastError()) +
                                 ")");
    }

    PropertyList list;
    try {
        list = ParsePropertyList(static_cast<const std::uint8_t*>(bytes), size);
    } catch (const PropertyListError& error) {
        throw std::runtime_error(where + "malformed " + error.what());
    }
    const Property* entry = FindProperty(list, FourCC("8664"));
    if (entry == nullptr) throw std::runtime_error(where + "plug-in property list has no \"8664\" entry point");
    try {
        entry_name_ = PropertyCString(*entry);
    } catch (const PropertyListError& error) {
        throw std::runtime_error(where + "malformed " + error.what());
    }
    if (entry_name_.empty()) throw std::runtime_error(where + "the \"8664\" entry point name is empty");

    FARPROC proc = GetProcAddress(library.module, entry_name_.c_str());
    if (proc == nullptr) {
        throw std::runtime_error(where + "entry point \"" + entry_name_ +
                                 "\" named by its property list is not exported");
    }
    // A FARPROC is the only way Windows hands out an export; its real type is the entry's.
    entry_ = reinterpret_cast<hx::EntryFn>(reinterpret_cast<void (*)()>(proc));
    // Ownership moves here, after the last step that can throw. Clearing the guard keeps its
    // destructor from unloading the module this object now holds.
    handle_ = library.module;
    library.module = nullptr;
}

// Drops this object's reference to the library. The entry pointer must not be called afterwards,
// as its code may be unmapped.
LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

// Builds the path of a DLL in the running executable's own folder, so the result does not depend
// on the current directory.
std::string DefaultModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            throw std::runtime_error("cannot find the running executable (" + SystemMessage(GetLastError()) + ")");
        // A return value below the buffer size means the whole path fitted, and n excludes the
        // terminator. A truncated path returns the full size instead, so the buffer doubles, from
        // 260 to 520 and on, and the call is repeated.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    // Keeps the separator so that the file name can be appended directly. With no separator the
    // folder is empty and the bare file name is returned.
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return Narrow(path) + "camlift.dll";
}

}  // namespace standin
