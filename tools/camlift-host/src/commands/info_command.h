// camlift-host inspect: what RPF frames hold and what the module's reader makes of them.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace camlift_host {

struct InspectOptions {
    std::vector<std::string> files;
    std::string frames;  // --frames FIRST-LAST
    bool verbose = false;
};

CLI::App* AddInspectCommand(CLI::App& app, InspectOptions& options);
int RunInspectCommand(const InspectOptions& options);

}  // namespace camlift_host
