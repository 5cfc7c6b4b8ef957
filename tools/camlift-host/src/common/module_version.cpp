#include "common/module_version.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#    include <windows.h>
#endif

#include "common/text.h"
#include "standin/property_list.h"

#ifndef CAMLIFT_HOST_VERSION
#    error "the build names camlift-host's version"
#endif

namespace camlift_host {

std::string ProgramVersion() { return CAMLIFT_HOST_VERSION; }

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& text) {
    const std::filesystem::path path = PathFromUtf8(text);
    return path.wstring();
}

// FileVersion of the version resource, as its four numbers.
std::string FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "no version resource";
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return "a version resource that cannot be read";
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return "a version resource without its numbers";
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
    return std::string("version ") + text;
}

// The "vers" property of the plug-in property list, read as data: nothing of
// the module runs.
std::string PropertyListVersion(const std::wstring& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return "no plug-in property list";
    std::string result = "no plug-in property list";
    const HRSRC resource = FindResourceExW(module, L"KVRT", MAKEINTRESOURCEW(16000),
                                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes != nullptr) {
        try {
            const standin::PropertyList list = standin::ParsePropertyList(static_cast<const std::uint8_t*>(bytes),
                                                                          SizeofResource(module, resource));
            const standin::Property* vers = standin::FindProperty(list, standin::FourCC("vers"));
            if (vers == nullptr || vers->data.size() != 4) {
                result = "a plug-in property list without a version";
            } else {
                const std::uint32_t v = static_cast<std::uint32_t>(vers->data[0]) |
                                        static_cast<std::uint32_t>(vers->data[1]) << 8 |
                                        static_cast<std::uint32_t>(vers->data[2]) << 16 |
                                        static_cast<std::uint32_t>(vers->data[3]) << 24;
                char text[64];
                std::snprintf(text, sizeof text, "plug-in version %u.%u", v >> 16, v & 0xFFFFu);
                result = text;
            }
        } catch (const standin::PropertyListError&) {
            result = "a malformed plug-in property list";
        }
    }
    FreeLibrary(module);
    return result;
}

}  // namespace

std::string ModuleVersion(const std::string& module_path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathFromUtf8(module_path), ec))
        throw std::runtime_error("no such file: module " + module_path);
    const std::wstring path = Wide(module_path);
    return FileVersion(path) + ", " + PropertyListVersion(path);
}

#else

std::string ModuleVersion(const std::string& module_path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathFromUtf8(module_path), ec))
        throw std::runtime_error("no such file: module " + module_path);
    return "no version record (the Linux build carries none; the Windows DLL's version resource does)";
}

#endif

}  // namespace camlift_host
