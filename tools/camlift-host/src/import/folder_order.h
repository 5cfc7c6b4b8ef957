// The natural order of a folder's frame names ("frame9" before "frame10").
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camlift_host {

// Many short texts in one block, so a listing of 100,000 names is a few
// allocations rather than one a name.
class TextBlock {
public:
    // Copies in place into room grown ahead, left uninitialised: an append a
    // text cost more than the rest of taking a directory entry.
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
    // The texts end to end.
    std::string_view all() const { return std::string_view(bytes_.get(), starts.back()); }

    std::vector<std::size_t> starts{0};  // text k is [starts[k], starts[k + 1])

private:
    void Grow(std::size_t needed) {
        const std::size_t capacity = std::max(2 * capacity_, needed + 256);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (starts.back() > 0) std::memcpy(bytes.get(), bytes_.get(), starts.back());
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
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
