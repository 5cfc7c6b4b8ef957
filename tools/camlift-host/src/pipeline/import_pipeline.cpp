#include "pipeline/import_pipeline.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "analysis/matrix_check.h"
#include "common/cli.h"
#include "common/text.h"
#include "footage/footage_args.h"
#include "footage/render_folder.h"
#include "output/export.h"
#include "output/gltf_time.h"
#include "output/plot.h"
#include "session/progress.h"
#include "standin/host.h"

namespace camlift_host {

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

ImportRequest FootageRequest(const ImportOptions& o, Diagnostics& diag) {
    ImportRequest request;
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
    request.listed = std::move(footage.listed);
    return request;
}

ImportPlan PlanImport(ImportRequest request, const ImportOptions& o, const std::string& module_path,
                      Diagnostics& diag) {
    ImportPlan plan;
    plan.request = std::move(request);
    plan.request.show_progress = o.show_progress && !o.quiet && StderrIsTerminal();
    plan.request.module_path = module_path;
    plan.output = o.output;
    plan.plot = o.plot;
    plan.strict = o.strict;
    plan.partial = o.partial;
    plan.composition = o.composition;
    plan.report = [format = o.format](const Outcome& outcome, const PutBytes& put) {
        StreamReport(outcome, format, put);
    };
    ExportRequest& exports = plan.exports;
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
        const std::int64_t origin = GltfOrigin(plan.request.render_frames, o.shift_to_zero);
        CheckGltfTimes(plan.request.render_frames, origin, ParseRate(o.composition.fps.value_or("24")),
                       o.shift_to_zero);
        exports.gltf_origin = static_cast<long>(origin);
    }
    // Every output named and checked before anything is read or written.
    plan.outputs = std::make_unique<OutputPlan>(o.force);
    OutputPlan& outputs = *plan.outputs;
    if (o.output.empty()) outputs.ReportOnStdout();
    if (!o.output.empty()) outputs.Add(o.output, "--output");
    if (!o.plot.empty()) outputs.Add(o.plot, "--plot");
    for (const std::string& file : exports.files) outputs.Add(file, "--export");
    outputs.CheckNotInputs(plan.request.frames,
                           {PathFromUtf8(module_path.empty() ? standin::DefaultModulePath() : module_path)},
                           plan.request.listed ? &*plan.request.listed : nullptr);
    exports.plan = &outputs;
    // From here on every reader of the frames (the composition, the surveys,
    // the module) meets the special ones as HandOver puts them.
    plan.links = std::make_unique<FrameLinks>();
    HandOver(plan.request.frames, plan.request.special, *plan.links, diag);

    // One read of each frame's head gives the composition, the render's lens
    // and the pixel aspect. The report and the exports that show the lens ask
    // for every frame: the first are read for the composition, the rest on the
    // frame pool while the module runs. A plain import reads up to the first
    // frame that holds a lens, so its notice still says when that lens differs
    // from the module's.
    plan.wants_lens = o.format == Format::Json || exports.lens == LensChoice::Render ||
                      (exports.lens == LensChoice::Auto && !exports.files.empty());
    plan.leading = ReadLeadingFrames(plan.request.frames, plan.facts,
                                     plan.wants_lens ? kLeadingFrames : plan.request.frames.size());
    plan.request.composition = CompositionFrom(o.composition, plan.facts, plan.request.frames, diag);
    return plan;
}

ImportRun RunPlanned(ImportPlan& plan, Diagnostics& diag) {
    ImportRun run;
    std::optional<FactsPass> pass;
    if (plan.wants_lens) pass.emplace(plan.request.frames, plan.leading, std::move(plan.facts));
    run.outcome = RunImport(std::move(plan.request), diag, [&pass] {
        if (pass) pass->Finish();
    });
    if (pass) {
        pass->Finish();
        run.facts = pass->facts();
    } else {
        run.facts = std::move(plan.facts);
    }
    if (const auto aspect = PixelAspectWarning(plan.composition, run.facts)) diag.Hold(Level::Warning, *aspect);
    if (const std::string odd = OddMatrixWarning(run.outcome.odd_matrices); !odd.empty())
        diag.Hold(Level::Warning, odd);
    if (plan.wants_lens) run.outcome.render_lens = SummaryOf(run.facts.lens, run.outcome.composition);
    return run;
}

RenderedOutputs RenderOutputs(ImportPlan& plan, const ImportRun& run, Diagnostics& diag) {
    RenderedOutputs rendered;
    const Outcome& outcome = run.outcome;
    OutputPlan& outputs = *plan.outputs;
    // A failed import keeps the outputs of the run before it (a good camera
    // from the last run on the farm) unless --partial asks for what was keyed.
    rendered.import_failed = outcome.result != 0 || !outcome.handled || !outcome.camera;
    rendered.keep_all = rendered.import_failed && !plan.partial && !outputs.empty();
    if (rendered.keep_all)
        diag.Fail("nothing written: " + outputs.Names() + (outputs.size() == 1 ? " is" : " are") +
                  " left as before (the import failed; --partial writes what was keyed)");
    try {
        if (!rendered.keep_all && !plan.output.empty())
            outputs.Stage(plan.output, [&](const PutBytes& put) { plan.report(outcome, put); });
        if (!rendered.keep_all && !plan.plot.empty()) outputs.Stage(plan.plot, PlotSvg(outcome));
    } catch (const std::exception& e) {
        diag.Fail(e.what());
    }
    const ExportRequest& exports = plan.exports;
    // With --lens auto the exports' own notice says which lens they carry.
    if (exports.files.empty() || exports.lens != LensChoice::Auto)
        if (const auto notice = LensNotice(outcome, run.facts.lens)) diag.Say(Level::Notice, *notice);
    if (plan.strict) rendered.strict = StrictFindings(outcome);
    if (rendered.keep_all) {
    } else if (!rendered.strict.empty()) {
        std::string text = "--strict: " + rendered.strict.front();
        if (rendered.strict.size() > 1) text += " (and " + std::to_string(rendered.strict.size() - 1) + " more)";
        // Said here when the exports are all there is to leave unwritten.
        if (!exports.files.empty() && outputs.size() == exports.files.size()) text += "; no export written";
        diag.Fail(text);
    } else if (!diag.failed()) {
        rendered.exports = RunExports(exports, outcome, run.facts.lens, diag);
    }
    return rendered;
}

bool Deliver(ImportPlan& plan, const ImportRun& run, const RenderedOutputs& rendered, Diagnostics& diag) {
    OutputPlan& outputs = *plan.outputs;
    bool delivered = false;
    // stdout is written before any file is put in place, so that a failed
    // write there leaves the files as they were too.
    if (plan.output.empty()) {
        try {
            WriteStdout([&](const PutBytes& put) { plan.report(run.outcome, put); });
        } catch (const std::exception& e) {
            diag.Fail(e.what());
        }
    }
    const bool strict_alone = !rendered.strict.empty() && outputs.size() == plan.exports.files.size();
    if (!diag.failed() && !outputs.empty()) {
        try {
            outputs.Commit();
            delivered = true;
            for (const std::string& line : rendered.exports.wrote) diag.Say(Level::Wrote, line);
            if (rendered.import_failed)
                diag.Say(Level::Warning, "--partial: the import failed; " + outputs.Names() +
                                             (outputs.size() == 1 ? " holds" : " hold") +
                                             " only what was keyed before it stopped");
        } catch (const std::exception& e) {
            diag.Fail(e.what());
        }
    } else if (!rendered.keep_all && !outputs.empty() && !strict_alone) {
        diag.Fail("nothing written: " + outputs.Names() + (outputs.size() == 1 ? " is" : " are") + " left as before");
    }
    Conclude(run.outcome, diag);
    return delivered;
}

}  // namespace camlift_host
