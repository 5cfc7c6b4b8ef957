// The camera layer a command creates, with its fixed settings.
#pragma once

#include "suites/suite_cache.h"

inline constexpr double kCameraFilmSize = 102.05;
inline constexpr double kZoomFactor = 99.21;

// Sets `layer` to null first, then to the new layer; it keeps the layer also
// when a later step throws.
void CreateCameraLayer(SuiteCache& cache, hx::CompH comp, hx::LayerH& layer);
