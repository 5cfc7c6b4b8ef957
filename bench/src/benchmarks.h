// Registration of the benchmark families, and the frame sets they share.
#pragma once

#include "frame_store.h"

namespace camlift_bench {

// Small frames, as a renderer writes for previews; the import sets are the
// first N of kSmallFrames.
inline constexpr int kSmallWidth = 64;
inline constexpr int kSmallHeight = 64;
// A large frame: 4320 scanline offsets and a real image behind the camera block.
inline constexpr int kLargeWidth = 4096;
inline constexpr int kLargeHeight = 4320;
// Files that the reader benchmark goes round, so that each read opens another
// file than the read before (the large ones take 878 KB each).
inline constexpr int kReaderFiles = 256;
inline constexpr int kImportFrames[] = {1000, 10000, 100000};
// Whole-process runs (scripts/bench): a sequence of HD frames, and the small
// frames at two lengths.
inline constexpr int kHdWidth = 1920;
inline constexpr int kHdHeight = 1080;
inline constexpr int kProcessFrames = 10000;

FrameSetDesc SmallFrames(int count);
FrameSetDesc LargeFrames(int count);
FrameSetDesc HdFrames(int count);

void RegisterReaderBenchmarks();
void RegisterImportBenchmarks();
void RegisterGroupingBenchmarks();

}  // namespace camlift_bench
