// Camera motions for sample sequences, as the renderer stores them: world
// right-handed and Z-up, the camera looking along its local -Z with +Y up;
// camera-to-world, row vectors, translation in row 3 (row-major 4x4).
#pragma once

#include <array>
#include <optional>
#include <string>

namespace camlift_host {

enum class Motion { Orbit, Pan, Roll, Still, Spin, Nadir, Whip };

const char* MotionName(Motion motion);

using Matrix4 = std::array<double, 16>;

// The camera of frame `index` of `count`.
//   orbit: one full turn around the origin, looking at it from above;
//   pan:   standing still, turning from 40 degrees left to 40 degrees right;
//   roll:  standing still, looking at the origin, rolling one full turn;
//   still: one fixed camera;
//   spin:  standing still, panning three whole turns;
//   nadir: crossing high above the origin, looking almost straight down;
//   whip:  standing still, whip-panning 150 degrees from each frame to the next.
Matrix4 CameraToWorld(Motion motion, int index, int count);

}  // namespace camlift_host
