// The camera layer a command creates, with its fixed settings.
#pragma once

#include "suite_cache.h"

inline constexpr double kCameraFilmSize = 102.05;
inline constexpr double kZoomFactor = 99.21;
inline constexpr std::int32_t kStreamPosition = 1;
inline constexpr std::int32_t kStreamScale = 2;
inline constexpr std::int32_t kStreamZRotation = 3;
inline constexpr std::int32_t kStreamXRotation = 8;
inline constexpr std::int32_t kStreamYRotation = 9;
inline constexpr std::int32_t kStreamZoom = 11;

// Sets `layer` to null first, then to the new layer; it keeps the layer also
// when a later step throws.
void CreateCameraLayer(SuiteCache& cache, hx::CompH comp, hx::LayerH& layer);
