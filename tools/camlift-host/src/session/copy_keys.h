// The host's keyframes of one stream copied into the report's keys.
#pragma once

#include <cstddef>

#include "model/outcome.h"
#include "standin/host.h"

namespace camlift_host {

// Copies `count` keyframes of a stream of `dims` dimensions (3 at most are
// kept) into `out`; true when they come in time order.
bool CopyKeys(const standin::Keyframe* from, std::size_t count, std::size_t dims, Key* out);

}  // namespace camlift_host
