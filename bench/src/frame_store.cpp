/*
 * Makes sets of .rpf frames on disk and hands them out by name. Get looks in memory first, then
 * for a folder whose "complete" file matches the request, and writes the frames only if both fail.
 * FolderOfFirst builds smaller folders out of a set with hard links, under the same kind of stamp.
 * Benchmarks reach the store through Store(), which throws until SetStore has been given one.
 */
#include "frame_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "rpfwriter/rpf_writer.h"

namespace camlift_bench {

namespace fs = std::filesystem;

namespace {

// Not owned: the caller of SetStore must keep the store alive for as long as Store() is used.
FrameStore* gStore = nullptr;

// A folder of our own under the temporary directory.
fs::path MakeTempRoot() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "camlift-bench-%016llx", static_cast<unsigned long long>(random()));
        std::error_code ec;
        // create_directory returns true only if it made the folder, so a name already taken leads
        // to another try with the next random number.
        if (fs::create_directory(base / name, ec)) return base / name;
    }
    throw std::runtime_error("cannot make a folder under " + base.string());
}

// Six digits with leading zeros keep name order equal to frame order up to index 999999.
std::string FrameName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.rpf", index);
    return name;
}

// A slow orbit, so each frame's camera differs from the one before.
rpfwriter::Matrix4 OrbitCamera(int index) {
    // At 0.01 radians a frame, a turn takes about 628 frames; the small rise in height keeps later
    // turns from repeating earlier cameras.
    const double angle = 0.01 * index;
    return rpfwriter::LookAt({200.0 * std::cos(angle), 200.0 * std::sin(angle), 50.0 + 0.001 * index}, {0.0, 0.0, 0.0});
}

// The text that must match before a kept folder is reused, such as "64x64 1000 gradient" and the
// file size. The camera path is not part of it, so a change to OrbitCamera alone does not cause a
// kept set to be rewritten.
std::string Stamp(const FrameSetDesc& desc, std::size_t file_size) {
    std::ostringstream out;
    out << desc.width << 'x' << desc.height << ' ' << desc.count << ' ' << (desc.disc ? "disc" : "gradient") << ' '
        << file_size << '\n';
    return out.str();
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it was given, so the loop goes on from what was done.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

// Reads the first bytes of every file, so the run starts with them cached.
void Warm(const FrameSet& set) {
    // The kernel caches whole pages, so a short read brings in more than it asks for. In a frame
    // of 64 scanlines the camera block ends at 740 + 256 + 262 = 1258, still inside a first page
    // of 4096 bytes.
    unsigned char head[1024];
    for (const std::string& path : set.paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        const ssize_t n = ::read(fd, head, sizeof head);
        ::close(fd);
        if (n <= 0) throw std::runtime_error("cannot read " + path);
    }
}

}  // namespace

FrameStore& Store() {
    if (gStore == nullptr) throw std::logic_error("no frame store");
    return *gStore;
}
void SetStore(FrameStore* store) { gStore = store; }

FrameStore::FrameStore(const fs::path& keep) {
    if (keep.empty()) {
        root_ = MakeTempRoot();
        // Only a folder made here is removed at the end; one that the caller named stays for later
        // runs.
        remove_ = true;
    } else {
        root_ = keep;
        fs::create_directories(root_);
    }
}

FrameStore::~FrameStore() {
    if (!remove_) return;
    // The error code form keeps remove_all from throwing out of the destructor; a folder left
    // behind is just reported.
    std::error_code ec;
    fs::remove_all(root_, ec);
    if (ec) std::cerr << "camlift-bench: could not remove " << root_.string() << ": " << ec.message() << '\n';
}

const FrameSet& FrameStore::Get(const FrameSetDesc& desc) {
    // The name alone is the key: a second request with the same name but another size or count
    // gets the first set back.
    if (auto found = sets_.find(desc.name); found != sets_.end()) return *found->second;

    auto set = std::make_unique<FrameSet>();
    set->desc = desc;
    set->dir = root_ / desc.name;
    for (int i = 0; i < desc.count; ++i) set->paths.push_back((set->dir / FrameName(i)).string());

    rpfwriter::FrameDesc frame;
    frame.width = desc.width;
    frame.height = desc.height;
    frame.pattern = desc.disc ? rpfwriter::Pattern::Disc : rpfwriter::Pattern::Gradient;
    frame.block = rpfwriter::BlockForm::Tagged;
    // The image is encoded once; each file then gets its own camera-to-world
    // floats, which is all the module reads of a frame.
    std::vector<unsigned char> bytes = rpfwriter::WriteRpf(frame);
    set->file_size = bytes.size();
    // One offset serves all the frames, since nothing but these twelve floats differs between
    // them.
    const std::size_t transform = rpfwriter::TransformOffset(frame);

    const fs::path stamp = set->dir / "complete";
    const std::string expected = Stamp(desc, bytes.size());
    std::error_code ec;
    if (fs::exists(stamp, ec) && ReadText(stamp) == expected) {
        std::cerr << "camlift-bench: reusing " << desc.count << " frames in " << set->dir.string() << '\n';
    } else {
        std::cerr << "camlift-bench: writing " << desc.count << " frames of " << desc.width << " x " << desc.height
                  << " (" << bytes.size() << " bytes each) to " << set->dir.string() << '\n';
        // Clears leftovers of a partial or different set, so the folder holds just the frames
        // written below.
        fs::remove_all(set->dir);
        fs::create_directories(set->dir);
        for (int i = 0; i < desc.count; ++i) {
            frame.camera_to_world = OrbitCamera(i);
            const std::array<float, 12> floats = rpfwriter::TransformFloats(frame);
            for (std::size_t k = 0; k < floats.size(); ++k) {
                std::uint32_t bits;
                // Copies the bits of the float, which are then stored low byte first whatever the
                // machine's own order: 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
                std::memcpy(&bits, &floats[k], sizeof bits);
                for (std::size_t b = 0; b < 4; ++b)
                    bytes[transform + 4 * k + b] = static_cast<unsigned char>(bits >> (8 * b));
            }
            WriteBytes(set->paths[static_cast<std::size_t>(i)], bytes);
        }
        // Written last, so a run that stops halfway leaves no stamp and the next one starts the
        // set again.
        std::ofstream(stamp, std::ios::binary) << expected;
    }
    // Needed for a reused set too, whose files may have left the cache since they were written.
    Warm(*set);
    return *sets_.emplace(desc.name, std::move(set)).first->second;
}

// The count must not be larger than the set, as it indexes the set's paths unchecked.
fs::path FrameStore::FolderOfFirst(const FrameSet& set, int count) {
    if (static_cast<std::size_t>(count) == set.paths.size()) return set.dir;  // holds nothing else named .rpf
    const fs::path dir = root_ / (set.desc.name + "-first-" + std::to_string(count));
    const fs::path stamp = dir / "complete";
    const std::string expected = std::to_string(count) + " of " + set.dir.string() + '\n';
    std::error_code ec;
    if (fs::exists(stamp, ec) && ReadText(stamp) == expected) return dir;
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Hard links need one file system, which holds as both folders lie under root_. A link shares
    // its data with the original, so pages that Get warmed serve the linked name too.
    for (int i = 0; i < count; ++i) fs::create_hard_link(set.paths[static_cast<std::size_t>(i)], dir / FrameName(i));
    std::ofstream(stamp, std::ios::binary) << expected;
    return dir;
}

}  // namespace camlift_bench
