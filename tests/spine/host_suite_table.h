// The host's suites as the module must ask for them, written out by hand:
// exact name, version, and each one's place in the order in which the module
// releases what it holds. Deliberately not taken from the module's own table,
// so that a change there shows up here.
#pragma once

#include <cstdint>
#include <string>

namespace spine {

struct LiteralSuite {
    const char* name;
    std::int32_t version;
    int release_position;  // 0 is released first
};

inline constexpr LiteralSuite kHostSuites[] = {
    {"HXGP Layer Suite", 10, 0},  {"HXGP Stream Suite", 8, 1},   {"HXGP Keyframe Suite", 4, 2},
    {"HXGP Comp Suite", 9, 3},    {"HXGP Camera Suite", 2, 4},   {"HXGP Register Suite", 6, 5},
    {"HXGP Item Suite", 7, 6},    {"HXGP Memory Suite", 1, 7},   {"PF HX App Suite", 6, 8},
    {"HXGP Command Suite", 1, 9}, {"HXGP Utility Suite", 7, 10}, {"HXGP Footage Suite", 11, 11},
};

// The suite whose call-log arguments ("\"HXGP Layer Suite\", 10") these are, or null.
inline const LiteralSuite* FindLiteralSuite(const std::string& args) {
    for (const LiteralSuite& suite : kHostSuites)
        if (args == "\"" + std::string(suite.name) + "\", " + std::to_string(suite.version)) return &suite;
    return nullptr;
}

}  // namespace spine
