/*
 * Describes a module binary's version in one line of text, with one implementation for Windows and
 * one for the other platforms. The Windows one joins two separate reads, the version resource and
 * the plug-in property list; the other opens the file once through libelf and looks for two notes
 * in it. Both first require a regular file and throw std::runtime_error without one. After that, a
 * part that is missing or malformed becomes a phrase in the result, so one damaged part does not
 * hide the other.
 */
#include "common/module_version.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#    include <windows.h>
#else
#    include <fcntl.h>
#    include <gelf.h>
#    include <unistd.h>

#    include <cerrno>
#    include <cstring>
#    include <optional>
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

// Takes the same conversion as the is_regular_file check in ModuleVersion, so the file checked and
// the file read have one name.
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
    // VerQueryValueW sets this to point into `block`: it is valid only while `block` lives and is
    // not freed on its own.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root entry holds the fixed numbers. Its length is compared with the struct before any
    // field is read.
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
    // Stays the answer when any of the next three steps yields null: the resource is not found,
    // not loaded or not locked.
    std::string result = "no plug-in property list";
    const HRSRC resource = FindResourceExW(module, L"KVRT", MAKEINTRESOURCEW(16000),
                                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes != nullptr) {
        try {
            // The bytes lie in the mapped module, so parsing and formatting both finish before
            // FreeLibrary.
            const standin::PropertyList list = standin::ParsePropertyList(static_cast<const std::uint8_t*>(bytes),
                                                                          SizeofResource(module, resource));
            const standin::Property* vers = standin::FindProperty(list, standin::FourCC("vers"));
            if (vers == nullptr || vers->data.size() != 4) {
                result = "a plug-in property list without a version";
            } else {
                // The four bytes are joined lowest first, then split into halves: 03 00 02 00
                // becomes 0x00020003, printed as "plug-in version 2.3".
                const std::uint32_t v = static_cast<std::uint32_t>(vers->data[0]) |
                                        static_cast<std::uint32_t>(vers->data[1]) << 8 |
                                        static_cast<std::uint32_t>(vers->data[2]) << 16 |
                                        static_cast<std::uint32_t>(vers->data[3]) << 24;
                char text[64];
                std::snprintf(text, sizeof text, "plug-in version %u.%u", v >> 16, v & 0xFFFFu);
                result = text;
            }
        } catch (const standin::PropertyListError&) {
            // Turning the parse error into text lets control reach FreeLibrary, and the caller
            // still reports the file version.
            result = "a malformed plug-in property list";
        }
    }
    FreeLibrary(module);
    return result;
}

}  // namespace

std::string ModuleVersion(const std::string& module_path) {
    std::error_code ec;
    // With the error_code form, a path that cannot be examined ends in this same error instead of
    // a filesystem_error.
    if (!std::filesystem::is_regular_file(PathFromUtf8(module_path), ec))
        throw std::runtime_error("no such file: module " + module_path);
    const std::wstring path = Wide(module_path);
    return FileVersion(path) + ", " + PropertyListVersion(path);
}

#else

namespace {

// The ELF notes of a file, read as data: nothing of it runs.
class ElfFile {
public:
    // Throws when the file cannot be opened; no descriptor is held then, so the destructor has
    // nothing to do.
    explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("cannot open module " + path + ": " + std::strerror(errno));
        // libelf requires elf_version before elf_begin. If either fails, elf_ stays null and
        // IsElf() answers false.
        if (elf_version(EV_CURRENT) != EV_NONE) elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    }
    // The libelf handle reads through fd_, so it ends before the descriptor is closed.
    ~ElfFile() {
        if (elf_ != nullptr) elf_end(elf_);
        ::close(fd_);
    }
    // A copy would end the same handle and close the same descriptor twice.
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    // Must hold before Note() is called. libelf also opens archives and plain data, which the kind
    // test turns away.
    bool IsElf() const { return elf_ != nullptr && elf_kind(elf_) == ELF_K_ELF; }

    // The description of the first note of this owner and type, if any.
    std::optional<std::string> Note(const char* owner, GElf_Word type) const {
        for (Elf_Scn* scn = elf_nextscn(elf_, nullptr); scn != nullptr; scn = elf_nextscn(elf_, scn)) {
            GElf_Shdr header;
            if (gelf_getshdr(scn, &header) == nullptr || header.sh_type != SHT_NOTE) continue;
            for (Elf_Data* data = elf_getdata(scn, nullptr); data != nullptr; data = elf_getdata(scn, data)) {
                GElf_Nhdr note;
                std::size_t name_at = 0, desc_at = 0;
                // gelf_getnote returns the offset of the following note, or 0 when none can be
                // read, which ends the loop. It also sets where this note's name and description
                // start within d_buf.
                for (std::size_t at = 0; (at = gelf_getnote(data, at, &note, &name_at, &desc_at)) != 0;) {
                    const char* bytes = static_cast<const char*>(data->d_buf);
                    // n_namesz counts the closing NUL, so "GNU" has size 4. Comparing sizes first
                    // keeps memcmp within both strings.
                    if (note.n_type == type && note.n_namesz == std::strlen(owner) + 1 &&
                        std::memcmp(bytes + name_at, owner, note.n_namesz) == 0)
                        return std::string(bytes + desc_at, note.n_descsz);
                }
            }
        }
        return std::nullopt;
    }

    // Without an identification the answer is false, and the version number is then read as
    // big-endian.
    bool LittleEndian() const {
        const char* ident = elf_getident(elf_, nullptr);
        return ident != nullptr && ident[EI_DATA] == ELFDATA2LSB;
    }

private:
    int fd_;
    Elf* elf_ = nullptr;
};

// The record with this type holds a 32-bit plug-in version in the file's byte order, then
// NUL-terminated version text.
constexpr GElf_Word kVersionNote = 1;
constexpr GElf_Word kBuildIdNote = 3;  // NT_GNU_BUILD_ID

}  // namespace

std::string ModuleVersion(const std::string& module_path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathFromUtf8(module_path), ec))
        throw std::runtime_error("no such file: module " + module_path);
    const ElfFile file(module_path);
    if (!file.IsElf()) return "not an ELF file";
    const std::optional<std::string> record = file.Note("Camlift", kVersionNote);
    std::string result;
    // Four number bytes and a NUL make 5 the smallest size, and the text from offset 4 on must
    // have its NUL inside the note.
    if (!record) {
        result = "no version record";
    } else if (record->size() < 5 || record->find('\0', 4) == std::string::npos) {
        result = "a malformed version record";
    } else {
        // Little-endian 03 00 02 00 and big-endian 00 02 00 03 both give 0x00020003, "plug-in
        // version 2.3", whatever machine runs this.
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // Through unsigned char first: a signed char of 0x80 or more would spread its sign
            // over the higher bytes.
            const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>((*record)[k]));
            v |= file.LittleEndian() ? byte << (8 * k) : byte << (8 * (3 - k));
        }
        char plugin[64];
        std::snprintf(plugin, sizeof plugin, "plug-in version %u.%u", v >> 16, v & 0xFFFFu);
        // Reading from c_str() + 4 stops at the first NUL, so padding after the text is dropped.
        result = "version " + std::string(record->c_str() + 4) + ", " + plugin;
    }
    // Two builds of one version differ in their build id.
    if (const std::optional<std::string> id = file.Note("GNU", kBuildIdNote)) {
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        for (const char c : *id) {
            // High half first: the byte 0xA7 is written "a7".
            hex += kHex[static_cast<unsigned char>(c) >> 4];
            hex += kHex[static_cast<unsigned char>(c) & 15];
        }
        result += ", build id " + hex;
    }
    return result;
}

#endif

}  // namespace camlift_host
