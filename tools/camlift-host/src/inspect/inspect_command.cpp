#include "inspect/inspect_command.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "common/cli.h"
#include "common/text.h"
#include "inspect/frame_info.h"

namespace camlift_host {

CLI::App* AddInspectCommand(CLI::App& app, InspectOptions& options) {
    CLI::App* inspect_cmd = app.add_subcommand("inspect",
                                               "show what RPF frames hold and what the module's reader makes of them");
    inspect_cmd->add_option("FILE", options.files, "frame files")->required();
    return inspect_cmd;
}

int RunInspectCommand(const InspectOptions& options) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : options.files) {
        const std::filesystem::path path = PathFromUtf8(name);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) throw UsageError("no such file: " + name);
        if (std::filesystem::is_directory(path, ec)) throw UsageError("is a directory, not a frame file: " + name);
        files.push_back(path);
    }
    std::ostringstream out;
    const std::vector<ReaderFailure> failures = InspectFiles(files, out);
    WriteStdout(out.str());
    for (const ReaderFailure& f : failures)
        Say("error", PathToUtf8(f.file) + ": " + f.message + (f.code ? " (code " + std::to_string(f.code) + ")" : ""));
    return failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace camlift_host
