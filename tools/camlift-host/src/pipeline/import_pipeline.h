// An import as its stages, the same for every command that imports:
//   plan     the footage's frames as the module will meet them, every output
//            named and checked, the composition (no frame is read but the
//            first frame's header, for the size);
//   run      the module through the stand-in host, and the frame facts read
//            beside it;
//   render   the report, the plot and the exports, staged in the plan;
//   deliver  the report on stdout, the files put in place, the verdict.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/composition.h"
#include "analysis/frame_facts.h"
#include "analysis/lens.h"
#include "common/diagnostics.h"
#include "footage/frame_paths.h"
#include "model/outcome.h"
#include "output/export_run.h"
#include "output/output_plan.h"
#include "output/report.h"
#include "session/run_import.h"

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

// The footage of the options' PATH arguments as the request's frames, with
// the warnings about them. Throws UsageError.
ImportRequest FootageRequest(const ImportOptions& options, Diagnostics& diag);

struct ImportPlan {
    ImportRequest request;  // moved into the run
    std::string output, plot;
    bool strict = false, partial = false;
    ExportRequest exports;  // its plan is `outputs`
    std::unique_ptr<OutputPlan> outputs;
    std::unique_ptr<FrameLinks> links;  // held until the run is over
    bool wants_lens = false;            // every frame's head, the rest read beside the module
    CompositionRequest composition;     // as asked, for the pixel aspect's warning
    FootageFacts facts;                 // the leading frames' heads
    std::size_t leading = 0;            // the first frame not read yet
    // The report's bytes, handed over a piece at a time.
    std::function<void(const Outcome&, const PutBytes&)> report;
};

// Every output named and checked, the special frames handed over, and the
// composition made from the leading frames' heads, before any other work.
// Throws UsageError, ReadOnlyTarget.
ImportPlan PlanImport(ImportRequest request, const ImportOptions& options, const std::string& module_path,
                      Diagnostics& diag);

struct ImportRun {
    Outcome outcome;
    FootageFacts facts;  // every frame's, when the plan wants the lens
};

// Throws ModuleError for a module that does not load.
ImportRun RunPlanned(ImportPlan& plan, Diagnostics& diag);

struct RenderedOutputs {
    bool import_failed = false;
    bool keep_all = false;            // a failed import writes nothing (no --partial)
    std::vector<std::string> strict;  // what --strict refuses
    ExportRun exports;
};

// The outputs' bytes, staged in the plan (the report into its file as it is
// made); what fails is an error in `diag`.
RenderedOutputs RenderOutputs(ImportPlan& plan, const ImportRun& run, Diagnostics& diag);

// The report on stdout unless it goes to a file, then every file put in
// place, or none; the import's verdict last. Returns whether the files are in
// place.
bool Deliver(ImportPlan& plan, const ImportRun& run, const RenderedOutputs& rendered, Diagnostics& diag);

// The command's alerts and what we can tell about them, held after the
// warnings; an import that failed or built no camera is an error.
void Conclude(const Outcome& outcome, Diagnostics& diag);

}  // namespace camlift_host
