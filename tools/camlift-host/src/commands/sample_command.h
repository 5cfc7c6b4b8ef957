// camlift-host sample: an RPF sequence of a known camera, and its camera.json.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "common/diagnostics.h"
#include "sample/motion.h"

namespace camlift_host {

struct SampleOptions {
    std::string dir;
    int frames = 100;
    int width = 640;
    int height = 360;
    double fov = 0.0;  // set by AddSampleCommand: the one the module's zoom gives
    std::string pixel_aspect = "1/1";
    Motion motion = Motion::Orbit;
    bool untagged = false;
    int first = 0;
    std::string drop;    // "7,12-14"
    bool force = false;  // write into a folder that holds frames already
};

CLI::App* AddSampleCommand(CLI::App& app, SampleOptions& options);
void RunSampleCommand(const SampleOptions& options, Diagnostics& diag);

}  // namespace camlift_host
