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

// --version before any subcommand: the program's and the module's.
int RunVersion(std::string module_path, const std::vector<std::string>& args, std::size_t at) {
    for (std::size_t i = at + 1; i + 1 < args.size(); ++i)
        if (args[i] == "--module") module_path = args[i + 1];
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

int Main(const std::vector<std::string>& args) {
    CLI::App app{"camlift-host: runs the Camlift module like its host does, on an RPF sequence, and reports "
                 "the camera it builds.\nExit codes: 0 success, 1 the command returned an error, 2 usage error or "
                 "module that cannot be loaded.",
                 "camlift-host"};
    app.require_subcommand(1);
    std::string module_path;
    app.add_option("--module", module_path, "module binary to load (default: the one built beside camlift-host)")
        ->type_name("PATH");
    bool version = false;
    app.add_flag("--version", version, "print camlift-host's version and the module's, then exit");

    ImportOptions import;
    CLI::App* import_cmd = AddImportCommand(app, import);
    SampleOptions sample;
    CLI::App* sample_cmd = AddSampleCommand(app, sample);
    InspectOptions inspect;
    CLI::App* inspect_cmd = AddInspectCommand(app, inspect);
    DemoOptions demo;
    CLI::App* demo_cmd = AddDemoCommand(app, demo);

    for (CLI::App* sub : {import_cmd, sample_cmd, inspect_cmd, demo_cmd}) sub->fallthrough();

    // A word where the subcommand belongs that names none: say so, not "a subcommand is required".
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--module") {
            ++i;
            if (i < args.size()) module_path = args[i];
            continue;
        }
        if (args[i].rfind("--module=", 0) == 0) module_path = args[i].substr(9);
        if (args[i] == "--version") return RunVersion(module_path, args, i);
        if (!args[i].empty() && args[i][0] == '-') continue;
        if (args[i] != "import" && args[i] != "sample" && args[i] != "inspect" && args[i] != "demo") {
            Say("error", "unknown subcommand \"" + args[i] + "\": use import, sample, inspect or demo (--help)");
            return kExitUsage;
        }
        break;
    }
    if (args.empty()) return kExitUsage;
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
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
