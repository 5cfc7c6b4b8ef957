// Copying and combining message texts, byte swapping and UTF-16 conversion.
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "counters.h"
#include "library/maker_library.h"
#include "standin/library_control.h"

namespace standin::library {
namespace {

std::atomic<std::int32_t> gForcedStringFailure{0};
std::atomic<int> gUtf16ThrowCountdown{0};

struct SubStringRecord {
    std::mutex lock;
    SubStringArgs args;
};
SubStringRecord& LastArgs() {
    static SubStringRecord* record = new SubStringRecord;
    return *record;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Writes the pieces one after the other into dest when they fit, NUL included.
// A result that does not fit leaves a terminated empty text, so a caller that
// ignores the code still holds a valid string. Nothing is written for a
// capacity below 1.
std::int32_t WritePieces(char* dest, std::int32_t capacity, const char* const* pieces, std::size_t count) {
    if (dest == nullptr || capacity <= 0) return kErrStringArgument;
    std::size_t total = 0;
    bool any_null = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (pieces[i] == nullptr) {
            any_null = true;
        } else {
            total += std::strlen(pieces[i]);
        }
    }
    const std::int32_t forced = gForcedStringFailure.load(std::memory_order_relaxed);
    std::int32_t result = 0;
    if (any_null) {
        result = kErrStringArgument;
    } else if (forced != 0) {
        result = forced;
    } else if (total >= static_cast<std::size_t>(capacity)) {
        result = kErrStringDoesNotFit;
    }
    if (result != 0) {
        dest[0] = '\0';
        return result;
    }
    // A source may lie inside dest; build the text aside first in that case.
    const char* dest_end = dest + capacity;
    bool overlaps = false;
    for (std::size_t i = 0; i < count; ++i) {
        const char* begin = pieces[i];
        const char* end = begin + std::strlen(begin) + 1;
        if (std::less<const char*>()(begin, dest_end) && std::less<const char*>()(dest, end)) {
            overlaps = true;
        }
    }
    if (overlaps) {
        std::string joined;
        try {
            joined.reserve(total);
            for (std::size_t i = 0; i < count; ++i) joined += pieces[i];
        } catch (...) {
            dest[0] = '\0';
            return kErrStringDoesNotFit;
        }
        std::memcpy(dest, joined.c_str(), total + 1);
        return 0;
    }
    char* out = dest;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = std::strlen(pieces[i]);
        std::memcpy(out, pieces[i], length);
        out += length;
    }
    *out = '\0';
    return 0;
}

void AppendUtf8(ByteString& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// True when the armed countdown reaches this call.
bool Utf16CallShouldThrow() {
    int remaining = gUtf16ThrowCountdown.load(std::memory_order_relaxed);
    while (remaining > 0) {
        if (gUtf16ThrowCountdown.compare_exchange_weak(remaining, remaining - 1, std::memory_order_relaxed)) {
            return remaining == 1;
        }
    }
    return false;
}

}  // namespace

void ForceStringFailure(std::int32_t result) { gForcedStringFailure.store(result, std::memory_order_relaxed); }

SubStringArgs LastSubStringArgs() {
    SubStringRecord& record = LastArgs();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.args;
}

void ThrowFromUtf16ConversionOnCall(int nth) {
    gUtf16ThrowCountdown.store(nth > 0 ? nth : 0, std::memory_order_relaxed);
}

}  // namespace standin::library

using standin::library::detail::Bump;
using standin::library::detail::Tally;

std::int32_t Y_CopyString(const char* source, std::int32_t capacity, char* dest) {
    standin::library::detail::CheckThread("Y_CopyString");
    Bump(Tally().copy_calls);
    const char* pieces[] = {source};
    return standin::library::WritePieces(dest, capacity, pieces, 1);
}

// The combined text reads "first: second: third".
std::int32_t Y_SubString(char* dest, std::int32_t capacity, const char* first, const char* second, const char* third) {
    standin::library::detail::CheckThread("Y_SubString");
    using namespace standin::library;
    Bump(Tally().substring_calls);
    {
        SubStringRecord& record = LastArgs();
        std::lock_guard<std::mutex> guard(record.lock);
        try {
            record.args = SubStringArgs{OrEmpty(first), OrEmpty(second), OrEmpty(third), capacity};
        } catch (...) {
            record.args = SubStringArgs{};  // out of memory: the record is only a test aid
        }
    }
    const char* pieces[] = {first, ": ", second, ": ", third};
    return WritePieces(dest, capacity, pieces, 5);
}

std::uint16_t Y_ShortSwap(std::uint16_t value) {
    standin::library::detail::CheckThread("Y_ShortSwap");
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

// Surrogate pairs become one code point; a surrogate without its partner
// becomes U+FFFD, so the result is always valid UTF-8.
ByteString Y_UTF16To8String(const WideString& text) {
    standin::library::detail::CheckThread("Y_UTF16To8String");
    Bump(Tally().utf16_calls);
    if (standin::library::Utf16CallShouldThrow()) {
        throw std::runtime_error("UTF-16 conversion failed (injected)");
    }
    ByteString out;
    out.reserve(text.size());
    const std::size_t size = text.size();
    // Paths are mostly ASCII: their leading ASCII run goes over in one copy,
    // through plain pointers (a char store may alias the source's size and data).
    const char16_t* const in = text.data();
    // Eight units at a time, so the test needs no early exit per unit.
    constexpr std::size_t kChunk = 8;
    std::size_t ascii = 0;
    while (ascii + kChunk <= size) {
        unsigned bits = 0;
        for (std::size_t k = 0; k < kChunk; ++k) bits |= in[ascii + k];
        if (bits >= 0x80) break;
        ascii += kChunk;
    }
    while (ascii < size && in[ascii] < 0x80) ++ascii;
    out.resize(ascii);
    char* const to = out.data();
    for (std::size_t i = 0; i < ascii; ++i) to[i] = static_cast<char>(in[i]);
    for (std::size_t i = ascii; i < size; ++i) {
        const char16_t unit = text[i];
        char32_t code = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                       (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                ++i;
            } else {
                code = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            code = 0xFFFD;
        }
        standin::library::AppendUtf8(out, code);
    }
    return out;
}
