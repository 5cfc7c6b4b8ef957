// The command: from the selected RPF layer to the keyed camera layer.
#pragma once

#include "maker_library.h"
#include "suite_cache.h"

WideString WideStringFromHandle(const hx::MemorySuite1& memory, hx::MemH handle);
void ImportRpfCamera(SuiteCache& cache, hx::CompH comp, hx::FootageH footage);

extern "C" ErrorCode OnCommand(void* plugin_refcon, void* refcon, std::int32_t command,
                               std::int32_t hook_priority, std::uint32_t options,
                               unsigned char* handled);
