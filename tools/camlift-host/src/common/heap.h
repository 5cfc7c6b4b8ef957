// How camlift-host's heap is set up before any work.
#pragma once

namespace camlift_host {

// An import keeps a few hundred bytes a frame for as long as it runs (the
// project's keyframes, the paths, the report's keys), megabytes in all. On
// glibc: large blocks stay in the heap, which grows in large steps and is
// offered to the kernel for transparent huge pages, so a long import takes a
// few hundred page faults and TLB entries fewer per megabyte. Elsewhere, and
// where the kernel gives no huge pages, it changes nothing.
void SetUpHeap();

}  // namespace camlift_host
