// Plays the host around the module binary: loads it, builds a project around
// the frames, runs the entry, the menu update and the command, and copies out
// what the module built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "footage/frame_paths.h"
#include "model/outcome.h"

namespace camlift_host {

// The module could not be loaded or entered; the message says why.
struct ModuleError : CommandError {
    explicit ModuleError(const std::string& what) : CommandError(what, kExitUsage) {}
};

struct ImportRequest {
    std::string module_path;             // UTF-8; empty: the module built beside camlift-host
    std::vector<std::u16string> frames;  // the footage's paths, as the host keeps them (PathToUtf16)
    // Each index's render frame number; empty: the footage index.
    std::vector<std::optional<std::int64_t>> render_frames;
    bool render_frames_from_names = true;
    // Indices whose file the folder did not hold: already warned about, as
    // ranges, so not one by one again.
    std::vector<std::size_t> absent;
    Composition composition;
    bool show_progress = false;  // a line on stderr while the module runs, when stderr is a terminal
    // Frames that `frames` hands over another way (see HandOver), in index
    // order; the report shows their own paths.
    std::vector<SpecialFrame> special;
    std::optional<ListedFolder> listed;  // the footage's folder as listed, when it is one's
};

// Warnings (frames that did not open, resources the module left held) are
// held in `diag`; throws ModuleError. Frames are looked at only after the command,
// and only those that got no keyframes.
// `finish_beside`, when given, waits for work that reads the request's paths
// while the module runs (their elements stay put as the vector moves): it is
// called once the command returns, and on every way out, before those paths
// change or go. It must be safe to call more than once.
Outcome RunImport(ImportRequest request, Diagnostics& diag, const std::function<void()>& finish_beside = {});

}  // namespace camlift_host
