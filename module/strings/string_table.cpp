/*
 * Keeps the module's text in one static table, which the library looks up by id, and shows
 * messages from it through the host. The table must be registered before LookupString is used and
 * unregistered afterwards, either by the entry and OnUnload or by a StringTableRegistration
 * object.
 */
#include "strings/string_table.h"

#include "plugin/globals.h"

namespace {

// Writable static data, as the library expects to be handed it.
char kStr0[] = "$$$/HX/Camlift/LStr/0000=RPF Camera Import";
char kStr1[] = "$$$/HX/Camlift/LStr/0001=Unexpected end of file.";
char kStr2[] = "$$$/HX/Camlift/LStr/0002=RPF Camera";
char kStr3[] = "$$$/HX/Camlift/LStr/0003=Unsupported file type";
char kStr4[] = "$$$/HX/Camlift/LStr/0004=No camera data in the file.";
char kStr5[] = "$$$/HX/Camlift/LStr/0005=RPF Camera Import Missing suite.";
char kTableName[] = "Camlift";

// Entries stand in StringId order, 0 to 5, followed by the end entry. A new string changes the
// enum, this size and the count in gTable together.
StringTableEntry gEntries[7] = {
    {kStr0, 0, 0, 0}, {kStr1, 0, 0, 0}, {kStr2, 0, 0, 0},     {kStr3, 0, 0, 0},
    {kStr4, 0, 0, 0}, {kStr5, 0, 0, 0}, {nullptr, -1, -1, 0},
};

StringTable gTable = {kTableName, 7, gEntries};

constexpr std::int32_t kMessageCapacity = 1024;

}  // namespace

StringTable* gStringTable = &gTable;

const char* LookupString(StringId id) { return Y_ZLookupLStrCache(gStringTable, id, 0, 0); }

void ReportMessage(SuiteCache& cache, const char* context, StringId id) {
    char buffer[kMessageCapacity];
    buffer[0] = '\0';
    std::int32_t result = 0;
    if (context == nullptr) {
        result = Y_CopyString(LookupString(id), kMessageCapacity, buffer);
    } else {
        const char* message = LookupString(id);
        const char* name = LookupString(StrCommandName);
        result = Y_SubString(buffer, kMessageCapacity, name, context, message);
    }
    // Fetched even when the text did not fit, so a missing suite throws either way. A nonzero
    // `result` means no message is shown.
    const hx::UtilitySuite7& utility = cache.UtilitySuite7();
    if (result == 0) utility.ShowMessage(gPluginId, buffer);
}

StringTableRegistration::StringTableRegistration() { Y_ZRegisterLStrCache(&gStringTable, 0); }
StringTableRegistration::~StringTableRegistration() { Y_ZUnregisterLStrCache(&gStringTable); }

extern "C" ErrorCode OnUnload(void* /*plugin_refcon*/) {
    Y_ZUnregisterLStrCache(&gStringTable);
    return 0;
}
