// camlift-host: runs the Camlift module the way its host does, around an RPF
// sequence on disk, and reports the camera it builds. The subcommands live in
// commands/; this file parses the command line, dispatches, and ends with the
// exit status of what was said.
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
#    include <windows.h>

#    include <filesystem>
#endif

#include "analysis/facts_helper.h"
#include "common/cli.h"
#include "common/heap.h"
#include "common/interrupt.h"
#include "common/module_version.h"
#include "common/text.h"
#include "commands/demo_command.h"
#include "commands/import_command.h"
#include "commands/info_command.h"
#include "commands/sample_command.h"
#include "standin/host.h"

namespace camlift_host {
namespace {

// --version: the program's and the module's.
void RunVersion(std::string module_path, Diagnostics& diag) {
    std::cout << "camlift-host " << ProgramVersion() << '\n' << std::flush;
    try {
        if (module_path.empty()) module_path = standin::DefaultModulePath();
        std::cout << "module " << module_path << ": " << ModuleVersion(module_path) << '\n' << std::flush;
    } catch (const std::exception& e) {
        diag.Say(Level::Error, e.what(), kExitUsage);
    }
}

// Thrown by --version as it is parsed, before any subcommand is required.
struct VersionAsked {};

void Main(const std::vector<std::string>& args, Diagnostics& diag) {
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

    if (args.empty()) return diag.Raise(kExitUsage);
    // A word where the subcommand belongs that names none: say so, not "a subcommand is required".
    const auto unknown_subcommand = [&app, &diag]() {
        if (!app.get_subcommands().empty()) return false;
        for (const std::string& word : app.remaining())
            if (!word.empty() && word[0] != '-') {
                diag.Say(Level::Error,
                         "unknown subcommand \"" + word + "\": use import, sample, inspect or demo (--help)",
                         kExitUsage);
                return true;
            }
        return false;
    };
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const VersionAsked&) {
        return RunVersion(module_path, diag);
    } catch (const CLI::CallForHelp& e) {
        if (!unknown_subcommand()) diag.Raise(app.exit(e));
        return;
    } catch (const CLI::CallForAllHelp& e) {
        if (!unknown_subcommand()) diag.Raise(app.exit(e));
        return;
    } catch (const CLI::ParseError& e) {
        if (!unknown_subcommand()) app.exit(e);
        return diag.Raise(kExitUsage);
    }

    // An exception ends the command: its message is the one error said, and
    // Diagnostics gives the exit status that goes with it.
    try {
        if (*import_cmd) return RunImportCommand(import, module_path, diag);
        if (*sample_cmd) return RunSampleCommand(sample, diag);
        if (*inspect_cmd) return RunInspectCommand(inspect, diag);
        if (*demo_cmd) return RunDemoCommand(demo, module_path, diag);
    } catch (const std::exception& e) {
        return diag.Abort(e);
    }
    diag.Raise(kExitUsage);
}

}  // namespace
}  // namespace camlift_host

int main(int argc, char** argv) {
#ifdef _WIN32
    if (argc == 2 && std::string(argv[1]) == camlift_host::kFactsHelperArgument) return camlift_host::RunFactsHelper();
    {
        std::wstring self(MAX_PATH, L'\0');
        DWORD length;
        while ((length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size())
            self.resize(self.size() * 2);
        if (length > 0) camlift_host::UseFactsHelper(std::filesystem::path(self.substr(0, length)));
    }
#endif
    camlift_host::SetUpHeap();
    camlift_host::interrupt::Install();
#ifdef _WIN32
    // Reports are bytes: no CR inserted before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    camlift_host::Diagnostics diag(std::cerr);
    camlift_host::Main(camlift_host::Utf8Arguments(argc, argv), diag);
    diag.Flush();
    camlift_host::CheckStdout(diag);
    return diag.status();
}
