// The lens part of import and the --export files: which field of view the
// exports carry, what the frames' own lens says, and writing each file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/lens.h"
#include "import/outcome.h"

namespace camlift_host {

enum class LensChoice { Module, Render };

struct ExportRequest {
    std::vector<std::string> files;  // UTF-8 names; extensions checked by the caller
    LensChoice lens = LensChoice::Module;
};

// The JSON's render_lens; empty when no frame has a perspective lens.
std::optional<LensSummary> SummaryOf(const RenderLens& lens, const Composition& comp);

// One line when the render's lens differs from the module's zoom by more than
// 0.01 degrees (or changes along the sequence); empty otherwise.
std::optional<std::string> LensNotice(const Outcome& outcome, const RenderLens& lens);

// Writes every requested export. Returns the errors (empty: all written);
// warnings go to `warnings`.
std::vector<std::string> RunExports(const ExportRequest& request, const Outcome& outcome, const RenderLens& lens,
                                    std::vector<std::string>& warnings);

}  // namespace camlift_host
