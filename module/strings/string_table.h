// The module's six localized strings and the one way it shows a message.
#pragma once

#include <cstdint>

#include "maker_library.h"
#include "suite_cache.h"

enum StringId : std::int32_t {
    StrCommandName = 0,
    StrUnexpectedEof = 1,
    StrCameraLayerName = 2,
    StrUnsupportedFileType = 3,
    StrNoCameraData = 4,
    StrMissingSuite = 5,
};

extern StringTable* gStringTable;

// The text to show for a string id.
const char* LookupString(StringId id);

// Shows string `id` in a host alert, alone or as "name, context, text" when a
// context is given. Throws only kErrMissingSuite, when no Utility suite can be had.
void ReportMessage(SuiteCache& cache, const char* context, StringId id);

extern "C" ErrorCode OnUnload(void* plugin_refcon);
