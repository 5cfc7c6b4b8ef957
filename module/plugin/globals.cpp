/*
 * Holds the host values, empty until GPMain_Camlift stores them.
 */
#include "plugin/globals.h"

const hx::BasicSuite* gBasicSuite = nullptr;
hx::PluginId gPluginId = 0;
