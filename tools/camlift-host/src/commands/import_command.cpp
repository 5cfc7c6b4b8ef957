/*
 * Puts the import subcommand on the parser and runs it as a chain of stages. AddImportCommand ties
 * the options to the caller's ImportOptions, so that object has to outlive the parse, and its
 * values are settled only once parsing is done. RunImportCommand then makes a plan from them, runs
 * it, renders the outputs in memory terms of that plan and run, and delivers them. The stages
 * share one Diagnostics for what they have to say.
 */
#include "commands/import_command.h"

#include "common/choice.h"
#include "common/cli.h"

namespace camlift_host {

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
    // The callbacks below capture this reference. It names a part of the caller's options and no
    // local object, so they stay valid after this function returns.
    CompositionRequest& comp = import.composition;
    // The callback runs only when the option is given. Without it the field keeps its initial
    // value, and help shows no number as the default.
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
    import_cmd->add_option("--pixel-aspect", comp.pixel_aspect, "pixel aspect ratio")
        ->type_name("N/D")
        ->capture_default_str();
    // Kept as text, so 24000/1001 goes into the request unrounded. The parser takes any string
    // here, so a malformed rate is not refused at this point.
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
    // One file for each --export, so that a PATH after it is not swallowed: "--export a.chan shot"
    // exports to a.chan and imports shot. TakeAll keeps the files of repeated options.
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
    // Set before the first stage, as FootageRequest is already handed diag and quiet is looked at
    // when a line is printed.
    diag.SetQuiet(o.quiet);
    ImportPlan plan = PlanImport(FootageRequest(o, diag), o, module_path, diag);
    const ImportRun run = RunPlanned(plan, diag);
    // Rendering ends before delivery begins, so an exception thrown here ends the command without
    // Deliver being called.
    const RenderedOutputs rendered = RenderOutputs(plan, run, diag);
    Deliver(plan, run, rendered, diag);
}

}  // namespace camlift_host
