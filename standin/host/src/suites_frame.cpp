// The basic suite, and the suites of the plug-in's frame: menu command,
// hook registration, alerts and the cursor.
#include <string>

#include "operation.h"
#include "suites.h"

namespace standin {

using std::to_string;

namespace {

// Shared by both basic operations for their call text, and by the message about a release that is
// not held, so a suite reads the same in each.
std::string SuiteArgs(const char* name, std::int32_t version) { return Join(Quote(name), to_string(version)); }

}  // namespace

// ---- Basic ----

ErrorCode Basic_AcquireSuite(const char* name, std::int32_t version, const void** table) {
    // The lambda captures the parameters by reference, which holds because the check object lives
    // no longer than this call.
    Checks call(Op::BasicAcquireSuite, [&](const Host::Impl&) { return SuiteArgs(name, version); });
    call.Need(name != nullptr, "null suite name");
    call.Need(table != nullptr, "null out table");
    // Has to return before the write below, since table may be null here.
    if (const ErrorCode refused = call.Refused()) return refused;
    *table = nullptr;
    // Comes after the out table is cleared and before any count changes, so a call stopped here
    // leaves null in *table and the counts as they were.
    if (const ErrorCode stop = call.Stop()) return stop;
    Host::Impl& h = call.host();
    // Forced faults are keyed by name alone, so one entry covers every version of that suite.
    // NullTable yields 0 with *table still null, and any other kind yields the stored code.
    // Neither raises the counts, so a forced acquire leaves nothing to release.
    if (!h.acquire_faults.empty()) {
        const auto forced = h.acquire_faults.find(name);
        if (forced != h.acquire_faults.end())
            return forced->second.first == AcquireFault::NullTable ? 0 : forced->second.second;
    }
    const SuiteId id = FindSuite(name, version);
    // Must precede the lines below, which use id as an index into the suite counts.
    if (id == SuiteId::kNone) return kErrNoSuchSuite;
    *table = Suite(id).table;
    // Two tallies move together: one for this suite, which the release check relies on, and one
    // for the whole host. Replan runs after both, so it sees the new counts.
    ++h.suites[static_cast<std::size_t>(id)].acquired;
    ++h.totals.suites_acquired;
    h.Replan();
    return 0;
}

ErrorCode Basic_ReleaseSuite(const char* name, std::int32_t version) {
    Checks call(Op::BasicReleaseSuite, [&](const Host::Impl&) { return SuiteArgs(name, version); });
    call.Need(name != nullptr, "null suite name");
    if (const ErrorCode refused = call.Refused()) return refused;
    Host::Impl& h = call.host();
    const SuiteId id = FindSuite(name, version);
    // Stays null for an unknown name and version, so an unknown suite and a known one that is not
    // held fail the same check with the same message.
    SuiteCount* held = id != SuiteId::kNone ? &h.suites[static_cast<std::size_t>(id)] : nullptr;
    // The null test comes first and short-circuits, so held() is not called through a null
    // pointer.
    call.NeedThat(held != nullptr && held->held() > 0,
                  [&] { return "release of " + SuiteArgs(name, version) + ", which is not held"; });
    if (const ErrorCode stop = call.Stop()) return stop;
    // Looked up only once the suite is known to be held. A forced code returns before the counts
    // move, so the suite still counts as held afterwards.
    if (!h.release_faults.empty()) {
        const auto forced = h.release_faults.find(name);
        if (forced != h.release_faults.end()) return forced->second;
    }
    // Dereferences held with no further test, relying on Stop having ended the call when the check
    // above failed.
    ++held->released;
    ++h.totals.suites_released;
    h.Replan();
    return 0;
}

// ---- Command ----

ErrorCode Command_AddToMenu(std::int32_t command, const char* name, std::int32_t menu_id, std::int32_t position) {
    Checks call(Op::CommandAddToMenu, [&](const Host::Impl&) {
        return Join(to_string(command), Quote(name), to_string(menu_id), to_string(position));
    });
    call.Need(name != nullptr, "null command name");
    if (const ErrorCode stop = call.Stop()) return stop;
    // Entries are appended without looking for duplicates, so adding the same command twice leaves
    // two entries.
    call.host().menu.push_back(MenuEntry{command, name, menu_id, position});
    return 0;
}

ErrorCode Command_Enable(std::int32_t command) {
    Checks call(Op::CommandEnable, [&](const Host::Impl&) { return to_string(command); });
    if (const ErrorCode refused = call.Refused()) return refused;
    // Stays false for an empty menu. With commands 7 and 9 added, enabling 9 passes and enabling 8
    // fails the check.
    bool in_menu = false;
    for (const MenuEntry& entry : call.host().menu) in_menu = in_menu || entry.command == command;
    call.NeedThat(in_menu, [&] { return "command " + to_string(command) + " was never added to the menu"; });
    if (const ErrorCode stop = call.Stop()) return stop;
    // Enabling a command again appends it again, so the list records calls in order rather than a
    // set of commands.
    call.host().enabled.push_back(command);
    return 0;
}

// ---- Register ----

ErrorCode Register_CommandHook(hx::PluginId id, std::int32_t priority, std::int32_t command, hx::CommandHookFn hook,
                               void* refcon) {
    Checks call(Op::RegisterCommandHook, [&](const Host::Impl&) {
        // The hook is cast to a plain pointer only to be printed; the typed pointer is what gets
        // stored below.
        return Join(to_string(id), to_string(priority), to_string(command),
                    HookText(reinterpret_cast<const void*>(hook)), PtrText(refcon));
    });
    call.Need(hook != nullptr, "null hook");
    if (const ErrorCode stop = call.Stop()) return stop;
    Hooks& hooks = call.host().hooks;
    hooks.command = hook;
    hooks.command_priority = priority;
    hooks.command_number = command;
    hooks.command_refcon = refcon;
    // The hook fields are overwritten, but the ids pile up across all three kinds of registration.
    // Registering each kind once with id 5 adds 5, 5, 5.
    hooks.plugin_ids.push_back(id);
    return 0;
}

ErrorCode Register_UpdateMenuHook(hx::PluginId id, hx::UpdateMenuHookFn hook, void* refcon) {
    Checks call(Op::RegisterUpdateMenuHook, [&](const Host::Impl&) {
        return Join(to_string(id), HookText(reinterpret_cast<const void*>(hook)), PtrText(refcon));
    });
    call.Need(hook != nullptr, "null hook");
    if (const ErrorCode stop = call.Stop()) return stop;
    // Hook and refcon are replaced as a pair, so the stored refcon belongs to the stored hook.
    call.host().hooks.update_menu = hook;
    call.host().hooks.update_menu_refcon = refcon;
    call.host().hooks.plugin_ids.push_back(id);
    return 0;
}

ErrorCode Register_UnloadHook(hx::PluginId id, hx::UnloadHookFn hook, void* refcon) {
    Checks call(Op::RegisterUnloadHook, [&](const Host::Impl&) {
        return Join(to_string(id), HookText(reinterpret_cast<const void*>(hook)), PtrText(refcon));
    });
    call.Need(hook != nullptr, "null hook");
    // A null hook has to be caught by here, since the lines below would overwrite an earlier hook
    // with it.
    if (const ErrorCode stop = call.Stop()) return stop;
    call.host().hooks.unload = hook;
    call.host().hooks.unload_refcon = refcon;
    call.host().hooks.plugin_ids.push_back(id);
    return 0;
}

// ---- Utility ----

ErrorCode Utility_ShowMessage(hx::PluginId id, const char* text) {
    Checks call(Op::UtilityShowMessage, [&](const Host::Impl&) { return Join(to_string(id), Quote(text)); });
    call.Need(text != nullptr, "null text");
    if (const ErrorCode stop = call.Stop()) return stop;
    // Reached only after the null check, as the list element is built from text.
    call.host().alerts.emplace_back(text);
    return 0;
}

// ---- App ----

// The arrow comes back only after the busy cursor was set in the same call
// into the module; a failed attempt at the busy cursor counts as set.
ErrorCode App_SetCursor(std::int32_t cursor) {
    Checks call(Op::AppSetCursor, [&](const Host::Impl&) { return to_string(cursor); });
    if (const ErrorCode refused = call.Refused()) return refused;
    // Set ahead of Stop so that an attempt stopped there still counts, while one refused above
    // does not. The flag is not cleared in this function.
    if (cursor == hx::kCursorBusy) call.host().busy_cursor_set = true;
    call.NoteThat(cursor != hx::kCursorArrow || call.host().busy_cursor_set,
                  [] { return std::string("cursor 2 without cursor 4 before it in this call"); });
    if (const ErrorCode stop = call.Stop()) return stop;
    // Unlike the flag, the list takes only cursors that got past Stop, so the flag can be true
    // with no busy cursor listed.
    call.host().cursors.push_back(cursor);
    return 0;
}

}  // namespace standin
