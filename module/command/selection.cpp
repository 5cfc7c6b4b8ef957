/*
 * Decides when the menu command is enabled: a composition or timeline window must be active, and
 * the selection must lead from the active composition through its active layer to RPF footage.
 * OnUpdateMenu tests the window first, then leaves the host queries to FindRpfSelection, which
 * stops at the first link that does not fit. Both build their SuiteCache from gBasicSuite, so the
 * entry must have stored it before the hook runs.
 */
#include "command/selection.h"

#include <exception>

#include "plugin/globals.h"
#include "library/maker_library.h"

void FindRpfSelection(hx::CompH& comp, hx::FootageH& footage, bool& ok) {
    SuiteCache cache(gBasicSuite);
    cache.UtilitySuite7();
    // Every early return below relies on these defaults: an unsuitable selection is a plain false,
    // not an error. Go by `ok` alone, since `footage` may already be set when the signature test
    // rejects it.
    ok = false;
    comp = nullptr;
    footage = nullptr;

    hx::ItemH item = nullptr;
    Check(cache.ItemSuite7().GetActive(&item));
    if (item == nullptr) return;
    std::int16_t type = 0;
    Check(cache.ItemSuite7().GetType(item, &type));
    if (type != hx::kItemTypeComp) return;

    hx::LayerH layer = nullptr;
    Check(cache.LayerSuite10().GetActive(&layer));
    if (layer == nullptr) return;
    std::int32_t object_type = -1;
    Check(cache.LayerSuite10().GetObjectType(layer, &object_type));
    if (object_type != hx::kObjectTypePlain) return;
    hx::ItemH source = nullptr;
    Check(cache.LayerSuite10().GetSourceItem(layer, &source));
    // A layer without a source item is not ours; the host is never handed a null item.
    if (source == nullptr) return;
    std::int16_t source_type = 0;
    Check(cache.ItemSuite7().GetType(source, &source_type));
    if (source_type != hx::kItemTypeFootage) return;

    Check(cache.FootageSuite11().FromItem(source, &footage));
    if (footage == nullptr) return;
    std::uint32_t signature = 0;
    Check(cache.FootageSuite11().GetSignature(footage, &signature));
    if (signature != hx::kFootageSignatureRpf) return;

    ok = true;
    Check(cache.CompSuite9().FromItem(item, &comp));
}

extern "C" ErrorCode OnUpdateMenu(void* /*plugin_refcon*/, void* /*refcon*/,
                                  std::int32_t active_window) {
    try {
        SuiteCache cache(gBasicSuite);
        if (active_window == hx::kWindowTypeComposition ||
            active_window == hx::kWindowTypeTimeline) {
            hx::CompH comp = nullptr;
            hx::FootageH footage = nullptr;
            bool ok = false;
            FindRpfSelection(comp, footage, ok);
            if (ok) cache.CommandSuite1().Enable(kCommandNumber);
        }
    } catch (ErrorCode code) {
        // Both handlers turn exceptions into return codes, because none may cross the C boundary
        // into the host.
        return code;
    } catch (const std::exception& error) {
        return Y_TranslateAndReportException(error);
    }
    return 0;
}
