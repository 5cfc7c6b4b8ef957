// The entry point: records the host's values, registers the strings, the menu
// command and the three hooks.
#include <exception>

#include "plugin/export.h"
#include "plugin/globals.h"
#include "command/import.h"
#include "library/maker_library.h"
#include "command/selection.h"
#include "strings/string_table.h"
#include "suites/suite_cache.h"

CAMLIFT_EXPORT ErrorCode GPMain_Camlift(const hx::BasicSuite* basic, std::int32_t /*major*/,
                                        std::int32_t /*minor*/, hx::PluginId plugin_id,
                                        void** /*global_refcon*/) {
    // Two codes are kept apart so that an exception outranks the string registration's result. If
    // registration returned 5 and a later step threw 7, the host gets 7; with no throw it gets 5.
    ErrorCode result = 0;
    ErrorCode caught = 0;
    // Stored before any hook is registered, since the hooks and ReportMessage read these globals
    // instead of receiving the values.
    gBasicSuite = basic;
    gPluginId = plugin_id;
    try {
        SuiteCache cache(basic);
        // Must come before AddToMenu, whose name argument is looked up in this table.
        result = Y_ZRegisterLStrCache(&gStringTable, 0);
        const hx::CommandSuite1& command = cache.CommandSuite1();
        // OnUpdateMenu enables the command by this same number, so the two must agree.
        Check(command.AddToMenu(kCommandNumber, LookupString(StrCommandName), kMenuId,
                                kMenuPosition));
        const hx::RegisterSuite6& reg = cache.RegisterSuite6();
        Check(reg.CommandHook(plugin_id, hx::kHookPriorityDefault, hx::kCommandHookAllCommands,
                              OnCommand, nullptr));
        Check(reg.UpdateMenuHook(plugin_id, OnUpdateMenu, nullptr));
        Check(reg.UnloadHook(plugin_id, OnUnload, nullptr));
    } catch (ErrorCode code) {
        caught = code;
    } catch (const std::exception& error) {
        caught = Y_TranslateAndReportException(error);
    }
    return caught != 0 ? caught : result;
}
