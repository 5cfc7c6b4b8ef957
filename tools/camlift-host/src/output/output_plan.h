// Every file a command writes, named and checked before any work: two outputs
// on one file, an output that is one of the inputs, a missing folder and a
// read-only target are refused up front. Each file is then written to a short
// temporary name beside its target and renamed into place only once every one
// has been written, so a failure leaves all of them as they were.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace camlift_host {

// A target that may not be replaced without --force (exit 1).
struct ReadOnlyTarget : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OutputPlan {
public:
    // `force`: read-only targets are replaced too.
    explicit OutputPlan(bool force) : force_(force) {}
    ~OutputPlan();  // removes what was written but not put in place
    OutputPlan(const OutputPlan&) = delete;
    OutputPlan& operator=(const OutputPlan&) = delete;

    // `name` as given (UTF-8), `option` how it was given ("--plot"). Throws
    // UsageError for a name that shares a file with an earlier one, names a
    // directory or lies in a missing folder; ReadOnlyTarget for a read-only file.
    void Add(const std::string& name, const std::string& option);

    // Throws UsageError when an output is one of `inputs` (UTF-16, as the
    // footage holds them) or of `others`.
    void CheckNotInputs(const std::vector<std::u16string>& inputs,
                        const std::vector<std::filesystem::path>& others) const;

    // Writes the output's bytes to its temporary file (a target that is no
    // regular file, such as a device or a FIFO, keeps them for Commit).
    // Throws std::runtime_error with the system's reason.
    void Stage(const std::string& name, const std::string& bytes);

    // Writes the outputs that are no regular files, then renames every
    // temporary file over its target (through a symlink, onto the file it
    // names). Throws std::runtime_error; the message says what is in place.
    void Commit();

    // The names given, for messages: "a, b and c".
    std::string Names() const;
    bool empty() const { return outputs_.empty(); }
    std::size_t size() const { return outputs_.size(); }

private:
    struct Output {
        std::string name, option;
        std::filesystem::path target;  // symlinks followed
        bool exists = false, direct = false;
        std::filesystem::path temp;  // once staged
        std::string direct_bytes;
        bool staged = false;
    };
    Output& Find(const std::string& name);

    bool force_;
    std::vector<Output> outputs_;
};

}  // namespace camlift_host
