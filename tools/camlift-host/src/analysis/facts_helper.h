// Under Windows a long footage's frame facts are read in helper processes,
// camlift-host itself started with one argument: wine holds one lock of the
// process over each handle's close and each first read's file fetch, so a
// pass of its own beside the module's reads takes as long again as those
// reads, where other processes take nothing from them. Each reads as fast as
// the module, so a few share the frames and finish before it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "analysis/frame_facts.h"

namespace camlift_host {

// The helper's only argument.
inline constexpr char kFactsHelperArgument[] = "--frame-facts-helper";

// Names the program to start as the helper (camlift-host's main, on
// Windows); with none named every frame is read in this process.
void UseFactsHelper(const std::filesystem::path& program);

// How many helpers read `frames` frames, a run of them each: none unless one
// is named and each has enough frames to pay for starting it.
std::size_t FactsHelpers(std::size_t frames);

// The facts of paths[0, count), footage indices from `first`, read by the
// helper; false, with `facts` as they were, when it could not be started or
// did not give them whole.
bool ReadFactsInHelper(const std::u16string* paths, std::size_t count, std::size_t first, FootageFacts& facts);

// The helper's side: the first index and the paths on standard input, the
// facts as text on standard output. Returns the exit status.
int RunFactsHelper();

}  // namespace camlift_host
