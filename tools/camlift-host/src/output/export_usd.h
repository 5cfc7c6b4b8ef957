// USD as text (.usda): a Camera prim under an Xform keyed with translate and
// rotateXYZ time samples on the render's frame numbers.
#pragma once

#include <string>

#include "output/export.h"

namespace camlift_host {

// A prim name from a layer name: letters, digits and _ (others become _),
// not starting with a digit.
std::string UsdPrimName(const std::string& name);

std::string UsdaText(const ExportCamera& camera);

}  // namespace camlift_host
