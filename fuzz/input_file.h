// A read-only FILE* over fuzz input bytes, positioned at the start, that
// behaves as a regular file does: seeking past the end succeeds and the next
// read comes up short, seeking before the start fails and leaves the position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace camlift_fuzz {

class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size);
    ~InputFile();  // closes the stream (and removes the temp file on Windows)
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
#ifdef _WIN32
    char path_[1024] = {};
#endif
};

}  // namespace camlift_fuzz
