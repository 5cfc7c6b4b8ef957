// camlift-host sample: an RPF sequence of a known camera, and camera.json
// with the camera-to-world matrix that each frame stores.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sample/motion.h"

namespace camlift_host {

struct SampleRequest {
    std::filesystem::path dir;
    int frames = 100;
    int width = 640;
    int height = 360;
    double fov_degrees = 0.0;  // set by the caller; see DefaultSampleFov
    int aspect_num = 1;        // pixel aspect N/D: the block's ky is kx x N / D
    int aspect_den = 1;
    Motion motion = Motion::Orbit;
    bool tagged = true;
    int first = 0;          // the render frame number of the first frame
    std::vector<int> drop;  // render frame numbers left unwritten, as a failed farm task leaves them
};

// The horizontal field of view that the module's zoom gives any composition,
// so that a sample's render and its imported camera see the same picture.
double DefaultSampleFov();

// Writes the frames and camera.json; returns the paths written, in order.
// Throws std::runtime_error naming the file on a write failure.
std::vector<std::filesystem::path> WriteSample(const SampleRequest& request);

// "frame_0007.rpf": four digits at least, more when the last number needs them.
std::string SampleFrameName(long long number, long long last);

}  // namespace camlift_host
