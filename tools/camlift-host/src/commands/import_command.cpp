#include "commands/import_command.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

#include "common/choice.h"
#include "common/cli.h"
#include "output/output_plan.h"
#include "common/text.h"
#include "output/export.h"
#include "output/export_run.h"
#include "output/gltf_time.h"
#include "analysis/frame_facts.h"
#include "analysis/lens.h"
#include "analysis/matrix_check.h"
#include "output/plot.h"
#include "session/progress.h"
#include "footage/render_folder.h"
#include "output/report.h"
#include "session/run_import.h"
#include "standin/host.h"

namespace camlift_host {

namespace {

// A folder's special frames: those named like frames that are directories
// (gaps, never opened), and what one more listing finds.
std::vector<SpecialFrame> SpecialFramesOf(const std::filesystem::path& dir, const Footage& footage) {
    std::vector<SpecialFrame> special = SpecialFramesOfFolder(dir, footage.paths);
    if (footage.directories.empty()) return special;
    for (const std::size_t i : footage.directories)
        special.push_back(SpecialFrame{i, PathFromUtf16(footage.paths[i]), "a directory"});
    std::sort(special.begin(), special.end(),
              [](const SpecialFrame& a, const SpecialFrame& b) { return a.index < b.index; });
    return special;
}

}  // namespace

Footage FootageFrom(const std::vector<std::string>& args, const std::string& frames, std::vector<SpecialFrame>& special,
                    bool list_all) {
    std::vector<std::filesystem::path> paths;
    for (const std::string& arg : args) paths.push_back(PathFromUtf8(arg));
    std::error_code ec;
    const std::optional<FrameRange> range = frames.empty() ? std::nullopt : std::optional(ParseFrameRange(frames));
    // A name that exists is taken as it is, even when it holds a '#'.
    if (paths.size() == 1 && !std::filesystem::exists(paths[0], ec)) {
        if (const auto pattern = ParseFramePattern(PathToUtf8(paths[0].filename()))) {
            std::filesystem::path dir = paths[0].parent_path();
            std::string shown = PathToUtf8(dir);
            if (dir.empty()) dir = ".";
            if (!std::filesystem::is_directory(dir, ec))
                throw UsageError("no such directory: " + PathToUtf8(dir) + ", which the pattern " + args[0] + " names");
            Footage footage = FootageOfFolder(dir, shown, pattern, range, list_all);
            special = SpecialFramesOf(dir, footage);
            return footage;
        }
    }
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
        Footage footage = FootageOfFolder(paths[0], args[0], std::nullopt, range, list_all);
        special = SpecialFramesOf(paths[0], footage);
        return footage;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::filesystem::file_status status = std::filesystem::status(paths[i], ec);
        if (std::filesystem::is_directory(status))
            throw UsageError("a directory must be the only PATH: " + args[i] + " is a directory among " +
                             std::to_string(paths.size()) + " paths");
        if (auto note = SpecialFrameOf(i, paths[i], status)) special.push_back(std::move(*note));
    }
    if (range) throw UsageError("--frames takes one folder or one pattern, not a list of files");
    return FootageOfList(paths);
}

namespace {

// What --strict refuses: every frame that got no keys, and every frame whose
// camera matrix is no rotation.
std::vector<std::string> StrictFindings(const Outcome& outcome) {
    std::vector<std::string> found;
    if (outcome.result != 0) found.push_back("the import failed");
    for (const int i : outcome.unkeyed) {
        const bool missing = std::find(outcome.missing.begin(), outcome.missing.end(), i) != outcome.missing.end();
        found.push_back("frame " + std::to_string(RenderFrameOf(outcome, i)) +
                        (missing ? " is missing or does not open" : " got no keys") + ": " +
                        Utf16ToUtf8(outcome.paths[static_cast<std::size_t>(i)]));
    }
    if (!outcome.camera && outcome.result == 0) found.push_back("no camera layer was built");
    // The host camera of such a frame is not the frame's own view.
    for (const OddMatrix& odd : outcome.odd_matrices)
        found.push_back("frame " + std::to_string(RenderFrameOf(outcome, odd.frame)) +
                        ": the camera matrix is no rotation" +
                        (odd.singular   ? " (singular)"
                         : odd.mirrored ? " (mirrored)"
                                        : ""));
    return found;
}

}  // namespace

void CheckExportName(const std::string& file) {
    if (!ExportFormatFor(file))
        throw UsageError("cannot tell the export format of " + file +
                         ": name it .gltf, .glb, .chan, .fbx, .usda or .usdz");
}

void Conclude(const Outcome& outcome, Diagnostics& diag) {
    for (const std::string& alert : outcome.alerts) diag.Hold(Level::Alert, alert);
    for (const std::string& hint : outcome.hints) diag.Hold(Level::Hint, hint);
    if (outcome.result != 0) {
        diag.Hold(Level::Error, "the import returned code " + std::to_string(outcome.result) + " (" +
                                    HexCode(outcome.result) + ")" +
                                    (outcome.camera ? "; the camera layer keeps the frames keyed before it" : ""));
        return;
    }
    if (!outcome.handled) {
        diag.Hold(Level::Error, outcome.enabled ? "the module did not run the command"
                                                : "the module did not enable or run the command for this selection");
        return;
    }
    if (!outcome.camera) {
        // Nothing to show for it: an import that builds no camera is no success.
        std::string why = "no camera layer was built: no frame could be read";
        for (std::size_t k = 0; k < outcome.unread.size(); ++k) why += (k ? "; " : " (") + outcome.unread[k];
        if (outcome.missing.size() > outcome.unread.size())
            why += " and " + std::to_string(outcome.missing.size() - outcome.unread.size()) + " more";
        if (!outcome.unread.empty()) why += ")";
        diag.Hold(Level::Error, why);
    }
}

CLI::App* AddImportCommand(CLI::App& app, ImportOptions& import) {
    CLI::App* import_cmd = app.add_subcommand("import", "import the camera of RPF frames through the module");
    import_cmd
        ->add_option("PATH", import.paths,
                     "one folder of one sequence (frames by number, holes kept as gaps), one pattern "
                     "(DIR/shot.####.rpf, DIR/shot.%04d.rpf), or frame files in footage order")
        ->required();
    import_cmd
        ->add_option("--frames", import.frames,
                     "the frame numbers of a folder or pattern to import, e.g. 1001-1100, -10-100 or -10--1; "
                     "numbers without a file are gaps")
        ->type_name("FIRST-LAST");
    CompositionRequest& comp = import.composition;
    import_cmd
        ->add_option_function<int>(
            "--width", [&comp](const int& v) { comp.width = v; },
            "composition width in pixels (default: the first frame's)")
        ->type_name("INT");
    import_cmd
        ->add_option_function<int>(
            "--height", [&comp](const int& v) { comp.height = v; },
            "composition height in pixels (default: the first frame's)")
        ->type_name("INT");
    import_cmd
        ->add_option_function<std::string>(
            "--pixel-aspect", [&comp](const std::string& v) { comp.pixel_aspect = v; },
            "pixel aspect ratio (default: the frames' camera block gives it, else 1/1)")
        ->type_name("N/D");
    import_cmd
        ->add_option_function<std::string>(
            "--fps", [&comp](const std::string& v) { comp.fps = v; },
            "the render's frame rate, e.g. 25, 24000/1001, or 23.976 (which means 24000/1001, as do 29.97, 47.952, "
            "59.94 and 119.88 theirs; default: 24, as RPF frames store none)")
        ->type_name("RATE");
    AddChoice(*import_cmd, "--format", import.format,
              {{"table", Format::Table}, {"json", Format::Json}, {"csv", Format::Csv}, {"summary", Format::Summary}},
              "table, json, csv or summary");
    import_cmd->add_option("--output", import.output, "write the report to FILE instead of stdout")->type_name("FILE");
    import_cmd->add_option("--plot", import.plot, "also draw the camera into an SVG file")->type_name("FILE.svg");
    import_cmd
        ->add_option("--export", import.exports,
                     "also write the camera for other programs: glTF 2.0 (.gltf, .glb), Nuke .chan, FBX (.fbx) or USD "
                     "(.usda, .usdz); repeatable")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    AddChoice(*import_cmd, "--lens", import.lens,
              {{"auto", LensChoice::Auto}, {"module", LensChoice::Module}, {"render", LensChoice::Render}},
              "field of view of the exports: auto (the render's where the frames hold one, else the module's), "
              "module (the zoom the module keyed) or render (the frames' own projection)");
    import_cmd->add_flag("--quiet", import.quiet, "print no notices and no \"wrote\" lines; warnings and errors still");
    import_cmd
        ->add_flag("--strict", import.strict,
                   "exit 1 and write no export when any frame got no keys (missing, skipped or not read) or has a "
                   "camera matrix that is no rotation");
    import_cmd->add_flag("--force", import.force, "replace read-only output files");
    import_cmd->add_flag("--shift-to-zero", import.shift_to_zero,
                         "key the glTF's first frame at 0 s and every other after it (done anyway when the first "
                         "frame lies below 0, as glTF holds no negative times); .chan keeps the frame numbers");
    import_cmd->add_flag("--verbose", import.verbose,
                         "list every sequence of a folder that holds more than one (else a screenful)");
    import_cmd->add_flag("--partial", import.partial,
                         "when the import fails (exit 1), still write the outputs with what was keyed before it "
                         "stopped; without it a failed import leaves every output as it was");
    return import_cmd;
}

void RunImportCommand(const ImportOptions& o, const std::string& module_path, Diagnostics& diag) {
    diag.SetQuiet(o.quiet);
    ImportRequest request;
    {
        Footage footage;
        try {
            footage = FootageFrom(o.paths, o.frames, request.special, o.verbose);
        } catch (const FolderRefused& refused) {
            throw UsageError(refused.what());
        }
        if (const auto missing = MissingFramesWarning(footage)) diag.Hold(Level::Warning, *missing);
        if (!footage.numbers_from_names && footage.paths.size() > 1)
            diag.Hold(Level::Warning, "the listed files follow no one numbered pattern in rising order: their render "
                                      "frame numbers are taken to be their footage indices, from 0");
        request.frames = std::move(footage.paths);
        request.render_frames = std::move(footage.render_frames);
        request.render_frames_from_names = footage.numbers_from_names;
        request.absent = std::move(footage.absent);
    }
    request.show_progress = o.show_progress && !o.quiet && StderrIsTerminal();
    request.module_path = module_path;
    const Format format = o.format;
    ExportRequest exports;
    exports.files = o.exports;
    exports.lens = o.lens;
    for (const std::string& file : exports.files) CheckExportName(file);
    // A glTF whose key times would lose frames is refused before any work.
    const bool timed = std::any_of(exports.files.begin(), exports.files.end(), [](const std::string& f) {
        const auto kind = ExportFormatFor(f);
        return kind == ExportFormat::Gltf || kind == ExportFormat::Glb;
    });
    if (o.shift_to_zero && !timed)
        throw UsageError("--shift-to-zero shifts glTF key times: it needs a .gltf or .glb export");
    if (timed) {
        const std::int64_t origin = GltfOrigin(request.render_frames, o.shift_to_zero);
        CheckGltfTimes(request.render_frames, origin, ParseRate(o.composition.fps.value_or("24")), o.shift_to_zero);
        exports.gltf_origin = static_cast<long>(origin);
    }
    // Every output named and checked before anything is read or written.
    OutputPlan plan(o.force);
    if (o.output.empty()) plan.ReportOnStdout();
    if (!o.output.empty()) plan.Add(o.output, "--output");
    if (!o.plot.empty()) plan.Add(o.plot, "--plot");
    for (const std::string& file : exports.files) plan.Add(file, "--export");
    plan.CheckNotInputs(request.frames,
                        {PathFromUtf8(module_path.empty() ? standin::DefaultModulePath() : module_path)});
    exports.plan = &plan;
    // From here on every reader of the frames (the composition, the surveys,
    // the module) meets the special ones as HandOver puts them.
    FrameLinks links;
    HandOver(request.frames, request.special, links, diag);

    // One read of each frame's head gives the composition, the render's lens
    // and the pixel aspect. The report and the exports that show the lens ask
    // for every frame: the first are read for the composition, the rest on the
    // frame pool while the module runs. A plain import reads up to the first
    // frame that holds a lens, so its notice still says when that lens differs
    // from the module's.
    const bool wants_lens = format == Format::Json || exports.lens == LensChoice::Render ||
                            (exports.lens == LensChoice::Auto && !exports.files.empty());
    FootageFacts facts;
    const std::size_t leading = ReadLeadingFrames(request.frames, facts,
                                                  wants_lens ? kLeadingFrames : request.frames.size());
    request.composition = CompositionFrom(o.composition, facts, request.frames, diag);
    std::optional<FactsPass> pass;
    if (wants_lens) pass.emplace(request.frames, leading, std::move(facts));
    Outcome outcome = RunImport(std::move(request), diag, [&pass] {
        if (pass) pass->Finish();
    });
    if (pass) {
        pass->Finish();
        facts = pass->facts();
    }
    const RenderLens& lens = facts.lens;
    if (const auto aspect = PixelAspectWarning(o.composition, facts)) diag.Hold(Level::Warning, *aspect);
    if (const std::string odd = OddMatrixWarning(outcome.odd_matrices); !odd.empty()) diag.Hold(Level::Warning, odd);
    if (wants_lens) outcome.render_lens = SummaryOf(lens, outcome.composition);

    // The report is made as it is written, into its file or onto stdout.
    const auto report = [&outcome, format](const std::function<void(std::string_view)>& put) {
        StreamReport(outcome, format, put);
    };
    // A failed import keeps the outputs of the run before it (a good camera
    // from the last run on the farm) unless --partial asks for what was keyed.
    const bool failed = outcome.result != 0 || !outcome.handled || !outcome.camera;
    const bool keep_all = failed && !o.partial && !plan.empty();
    if (keep_all)
        diag.Fail("nothing written: " + plan.Names() + (plan.size() == 1 ? " is" : " are") +
                  " left as before (the import failed; --partial writes what was keyed)");
    try {
        if (!keep_all && !o.output.empty()) plan.Stage(o.output, report);
        if (!keep_all && !o.plot.empty()) plan.Stage(o.plot, PlotSvg(outcome));
    } catch (const std::exception& e) {
        diag.Fail(e.what());
    }
    // With --lens auto the exports' own notice says which lens they carry.
    if (exports.files.empty() || exports.lens != LensChoice::Auto)
        if (const auto notice = LensNotice(outcome, lens)) diag.Say(Level::Notice, *notice);
    ExportRun run;
    const std::vector<std::string> strict = o.strict ? StrictFindings(outcome) : std::vector<std::string>{};
    if (keep_all) {
    } else if (!strict.empty()) {
        std::string text = "--strict: " + strict.front();
        if (strict.size() > 1) text += " (and " + std::to_string(strict.size() - 1) + " more)";
        // Said here when the exports are all there is to leave unwritten.
        if (!exports.files.empty() && plan.size() == exports.files.size()) text += "; no export written";
        diag.Fail(text);
    } else if (!diag.failed()) {
        run = RunExports(exports, outcome, lens, diag);
    }
    // stdout is written before any file is put in place, so that a failed
    // write there leaves the files as they were too.
    if (o.output.empty()) {
        try {
            WriteStdout(report);
        } catch (const std::exception& e) {
            diag.Fail(e.what());
        }
    }
    if (!diag.failed() && !plan.empty()) {
        try {
            plan.Commit();
            for (const std::string& line : run.wrote) diag.Say(Level::Wrote, line);
            if (failed)
                diag.Say(Level::Warning, "--partial: the import failed; " + plan.Names() +
                                             (plan.size() == 1 ? " holds" : " hold") +
                                             " only what was keyed before it stopped");
        } catch (const std::exception& e) {
            diag.Fail(e.what());
        }
    } else if (!keep_all && !plan.empty() && !(!strict.empty() && plan.size() == exports.files.size())) {
        diag.Fail("nothing written: " + plan.Names() + (plan.size() == 1 ? " is" : " are") + " left as before");
    }
    Conclude(outcome, diag);
}

}  // namespace camlift_host
