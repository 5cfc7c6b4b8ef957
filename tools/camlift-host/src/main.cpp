// camlift-host: runs the Camlift module the way its host does, around an RPF
// sequence on disk, and reports the camera it builds. Each subcommand lives in
// its own folder; this file parses the command line and dispatches.
//
// Exit codes: 0 the command returned 0; 1 it returned an error (or a file
// could not be written, or a read-only one would be replaced); 2 a usage error,
// outputs that would overwrite each other or an input, or a module that cannot
// be loaded.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#    include <fcntl.h>
#    include <io.h>
#endif

#include "common/cli.h"
#include "common/heap.h"
#include "common/interrupt.h"
#include "common/module_version.h"
#include "common/text.h"
#include "commands/demo_command.h"
#include "commands/import_command.h"
#include "session/run_import.h"
#include "commands/info_command.h"
#include "commands/sample_command.h"
#include "standin/host.h"

namespace camlift_host {
namespace {

// --version: the program's and the module's.
int RunVersion(std::string module_path) {
    std::cout << "camlift-host " << ProgramVersion() << '\n' << std::flush;
    try {
        if (module_path.empty()) module_path = standin::DefaultModulePath();
        std::cout << "module " << module_path << ": " << ModuleVersion(module_path) << '\n' << std::flush;
    } catch (const std::exception& e) {
        Say("error", e.what());
        return kExitUsage;
    }
    return kExitOk;
}

// Thrown by --version as it is parsed, before any subcommand is required.
struct VersionAsked {};

int Main(const std::vector<std::string>& args) {
    CLI::App app{"camlift-host: runs the Camlift module like its host does, on an RPF sequence, and reports "
                 "the camera it builds.\nExit codes: 0 success, 1 the command returned an error, 2 usage error or "
                 "module that cannot be loaded.",
                 "camlift-host"};
    app.require_subcommand(1);
    std::string module_path;
    app.add_option("--module", module_path, "module binary to load (default: the one built beside camlift-host)")
        ->type_name("PATH");
    app.add_flag_callback(
        "--version", [] { throw VersionAsked{}; }, "print camlift-host's version and the module's, then exit");

    ImportOptions import;
    CLI::App* import_cmd = AddImportCommand(app, import);
    SampleOptions sample;
    CLI::App* sample_cmd = AddSampleCommand(app, sample);
    InspectOptions inspect;
    CLI::App* inspect_cmd = AddInspectCommand(app, inspect);
    DemoOptions demo;
    CLI::App* demo_cmd = AddDemoCommand(app, demo);

    for (CLI::App* sub : {import_cmd, sample_cmd, inspect_cmd, demo_cmd}) sub->fallthrough();

    if (args.empty()) return kExitUsage;
    // A word where the subcommand belongs that names none: say so, not "a subcommand is required".
    const auto unknown_subcommand = [&app]() {
        if (!app.get_subcommands().empty()) return false;
        for (const std::string& word : app.remaining())
            if (!word.empty() && word[0] != '-') {
                Say("error", "unknown subcommand \"" + word + "\": use import, sample, inspect or demo (--help)");
                return true;
            }
        return false;
    };
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const VersionAsked&) {
        return RunVersion(module_path);
    } catch (const CLI::CallForHelp& e) {
        return unknown_subcommand() ? kExitUsage : app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return unknown_subcommand() ? kExitUsage : app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (!unknown_subcommand()) app.exit(e);
        return kExitUsage;
    }

    try {
        if (*import_cmd) return RunImportCommand(import, module_path);
        if (*sample_cmd) return RunSampleCommand(sample);
        if (*inspect_cmd) return RunInspectCommand(inspect);
        if (*demo_cmd) return RunDemoCommand(demo, module_path);
    } catch (const UsageError& e) {
        Say("error", e.what());
        return kExitUsage;
    } catch (const ModuleError& e) {
        Say("error", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        Say("error", e.what());
        return kExitFailed;
    }
    return kExitUsage;
}

}  // namespace
}  // namespace camlift_host

int main(int argc, char** argv) {
    camlift_host::SetUpHeap();
    camlift_host::interrupt::Install();
#ifdef _WIN32
    // Reports are bytes: no CR inserted before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return camlift_host::FinishStdout(camlift_host::Main(camlift_host::Utf8Arguments(argc, argv)));
}
