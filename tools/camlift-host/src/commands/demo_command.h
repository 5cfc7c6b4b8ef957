// camlift-host demo: a generated orbit, imported, printed, plotted and exported.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "common/diagnostics.h"

namespace camlift_host {

struct DemoOptions {
    std::string keep_dir;
    std::string plot = "camlift-demo.svg";
    std::string gltf = "camlift-demo.gltf";
};

CLI::App* AddDemoCommand(CLI::App& app, DemoOptions& options);
void RunDemoCommand(const DemoOptions& options, const std::string& module_path, Diagnostics& diag);

}  // namespace camlift_host
