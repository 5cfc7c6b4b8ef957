// Counts every operator new in the process (bench binary, stand-in host,
// stand-in library and the loaded module alike), to show that an import's
// allocations grow with its frames and nothing else.
#pragma once

namespace camlift_bench {

long ProcessAllocations();

}  // namespace camlift_bench
