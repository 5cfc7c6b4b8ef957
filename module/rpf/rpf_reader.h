// Reads the camera transform out of one RPF frame file.
#pragma once

#include <cstdio>

#include "suite_cache.h"

inline constexpr ErrorCode kErrFileRead = 0x13B002;
inline constexpr ErrorCode kErrUnsupported = 0x13B003;
inline constexpr ErrorCode kErrNoCameraData = 0x13B004;

inline constexpr const char* kReaderContext = "Cmalift_ExtractCameraData";

// Row-major 4x4, laid out as M_Matrix4: last column (0, 0, 0, 1), translation in row 3.
struct CameraMatrix {
    double m[16];
};

// `file` is open for reading ("rb") at its start. Returns 0 and fills `matrix`,
// or shows the file's message and returns its code, leaving `matrix` untouched.
ErrorCode ExtractCameraData(SuiteCache& cache, std::FILE* file, CameraMatrix& matrix);

// The program text test: the first "(" group must hold a "P".
bool ProgramTextHasCameraData(const unsigned char* text, std::size_t length);
