// Process-wide values written once by the entry and read by every hook.
#pragma once

#include "suites/host_suites.h"

using hx::ErrorCode;

extern const hx::BasicSuite* gBasicSuite;
extern hx::PluginId gPluginId;

inline constexpr std::int32_t kCommandNumber = 4216;
inline constexpr std::int32_t kMenuId = 9;
inline constexpr std::int32_t kMenuPosition = -2;

extern "C" ErrorCode GPMain_Camlift(const hx::BasicSuite* basic, std::int32_t major,
                                    std::int32_t minor, hx::PluginId plugin_id,
                                    void** global_refcon);
