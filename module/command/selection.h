// Whether the host's selection is a layer with RPF footage in a composition.
#pragma once

#include "suites/suite_cache.h"

void FindRpfSelection(hx::CompH& comp, hx::FootageH& footage, bool& ok);

extern "C" ErrorCode OnUpdateMenu(void* plugin_refcon, void* refcon, std::int32_t active_window);
