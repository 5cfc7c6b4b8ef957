// The footage of a command's PATH arguments (import, inspect): one folder,
// one pattern, or a list of files in footage order.
#pragma once

#include <string>
#include <vector>

#include "footage/frame_paths.h"
#include "footage/render_folder.h"

namespace camlift_host {

// One folder, one pattern (over `frames`, FIRST-LAST, when given), or a list
// of files in footage order. Frames the module must be handed another way go
// to `special`, by index. `list_all` lists every sequence of a refused folder.
// Throws UsageError, and FolderRefused for a folder that holds no one sequence.
Footage FootageFrom(const std::vector<std::string>& args, const std::string& frames, std::vector<SpecialFrame>& special,
                    bool list_all = false);

}  // namespace camlift_host
