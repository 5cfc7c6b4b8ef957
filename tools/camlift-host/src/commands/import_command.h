// camlift-host import: the module run on RPF frames of the user's own.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/diagnostics.h"
#include "pipeline/import_pipeline.h"

namespace camlift_host {

CLI::App* AddImportCommand(CLI::App& app, ImportOptions& options);
void RunImportCommand(const ImportOptions& options, const std::string& module_path, Diagnostics& diag);

}  // namespace camlift_host
