// Many short texts in one block, for folder listings.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace camlift_host {

// Many short texts in one block, so a listing of 100,000 names is a few
// allocations rather than one a name.
class TextBlock {
public:
    void Add(std::string_view text) {
        const std::size_t at = starts.back();
        if (capacity_ - at < text.size()) Grow(at + text.size());
        if (!text.empty()) std::memcpy(bytes_.get() + at, text.data(), text.size());
        starts.push_back(at + text.size());
    }
    std::size_t size() const { return starts.size() - 1; }
    std::string_view operator[](std::size_t k) const {
        return std::string_view(bytes_.get() + starts[k], starts[k + 1] - starts[k]);
    }

    std::vector<std::size_t> starts{0};  // text k is [starts[k], starts[k + 1])

private:
    void Grow(std::size_t needed);

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
};

}  // namespace camlift_host
