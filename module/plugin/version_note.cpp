// The Linux module's version record: an ELF note that camlift-host --version
// reads from the file, as the Windows DLL's version resource is read, without
// running anything of the module. Name "Camlift", type 1; the description is
// the plug-in version (the property list's "vers", little-endian) followed by
// the version text, NUL-terminated and padded to four bytes.
#include <cstdint>

#ifndef CAMLIFT_VERSION_TEXT
#    error "the build names the module's version"
#endif

namespace {

constexpr char kVersionText[] = CAMLIFT_VERSION_TEXT;
constexpr std::uint32_t kDescSize = 4 + (sizeof kVersionText + 3) / 4 * 4;

struct VersionNote {
    std::uint32_t name_size;
    std::uint32_t desc_size;
    std::uint32_t type;
    char name[8];
    std::uint32_t plugin_version;
    char text[kDescSize - 4];
};

struct VersionNoteInit {
    VersionNote note;
    constexpr VersionNoteInit()
        : note{8, kDescSize, 1, {'C', 'a', 'm', 'l', 'i', 'f', 't', '\0'}, CAMLIFT_PLUGIN_VERSION,
               {}} {
        for (std::uint32_t i = 0; i < sizeof kVersionText; ++i) note.text[i] = kVersionText[i];
    }
};

// An allocated note section: the linker keeps it, in a note segment.
__attribute__((used, section(".note.camlift.version"), aligned(4)))
const VersionNoteInit kVersionNote;

}  // namespace
