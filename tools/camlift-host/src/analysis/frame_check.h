// What camlift-host can tell a user about a frame that the module did not
// key: why the file cannot be opened, or what colour storage it holds. Asked
// only after the command, and only about the frames without keyframes, so an
// import whose frames all read costs nothing here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/frame_head.h"

namespace camlift_host {

// "no such file", "is a directory", "is a FIFO, not a regular file" or
// "cannot be opened: " and the system's reason; nullopt when the file opened
// for reading.
std::optional<std::string> WhyNotOpened(const FrameHead& head);

// The header's storage type (big-endian, offset 18), or nullopt when the file
// holds no whole header.
std::optional<std::uint16_t> StorageTypeOf(const FrameHead& head);

// What a storage type stores, in the user's words: "colour stored as 16-bit
// integers", ... ("8-bit colour" for 0).
std::string StorageTypeWords(std::uint16_t type);

// For a nonzero storage type: what the file stores, and that the module reads
// only files with 8-bit colour.
std::string StorageTypeHint(std::uint16_t type);

}  // namespace camlift_host
