// Fuzz target for the whole command. The input picks a menu window type, a
// short footage of frame files (each one of a few good frames, with bytes
// overwritten or cut short, or missing from disk) and at most one fault: a
// host operation failing on its nth call, a suite that cannot be had, or a
// path conversion that throws. The module is entered, the menu updated and
// the command run through a stand-in host of its own, then unloaded.
//
// The oracle knows each frame's fate from the reader model alone. Nothing
// may leak and no call may be unexpected (but for what a failed free, dispose,
// release or unlock leaves behind); the command's code is the reader's for the
// first unreadable frame, or the fault's (13 for a suite), or 0; every
// readable frame before the one where the command stopped carries one
// keyframe on each of the five streams at its own time, that frame a leading
// part of them, and no later frame any; a whole frame's position is its own
// file's translation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/open_files.h"
#include "plugin/globals.h"
#include "rpf_reader_model.h"
#include "rpfwriter/rpf_writer.h"
#include "standin/test_host.h"
#include "standin/library_control.h"

#if defined(_WIN32)
#    include <process.h>
#else
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using hx::ErrorCode;

constexpr std::int32_t kCommand = 4216;
// Past the window and the frame in hand, so that readers ahead fill it and wrap.
constexpr int kMaxFrames = 40;
constexpr std::uint32_t kTimeScale = 25000;  // the stand-in composition's 25 frames per second
// The streams a frame keys, in the order it keys them: scale, X, Y and Z rotation, position.
constexpr std::int32_t kStreams[] = {2, 8, 9, 3, 1};
constexpr const char* kMissingSuiteText = "RPF Camera Import Missing suite.";

// Operations the menu update and the command may call.
const char* const kOps[] = {
    "Basic.AcquireSuite", "Basic.ReleaseSuite",
    "Command.Enable",     "Utility.ShowMessage",
    "Item.GetActive",     "Item.GetType",
    "Item.GetDimensions", "Item.GetPixelAspect",
    "Layer.GetActive",    "Layer.GetSourceItem",
    "Layer.SetFlag",      "Layer.GetObjectType",
    "Footage.FromItem",   "Footage.GetFileCount",
    "Footage.GetPath",    "Footage.GetSignature",
    "Comp.FromItem",      "Comp.ToItem",
    "Comp.GetFrameRate",  "Comp.CreateCamera",
    "Camera.SetFilmSize", "Stream.OpenLayerStream",
    "Stream.Dispose",     "Stream.SetValue",
    "Keyframe.Insert",    "Keyframe.SetValue",
    "Memory.Free",        "Memory.Lock",
    "Memory.Unlock",      "App.SetCursor",
};
constexpr std::size_t kOpCount = sizeof kOps / sizeof kOps[0];

const char* const kSuites[] = {
    "HXGP Command Suite", "HXGP Register Suite", "HXGP Utility Suite", "HXGP Item Suite",
    "HXGP Layer Suite",   "HXGP Footage Suite",  "HXGP Comp Suite",    "HXGP Camera Suite",
    "HXGP Stream Suite",  "HXGP Keyframe Suite", "HXGP Memory Suite",  "PF HX App Suite",
};
constexpr std::size_t kSuiteCount = sizeof kSuites / sizeof kSuites[0];

// Results that are ignored, so a failure there changes nothing but what it leaves.
bool IgnoredResult(const std::string& op, const std::string& args) {
    static const char* const kIgnored[] = {"Basic.ReleaseSuite", "Command.Enable",      "Utility.ShowMessage",
                                           "Item.GetDimensions", "Item.GetPixelAspect", "Comp.ToItem",
                                           "Stream.Dispose",     "Memory.Unlock"};
    for (const char* ignored : kIgnored)
        if (op == ignored) return true;
    return op == "App.SetCursor" && args == "2";
}

// ---- Input ----

class Input {
public:
    Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    unsigned Byte() { return at_ < n_ ? d_[at_++] : 0u; }  // zeros once it runs out
    unsigned U16() {
        const unsigned lo = Byte();
        return lo | Byte() << 8;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

struct FaultChoice {
    enum class Kind { None, Call, Suite, Conversion } kind = Kind::None;
    std::string name;  // operation or suite
    int nth = 0;
    ErrorCode code = 0;
    standin::AcquireFault how = standin::AcquireFault::NonzeroCode;
};

// The good frames the footage is made of, each as the writer writes it.
const std::vector<Bytes>& BaseFrames() {
    static const std::vector<Bytes> frames = [] {
        using rpfwriter::BlockForm;
        std::vector<Bytes> out;
        auto add = [&](BlockForm form, int width, int height, const rpfwriter::Matrix4& camera) {
            rpfwriter::FrameDesc desc;
            desc.width = width;
            desc.height = height;
            desc.block = form;
            desc.camera_to_world = camera;
            const auto bytes = rpfwriter::WriteRpf(desc);
            out.emplace_back(bytes.begin(), bytes.end());
        };
        add(BlockForm::Tagged, 4, 3, rpfwriter::LookAt({12, -30, 8}, {0, 0, 2}));
        add(BlockForm::Untagged, 4, 3, rpfwriter::LookAt({-20, 5, 3}, {0, 0, 0}));
        add(BlockForm::Tagged, 2, 1, rpfwriter::LookAt({0, 10, 1}, {0, 0, 1}));  // looking back across the seam
        add(BlockForm::Untagged, 3, 2, rpfwriter::LookAt({0, -10, 1}, {0, 0, 1}));
        add(BlockForm::Tagged, 3, 2, rpfwriter::kIdentity);
        return out;
    }();
    return frames;
}

struct Frame {
    bool present = false;
    bool piped = false;  // a FIFO in the frame's place, fed the bytes; the module opens no FIFO
    Bytes bytes;
    // Whether the module reads it: a FIFO is a frame that does not open, a gap.
    bool Opens() const { return present && !piped; }
};

// Only POSIX file systems hold a FIFO.
#if defined(_WIN32)
constexpr bool kCanPipe = false;
#else
constexpr bool kCanPipe = true;
#endif

// The frame bytes: kind (missing, or which good frame), a cut (0xE0 to 0xEF:
// through a pipe), and a few bytes overwritten.
Frame ReadFrame(Input& in) {
    Frame frame;
    const unsigned kind = in.Byte();
    if (kind % 8 == 7) return frame;
    const std::vector<Bytes>& base = BaseFrames();
    frame.present = true;
    frame.bytes = base[(kind / 8) % base.size()];
    const unsigned cut = in.Byte();
    frame.piped = kCanPipe && cut >= 0xE0 && cut < 0xF0;
    const unsigned patches = in.Byte() % 5;
    for (unsigned p = 0; p < patches; ++p) {
        const unsigned at = in.U16();
        const auto value = static_cast<std::uint8_t>(in.Byte());
        frame.bytes[at % frame.bytes.size()] = value;
    }
    if (cut >= 0xF0) frame.bytes.resize(in.U16() % (frame.bytes.size() + 1));
    return frame;
}

FaultChoice ReadFault(Input& in) {
    FaultChoice f;
    switch (in.Byte() % 4) {
        case 1:
            f.kind = FaultChoice::Kind::Call;
            f.name = kOps[in.Byte() % kOpCount];
            f.nth = 1 + static_cast<int>(in.Byte() % 64);
            f.code = 0x7A0000 + static_cast<ErrorCode>(in.Byte());
            break;
        case 2:
            f.kind = FaultChoice::Kind::Suite;
            f.name = kSuites[in.Byte() % kSuiteCount];
            f.how = in.Byte() % 2 ? standin::AcquireFault::NullTable : standin::AcquireFault::NonzeroCode;
            f.code = 0x7B0001;
            break;
        case 3:
            f.kind = FaultChoice::Kind::Conversion;
            f.nth = 1 + static_cast<int>(in.Byte() % 8);
            break;
        default:
            break;
    }
    return f;
}

// ---- Files ----

const fs::path& ScratchDir() {
    // Never destroyed: the handler that removes the folder at exit runs after
    // the destructors of statics made before it was registered.
    static const fs::path* const dir = [] {
#if defined(_WIN32)
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        auto* d = new fs::path(fs::temp_directory_path() / ("camlift-fuzz-command-" + std::to_string(pid)));
        fs::create_directories(*d);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(ScratchDir(), ignored);
        });
        return d;
    }();
    return *dir;
}

fs::path FramePath(int index) { return ScratchDir() / ("frame_" + std::to_string(index) + ".rpf"); }

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "command fuzz oracle: %s\n", what.c_str());
    std::abort();
}

// A piped frame is a FIFO that nobody feeds: the module opens no FIFO, and
// one that did would wait for ever, which the run's timeout reports. No
// feeder thread, so nothing of a run depends on when a thread or a signal
// comes.
void WriteFrames(const std::vector<Frame>& frames) {
    for (int i = 0; i < kMaxFrames; ++i) {
        std::error_code ignored;
        fs::remove(FramePath(i), ignored);
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].present) continue;
#if !defined(_WIN32)
        if (frames[i].piped) {
            if (mkfifo(FramePath(static_cast<int>(i)).c_str(), 0600) != 0) Fail("cannot make a FIFO");
            continue;
        }
#endif
        std::ofstream out(FramePath(static_cast<int>(i)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(frames[i].bytes.data()),
                  static_cast<std::streamsize>(frames[i].bytes.size()));
        out.close();
        if (!out) Fail("cannot write a frame file");
    }
}

// ---- Oracle helpers ----

// How many readers the module runs, as the environment tells it.
std::string ReadersSetting() {
    const char* value = std::getenv("CAMLIFT_READERS");
    return value != nullptr ? value : "";
}

// The nth logged call of op among calls [from, to), or null.
const standin::Call* NthCall(const std::vector<standin::Call>& calls, std::size_t from, std::size_t to,
                             const std::string& op, int nth) {
    for (std::size_t i = from; i < to; ++i)
        if (calls[i].op == op && --nth == 0) return &calls[i];
    return nullptr;
}

bool Acquired(const std::vector<standin::Call>& calls, std::size_t from, std::size_t to, const std::string& suite) {
    const std::string quoted = "\"" + suite + "\"";
    for (std::size_t i = from; i < to; ++i)
        if (calls[i].op == "Basic.AcquireSuite" && calls[i].args.compare(0, quoted.size(), quoted) == 0) return true;
    return false;
}

// How many of the five streams, in keying order, hold a key at frame i's
// time; fails unless they are a leading part of the order, each with one key
// there, every one but the last with its value set.
int KeyedStreams(const standin::Layer* camera, int frame, bool last_may_lack_value) {
    if (camera == nullptr) return 0;
    int keyed = 0;
    bool gap = false;
    bool value_missing = false;
    for (std::int32_t stream : kStreams) {
        int at_frame = 0;
        bool has_value = false;
        const auto found = camera->streams.find(stream);
        if (found != camera->streams.end()) {
            for (const standin::Keyframe& key : found->second.keyframes) {
                if (key.time.scale != kTimeScale) Fail("a keyframe with time scale " + std::to_string(key.time.scale));
                if (key.time.value == frame * 1000) {
                    ++at_frame;
                    has_value = !key.value.empty();
                }
            }
        }
        if (at_frame > 1) Fail("frame " + std::to_string(frame) + " keyed twice on stream " + std::to_string(stream));
        if (at_frame == 0) {
            gap = true;
            continue;
        }
        if (gap)
            Fail("frame " + std::to_string(frame) + " keyed on stream " + std::to_string(stream) +
                 " after a stream it was not keyed on");
        if (value_missing) Fail("frame " + std::to_string(frame) + " keyed on after a key without its value");
        if (!has_value) {
            if (!last_may_lack_value) Fail("frame " + std::to_string(frame) + " has a key without its value");
            value_missing = true;
        }
        ++keyed;
    }
    return keyed;
}

// The decomposition keeps the matrix's fourth row as the translation, which
// the position stream takes as (x, -z, y): so the frame's own file, and no
// other, must show in its position key, to the bit.
bool PositionIsFrom(const standin::Layer& camera, int frame, const double* m) {
    const double want[3] = {m[12], -m[14], m[13]};
    for (const standin::Keyframe& key : camera.streams.at(1).keyframes)
        if (key.time.value == frame * 1000)
            return key.value.size() >= 3 && std::memcmp(key.value.data(), want, sizeof want) == 0;
    return false;
}

std::string Describe(const FaultChoice& f) {
    switch (f.kind) {
        case FaultChoice::Kind::None:
            return "no fault";
        case FaultChoice::Kind::Call:
            return "call " + std::to_string(f.nth) + " of " + f.name + " fails with " + std::to_string(f.code);
        case FaultChoice::Kind::Suite:
            return "\"" + f.name + "\" cannot be had (" +
                   (f.how == standin::AcquireFault::NullTable ? "null table" : "nonzero code") + ")";
        case FaultChoice::Kind::Conversion:
            return "path conversion " + std::to_string(f.nth) + " throws";
    }
    return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    static const std::int32_t kWindowTypes[] = {2, 3, 1, 4};
    const std::int32_t window = kWindowTypes[in.Byte() % 4];
    const int count = 1 + static_cast<int>(in.Byte() % kMaxFrames);
    const FaultChoice fault = ReadFault(in);
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(ReadFrame(in));

    // Each frame's fate, from the reader model alone.
    std::vector<camlift_fuzz::ReaderExpectation> read(frames.size());
    int first_bad = count;  // the first present frame the reader refuses
    for (int i = 0; i < count; ++i) {
        if (!frames[i].Opens()) continue;
        read[i] = camlift_fuzz::ModelRead(frames[i].bytes.data(), frames[i].bytes.size());
        if (read[i].code != 0 && first_bad == count) first_bad = i;
    }
    const ErrorCode clean_code = first_bad < count ? read[first_bad].code : 0;
    auto readable_before = [&](int end) {
        for (int i = 0; i < end && i < count; ++i)
            if (frames[i].Opens() && read[i].code == 0) return true;
        return false;
    };

    const std::string context = Describe(fault);
    auto fail = [&](const std::string& what) {
        Fail(what + " (" + context + ", " + std::to_string(count) + " frames)");
    };

    const long descriptors = test_support::OpenDescriptors();
    {
        WriteFrames(frames);
        standin::TestHost host;
        if (host.RunEntry(&GPMain_Camlift) != 0) fail("the entry failed");
        std::vector<std::u16string> paths;
        for (int i = 0; i < count; ++i) paths.push_back(FramePath(i).u16string());
        const standin::Host::Selection selection = host.AddRpfSelection(paths);
        host.ClearCalls();
        const long conversions_before = standin::library::GetCounters().utf16_calls;

        switch (fault.kind) {
            case FaultChoice::Kind::None:
                break;
            case FaultChoice::Kind::Call:
                host.Inject({fault.name, fault.code, fault.nth});
                break;
            case FaultChoice::Kind::Suite:
                host.FailAcquire(fault.name, fault.how, fault.code);
                break;
            case FaultChoice::Kind::Conversion:
                standin::library::ThrowFromUtf16ConversionOnCall(fault.nth);
                break;
        }

        const ErrorCode menu = host.RunUpdateMenu(window);
        const std::size_t menu_end = host.calls().size();
        const std::size_t menu_alerts = host.alerts().size();
        const std::vector<std::int32_t> enabled = host.enabled_commands();
        unsigned char handled = 0;
        const ErrorCode command = host.RunCommand(kCommand, &handled);
        const long conversions = standin::library::GetCounters().utf16_calls - conversions_before;
        host.ClearFaults();
        standin::library::ThrowFromUtf16ConversionOnCall(0);
        const std::vector<standin::Call> calls = host.calls();
        const std::vector<std::string> alerts(host.alerts().begin() + static_cast<std::ptrdiff_t>(menu_alerts),
                                              host.alerts().end());
        if (host.RunUnload() != 0) fail("unload failed");

        // Where the fault struck, if it did.
        const standin::Call* faulted = nullptr;
        bool in_menu = false, in_command = false;
        if (fault.kind == FaultChoice::Kind::Call) {
            faulted = NthCall(calls, 0, calls.size(), fault.name, fault.nth);
            if (faulted != nullptr) {
                in_menu = static_cast<std::size_t>(faulted - calls.data()) < menu_end;
                in_command = !in_menu;
            }
        } else if (fault.kind == FaultChoice::Kind::Suite) {
            in_menu = Acquired(calls, 0, menu_end, fault.name);
            in_command = Acquired(calls, menu_end, calls.size(), fault.name);
        } else if (fault.kind == FaultChoice::Kind::Conversion) {
            in_command = conversions >= fault.nth;
        }
        const bool ignored = faulted != nullptr && IgnoredResult(faulted->op, faulted->args);
        auto fault_code = [&]() -> ErrorCode {
            if (fault.kind == FaultChoice::Kind::Suite) return 13;
            if (fault.kind == FaultChoice::Kind::Conversion) return standin::library::kErrStdException;
            if (ignored) return -1;
            return fault.name == "Basic.AcquireSuite" ? 13 : fault.code;
        };

        // Menu update.
        const bool offered = window == 2 || window == 3;
        if (in_menu && !ignored) {
            if (menu != fault_code()) fail("menu update returned " + std::to_string(menu));
            if (!enabled.empty()) fail("command enabled after a failed selection test");
        } else {
            if (menu != 0) fail("menu update returned " + std::to_string(menu));
            // A failed Enable is made and ignored, but enables nothing.
            const bool enable_failed = in_menu && faulted->op == "Command.Enable";
            if (enabled !=
                (offered && !enable_failed ? std::vector<std::int32_t>{kCommand} : std::vector<std::int32_t>{}))
                fail("command enabled " + std::to_string(enabled.size()) + " times for window type " +
                     std::to_string(window));
        }

        // The command's code and where it stopped. A fault in a path's calls
        // strikes frame nth - 1 (each frame takes one path); readers ahead of
        // the keying may take the paths of frames past the first refused one,
        // which never count.
        const bool sequential = ReadersSetting() == "1";
        const bool path_fault = fault.kind == FaultChoice::Kind::Conversion ||
                                (fault.kind == FaultChoice::Kind::Call &&
                                 (fault.name == "Footage.GetPath" || fault.name == "Memory.Lock" ||
                                  fault.name == "Memory.Free"));
        const int path_frame = path_fault ? fault.nth - 1 : -1;
        const bool struck = in_command && !ignored && !(path_fault && path_frame > first_bad);
        const ErrorCode expected = struck ? fault_code() : clean_code;
        if (command != expected)
            fail("command returned " + std::to_string(command) + ", expected " + std::to_string(expected));
        if (handled != 1) fail("handled flag not set");
        const long paths_asked = host.CallCount("Footage.GetPath");
        const standin::Layer* keyed_camera = nullptr;
        {
            const std::vector<hx::LayerH> made = host.CameraLayersOf(selection.comp);
            if (made.size() == 1) keyed_camera = &host.layer(made.front());
        }
        int stop = static_cast<int>(paths_asked) - 1;  // the plain loop: the last frame asked for
        if (sequential) {
            if (!struck && paths_asked != (first_bad < count ? first_bad + 1 : count))
                fail(std::to_string(paths_asked) + " paths asked for");
        } else {
            // Paths are asked for up to the window past the frame the loop
            // stops at, or up to one that fails.
            const bool path_failed = path_fault && in_command && path_frame < count;
            const int ahead = first_bad < count ? std::min(count, first_bad + standin::kPathWindow + 1) : count;
            // A fault elsewhere may end the command before or among them.
            if ((!struck || path_fault) ? paths_asked != (path_failed ? path_frame + 1 : ahead) : paths_asked > ahead)
                fail(std::to_string(paths_asked) + " paths asked for by readers ahead");
            if (!struck) {
                stop = first_bad < count ? first_bad : count - 1;
            } else if (path_fault) {
                stop = path_frame;
            } else {
                // Elsewhere the frame being keyed when the fault struck: the last with any key.
                stop = -1;
                for (int i = 0; i < count; ++i)
                    if (KeyedStreams(keyed_camera, i, true) > 0) stop = i;
                if (stop < 0) stop = 0;
            }
        }
        if (stop > first_bad) fail("frame " + std::to_string(stop) + " reached after an unreadable frame");

        // The busy cursor is always put back, and never set without the selection passing.
        std::vector<std::string> cursors;
        for (std::size_t i = menu_end; i < calls.size(); ++i)
            if (calls[i].op == "App.SetCursor") cursors.push_back(calls[i].args);
        const std::vector<std::string> busy_then_back = {"4", "2"};
        if (struck ? !(cursors.empty() || cursors == busy_then_back) : cursors != busy_then_back)
            fail(std::to_string(cursors.size()) + " cursor calls");

        // Keyframes: whole frames up to the stop, a leading part at it, nothing after.
        const std::vector<hx::LayerH> cameras = host.CameraLayersOf(selection.comp);
        if (cameras.size() > 1) fail(std::to_string(cameras.size()) + " camera layers");
        const standin::Layer* camera = cameras.empty() ? nullptr : &host.layer(cameras.front());
        if (!struck && (camera != nullptr) != readable_before(first_bad)) fail("camera layer made or not made wrongly");
        for (int i = 0; i < count; ++i) {
            const bool readable = frames[i].Opens() && read[i].code == 0;
            const int keyed = KeyedStreams(camera, i, struck && i == stop);
            if (!readable || i > stop) {
                if (keyed != 0) fail("frame " + std::to_string(i) + " keyed, which it must not be");
            } else if (i < stop || !struck) {
                if (keyed != 5) fail("frame " + std::to_string(i) + " keyed on " + std::to_string(keyed) + " streams");
                if (!PositionIsFrom(*camera, i, read[i].m))
                    fail("frame " + std::to_string(i) + " keyed with another position");
            }
        }
        if (camera != nullptr) {
            for (std::int32_t stream : kStreams) {
                const auto found = camera->streams.find(stream);
                if (found == camera->streams.end()) continue;
                for (const standin::Keyframe& key : found->second.keyframes)
                    if (key.time.value % 1000 != 0 || key.time.value < 0 || key.time.value / 1000 >= count)
                        fail("a keyframe at time " + std::to_string(key.time.value) + " that is no frame's");
            }
        }

        // Messages: unless the fault struck the command, exactly the reader's for
        // the frame it stopped at (which a failed ShowMessage does not show).
        if (!struck) {
            const bool message_lost = in_command && faulted != nullptr && faulted->op == "Utility.ShowMessage";
            const std::vector<std::string> want = first_bad < count && !message_lost
                                                      ? std::vector<std::string>{read[first_bad].message}
                                                      : std::vector<std::string>{};
            if (alerts != want)
                fail(std::to_string(alerts.size()) + " messages where " + std::to_string(want.size()) +
                     " were expected" + (alerts.empty() ? "" : ": " + alerts.front()));
        } else {
            for (const std::string& alert : alerts) {
                const bool known = (first_bad < count && alert == read[first_bad].message) ||
                                   alert == kMissingSuiteText ||
                                   std::find(host.reports().begin(), host.reports().end(), alert) !=
                                       host.reports().end();
                if (!known) fail("unexpected message: " + alert);
            }
            if (alerts.size() > 2) fail(std::to_string(alerts.size()) + " messages for one failure");
        }

        // Accounting: what a failed release, free or dispose leaves with the host.
        standin::Outstanding left{};
        if (faulted != nullptr && faulted->op == "Basic.ReleaseSuite") left.suites = 1;
        if (faulted != nullptr && faulted->op == "Memory.Free") left.memory_handles = 1;
        if (faulted != nullptr && faulted->op == "Stream.Dispose") left.streams = 1;
        if (host.outstanding() != left) fail("left with the host: " + host.LeakReport());
        // A handle whose unlock failed is still freed, which the host notes.
        const int unexpected_allowed = faulted != nullptr && faulted->op == "Memory.Unlock" ? 1 : 0;
        if (host.unexpected_calls() != unexpected_allowed)
            fail("unexpected call: " + (host.unexpected().empty() ? std::string("?") : host.unexpected().front()));
    }
    if (test_support::OpenDescriptors() != descriptors) fail("a frame file left open");
    return 0;
}
