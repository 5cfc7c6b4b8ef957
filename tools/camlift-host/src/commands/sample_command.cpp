/*
 * Turns the sample options into a checked request, has the sequence written from it and prints a
 * line on what was made. SampleFrom makes its checks before WriteSample is called, so options it
 * refuses leave the folder as it was. AddSampleCommand has to run first: it sets the default field
 * of view, and the 0 that SampleOptions starts with would be refused.
 */
#include "commands/sample_command.h"

#include <algorithm>
#include <iostream>

#include "common/choice.h"
#include "common/cli.h"
#include "common/text.h"
#include "footage/render_folder.h"
#include "sample/motion.h"
#include "sample/sample.h"

namespace camlift_host {
namespace {

// "7,12-14" as its numbers, each within [first, last].
std::vector<int> DropFrom(const std::string& text, int first, int last) {
    std::vector<int> numbers;
    if (text.empty()) return numbers;
    // Only builds the exception, the callers throw it. Each bad part thus gives the same message,
    // which quotes the whole list.
    const auto bad = [&]() {
        return UsageError("bad list \"" + text + "\" for --drop: give frame numbers and ranges between " +
                          std::to_string(first) + " and " + std::to_string(last) + ", e.g. 7,12-14");
    };
    std::size_t at = 0;
    // At text.size() the loop still runs once, so the empty part after a trailing comma, as in
    // "7,", is seen and refused. After the last part comma is text.size(), so at passes it and the
    // loop ends.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        const std::size_t dash = part.find('-');
        // "7" gives 7 for both ends and "12-14" gives 12 and 14. "-3" leaves from empty and
        // "1-2-3" leaves "2-3" in to, and the test below refuses both.
        const std::string from = part.substr(0, dash), to = dash == std::string::npos ? from : part.substr(dash + 1);
        // At most nine digits, so the largest number is 999999999, which std::stoi can still hold
        // in an int.
        for (const std::string& n : {from, to})
            if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) throw bad();
        const int a = std::stoi(from), b = std::stoi(to);
        // Tested before the range is expanded, so one part never adds more numbers than the
        // sequence has frames.
        if (a > b || a < first || b > last) throw bad();
        for (int n = a; n <= b; ++n) numbers.push_back(n);
        at = comma + 1;
    }
    // Overlaps count once: "7,5-8" becomes 5, 6, 7, 8. SampleFrom relies on this when it compares
    // the count with the number of frames.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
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
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(o.fov > 0.0 && o.fov < 180.0))
        throw UsageError("--fov must lie between 0 and 180 degrees, not " + ShortestDouble(o.fov));
    r.frames = o.frames;
    r.width = o.width;
    r.height = o.height;
    r.fov_degrees = o.fov;
    {
        // "2/1" splits into 2 and 1. A lone "2" leaves d empty and "2/1/1" leaves "1/1" in d, and
        // both are refused.
        const std::size_t slash = o.pixel_aspect.find('/');
        const std::string n = o.pixel_aspect.substr(0, slash);
        const std::string d = slash == std::string::npos ? "" : o.pixel_aspect.substr(slash + 1);
        const auto whole = [](const std::string& t) {
            return !t.empty() && t.size() <= 4 && t.find_first_not_of("0123456789") == std::string::npos;
        };
        // The digit tests come first, so std::stoi sees nothing but one to four digits and cannot
        // throw.
        if (!whole(n) || !whole(d) || std::stoi(n) == 0 || std::stoi(d) == 0)
            throw UsageError("bad ratio \"" + o.pixel_aspect +
                             "\" for --pixel-aspect: give N/D with whole numbers from 1 to 9999, e.g. 2/1");
        r.aspect_num = std::stoi(n);
        r.aspect_den = std::stoi(d);
    }
    r.motion = o.motion;
    r.tagged = !o.untagged;
    // Summed as long long, since two large ints could overflow. With 100 frames the highest first
    // number is 99999900, whose last frame is 99999999.
    if (o.first < 0 || static_cast<long long>(o.first) + o.frames - 1 > 99999999)
        throw UsageError("--first must lie between 0 and 99999999 less the frame count, not " +
                         std::to_string(o.first));
    r.first = o.first;
    // The last frame number fits an int here because of the check above.
    r.drop = DropFrom(o.drop, r.first, r.first + r.frames - 1);
    // The dropped numbers are distinct and within the sequence, so equal counts mean that each
    // frame is dropped.
    if (static_cast<int>(r.drop.size()) == r.frames) throw UsageError("--drop " + o.drop + " leaves no frame");
    // An earlier sample's frames and camera.json are someone's test data.
    std::error_code ec;
    // A folder that does not exist yet skips this block, so FrameNamesIn is not asked to list it.
    if (!o.force && std::filesystem::is_directory(r.dir, ec)) {
        const std::size_t frames = FrameNamesIn(r.dir).names.size();
        const bool camera = std::filesystem::exists(r.dir / "camera.json", ec);
        if (frames > 0 || camera)
            throw UsageError(o.dir + " already holds " +
                             (frames > 0 ? std::to_string(frames) + " frame file" + (frames == 1 ? "" : "s") : "") +
                             (frames > 0 && camera ? " and " : "") + (camera ? "camera.json" : "") +
                             ": sample would overwrite them (--force writes over them)");
    }
    return r;
}

void WarnAboutOtherFrames(const SampleRequest& r, const std::vector<std::filesystem::path>& written,
                          Diagnostics& diag) {
    // Counted after the writing, so the sample's own frames are among those present. With 100
    // written and 103 present, 3 are others. Only counts are compared, not names, and the test
    // keeps the unsigned subtraction from wrapping.
    const std::size_t present = FrameNamesIn(r.dir).names.size();
    if (present > written.size()) {
        const std::size_t others = present - written.size();
        diag.Say(Level::Warning,
                 PathToUtf8(r.dir) + " holds " + std::to_string(others) +
                     (others == 1 ? " other frame file that this sample did not write, which an import of the "
                                    "folder meets too"
                                  : " other frame files that this sample did not write, which an import of the "
                                    "folder meets too"));
    }
}

}  // namespace

CLI::App* AddSampleCommand(CLI::App& app, SampleOptions& sample) {
    // Has to come before the option is added, as capture_default_str takes the value held at that
    // moment for the help text.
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
    // The names come from MotionName, which the closing line of RunSampleCommand uses too. A new
    // motion has to join this list and the help text to be selectable and shown.
    Choices<Motion> motions;
    for (const Motion m :
         {Motion::Orbit, Motion::Pan, Motion::Roll, Motion::Still, Motion::Spin, Motion::Nadir, Motion::Whip})
        motions.emplace_back(MotionName(m), m);
    AddChoice(*sample_cmd, "--motion", sample.motion, motions, "orbit, pan, roll, still, spin, nadir or whip");
    sample_cmd->add_option("--pixel-aspect", sample.pixel_aspect, "the frames' pixel aspect (ky = kx x N / D)")
        ->type_name("N/D")
        ->capture_default_str();
    sample_cmd->add_flag("--untagged", sample.untagged, "write the 244-byte camera block without its tag");
    sample_cmd->add_option("--first", sample.first, "frame number of the first frame")->capture_default_str();
    sample_cmd->add_option("--drop", sample.drop, "frame numbers to leave out, as a failed render leaves them")
        ->type_name("LIST");
    sample_cmd->add_flag("--force", sample.force, "write into DIR even when it holds frames or camera.json already");
    return sample_cmd;
}

void RunSampleCommand(const SampleOptions& o, Diagnostics& diag) {
    const SampleRequest r = SampleFrom(o);
    const auto written = WriteSample(r);
    WarnAboutOtherFrames(r, written, diag);
    std::cout << "Wrote " << written.size() << " frames, numbered from " << r.first << " (" << r.width << " x "
              << r.height << ", " << MotionName(r.motion) << ", " << (r.tagged ? "tagged" : "untagged")
              << " camera block, " << FixedDouble(r.fov_degrees, 3)
              << " degrees horizontal field of view) and camera.json to " << PathToUtf8(r.dir) << '\n';
}

}  // namespace camlift_host
