// The at-a-glance SVG of an imported camera: its path from above and from the
// side with the view direction every few frames, and its rotation and position
// curves over time.
#pragma once

#include <string>

#include "model/outcome.h"

namespace camlift_host {

std::string PlotSvg(const Outcome& outcome);

}  // namespace camlift_host
