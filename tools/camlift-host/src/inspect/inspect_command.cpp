/*
 * Defines the inspect subcommand and carries it out. Parsing fills the options object that was
 * bound to the subcommand, and the run then turns those words into a list of frame files, either a
 * directory's frames or the files as named. The report is collected and written first, and the
 * failures the reader returned are said after it and decide the exit status.
 */
#include "inspect/inspect_command.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "common/cli.h"
#include "common/text.h"
#include "import/run_import.h"
#include "inspect/frame_info.h"

namespace camlift_host {

// The parser keeps references to the fields of `options`, so that object must outlive the parse.
CLI::App* AddInspectCommand(CLI::App& app, InspectOptions& options) {
    CLI::App* inspect_cmd = app.add_subcommand("inspect",
                                               "show what RPF frames hold and what the module's reader makes of them");
    inspect_cmd->add_option("PATH", options.files, "frame files, or one directory (its *.rpf files in natural order)")
        ->required();
    inspect_cmd->add_flag("--verbose", options.verbose,
                          "the whole view of every frame (the default for one frame; more get one line each)");
    return inspect_cmd;
}

int RunInspectCommand(const InspectOptions& options) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error_code overload a path that cannot be queried counts as no directory instead of
    // throwing, and falls to the checks below.
    if (options.files.size() == 1 && std::filesystem::is_directory(PathFromUtf8(options.files[0]), ec)) {
        // The frames an import of the folder takes, in its order.
        std::vector<SpecialFrame> special;
        for (const std::u16string& frame : RpfFilesIn(PathFromUtf8(options.files[0]), &special))
            files.push_back(PathFromUtf16(frame));
        // The indices refer to the complete list, so this must follow the loop that fills it.
        for (SpecialFrame& f : special) files[f.index] = std::move(f.path);  // the bytes as they are
        if (files.empty()) throw UsageError("no RPF files (*.rpf) in directory " + options.files[0]);
    } else {
        for (const std::string& name : options.files) {
            const std::filesystem::path path = PathFromUtf8(name);
            if (!std::filesystem::exists(path, ec)) throw UsageError("no such file: " + name);
            if (std::filesystem::is_directory(path, ec))
                throw UsageError("a directory must be the only PATH: " + name + " is a directory");
            files.push_back(path);
        }
    }
    std::ostringstream out;
    // Files are counted after a directory is expanded, so a folder holding one frame gets the
    // whole view too.
    const std::vector<ReaderFailure> failures = InspectFiles(files, options.verbose || files.size() == 1, out);
    WriteStdout(out.str());
    // A file that was not opened is a gap, as in an import; the reader's refusals are errors.
    for (const ReaderFailure& f : failures)
        Say(f.code ? "error" : "warning",
            PathToUtf8(f.file) + ": " + f.message + (f.code ? " (code " + std::to_string(f.code) + ")" : ""));
    // A failure with code 0 is only said as a warning, yet it still makes the status kExitFailed.
    return failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace camlift_host
