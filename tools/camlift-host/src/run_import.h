// Plays the host around the module binary: loads it, builds a project around
// the frames, runs the entry, the menu update and the command, and copies out
// what the module built.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "outcome.h"

namespace camlift_host {

// The module could not be loaded or entered; the message says why.
struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ImportRequest {
    std::string module_path;  // UTF-8; empty: the module built beside camlift-host
    std::vector<std::filesystem::path> frames;
    Composition composition;
};

// Warnings (frames that cannot be opened, resources the module left held) go
// to `warnings`; throws ModuleError.
Outcome RunImport(const ImportRequest& request, std::vector<std::string>& warnings);

// Each file of a directory whose extension is .rpf (any case), in natural order.
std::vector<std::filesystem::path> RpfFilesIn(const std::filesystem::path& dir);


}  // namespace camlift_host
