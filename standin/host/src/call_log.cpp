// The call log's texts. Nothing here runs while the log is off.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "operation.h"

namespace standin {

std::string Quote(const char* text) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Without the cast, a signed char of 0x80 or above would be negative, fall below 0x20 and
        // be escaped; this way UTF-8 bytes pass through unchanged.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string Num(double value) {
    char buf[64];
    // Without a format argument to_chars gives the shortest text that reads back as the same
    // double, so 0.1 stays 0.1. It writes no terminator, hence the string is built from the range.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string PtrText(const void* p) {
    if (p == nullptr) return "null";
    char buf[32];
    // Goes through an integer because the text that %p gives differs between C libraries.
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return buf;
}

std::string HookText(const void* fn) { return fn != nullptr ? "hook" : "null"; }

std::string Hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", value);
    return buf;
}

std::string PointText(const hx::FloatPoint& point) { return "(" + Num(point.x) + ", " + Num(point.y) + ")"; }

std::string TimeText(const hx::KeyTime* time) {
    if (time == nullptr) return "null";
    return std::to_string(time->value) + "/" + std::to_string(time->scale);
}

// Copies three doubles whatever the stream's dimension, so the value area must be filled that far;
// ValueText then drops what a one-dimensional stream does not use.
std::vector<double> ValueOf(const hx::StreamValue& value) {
    std::vector<double> out(3, 0.0);
    std::memcpy(out.data(), value.val.raw, sizeof(double) * 3);
    return out;
}

std::string ValueText(const hx::StreamValue* value, std::int32_t stream) {
    if (value == nullptr) return "null";
    const std::vector<double> v = ValueOf(*value);
    if (StreamDimensions(stream) == 1) return "(" + Num(v[0]) + ")";
    return "(" + Num(v[0]) + ", " + Num(v[1]) + ", " + Num(v[2]) + ")";
}

}  // namespace standin
