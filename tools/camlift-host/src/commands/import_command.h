// camlift-host import: the module run on RPF frames of the user's own.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/composition.h"
#include "common/diagnostics.h"
#include "footage/frame_paths.h"
#include "footage/render_folder.h"
#include "model/outcome.h"
#include "output/export_run.h"
#include "output/report.h"

namespace camlift_host {

struct ImportOptions {
    std::vector<std::string> paths;
    CompositionRequest composition;  // size from the frames unless given; 24 fps unless given
    Format format = Format::Table;
    std::string output;
    std::string plot;
    std::vector<std::string> exports;
    LensChoice lens = LensChoice::Auto;
    std::string frames;         // --frames FIRST-LAST; empty: what the folder holds
    bool show_progress = true;  // the progress line, when stderr is a terminal (not with --quiet)
    bool quiet = false;
    bool strict = false;
    bool force = false;          // read-only outputs are replaced
    bool verbose = false;        // a refused folder lists every sequence, not a screenful
    bool shift_to_zero = false;  // glTF keys the first frame at 0 s
    bool partial = false;        // a failed import still writes what was keyed
};

CLI::App* AddImportCommand(CLI::App& app, ImportOptions& options);
void RunImportCommand(const ImportOptions& options, const std::string& module_path, Diagnostics& diag);

// The footage of import's PATH arguments: one folder, one pattern (over
// `frames`, FIRST-LAST, when given), or a list of files in footage order.
// Frames the module must be handed another way go to `special`, by index.
// `list_all` lists every sequence of a refused folder. Throws UsageError, and
// FolderRefused for a folder that holds no one sequence.
Footage FootageFrom(const std::vector<std::string>& args, const std::string& frames, std::vector<SpecialFrame>& special,
                    bool list_all = false);

// Throws UsageError unless the name's extension picks an export format.
void CheckExportName(const std::string& file);

// The command's alerts and what we can tell about them, held after the
// warnings; an import that failed or built no camera is an error.
void Conclude(const Outcome& outcome, Diagnostics& diag);

}  // namespace camlift_host
