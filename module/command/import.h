// The command: from the selected RPF layer to the keyed camera layer.
#pragma once

#include "library/maker_library.h"
#include "suites/suite_cache.h"

// The text of a path handle into `path` (whose storage it reuses); the handle is freed.
void ReadPathHandle(const hx::MemorySuite1& memory, hx::MemH handle, WideString& path);
void ImportRpfCamera(SuiteCache& cache, hx::CompH comp, hx::FootageH footage);

extern "C" ErrorCode OnCommand(void* plugin_refcon, void* refcon, std::int32_t command,
                               std::int32_t hook_priority, std::uint32_t options,
                               unsigned char* handled);
