// Frames whose camera matrix is no rotation: sheared, singular or mirrored.
// The module's decomposition keys a rotation for them all the same, which for
// a shear or a singular matrix is not the frame's own view; such frames are
// named, and the exports take the rotation nearest to the matrix.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/outcome.h"

namespace camlift_host {

// Rows of the upper 3x3 further from orthogonal than this (after each row's
// length is taken out) make a frame odd.
constexpr double kOrthogonalTolerance = 1e-4;

// The camera-to-world of field 0 as the frame stores it (4 rows of 3, row
// vectors); nullopt when its rotation part is a rotation times a scale.
std::optional<OddMatrix> CheckMatrix(long frame, const std::array<float, 12>& rows);

// The one warning for the odd frames among those keyed; empty when none.
std::string OddMatrixWarning(const std::vector<OddMatrix>& odd);

}  // namespace camlift_host
