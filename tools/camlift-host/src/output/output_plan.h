// Every file a command writes, named and checked before any work: two outputs
// on one file, an output that is one of the inputs, a missing folder and a
// read-only target are refused up front. Each file is then written to a short
// temporary name beside its target and renamed into place only once every one
// has been written, so a failure leaves all of them as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "footage/frame_paths.h"

namespace camlift_host {

// A target that may not be replaced without --force (exit 1).
struct ReadOnlyTarget : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a name is, seen through every symlink: the volume and file it names.
struct FileId {
    std::uint64_t volume = 0, file = 0;
    bool operator==(const FileId& o) const { return volume == o.volume && file == o.file; }
};

class OutputPlan {
public:
    // `force`: read-only targets are replaced too.
    explicit OutputPlan(bool force) : force_(force) {}
    ~OutputPlan();  // removes what was written but not put in place
    OutputPlan(const OutputPlan&) = delete;
    OutputPlan& operator=(const OutputPlan&) = delete;

    // The report goes to stdout: no output may name the stream stdout is.
    // Before the first Add.
    void ReportOnStdout();

    // `name` as given (UTF-8), `option` how it was given ("--plot"). Throws
    // UsageError for a name that shares a file with an earlier one (or with
    // stdout), names a directory, a socket or a block device, or lies in a
    // missing folder; ReadOnlyTarget for a read-only file.
    void Add(const std::string& name, const std::string& option);

    // Throws UsageError when an output is one of `inputs` (UTF-16, as the
    // footage holds them) or of `others`. An output is looked for among the
    // inputs of its own folder by name; only an input that is a symlink, or
    // any input when an output has more than one link, is looked at on disk.
    // `listed`, when given, is the inputs' folder as its listing saw it, so that
    // its symlinks are known without listing it again.
    void CheckNotInputs(const std::vector<std::u16string>& inputs, const std::vector<std::filesystem::path>& others,
                        const ListedFolder* listed = nullptr) const;

    // Writes the output's bytes to its temporary file and flushes them to
    // disk (a stream, device or FIFO keeps them for Commit). Throws
    // std::runtime_error with the system's reason. Outputs of different names
    // may be staged on different threads at once.
    void Stage(const std::string& name, const std::string& bytes);
    // The same with the bytes handed to `put` in pieces as `produce` makes them.
    using Produce = std::function<void(const std::function<void(std::string_view)>& put)>;
    void Stage(const std::string& name, const Produce& produce);

    // Writes the streams, devices and FIFOs, then renames every temporary
    // file over its target (through a symlink, onto the file it names) and
    // flushes the folders. Throws std::runtime_error; the message says what
    // is in place.
    void Commit();

    // The names given, for messages: "a, b and c".
    std::string Names() const;
    bool empty() const { return outputs_.empty(); }
    std::size_t size() const { return outputs_.size(); }

private:
    enum class Kind {
        File,    // through a temporary file and a rename
        Device,  // a character device or FIFO, opened and written
        Stream,  // the file stdout or stderr is: written to that descriptor
    };
    struct Output {
        std::string name, option;
        std::filesystem::path target;  // symlinks followed
        Kind kind = Kind::File;
        int stream = -1;  // Kind::Stream: 1 or 2
        bool exists = false;
        FileId id;                // when it exists
        std::uint64_t links = 0;  // hard links, when it exists
        bool shareable = false;   // the null device: any number of outputs may name it
        bool has_folder = false;  // folder: the identity of the folder it lands in (a file)
        FileId folder;
        bool folds_case = false;     // the folder takes names that differ in case as one
        std::filesystem::path temp;  // once staged
        int temp_slot = -1;          // kept for removal should the run be stopped
        std::string direct_bytes;
        bool staged = false;
    };
    Output& Find(const std::string& name);

    bool force_;
    bool report_on_stdout_ = false;
    std::vector<Output> outputs_;
};

}  // namespace camlift_host
