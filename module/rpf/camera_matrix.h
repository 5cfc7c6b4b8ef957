// The camera transform of one frame, as the reader hands it on.
#pragma once

// Row-major 4x4, laid out as M_Matrix4: last column (0, 0, 0, 1), translation in row 3.
struct CameraMatrix {
    double m[16];
};
