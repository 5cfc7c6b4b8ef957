// The localized string cache. Tables are kept by the address the module
// registers; lookups return the English text after the key's '=' (this
// stand-in has no translations). The returned text points into the module's
// own stored string, which outlives every lookup.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "counters.h"
#include "library/maker_library.h"
#include "standin/library_control.h"

namespace standin::library {
namespace {

struct Registration {
    StringTable** address;
    StringTable* table;  // the value at the address when it was registered
};

struct Registry {
    std::mutex lock;
    std::vector<Registration> tables;
};
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<std::int32_t> gRegisterResult{0};

constexpr const char* kNoText = "";

}  // namespace

void SetRegisterResult(std::int32_t result) { gRegisterResult.store(result, std::memory_order_relaxed); }

bool IsRegistered(StringTable** table) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return std::any_of(registry.tables.begin(), registry.tables.end(),
                       [table](const Registration& r) { return r.address == table; });
}

}  // namespace standin::library

using standin::library::detail::Bump;
using standin::library::detail::Tally;

// Registering an address again updates its table. A forced result changes only
// the code returned: the table is recorded all the same, as the module goes on
// looking strings up after a nonzero result.
std::int32_t Y_ZRegisterLStrCache(StringTable** table, std::int32_t /*flags*/) {
    standin::library::detail::CheckThread("Y_ZRegisterLStrCache");
    using namespace standin::library;
    Bump(Tally().register_calls);
    if (table == nullptr || *table == nullptr) return kErrTableArgument;
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        auto found = std::find_if(registry.tables.begin(), registry.tables.end(),
                                  [table](const Registration& r) { return r.address == table; });
        try {
            if (found != registry.tables.end()) {
                found->table = *table;
            } else {
                registry.tables.push_back(Registration{table, *table});
            }
        } catch (...) {
            return kErrOutOfMemory;
        }
    }
    return gRegisterResult.load(std::memory_order_relaxed);
}

// Never fails to return a valid text:
// - a table that is not registered (or null), a negative id, an id at or past
//   the end entry (whose text is null) or past the count: "";
// - a stored string without '=': the whole stored string, having no key to drop.
const char* Y_ZLookupLStrCache(StringTable* table, std::int32_t id, std::int32_t /*a*/, std::int32_t /*b*/) {
    standin::library::detail::CheckThread("Y_ZLookupLStrCache");
    using namespace standin::library;
    Bump(Tally().lookup_calls);
    if (table == nullptr || id < 0) return kNoText;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        const bool known = std::any_of(registry.tables.begin(), registry.tables.end(),
                                       [table](const Registration& r) { return r.table == table; });
        if (!known) return kNoText;
    }
    if (table->entries == nullptr || id >= table->count) return kNoText;
    // Walk from the start so that an end entry before the count stops us.
    for (std::int32_t i = 0; i < id; ++i) {
        if (table->entries[i].text == nullptr) return kNoText;
    }
    const char* stored = table->entries[id].text;
    if (stored == nullptr) return kNoText;
    const char* equals = std::strchr(stored, '=');
    return equals != nullptr ? equals + 1 : stored;
}

// Only the address that was registered may be unregistered; anything else
// would leave the real cache holding the table, so it is told as misuse.
std::int32_t Y_ZUnregisterLStrCache(StringTable** table) {
    standin::library::detail::CheckThread("Y_ZUnregisterLStrCache");
    using namespace standin::library;
    Bump(Tally().unregister_calls);
    if (table == nullptr) {
        detail::ReportMisuse("Y_ZUnregisterLStrCache: null table address");
        return kErrTableArgument;
    }
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        auto found = std::find_if(registry.tables.begin(), registry.tables.end(),
                                  [table](const Registration& r) { return r.address == table; });
        if (found != registry.tables.end()) {
            registry.tables.erase(found);
            return 0;
        }
    }
    detail::ReportMisuse("Y_ZUnregisterLStrCache: the table address is not a registered one");
    return kErrTableNotRegistered;
}
