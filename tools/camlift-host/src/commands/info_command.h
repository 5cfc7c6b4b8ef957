// camlift-host inspect: what RPF frames hold and what the module's reader makes of them.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/diagnostics.h"

namespace camlift_host {

struct InspectOptions {
    std::vector<std::string> files;
    std::string frames;  // --frames FIRST-LAST
    bool verbose = false;
};

CLI::App* AddInspectCommand(CLI::App& app, InspectOptions& options);
// A frame the reader refuses is an error; one that does not open is a gap, a warning.
void RunInspectCommand(const InspectOptions& options, Diagnostics& diag);

}  // namespace camlift_host
