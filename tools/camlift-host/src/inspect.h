// camlift-host inspect: what one RPF frame holds, and what the module's own
// reader makes of it.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

namespace camlift_host {

// Returns 0 when the reader took every file, else the first reader code.
int InspectFiles(const std::vector<std::filesystem::path>& files, std::ostream& out);

}  // namespace camlift_host
