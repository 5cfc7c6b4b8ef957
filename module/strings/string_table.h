// The module's six localized strings and the one way it shows a message.
#pragma once

#include <cstdint>

#include "library/maker_library.h"
#include "suites/suite_cache.h"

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

// Shows string `id` in a host alert: alone, or when a context is given joined
// by Y_SubString after the command's name and the context (the library decides
// how). Throws only kErrMissingSuite, when no Utility suite can be had.
void ReportMessage(SuiteCache& cache, const char* context, StringId id);

// Registers the string table for as long as it lives, for code that runs the
// reader without the entry (camlift-host inspect); the entry and OnUnload
// register and unregister it for the host.
class StringTableRegistration {
public:
    StringTableRegistration();
    ~StringTableRegistration();
    StringTableRegistration(const StringTableRegistration&) = delete;
    StringTableRegistration& operator=(const StringTableRegistration&) = delete;
};

extern "C" ErrorCode OnUnload(void* plugin_refcon);
