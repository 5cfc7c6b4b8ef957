// USD as text (.usda, or packed in a .usdz): a Camera prim under an Xform keyed with translate and
// rotateXYZ time samples on the render's frame numbers.
#pragma once

#include <string>

#include "output/export.h"

namespace camlift_host {

// A prim name from a layer name: letters, digits and _ (others become _),
// not starting with a digit.
std::string UsdPrimName(const std::string& name);

std::string UsdaText(const ExportCamera& camera);

// The package form (.usdz): a zip archive, stored, whose one file is that
// text as "camera.usda", its data at a multiple of 64 bytes.
std::string UsdzBytes(const ExportCamera& camera);
std::string UsdzOf(const std::string& name, const std::string& layer);

}  // namespace camlift_host
