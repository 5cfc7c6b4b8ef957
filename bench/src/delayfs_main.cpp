// camlift-delayfs --delay-us=N SOURCE MOUNTPOINT [FUSE OPTIONS]: a read-only
// passthrough of SOURCE that waits N microseconds before each open and each
// read, as a share with that latency would, and counts the requests it gets.
// Files are opened with direct_io, so no page cache answers for the share.
// The counts since the mount are the text of MOUNTPOINT/.camlift-delayfs-counts
// ("open N", "read N", ... one a line), which counts nothing itself.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kCountsName = "/.camlift-delayfs-counts";
constexpr std::uint64_t kCountsHandle = ~std::uint64_t{0};

std::string gSource;
std::chrono::microseconds gDelay{0};

struct Counts {
    std::atomic<long> open{0}, read{0}, release{0}, getattr{0}, readdir{0};
} gCounts;

std::string Real(const char* path) { return gSource + path; }
bool IsCounts(const char* path) { return std::strcmp(path, kCountsName) == 0; }
void Wait() {
    if (gDelay.count() > 0) std::this_thread::sleep_for(gDelay);
}

std::string CountsText() {
    return "open " + std::to_string(gCounts.open.load()) + "\nread " + std::to_string(gCounts.read.load()) +
           "\nrelease " + std::to_string(gCounts.release.load()) + "\ngetattr " +
           std::to_string(gCounts.getattr.load()) + "\nreaddir " + std::to_string(gCounts.readdir.load()) + "\n";
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    if (IsCounts(path)) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = 4096;  // more than the text; direct_io reads stop at its end
        return 0;
    }
    ++gCounts.getattr;
    return ::lstat(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    ++gCounts.readdir;
    DIR* dir = ::opendir(Real(path).c_str());
    if (dir == nullptr) return -errno;
    // Each entry with its type, as a share lists them, so that a reader of
    // the folder need not ask for each file's attributes.
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = DTTOIF(entry->d_type);
        fill(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    if (IsCounts(path)) {
        fi->fh = kCountsHandle;
        return 0;
    }
    ++gCounts.open;
    Wait();
    const int fd = ::open(Real(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buf, std::size_t size, off_t offset, fuse_file_info* fi) {
    if (fi->fh == kCountsHandle) {
        const std::string text = CountsText();
        if (offset >= static_cast<off_t>(text.size())) return 0;
        const std::size_t n = std::min(size, text.size() - static_cast<std::size_t>(offset));
        std::memcpy(buf, text.data() + offset, n);
        return static_cast<int>(n);
    }
    ++gCounts.read;
    Wait();
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* fi) {
    if (fi->fh == kCountsHandle) return 0;
    ++gCounts.release;
    ::close(static_cast<int>(fi->fh));
    return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // Names and attributes may be cached a while, as on a share; the data never is.
    config->direct_io = 1;
    config->kernel_cache = 0;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = {argv[0]};
    const char* source = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--delay-us=", 11) == 0) {
            char* end = nullptr;
            const long us = std::strtol(argv[i] + 11, &end, 10);
            if (end == argv[i] + 11 || *end != '\0' || us < 0) {
                std::fprintf(stderr, "camlift-delayfs: bad delay %s\n", argv[i] + 11);
                return 2;
            }
            gDelay = std::chrono::microseconds(us);
        } else if (source == nullptr && argv[i][0] != '-') {
            source = argv[i];
        } else {
            args.push_back(argv[i]);
        }
    }
    if (source == nullptr || args.size() < 2) {
        std::fprintf(stderr, "usage: camlift-delayfs --delay-us=N SOURCE MOUNTPOINT [FUSE OPTIONS]\n");
        return 2;
    }
    char* real = ::realpath(source, nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "camlift-delayfs: cannot find %s: %s\n", source, std::strerror(errno));
        return 2;
    }
    gSource = real;
    std::free(real);

    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.init = Init;
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
