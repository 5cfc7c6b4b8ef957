// CAMLIFT_READERS for the length of a scope, put back as it was after: the
// tests that follow the exact order of host calls run the plain loop.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

class ReadersSetting {
public:
    explicit ReadersSetting(const char* value) {
        if (const char* old = std::getenv(kName)) old_ = old;
        Set(value);
    }
    ~ReadersSetting() { Set(old_ ? old_->c_str() : nullptr); }
    ReadersSetting(const ReadersSetting&) = delete;
    ReadersSetting& operator=(const ReadersSetting&) = delete;

private:
    static constexpr const char* kName = "CAMLIFT_READERS";
    // null: unset.
    static void Set(const char* value) {
#if defined(_WIN32)
        _putenv_s(kName, value != nullptr ? value : "");
#else
        if (value != nullptr) setenv(kName, value, 1);
        else unsetenv(kName);
#endif
    }
    std::optional<std::string> old_;
};

// The plain loop, a frame read when it is keyed.
struct OneReader : ReadersSetting {
    OneReader() : ReadersSetting("1") {}
};

}  // namespace test_support
