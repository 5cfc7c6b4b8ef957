// The module's read-ahead settings for the length of a scope, put back as
// they were after: the tests that follow the exact order of host calls run
// the plain loop, and those of the readers start them at the first frame.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

// An environment variable set (or, for null, unset) for the scope.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~EnvSetting() { Set(old_ ? old_->c_str() : nullptr); }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    void Set(const char* value) const {
#if defined(_WIN32)
        _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
        if (value != nullptr) setenv(name_.c_str(), value, 1);
        else unsetenv(name_.c_str());
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

struct ReadersSetting : EnvSetting {
    explicit ReadersSetting(const char* value) : EnvSetting("CAMLIFT_READERS", value) {}
};

// The plain loop, a frame read when it is keyed.
struct OneReader : ReadersSetting {
    OneReader() : ReadersSetting("1") {}
};

// Readers from the first frame on: local files read too fast to start them.
struct ReadersFromTheFirstFrame : EnvSetting {
    ReadersFromTheFirstFrame() : EnvSetting("CAMLIFT_READ_AHEAD_US", "0") {}
};

}  // namespace test_support
