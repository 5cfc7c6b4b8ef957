// camlift-host: runs the Camlift module the way its host does, around an RPF
// sequence on disk, and reports the camera it builds.
//
// Exit codes: 0 the command returned 0; 1 it returned an error (or a file
// could not be written); 2 a usage error or a module that cannot be loaded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef __GLIBC__
#    include <malloc.h>
#endif

#ifdef _WIN32
#    include <fcntl.h>
#    include <io.h>
#endif

#include "export.h"
#include "export_run.h"
#include "frame_info.h"
#include "heap.h"
#include "lens.h"
#include "motion.h"
#include "plot.h"
#include "report.h"
#include "run_import.h"
#include "sample.h"
#include "text.h"

namespace camlift_host {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A usage error found after parsing: the message says what is wrong.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Say(const std::string& kind, const std::string& text) {
    std::cerr << "camlift-host: " << kind << ": " << text << '\n';
}

struct ImportOptions {
    std::vector<std::string> paths;
    int width = 1920;
    int height = 1080;
    std::string pixel_aspect = "1/1";
    double fps = 25.0;
    std::string format = "table";
    std::string output;
    std::string plot;
    std::vector<std::string> exports;
    std::string lens = "module";
};

struct SampleOptions {
    std::string dir;
    int frames = 100;
    int width = 640;
    int height = 360;
    double fov = DefaultSampleFov();
    std::string motion = "orbit";
    bool untagged = false;
};

void ParseRatio(const std::string& text, Composition& comp) {
    const std::size_t slash = text.find('/');
    auto bad = [&]() {
        return UsageError("bad ratio \"" + text +
                          "\" for --pixel-aspect: give N/D with positive whole numbers, e.g. 10/11");
    };
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) throw bad();
    const std::string n = text.substr(0, slash), d = text.substr(slash + 1);
    for (const std::string& part : {n, d})
        if (part.find_first_not_of("0123456789") != std::string::npos || part.size() > 10) throw bad();
    const unsigned long long num = std::stoull(n), den = std::stoull(d);
    if (num == 0 || den == 0 || num > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max()) ||
        den > std::numeric_limits<std::uint32_t>::max())
        throw bad();
    comp.aspect_num = static_cast<std::int32_t>(num);
    comp.aspect_den = static_cast<std::uint32_t>(den);
}

void CheckSize(int width, int height) {
    if (width <= 0 || height <= 0)
        throw UsageError("non-positive size " + std::to_string(width) + " x " + std::to_string(height) +
                         ": --width and --height must be at least 1");
}

Composition CompositionFrom(const ImportOptions& o) {
    CheckSize(o.width, o.height);
    // The module keys frames on a time scale of 1000 x the rate, truncated.
    if (!(o.fps > 0.0) || !std::isfinite(o.fps))
        throw UsageError("non-positive frame rate " + ShortestDouble(o.fps) + ": --fps must be above 0");
    if (o.fps < 0.001 || o.fps > 1000000.0)
        throw UsageError("frame rate " + ShortestDouble(o.fps) +
                         " out of range: --fps must lie between 0.001 and 1000000");
    Composition comp;
    comp.width = o.width;
    comp.height = o.height;
    comp.frame_rate = o.fps;
    ParseRatio(o.pixel_aspect, comp);
    return comp;
}

std::vector<std::u16string> FramesFrom(const std::vector<std::string>& args) {
    std::vector<std::filesystem::path> paths;
    for (const std::string& arg : args) paths.push_back(PathFromUtf8(arg));
    std::error_code ec;
    // Listed files that are missing leave gaps, but naming nothing that exists is a mistake.
    const bool none_exists = std::all_of(paths.begin(), paths.end(), [&](const std::filesystem::path& p) {
        return std::filesystem::status(p, ec).type() == std::filesystem::file_type::not_found;
    });
    if (none_exists) {
        std::string names = args[0];
        for (std::size_t i = 1; i < args.size() && i < 3; ++i) names += ", " + args[i];
        if (args.size() > 3) names += " and " + std::to_string(args.size() - 3) + " more";
        throw UsageError("no such file or directory: " + names);
    }
    if (paths.size() == 1 && std::filesystem::is_directory(paths[0], ec)) {
        std::vector<std::u16string> frames = RpfFilesIn(paths[0]);
        if (frames.empty()) throw UsageError("no RPF files (*.rpf) in directory " + args[0]);
        return frames;
    }
    std::vector<std::u16string> frames;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (std::filesystem::is_directory(paths[i], ec))
            throw UsageError("a directory must be the only PATH: " + args[i] + " is a directory among " +
                             std::to_string(paths.size()) + " paths");
        frames.push_back(PathToUtf16(paths[i]));
    }
    return frames;
}

// Opens an output file before the work starts, so a bad name is a usage error.
std::unique_ptr<std::ofstream> OpenOutput(const std::string& name, const char* what) {
    auto out = std::make_unique<std::ofstream>(PathFromUtf8(name), std::ios::binary | std::ios::trunc);
    if (!*out) throw UsageError(std::string("cannot write ") + what + " " + name);
    return out;
}

void WriteText(std::ofstream& out, const std::string& text, const std::string& name) {
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + name);
}

void CheckExportName(const std::string& file) {
    if (!ExportFormatFor(file))
        throw UsageError("cannot tell the export format of " + file + ": name it .gltf, .glb or .chan");
}

// Warnings, then the command's alerts and what we can tell about them; the
// exit code follows the command's result.
int Conclude(const Outcome& outcome, const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) Say("warning", w);
    for (const std::string& alert : outcome.alerts) Say("alert", alert);
    for (const std::string& hint : outcome.hints) Say("hint", hint);
    if (outcome.result != 0) {
        Say("error", "the import returned code " + std::to_string(outcome.result) + " (" + HexCode(outcome.result) +
                         ")" + (outcome.camera ? "; the camera layer keeps the frames keyed before it" : ""));
        return kExitFailed;
    }
    if (!outcome.handled) {
        Say("error", outcome.enabled ? "the module did not run the command"
                                     : "the module did not enable or run the command for this selection");
        return kExitFailed;
    }
    if (!outcome.camera) Say("warning", "no camera layer was built: no frame file could be read");
    return kExitOk;
}

int RunImportCommand(const ImportOptions& o, const std::string& module_path) {
    ImportRequest request;
    request.composition = CompositionFrom(o);
    request.frames = FramesFrom(o.paths);
    request.module_path = module_path;
    Format format = Format::Table;
    if (o.format == "json") format = Format::Json;
    else if (o.format == "csv") format = Format::Csv;
    else if (o.format == "summary") format = Format::Summary;
    ExportRequest exports;
    exports.files = o.exports;
    exports.lens = o.lens == "render" ? LensChoice::Render : LensChoice::Module;
    for (const std::string& file : exports.files) CheckExportName(file);
    std::unique_ptr<std::ofstream> output, plot;
    if (!o.output.empty()) output = OpenOutput(o.output, "output file");
    if (!o.plot.empty()) plot = OpenOutput(o.plot, "plot file");

    std::vector<std::string> warnings;
    // The render's lens takes another read of every frame's header and camera
    // block, beside the import: only for the report and the exports that show
    // it. A plain import reads the first frame that holds a lens once more, so
    // its notice still says when that lens differs from the module's.
    const bool wants_lens = format == Format::Json || exports.lens == LensChoice::Render;
    std::future<RenderLens> survey;
    RenderLens lens;
    if (wants_lens) {
        // The survey owns its copy of the paths: when the import throws (a
        // module that does not load), the request's paths are gone while the
        // survey may still be reading.
        survey = std::async(std::launch::async,
                            [frames = request.frames]() { return SurveyLens(frames, LensSurvey::AllFrames); });
    } else {
        lens = SurveyLens(request.frames, LensSurvey::FirstLens);
    }
    Outcome outcome = RunImport(std::move(request), warnings);
    if (wants_lens) lens = survey.get();
    if (wants_lens) outcome.render_lens = SummaryOf(lens, outcome.composition);

    std::ostringstream report;
    WriteReport(report, outcome, format);
    if (output) WriteText(*output, report.str(), o.output);
    else std::cout << report.str() << std::flush;
    if (plot) WriteText(*plot, PlotSvg(outcome), o.plot);
    if (const auto notice = LensNotice(outcome, lens)) Say("notice", *notice);
    const std::vector<std::string> export_errors = RunExports(exports, outcome, lens, warnings);
    const int status = Conclude(outcome, warnings);
    for (const std::string& e : export_errors) Say("error", e);
    return export_errors.empty() ? status : kExitFailed;
}

// A sequence directory to write: missing (it is made) or a directory.
void CheckDirectory(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
        throw UsageError("not a directory: " + name);
}

Motion MotionFrom(const std::string& name) {
    if (auto m = MotionFromName(name)) return *m;
    throw UsageError("unknown motion " + name);
}

SampleRequest SampleFrom(const SampleOptions& o) {
    SampleRequest r;
    r.dir = PathFromUtf8(o.dir);
    CheckDirectory(r.dir, o.dir);
    if (o.frames <= 0)
        throw UsageError("non-positive frame count " + std::to_string(o.frames) + ": --frames must be at least 1");
    CheckSize(o.width, o.height);
    if (o.width > 32767 || o.height > 32767)
        throw UsageError("size too large: an RPF frame is at most 32767 pixels a side");
    if (!(o.fov > 0.0 && o.fov < 180.0))
        throw UsageError("--fov must lie between 0 and 180 degrees, not " + ShortestDouble(o.fov));
    r.frames = o.frames;
    r.width = o.width;
    r.height = o.height;
    r.fov_degrees = o.fov;
    r.motion = MotionFrom(o.motion);
    r.tagged = !o.untagged;
    return r;
}

void WarnAboutOtherFrames(const SampleRequest& r, const std::vector<std::filesystem::path>& written) {
    const std::size_t present = RpfFilesIn(r.dir).size();
    if (present > written.size()) {
        Say("warning", PathToUtf8(r.dir) + " holds " + std::to_string(present - written.size()) +
                           " other .rpf files that this sample did not write; importing the directory takes them too");
    }
}

int RunSampleCommand(const SampleOptions& o) {
    const SampleRequest r = SampleFrom(o);
    const auto written = WriteSample(r);
    WarnAboutOtherFrames(r, written);
    std::cout << "Wrote " << written.size() << " frames (" << r.width << " x " << r.height << ", "
              << MotionName(r.motion) << ", " << (r.tagged ? "tagged" : "untagged") << " camera block, "
              << FixedDouble(r.fov_degrees, 3) << " degrees horizontal field of view) and camera.json to "
              << PathToUtf8(r.dir) << '\n';
    return kExitOk;
}

int RunInspectCommand(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names) {
        const std::filesystem::path path = PathFromUtf8(name);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) throw UsageError("no such file: " + name);
        if (std::filesystem::is_directory(path, ec)) throw UsageError("is a directory, not a frame file: " + name);
        files.push_back(path);
    }
    std::ostringstream out;
    const std::vector<ReaderFailure> failures = InspectFiles(files, out);
    std::cout << out.str() << std::flush;
    for (const ReaderFailure& f : failures)
        Say("error", PathToUtf8(f.file) + ": " + f.message + (f.code ? " (code " + std::to_string(f.code) + ")" : ""));
    return failures.empty() ? kExitOk : kExitFailed;
}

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
        if (std::filesystem::create_directory(dir, ec)) return dir;
    }
    throw std::runtime_error("cannot create a temporary directory in " + PathToUtf8(base));
}

int RunDemoCommand(const std::string& module_path, const std::string& keep_dir, const std::string& plot_name,
                   const std::string& gltf_name) {
    const bool keep = !keep_dir.empty();
    SampleRequest sample;
    sample.dir = keep ? PathFromUtf8(keep_dir) : DemoDirectory();
    sample.frames = 100;
    sample.fov_degrees = DefaultSampleFov();
    sample.motion = Motion::Orbit;
    if (keep) CheckDirectory(sample.dir, keep_dir);
    auto plot = OpenOutput(plot_name, "plot file");
    CheckExportName(gltf_name);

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
    request.module_path = module_path;
    std::cout << "Sequence: " << PathToUtf8(sample.dir) << (keep ? "" : " (removed afterwards)") << "\n\n";

    std::vector<std::string> warnings;
    const Outcome outcome = RunImport(std::move(request), warnings);
    WriteSummary(std::cout, outcome);
    std::cout << '\n';
    WriteTable(std::cout, outcome, 10);
    WriteText(*plot, PlotSvg(outcome), plot_name);
    std::cout << "\nPlot: " << plot_name << '\n';
    ExportRequest exports;
    exports.files = {gltf_name};
    // The demo exports with the module's zoom, which needs no survey of the render's lens.
    const std::vector<std::string> export_errors = RunExports(exports, outcome, RenderLens{}, warnings);
    if (export_errors.empty())
        std::cout << "Camera: " << gltf_name << " (open it in Blender with File > Import > glTF 2.0)\n";
    std::cout << std::flush;
    const int status = Conclude(outcome, warnings);
    for (const std::string& e : export_errors) Say("error", e);
    return export_errors.empty() ? status : kExitFailed;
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

    ImportOptions import;
    CLI::App* import_cmd = app.add_subcommand("import", "import the camera of RPF frames through the module");
    import_cmd
        ->add_option("PATH", import.paths,
                     "frame files in footage order, or one directory (its *.rpf files in natural order)")
        ->required();
    import_cmd->add_option("--width", import.width, "composition width in pixels")->capture_default_str();
    import_cmd->add_option("--height", import.height, "composition height in pixels")->capture_default_str();
    import_cmd->add_option("--pixel-aspect", import.pixel_aspect, "pixel aspect ratio")
        ->type_name("N/D")
        ->capture_default_str();
    import_cmd->add_option("--fps", import.fps, "composition frame rate")->capture_default_str();
    import_cmd->add_option("--format", import.format, "table, json, csv or summary")
        ->check(CLI::IsMember({"table", "json", "csv", "summary"}))
        ->capture_default_str();
    import_cmd->add_option("--output", import.output, "write the report to FILE instead of stdout")->type_name("FILE");
    import_cmd->add_option("--plot", import.plot, "also draw the camera into an SVG file")->type_name("FILE.svg");
    import_cmd
        ->add_option("--export", import.exports,
                     "also write the camera for other programs: glTF 2.0 (.gltf, .glb) or Nuke .chan; repeatable")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    import_cmd
        ->add_option("--lens", import.lens,
                     "field of view of the exports: module (the zoom the module keyed) or render (the frames' "
                     "own projection)")
        ->check(CLI::IsMember({"module", "render"}))
        ->capture_default_str();

    SampleOptions sample;
    CLI::App* sample_cmd = app.add_subcommand("sample", "write an RPF sequence of a known camera and DIR/camera.json");
    sample_cmd->add_option("DIR", sample.dir, "directory to write (created when missing)")->required();
    sample_cmd->add_option("--frames", sample.frames, "number of frames")->capture_default_str();
    sample_cmd->add_option("--width", sample.width, "frame width in pixels")->capture_default_str();
    sample_cmd->add_option("--height", sample.height, "frame height in pixels")->capture_default_str();
    sample_cmd
        ->add_option("--fov", sample.fov,
                     "horizontal field of view in degrees (default: the one the module's zoom gives)")
        ->capture_default_str();
    sample_cmd->add_option("--motion", sample.motion, "orbit, pan, roll, still, spin or nadir")
        ->check(CLI::IsMember({"orbit", "pan", "roll", "still", "spin", "nadir"}))
        ->capture_default_str();
    sample_cmd->add_flag("--untagged", sample.untagged, "write the 244-byte camera block without its tag");

    std::vector<std::string> inspect_files;
    CLI::App* inspect_cmd = app.add_subcommand("inspect",
                                               "show what RPF frames hold and what the module's reader makes of them");
    inspect_cmd->add_option("FILE", inspect_files, "frame files")->required();

    std::string demo_dir;
    std::string demo_plot = "camlift-demo.svg";
    std::string demo_gltf = "camlift-demo.gltf";
    CLI::App* demo_cmd =
        app.add_subcommand("demo", "write a 100-frame orbit, import it, print the result, plot it, export it as glTF");
    demo_cmd->add_option("--keep", demo_dir, "write the sequence to DIR and keep it (default: a temporary directory)")
        ->type_name("DIR");
    demo_cmd->add_option("--plot", demo_plot, "plot file")->type_name("FILE.svg")->capture_default_str();
    demo_cmd->add_option("--export", demo_gltf, "camera export (.gltf, .glb or .chan)")
        ->type_name("FILE")
        ->capture_default_str();

    for (CLI::App* sub : {import_cmd, sample_cmd, inspect_cmd, demo_cmd}) sub->fallthrough();

    // A word where the subcommand belongs that names none: say so, not "a subcommand is required".
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--module") {
            ++i;
            continue;
        }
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
        if (*inspect_cmd) return RunInspectCommand(inspect_files);
        if (*demo_cmd) return RunDemoCommand(module_path, demo_dir, demo_plot, demo_gltf);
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
#ifdef _WIN32
    // Reports are bytes: no CR inserted before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return camlift_host::Main(camlift_host::Utf8Arguments(argc, argv));
}
