// The lens part of import and the --export files: which field of view the
// exports carry, what the frames' own lens says, and writing each file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/lens.h"
#include "common/diagnostics.h"
#include "model/outcome.h"

namespace camlift_host {

// Auto: the render's lens where the frames hold one, else the module's.
enum class LensChoice { Auto, Module, Render };

class OutputPlan;

struct ExportRequest {
    std::vector<std::string> files;  // UTF-8 names; extensions checked by the caller
    LensChoice lens = LensChoice::Auto;
    OutputPlan* plan = nullptr;  // holds the files; each is staged there, put in place by its Commit
    long gltf_origin = 0;        // the frame glTF keys at 0 s (GltfOrigin)
};

struct ExportRun {
    bool staged = true;              // every file staged; otherwise each failure is an error in `diag`
    std::vector<std::string> wrote;  // "wrote FILE: ...", said once the plan has put them in place
};

// The JSON's render_lens; empty when no frame has a perspective lens.
std::optional<LensSummary> SummaryOf(const RenderLens& lens, const Composition& comp);

// One line when the render's lens differs from the module's zoom by more than
// 0.01 degrees (or changes along the sequence); empty otherwise.
std::optional<std::string> LensNotice(const Outcome& outcome, const RenderLens& lens);

// Stages every requested export in the request's plan; its "wrote" line
// is said once the plan has put the files in place. With --lens auto one
// notice says which lens and why, and a glTF keyed at a rate that was
// assumed says so once. Warnings are held in `diag`, and a file that cannot
// be staged is an error there.
ExportRun RunExports(const ExportRequest& request, const Outcome& outcome, const RenderLens& lens, Diagnostics& diag);

}  // namespace camlift_host
