// Keys one frame's camera matrix onto the camera layer.
#pragma once

#include "library/maker_library.h"
#include "rpf/rpf_reader.h"
#include "suites/suite_cache.h"

// The last keyed frame's decomposition, angles as unwrapped.
extern M_Matrix4Decomp gPreviousDecomp;

hx::KeyTime FrameKeyTime(std::int32_t index, double fps);

// Moves `angle` by whole turns so that angle - previous lies in (-pi, pi].
// Non-finite angles or differences are left as they are.
double UnwrapAngle(double angle, double previous);

// `first_of_command`: the first frame this command keys. It is not unwrapped
// against the previous record, which then belongs to an earlier command.
void KeyCameraFrame(SuiteCache& cache, hx::CompH comp, hx::LayerH layer, std::int32_t index,
                    const CameraMatrix& matrix, bool first_of_command);
void SetKeyframe1D(SuiteCache& cache, hx::LayerH layer, std::int32_t stream,
                   const hx::KeyTime& time, double value);
void SetKeyframe3D(SuiteCache& cache, hx::LayerH layer, std::int32_t stream,
                   const hx::KeyTime& time, double x, double y, double z);
