// The basic suite, and the suites of the plug-in's frame: menu command,
// hook registration, alerts and the cursor.
#include <string>

#include "operation.h"
#include "suites.h"

namespace standin {

using std::to_string;

namespace {

std::string SuiteArgs(const char* name, std::int32_t version) { return Join(Quote(name), to_string(version)); }

}  // namespace

// ---- Basic ----

ErrorCode Basic_AcquireSuite(const char* name, std::int32_t version, const void** table) {
    const Entered e = Enter(Op::BasicAcquireSuite, [&](const Host::Impl&) { return SuiteArgs(name, version); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (!Require(e, name != nullptr, "null suite name")) return kErrBadArgument;
    if (!Require(e, table != nullptr, "null out table")) return kErrBadArgument;
    *table = nullptr;
    if (e.fault != 0) return e.fault;
    if (!e.h->acquire_faults.empty()) {
        const auto forced = e.h->acquire_faults.find(name);
        if (forced != e.h->acquire_faults.end())
            return forced->second.first == AcquireFault::NullTable ? 0 : forced->second.second;
    }
    const SuiteId id = FindSuite(name, version);
    if (id == SuiteId::kNone) return kErrNoSuchSuite;
    *table = Suite(id).table;
    ++e.h->suites[static_cast<std::size_t>(id)].acquired;
    ++e.h->totals.suites_acquired;
    e.h->Replan();
    return 0;
}

ErrorCode Basic_ReleaseSuite(const char* name, std::int32_t version) {
    const Entered e = Enter(Op::BasicReleaseSuite, [&](const Host::Impl&) { return SuiteArgs(name, version); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (!Require(e, name != nullptr, "null suite name")) return kErrBadArgument;
    const SuiteId id = FindSuite(name, version);
    SuiteCount* held = id != SuiteId::kNone ? &e.h->suites[static_cast<std::size_t>(id)] : nullptr;
    if (!RequireThat(e, held != nullptr && held->held() > 0,
                     [&] { return "release of " + SuiteArgs(name, version) + ", which is not held"; }))
        return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    if (!e.h->release_faults.empty()) {
        const auto forced = e.h->release_faults.find(name);
        if (forced != e.h->release_faults.end()) return forced->second;
    }
    ++held->released;
    ++e.h->totals.suites_released;
    e.h->Replan();
    return 0;
}

// ---- Command ----

ErrorCode Command_AddToMenu(std::int32_t command, const char* name, std::int32_t menu_id, std::int32_t position) {
    const Entered e = Enter(Op::CommandAddToMenu, [&](const Host::Impl&) {
        return Join(to_string(command), Quote(name), to_string(menu_id), to_string(position));
    });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (!Require(e, name != nullptr, "null command name")) return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    e.h->menu.push_back(MenuEntry{command, name, menu_id, position});
    return 0;
}

ErrorCode Command_Enable(std::int32_t command) {
    const Entered e = Enter(Op::CommandEnable, [&](const Host::Impl&) { return to_string(command); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    bool in_menu = false;
    for (const MenuEntry& entry : e.h->menu) in_menu = in_menu || entry.command == command;
    if (!RequireThat(e, in_menu, [&] { return "command " + to_string(command) + " was never added to the menu"; }))
        return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    e.h->enabled.push_back(command);
    return 0;
}

// ---- Register ----

ErrorCode Register_CommandHook(hx::PluginId id, std::int32_t priority, std::int32_t command, hx::CommandHookFn hook,
                               void* refcon) {
    const Entered e = Enter(Op::RegisterCommandHook, [&](const Host::Impl&) {
        return Join(to_string(id), to_string(priority), to_string(command),
                    HookText(reinterpret_cast<const void*>(hook)), PtrText(refcon));
    });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (!Require(e, hook != nullptr, "null hook")) return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    Hooks& hooks = e.h->hooks;
    hooks.command = hook;
    hooks.command_priority = priority;
    hooks.command_number = command;
    hooks.command_refcon = refcon;
    hooks.plugin_ids.push_back(id);
    return 0;
}

ErrorCode Register_UpdateMenuHook(hx::PluginId id, hx::UpdateMenuHookFn hook, void* refcon) {
    const Entered e = Enter(Op::RegisterUpdateMenuHook, [&](const Host::Impl&) {
        return Join(to_string(id), HookText(reinterpret_cast<const void*>(hook)), PtrText(refcon));
    });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (!Require(e, hook != nullptr, "null hook")) return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    e.h->hooks.update_menu = hook;
    e.h->hooks.update_menu_refcon = refcon;
    e.h->hooks.plugin_ids.push_back(id);
    return 0;
}

ErrorCode Register_UnloadHook(hx::PluginId id, hx::UnloadHookFn hook, void* refcon) {
    const Entered e = Enter(Op::RegisterUnloadHook, [&](const Host::Impl&) {
        return Join(to_string(id), HookText(reinterpret_cast<const void*>(hook)), PtrText(refcon));
    });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (!Require(e, hook != nullptr, "null hook")) return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    e.h->hooks.unload = hook;
    e.h->hooks.unload_refcon = refcon;
    e.h->hooks.plugin_ids.push_back(id);
    return 0;
}

// ---- Utility ----

ErrorCode Utility_ShowMessage(hx::PluginId id, const char* text) {
    const Entered e = Enter(Op::UtilityShowMessage,
                            [&](const Host::Impl&) { return Join(to_string(id), Quote(text)); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (!Require(e, text != nullptr, "null text")) return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    e.h->alerts.emplace_back(text);
    return 0;
}

// ---- App ----

// The arrow comes back only after the busy cursor was set in the same call
// into the module; a failed attempt at the busy cursor counts as set.
ErrorCode App_SetCursor(std::int32_t cursor) {
    const Entered e = Enter(Op::AppSetCursor, [&](const Host::Impl&) { return to_string(cursor); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (cursor == hx::kCursorBusy) e.h->busy_cursor_set = true;
    RequireThat(e, cursor != hx::kCursorArrow || e.h->busy_cursor_set,
                [] { return std::string("cursor 2 without cursor 4 before it in this call"); });
    if (e.fault != 0) return e.fault;
    e.h->cursors.push_back(cursor);
    return 0;
}

}  // namespace standin
