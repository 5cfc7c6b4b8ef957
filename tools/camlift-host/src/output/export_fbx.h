// Binary FBX 7.4: one camera model keyed on its translation and rotation, in
// a Y-up right-handed world whose unit is a metre.
#pragma once

#include <cstdint>
#include <string>

#include "output/export.h"

namespace camlift_host {

// The film back's width in millimetres: three.js's film gauge, so that its
// FBXLoader frames the plate's width from the focal length alone.
constexpr double kFbxFilmWidthMm = 35.0;

// The FBX TimeMode of a rate N/D: 24, 25, 30 and 60 and the two NTSC rates
// by their modes, 14 (custom, with CustomFrameRate) otherwise.
int FbxTimeMode(std::int64_t num, std::int64_t den);

// Throws ExportRefused when a key's time does not fit FBX's.
std::string FbxBytes(const ExportCamera& camera);

}  // namespace camlift_host
