#include "import/folder_order.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/text.h"

namespace camlift_host {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How many bytes a and b share at their start (CommonEnd: before their ends),
// at most n; eight at a time, as a folder's names share a dozen or so.
std::size_t CommonStart(const char* a, const char* b, std::size_t n) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) break;
    }
    if (k + 4 <= n && std::memcmp(a + k, b + k, 4) == 0) k += 4;
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

std::size_t CommonEnd(const char* a_end, const char* b_end, std::size_t n) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a_end - k - 8, 8);
        std::memcpy(&y, b_end - k - 8, 8);
        if (x != y) break;
    }
    if (k + 4 <= n && std::memcmp(a_end - k - 4, b_end - k - 4, 4) == 0) k += 4;
    while (k < n && a_end[-1 - static_cast<std::ptrdiff_t>(k)] == b_end[-1 - static_cast<std::ptrdiff_t>(k)]) ++k;
    return k;
}

}  // namespace

std::vector<std::uint32_t> NaturalOrderByKeys(const TextBlock& names) {
    // Natural order through keys compared as plain bytes, ties by the names.
    std::string key_bytes;
    std::vector<std::size_t> key_starts{0};
    for (std::size_t k = 0; k < names.size(); ++k) {
        AppendNaturalKey(key_bytes, names[k]);
        key_starts.push_back(key_bytes.size());
    }
    const auto key_of = [&](std::size_t k) {
        return std::string_view(key_bytes).substr(key_starts[k], key_starts[k + 1] - key_starts[k]);
    };
    // The keys of one sequence share a long prefix; the eight bytes after it
    // decide almost every comparison, as one integer.
    std::size_t common = names.size() > 0 ? key_of(0).size() : 0;
    for (std::size_t k = 1; k < names.size(); ++k) {
        const std::string_view a = key_of(0), b = key_of(k);
        std::size_t n = 0;
        while (n < common && n < b.size() && a[n] == b[n]) ++n;
        common = n;
    }
    struct Entry {
        std::uint64_t head;  // big-endian, zero-padded
        std::uint32_t index;
    };
    std::vector<Entry> order(names.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string_view key = key_of(k);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            const std::size_t at = common + b;
            head = head << 8 | (at < key.size() ? static_cast<unsigned char>(key[at]) : 0u);
        }
        order[k] = Entry{head, static_cast<std::uint32_t>(k)};
    }
    std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        if (a.head != b.head) return a.head < b.head;
        if (const int c = key_of(a.index).compare(key_of(b.index)); c != 0) return c < 0;
        return names[a.index] < names[b.index];
    });
    std::vector<std::uint32_t> indices(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) indices[k] = order[k].index;
    return indices;
}

std::optional<std::vector<std::uint32_t>> NumberedOrder(const TextBlock& names) {
    const std::size_t count = names.size();
    if (count < 2 || count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // The bytes that every name shares at its start and at its end.
    const std::string_view first = names[0];
    std::size_t prefix = first.size(), suffix = first.size(), shortest = first.size(), longest = first.size();
    for (std::size_t k = 1; k < count; ++k) {
        const std::string_view name = names[k];
        shortest = std::min(shortest, name.size());
        longest = std::max(longest, name.size());
        prefix = CommonStart(name.data(), first.data(), std::min(prefix, name.size()));
        suffix = CommonEnd(name.data() + name.size(), first.data() + first.size(), std::min(suffix, name.size()));
    }
    // Names of one length have runs of one length, whose shared leading digits
    // add the same to every number: only the digits after them are read.
    const std::size_t shared = prefix;
    const bool one_length = shortest == longest;
    // The run of digits between them is whole: the prefix ends and the suffix
    // starts with another byte, so the names' natural keys differ in it alone.
    while (prefix > 0 && IsDigit(first[prefix - 1])) --prefix;
    suffix = std::min(suffix, shortest - prefix);
    while (suffix > 0 && IsDigit(first[first.size() - suffix])) --suffix;

    struct Entry {
        std::uint64_t number;
        std::uint32_t index;
    };
    std::vector<Entry> entries(count);
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max(), high = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view name = names[k];
        const char* digit = name.data() + prefix;
        const char* const end = name.data() + name.size() - suffix;
        if (digit >= end) return std::nullopt;
        if (one_length) digit = name.data() + shared;
        if (end - digit > 19) {
            // Leading zeros add nothing; beyond 64 bits is left to the keys.
            while (digit + 1 < end && *digit == '0') ++digit;
            if (end - digit > 19) return std::nullopt;
        }
        std::uint64_t number = 0;
        for (; digit < end; ++digit) {
            const auto value = static_cast<unsigned>(static_cast<unsigned char>(*digit)) - '0';
            if (value > 9) return std::nullopt;
            number = number * 10 + value;
        }
        entries[k] = Entry{number, static_cast<std::uint32_t>(k)};
        low = std::min(low, number);
        high = std::max(high, number);
    }

    std::vector<std::uint32_t> order;
    order.reserve(count);
    // Numbers close together, as a sequence's are, each take their own slot:
    // no sort. Two names of one number (leading zeros) go to the sort.
    constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    if (high - low < 4 * static_cast<std::uint64_t>(count)) {
        std::vector<std::uint32_t> slots(static_cast<std::size_t>(high - low) + 1, kFree);
        bool distinct = true;
        for (const Entry& e : entries) {
            std::uint32_t& slot = slots[static_cast<std::size_t>(e.number - low)];
            if (slot != kFree) {
                distinct = false;
                break;
            }
            slot = e.index;
        }
        if (distinct) {
            for (const std::uint32_t index : slots)
                if (index != kFree) order.push_back(index);
            return order;
        }
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.number != b.number) return a.number < b.number;
        return names[a.index] < names[b.index];
    });
    for (const Entry& e : entries) order.push_back(e.index);
    return order;
}

std::vector<std::uint32_t> NaturalOrder(const TextBlock& names) {
    if (auto order = NumberedOrder(names)) return std::move(*order);
    return NaturalOrderByKeys(names);
}

}  // namespace camlift_host
