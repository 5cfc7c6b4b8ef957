// Frame files on disk, written once per run (or kept in a folder across runs)
// and shared by every benchmark that asks for the same set.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace camlift_bench {

struct FrameSetDesc {
    std::string name;  // folder name, e.g. "64x64-100000"
    int width = 64;
    int height = 64;
    int count = 1;
    bool disc = false;  // the disc pattern packs a large image into few RLE runs
};

struct FrameSet {
    FrameSetDesc desc;
    std::filesystem::path dir;
    std::vector<std::string> paths;  // frame order; every one a file of its own
    std::size_t file_size = 0;
};

class FrameStore {
public:
    // `keep` empty: a fresh folder under the temporary directory, removed by
    // the destructor. Otherwise the sets live in `keep` and are reused by
    // later runs.
    explicit FrameStore(const std::filesystem::path& keep);
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Writes the set on first use (each frame its own camera), then reads the
    // head of every file once so that all of them are in the page cache.
    const FrameSet& Get(const FrameSetDesc& desc);

    // A folder holding exactly the first `count` frames of `set`, as hard
    // links (for tools that take a folder).
    std::filesystem::path FolderOfFirst(const FrameSet& set, int count);

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    bool remove_ = false;
    std::map<std::string, std::unique_ptr<FrameSet>> sets_;
};

// The frame store of this run (set up by main).
FrameStore& Store();
void SetStore(FrameStore* store);

}  // namespace camlift_bench
