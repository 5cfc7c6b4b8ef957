// Nuke's .chan text: one line a keyed frame.
#pragma once

#include <string>

#include "output/export.h"

namespace camlift_host {

// "frame tx ty tz rx ry rz vfov": the footage index, the translation, the
// rotation in degrees for order ZXY (R = Ry·Rx·Rz) and the vertical field of
// view in degrees; every double with the digits to read back unchanged.
std::string ChanText(const ExportCamera& camera);
// The same text handed to `put` in pieces as it is made.
void StreamChan(const ExportCamera& camera, const PutBytes& put);

}  // namespace camlift_host
