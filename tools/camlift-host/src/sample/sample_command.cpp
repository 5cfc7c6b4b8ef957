/*
 * Connects the sample subcommand to WriteSample. AddSampleCommand binds the options to a
 * SampleOptions that must outlive parsing, because the parser writes into it. RunSampleCommand
 * then turns those values into a checked SampleRequest, writes the sample, warns about other
 * frames in the directory and prints a summary.
 */
#include "sample/sample_command.h"

#include <iostream>

#include "common/cli.h"
#include "common/text.h"
#include "import/run_import.h"
#include "sample/motion.h"
#include "sample/sample.h"

namespace camlift_host {
namespace {

Motion MotionFrom(const std::string& name) {
    if (auto m = MotionFromName(name)) return *m;
    throw UsageError("unknown motion " + name);
}

// Bad values throw before any frame is written. Pixel aspect, first frame number and dropped
// frames are not set here, so they keep the defaults of SampleRequest.
SampleRequest SampleFrom(const SampleOptions& o) {
    SampleRequest r;
    r.dir = PathFromUtf8(o.dir);
    CheckDirectory(r.dir, o.dir);
    if (o.frames <= 0)
        throw UsageError("non-positive frame count " + std::to_string(o.frames) + ": --frames must be at least 1");
    CheckSize(o.width, o.height);
    if (o.width > 32767 || o.height > 32767)
        throw UsageError("size too large: an RPF frame is at most 32767 pixels a side");
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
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

// Must run after the write, because the count includes the sample's own files: 40 frames written
// over an earlier run of 100 leave 60 to report. The comparison also keeps the unsigned
// subtraction from wrapping.
void WarnAboutOtherFrames(const SampleRequest& r, const std::vector<std::filesystem::path>& written) {
    const std::size_t present = RpfFilesIn(r.dir).size();
    if (present > written.size()) {
        Say("warning", PathToUtf8(r.dir) + " holds " + std::to_string(present - written.size()) +
                           " other .rpf files that this sample did not write; importing the directory takes them too");
    }
}

}  // namespace

CLI::App* AddSampleCommand(CLI::App& app, SampleOptions& sample) {
    // Set before the options are bound: capture_default_str records the value the field holds at
    // that moment for the help text.
    sample.fov = DefaultSampleFov();
    CLI::App* sample_cmd = app.add_subcommand("sample", "write an RPF sequence of a known camera and DIR/camera.json");
    sample_cmd->add_option("DIR", sample.dir, "directory to write (created when missing)")->required();
    sample_cmd->add_option("--frames", sample.frames, "number of frames")->capture_default_str();
    sample_cmd->add_option("--width", sample.width, "frame width in pixels")->capture_default_str();
    sample_cmd->add_option("--height", sample.height, "frame height in pixels")->capture_default_str();
    sample_cmd
        ->add_option("--fov", sample.fov,
                     "horizontal field of view in degrees (default: the one the module's zoom gives)")
        ->capture_default_str();
    // The motion whip is not in this list, so the parser rejects it.
    sample_cmd->add_option("--motion", sample.motion, "orbit, pan, roll, still, spin or nadir")
        ->check(CLI::IsMember({"orbit", "pan", "roll", "still", "spin", "nadir"}))
        ->capture_default_str();
    sample_cmd->add_flag("--untagged", sample.untagged, "write the 244-byte camera block without its tag");
    return sample_cmd;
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

}  // namespace camlift_host
