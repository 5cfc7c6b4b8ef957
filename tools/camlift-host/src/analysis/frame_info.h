// camlift-host inspect: what one RPF frame holds, and what the module's own
// reader makes of it.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace camlift_host {

struct ReaderFailure {
    std::filesystem::path file;
    int code = 0;
    std::string message;  // what the reader showed
};

// The files the reader refused, in order; empty when it took every one.
// `verbose`: the whole view of each frame; otherwise one line a frame.
std::vector<ReaderFailure> InspectFiles(const std::vector<std::filesystem::path>& files, bool verbose,
                                        std::ostream& out);

}  // namespace camlift_host
