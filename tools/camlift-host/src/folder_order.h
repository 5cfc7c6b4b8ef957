// The natural order of a folder's frame names ("frame9" before "frame10").
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camlift_host {

// Many short texts in one block, so a listing of 100,000 names is a few
// allocations rather than one a name.
struct TextBlock {
    std::string bytes;  // the texts end to end; past starts.back() only room to grow
    std::vector<std::size_t> starts{0};
    // Grows `bytes` ahead and copies in place: an append a text cost more than
    // the rest of taking a directory entry.
    void Add(std::string_view text) {
        const std::size_t at = starts.back();
        if (bytes.size() - at < text.size()) bytes.resize(std::max(2 * bytes.size(), at + text.size() + 256));
        if (!text.empty()) std::memcpy(&bytes[at], text.data(), text.size());
        starts.push_back(at + text.size());
    }
    std::size_t size() const { return starts.size() - 1; }
    std::string_view operator[](std::size_t k) const {
        return std::string_view(bytes.data() + starts[k], starts[k + 1] - starts[k]);
    }
    std::string_view all() const { return std::string_view(bytes.data(), starts.back()); }
};

// Indices of `names` in natural order: digit runs by value, the rest byte by
// byte, ties (numbers that differ in leading zeros only) by the names as bytes.
std::vector<std::uint32_t> NaturalOrder(const TextBlock& names);

// The two ways NaturalOrder takes. Through natural keys, for any names:
std::vector<std::uint32_t> NaturalOrderByKeys(const TextBlock& names);
// Through the numbers alone, when every name is one shared prefix, one run of
// digits and one shared suffix (a numbered sequence, the usual folder);
// nothing when the names are not such a sequence.
std::optional<std::vector<std::uint32_t>> NumberedOrder(const TextBlock& names);

}  // namespace camlift_host
