// Selections that the RPF test must refuse, one check failing each, in the
// order in which the test makes its checks. Each case spoils one thing of a
// good selection (Host::AddRpfSelection).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "standin/test_host.h"

namespace command_test {

// The host operations of a passing selection test, in order.
inline const std::vector<std::string> kSelectionOps = {
    "Item.GetActive", "Item.GetType",     "Layer.GetActive",      "Layer.GetObjectType", "Layer.GetSourceItem",
    "Item.GetType",   "Footage.FromItem", "Footage.GetSignature", "Comp.FromItem",
};

struct SelectionCase {
    const char* name;
    void (*spoil)(standin::TestHost& host, const standin::Host::Selection& selection);
    std::size_t ops_made;  // how many of kSelectionOps run, the failing check's own included
    bool footage_kept;     // the footage output holds the footage that was read
};

inline void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

inline std::vector<std::string> SelectionOpsUpTo(std::size_t count) {
    return {kSelectionOps.begin(), kSelectionOps.begin() + static_cast<std::ptrdiff_t>(count)};
}

using Sel = standin::Host::Selection;

inline const SelectionCase kRefusedSelections[] = {
    {"NoActiveItem", [](standin::TestHost& h, const Sel&) { h.SetActiveItem(nullptr); }, 1, false},
    {"ActiveItemIsFootage", [](standin::TestHost& h, const Sel& s) { h.SetActiveItem(s.footage_item); }, 2, false},
    {"NoActiveLayer", [](standin::TestHost& h, const Sel&) { h.SetActiveLayer(nullptr); }, 3, false},
    {"LayerOfObjectTypeOne", [](standin::TestHost& h, const Sel& s) { h.layer(s.layer).object_type = 1; }, 4, false},
    {"LayerWithoutSource", [](standin::TestHost& h, const Sel& s) { h.layer(s.layer).source = nullptr; }, 5, false},
    {"SourceIsAComposition", [](standin::TestHost& h, const Sel& s) { h.layer(s.layer).source = h.AddComposition(); },
     6, false},
    {"SourceWithoutFootage", [](standin::TestHost& h, const Sel& s) { h.layer(s.layer).source = h.AddItem(4); }, 7,
     false},
    {"OtherSignature",
     [](standin::TestHost& h, const Sel& s) { h.footage_desc(s.footage_item).signature = 0x524C4143; }, 8, true},
};

}  // namespace command_test
