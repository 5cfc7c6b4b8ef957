/*
 * Puts an already read frame head into words for a user, touching no file itself: the reason it
 * was not opened, or its colour storage.
 */
#include "analysis/frame_check.h"

namespace camlift_host {

std::optional<std::string> WhyNotOpened(const FrameHead& head) {
    if (head.opened == FrameHead::Opened::Yes) return std::nullopt;
    return head.why;
}

std::optional<std::uint16_t> StorageTypeOf(const FrameHead& head) {
    // Unread header bytes stay zero, and zero would pass for 8-bit colour, so a short header gives
    // no type.
    if (!head.whole_header()) return std::nullopt;
    return rpfcodec::DecodeHeader(head.header.data()).storage_type;
}

std::string StorageTypeWords(std::uint16_t type) {
    // The RLA storage types: bytes, 16-bit words, 32-bit words, floats.
    switch (type) {
        case 0:
            return "8-bit colour";
        case 1:
            return "colour stored as 16-bit integers";
        case 2:
            return "colour stored as 32-bit integers";
        case 4:
            return "colour stored as floats";
        default:
            return "a storage type that names no known colour format";
    }
}

std::string StorageTypeHint(std::uint16_t type) {
    return StorageTypeWords(type) + "; the module reads only files with 8-bit colour";
}

}  // namespace camlift_host
