// The pure arithmetic between a frame's camera matrix and what is keyed for
// it: no host, no state. The keyer and camlift-host inspect share it.
#pragma once

#include "rpf/camera_matrix.h"
#include "library/maker_library.h"

// The matrix as the library's M_Matrix4, element for element.
M_Matrix4 ToMatrix4(const CameraMatrix& matrix);

// The five values one frame is keyed with, from its decomposition (angles as
// unwrapped).
struct KeyedValues {
    double scale[3];     // stream 2, percent
    double x_rotation;   // stream 8, degrees
    double y_rotation;   // stream 9, degrees
    double z_rotation;   // stream 3, degrees
    double position[3];  // stream 1
};
KeyedValues KeyedValuesOf(const M_Matrix4Decomp& d);
