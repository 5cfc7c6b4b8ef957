#include "input_file.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#    include <filesystem>
#    include <string>
#    include <process.h>
#else
#    include <sys/types.h>
#endif

namespace camlift_fuzz {

#ifndef _WIN32
namespace {

// fmemopen refuses to seek past the end of its buffer, which a regular file
// allows; a cookie stream keeps the reader's view the same as with a file.
struct Cookie {
    const std::uint8_t* data;
    std::size_t size;
    off64_t pos;
};

ssize_t CookieRead(void* c, char* buf, std::size_t n) {
    auto* k = static_cast<Cookie*>(c);
    if (k->pos >= static_cast<off64_t>(k->size)) return 0;
    std::size_t left = k->size - static_cast<std::size_t>(k->pos);
    if (n > left) n = left;
    std::memcpy(buf, k->data + k->pos, n);
    k->pos += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
}

int CookieSeek(void* c, off64_t* offset, int whence) {
    auto* k = static_cast<Cookie*>(c);
    off64_t base = 0;
    if (whence == SEEK_CUR) base = k->pos;
    else if (whence == SEEK_END) base = static_cast<off64_t>(k->size);
    else if (whence != SEEK_SET) return -1;
    const off64_t target = base + *offset;
    if (target < 0) return -1;
    k->pos = target;
    *offset = target;
    return 0;
}

int CookieClose(void* c) {
    delete static_cast<Cookie*>(c);
    return 0;
}

}  // namespace

InputFile::InputFile(const std::uint8_t* data, std::size_t size) {
    auto* cookie = new Cookie{data, size, 0};
    cookie_io_functions_t io{};
    io.read = CookieRead;
    io.seek = CookieSeek;
    io.close = CookieClose;
    file_ = fopencookie(cookie, "rb", io);
    if (file_ == nullptr) {
        delete cookie;
        throw std::runtime_error("fopencookie failed");
    }
}

InputFile::~InputFile() { std::fclose(file_); }

#else

// Windows has no memory streams: a temp file of the process's own, read back
// with "rb" exactly as the command opens frame files.
InputFile::InputFile(const std::uint8_t* data, std::size_t size) {
    static unsigned long counter = 0;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("camlift-fuzz-" + std::to_string(_getpid()) + "-" + std::to_string(++counter) + ".rpf"))
                                 .string();
    if (path.size() >= sizeof path_) throw std::runtime_error("temp path too long");
    std::memcpy(path_, path.c_str(), path.size() + 1);
    std::FILE* out = std::fopen(path_, "wb");
    if (out == nullptr) throw std::runtime_error("cannot create " + path);
    const bool written = size == 0 || std::fwrite(data, size, 1, out) == 1;
    if (std::fclose(out) != 0 || !written) {
        std::remove(path_);
        throw std::runtime_error("cannot write " + path);
    }
    file_ = std::fopen(path_, "rb");
    if (file_ == nullptr) {
        std::remove(path_);
        throw std::runtime_error("cannot open " + path);
    }
}

InputFile::~InputFile() {
    std::fclose(file_);
    std::remove(path_);
}

#endif

}  // namespace camlift_fuzz
