// Fuzz target for the loader's property list parser, which reads bytes out
// of a module binary before anything in it is trusted. Every input is checked
// against a parse of its own, written from the layout: a 16-bit 1, a 32-bit
// version 0, a 32-bit count, then per property vendor, key, id and length
// (32 bits each) and the data padded to four bytes, all little-endian, and
// nothing after the last property. A list must come back field for field; a
// refused one must be refused with PropertyListError saying where. The two
// lookups on a parsed list are checked against the same model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "standin/property_list.h"

namespace {

struct ModelProperty {
    std::uint32_t vendor, key, id;
    std::vector<std::uint8_t> data;
};

struct ModelResult {
    bool ok = false;
    // Where a refused list is refused, when the list header already shows it
    // (bad marker or version, or fewer than its ten bytes); otherwise any
    // offset at or past the first property is right.
    std::optional<std::size_t> header_offset;
    std::vector<ModelProperty> properties;
};

// Reads forward through the bytes; a read that does not fit gives nothing.
class Cursor {
public:
    Cursor(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    std::optional<std::uint32_t> Le(int bytes) {
        if (n_ - at_ < static_cast<std::size_t>(bytes)) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d_[at_ + static_cast<std::size_t>(i)];
        at_ += static_cast<std::size_t>(bytes);
        return v;
    }
    bool Skip(std::uint64_t bytes) {
        if (n_ - at_ < bytes) return false;
        at_ += static_cast<std::size_t>(bytes);
        return true;
    }
    const std::uint8_t* here() const { return d_ + at_; }
    bool at_end() const { return at_ == n_; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

ModelResult Model(const std::uint8_t* d, std::size_t n) {
    ModelResult r;
    Cursor in(d, n);
    const auto marker = in.Le(2);
    const auto version = in.Le(4);
    const auto count = in.Le(4);
    if (!marker || !version || !count || *marker != 1) {
        r.header_offset = 0;
        return r;
    }
    if (*version != 0) {
        r.header_offset = 2;
        return r;
    }
    for (std::uint64_t i = 0; i < *count; ++i) {
        ModelProperty p{};
        const auto vendor = in.Le(4), key = in.Le(4), id = in.Le(4), length = in.Le(4);
        if (!vendor || !key || !id || !length) return r;
        p.vendor = *vendor;
        p.key = *key;
        p.id = *id;
        const std::uint8_t* data = in.here();
        if (!in.Skip(*length)) return r;
        p.data.assign(data, data + *length);
        if (!in.Skip((4 - *length % 4) % 4)) return r;
        r.properties.push_back(std::move(p));
    }
    r.ok = in.at_end();
    return r;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "property list fuzz oracle: %s\n", what.c_str());
    std::abort();
}

// The offset in "property list, offset N: ...".
std::size_t ReportedOffset(const std::string& what) {
    static const std::string kPrefix = "property list, offset ";
    if (what.compare(0, kPrefix.size(), kPrefix) != 0) Fail("message without its offset: " + what);
    std::size_t at = kPrefix.size();
    std::size_t offset = 0;
    const std::size_t digits_from = at;
    while (at < what.size() && what[at] >= '0' && what[at] <= '9') offset = offset * 10 + std::size_t(what[at++] - '0');
    if (at == digits_from || what.compare(at, 2, ": ") != 0 || at + 2 == what.size())
        Fail("malformed message: " + what);
    return offset;
}

void CheckLookups(const standin::PropertyList& list, const std::vector<ModelProperty>& model) {
    for (std::size_t i = 0; i < model.size(); ++i) {
        // The first property of a key is the one found.
        std::size_t first = 0;
        while (model[first].key != model[i].key) ++first;
        if (standin::FindProperty(list, model[i].key) != &list.properties[first])
            Fail("FindProperty of property " + std::to_string(i) + "'s key does not give property " +
                 std::to_string(first));

        const auto& data = model[i].data;
        const void* nul = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
        try {
            const std::string text = standin::PropertyCString(list.properties[i]);
            if (nul == nullptr) Fail("PropertyCString accepted data without a NUL");
            const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data.data());
            if (text.size() != length || std::memcmp(text.data(), data.data(), length) != 0)
                Fail("PropertyCString of property " + std::to_string(i) + " is not the text before its NUL");
        } catch (const standin::PropertyListError&) {
            if (nul != nullptr) Fail("PropertyCString refused data with a NUL");
        }
    }
    // A key that no property has is not found.
    for (std::uint32_t key = 0;; ++key) {
        bool used = false;
        for (const ModelProperty& p : model) used = used || p.key == key;
        if (used) continue;
        if (standin::FindProperty(list, key) != nullptr) Fail("FindProperty found an absent key");
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ModelResult expected = Model(data, size);
    // A copy of exactly `size` bytes, so a read past the end is caught by ASan
    // also where libFuzzer's buffer would have had room.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint8_t* input = bytes.empty() ? reinterpret_cast<const std::uint8_t*>("") : bytes.data();

    standin::PropertyList list;
    try {
        list = standin::ParsePropertyList(input, size);
    } catch (const standin::PropertyListError& error) {
        if (expected.ok) Fail(std::string("a good list was refused: ") + error.what());
        const std::size_t offset = ReportedOffset(error.what());
        if (expected.header_offset) {
            if (offset != *expected.header_offset)
                Fail("refused at offset " + std::to_string(offset) + ", expected " +
                     std::to_string(*expected.header_offset) + ": " + error.what());
        } else if (offset < 6 || offset > size) {
            Fail("refused at offset " + std::to_string(offset) + " of " + std::to_string(size) +
                 " bytes: " + error.what());
        }
        return 0;
    }
    if (!expected.ok) Fail("a bad list was accepted");
    if (list.version != 0) Fail("version " + std::to_string(list.version));
    if (list.properties.size() != expected.properties.size())
        Fail(std::to_string(list.properties.size()) + " properties, expected " +
             std::to_string(expected.properties.size()));
    for (std::size_t i = 0; i < list.properties.size(); ++i) {
        const standin::Property& got = list.properties[i];
        const ModelProperty& want = expected.properties[i];
        if (got.vendor != want.vendor || got.key != want.key || got.id != want.id || got.data != want.data)
            Fail("property " + std::to_string(i) + " differs");
    }
    CheckLookups(list, expected.properties);
    return 0;
}
