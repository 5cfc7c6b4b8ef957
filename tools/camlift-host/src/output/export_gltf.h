// glTF 2.0: one scene, one node with a perspective camera, one animation of
// its translation and rotation (LINEAR, seconds).
#pragma once

#include <string>

#include "output/export.h"

namespace camlift_host {

// JSON with the buffer embedded as a base64 data URI.
std::string GltfText(const ExportCamera& camera);
// The same text handed to `put` in pieces, the buffer's base64 made a block
// at a time from the keys.
void StreamGltf(const ExportCamera& camera, const PutBytes& put);

// The binary container: 12-byte header, JSON chunk, BIN chunk.
std::string GlbBytes(const ExportCamera& camera);

}  // namespace camlift_host
