/*
 * Runs a whole import on a generated orbit, so the tool can be tried without any footage. The
 * command's options name the directory, the plot and the export; RunDemoCommand checks them,
 * writes the sample frames, and then plans, runs, renders and delivers an import of them. Without
 * a directory to keep, the frames go to a fresh temporary one that is removed on the way out.
 */
#include "commands/demo_command.h"

#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <system_error>

#include "common/cli.h"
#include "common/text.h"
#include "output/export.h"
#include "output/report.h"
#include "pipeline/import_pipeline.h"
#include "sample/sample.h"

namespace camlift_host {
namespace {

// Up to 16 random names are tried.
std::filesystem::path DemoDirectory() {
    std::random_device device;
    std::mt19937_64 gen(device());
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) throw std::runtime_error("no temporary directory: " + ec.message());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "camlift-demo-%016llx", static_cast<unsigned long long>(gen()));
        const std::filesystem::path dir = base / name;
        // True only when this call made the directory; one that already exists gives false and the
        // next name is tried. That matters because the caller later deletes the returned directory
        // with all it holds.
        if (std::filesystem::create_directory(dir, ec)) return dir;
    }
    throw std::runtime_error("cannot create a temporary directory in " + PathToUtf8(base));
}

// Where a file or folder is, whole, so the user can find it from anywhere.
std::string WholePath(const std::filesystem::path& path) {
    // If the path cannot be made absolute it is shown as it was given, since this text is only for
    // display and should not end the command.
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return PathToUtf8(ec ? path : whole.lexically_normal());
}

// The report of the demo: the summary and the first rows of the table.
void DemoReport(const Outcome& outcome, const PutBytes& put) {
    // The text is gathered in full and handed to put in a single call.
    std::ostringstream out;
    WriteSummary(out, outcome);
    out << '\n';
    WriteTable(out, outcome, 10);
    put(out.str());
}

}  // namespace

// The parser keeps references to the fields of options, so that object must outlive the parsing.
// The defaults shown in the help are taken from the fields as they stand now.
CLI::App* AddDemoCommand(CLI::App& app, DemoOptions& options) {
    CLI::App* demo_cmd =
        app.add_subcommand("demo", "write a 100-frame orbit, import it, print the result, plot it, export it as glTF");
    demo_cmd
        ->add_option("--keep", options.keep_dir,
                     "write the sequence to DIR and keep it (default: a temporary directory)")
        ->type_name("DIR");
    demo_cmd->add_option("--plot", options.plot, "plot file")->type_name("FILE.svg")->capture_default_str();
    demo_cmd->add_option("--export", options.gltf, "camera export (.gltf, .glb, .chan, .fbx, .usda or .usdz)")
        ->type_name("FILE")
        ->capture_default_str();
    return demo_cmd;
}

void RunDemoCommand(const DemoOptions& options, const std::string& module_path, Diagnostics& diag) {
    const std::string& keep_dir = options.keep_dir;
    const std::string& plot_name = options.plot;
    const std::string& gltf_name = options.gltf;
    const bool keep = !keep_dir.empty();
    SampleRequest sample;
    sample.dir = keep ? PathFromUtf8(keep_dir) : DemoDirectory();
    sample.frames = 100;
    sample.fov_degrees = DefaultSampleFov();
    sample.motion = Motion::Orbit;
    // Only a directory the user named is checked; the temporary one was just created.
    if (keep) CheckDirectory(sample.dir, keep_dir);
    // An import of the sample with a plot and a glTF, the report to stdout; the
    // outputs are refused before the sample is written, as an import's are
    // before any work.
    ImportOptions import;
    import.plot = plot_name;
    import.exports = {gltf_name};
    import.show_progress = false;
    CheckExportName(gltf_name);
    {
        // A trial plan that takes both output names and is dropped at the end of the block,
        // leaving the import to make its own. A name it refuses ends the command before a hundred
        // frames are written.
        OutputPlan early(false);
        early.Add(plot_name, "--plot");
        early.Add(gltf_name, "--export");
    }

    // Removes the temporary directory when the function is left, by an exception too. With a kept
    // directory the path is empty and nothing is deleted. The error_code overload is used because
    // an exception leaving a destructor would end the program.
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{keep ? std::filesystem::path() : sample.dir};

    std::cout << "camlift-host demo: " << sample.frames << " frames of a camera orbiting the origin (" << sample.width
              << " x " << sample.height << ", " << FixedDouble(sample.fov_degrees, 2) << " degrees field of view)\n";
    ImportRequest request;
    for (const std::filesystem::path& frame : WriteSample(sample)) request.frames.push_back(PathToUtf16(frame));
    std::cout << "Sequence: " << WholePath(sample.dir) << (keep ? "" : " (removed afterwards)") << "\n\n";

    // The composition a user would make from the frames, at the default rate.
    ImportPlan plan = PlanImport(std::move(request), import, module_path, diag);
    // Replaces the plan's report with the shorter one of the demo, which must happen before the
    // plan is run and delivered.
    plan.report = DemoReport;
    const ImportRun run = RunPlanned(plan, diag);
    const RenderedOutputs rendered = RenderOutputs(plan, run, diag);
    // A false result is not thrown as an error here: the closing lines then mark the plot as not
    // written and leave out the camera file.
    const bool delivered = Deliver(plan, run, rendered, diag);
    std::cout << "\nPlot: " << WholePath(PathFromUtf8(plot_name)) << (delivered ? "" : " (not written)") << '\n';
    if (delivered)
        std::cout << "Camera: " << WholePath(PathFromUtf8(gltf_name))
                  << " (in Blender: set the scene to 24 fps, then File > Import > glTF 2.0)\n";
    std::cout << std::flush;
}

}  // namespace camlift_host
