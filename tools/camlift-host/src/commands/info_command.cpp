/*
 * Resolves its arguments to a list of frame files, inspects them and prints the findings, then
 * reports the files that failed. The view is gathered in a string first, so an exception during
 * inspection leaves standard output without half a report. Failures come back as a list and set
 * the exit status through Diagnostics.
 */
#include "commands/info_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "common/cli.h"
#include "common/text.h"
#include "footage/footage_args.h"
#include "analysis/frame_info.h"

namespace camlift_host {

CLI::App* AddInspectCommand(CLI::App& app, InspectOptions& options) {
    CLI::App* inspect_cmd = app.add_subcommand("inspect",
                                               "show what RPF frames hold and what the module's reader makes of them");
    inspect_cmd
        ->add_option("PATH", options.files,
                     "what import takes: one folder of one sequence, one pattern (DIR/shot.####.rpf), or frame files")
        ->required();
    inspect_cmd->add_option("--frames", options.frames, "the frame numbers of a folder or pattern")
        ->type_name("FIRST-LAST");
    inspect_cmd->add_flag("--verbose", options.verbose,
                          "the whole view of every frame (the default for one frame; more get one line each)");
    return inspect_cmd;
}

void RunInspectCommand(const InspectOptions& options, Diagnostics& diag) {
    // What import takes, in its order: a folder, a pattern or a list.
    std::vector<SpecialFrame> special;
    Footage footage;
    try {
        footage = FootageFrom(options.files, options.frames, special, options.verbose);
    } catch (const FolderRefused& refused) {
        // Turned into a UsageError, so that a refused folder ends the command with the usage
        // status, 2.
        throw UsageError(refused.what());
    }
    std::vector<std::filesystem::path> files;
    files.reserve(footage.paths.size());
    for (const std::u16string& frame : footage.paths) files.push_back(PathFromUtf16(frame));
    // The index counts in the whole footage list, so this waits until files is filled. It must lie
    // below files.size(), as the subscript checks nothing.
    for (SpecialFrame& f : special) files[f.index] = std::move(f.path);  // the bytes as they are
    std::ostringstream out;
    // A single file gets the whole view even without --verbose.
    const std::vector<ReaderFailure> failures = InspectFiles(files, options.verbose || files.size() == 1, out);
    WriteStdout(out.str());
    // A file that was not opened is a gap, as in an import; the reader's refusals are errors.
    for (const ReaderFailure& f : failures)
        diag.Say(f.code ? Level::Error : Level::Warning,
                 PathToUtf8(f.file) + ": " + f.message + (f.code ? " (code " + std::to_string(f.code) + ")" : ""));
}

}  // namespace camlift_host
