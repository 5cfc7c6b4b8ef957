// camlift-host --version: the program's version and what the module binary
// says of its own.
#pragma once

#include <string>

namespace camlift_host {

// camlift-host's own version, from the build.
std::string ProgramVersion();

// The module's version as its binary records it: on Windows the DLL's
// version resource and its plug-in property list's "vers"; on Linux the
// module's version note and its build id. Throws std::runtime_error when the
// binary is not there or cannot be opened.
std::string ModuleVersion(const std::string& module_path);

}  // namespace camlift_host
