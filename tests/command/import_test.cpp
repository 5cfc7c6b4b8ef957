// The command hook and the footage loop, through the loaded module.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#ifndef _WIN32
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

#include "support/open_files.h"
#include "support/readers_setting.h"
#include "command_fixture.h"
#include "slow_frames.h"

namespace command_test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr double kDegrees = 57.29577951308232;

// The calls that show the loop's course, as "Op(args)".
std::vector<std::string> LoopEvents(const standin::TestHost& host) {
    static const std::set<std::string> kShown = {"App.SetCursor",     "Footage.GetFileCount", "Footage.GetPath",
                                                 "Memory.Lock",       "Memory.Unlock",        "Memory.Free",
                                                 "Comp.CreateCamera", "Comp.GetFrameRate"};
    std::vector<std::string> events;
    for (const standin::Call& call : host.calls()) {
        if (kShown.count(call.op) != 0) events.push_back(call.op + "(" + call.args + ")");
    }
    return events;
}

// Path indices the loop asked the footage for.
std::vector<std::string> PathIndices(const standin::TestHost& host) {
    std::vector<std::string> indices;
    for (const std::string& args : ArgsOf(host, "Footage.GetPath")) {
        const auto first = args.find(", ");
        const auto second = args.find(", ", first + 2);
        indices.push_back(args.substr(first + 2, second - first - 2));
    }
    return indices;
}

// "first" to "last", as PathIndices gives them.
std::vector<std::string> PathNumbers(int first, int last) {
    std::vector<std::string> numbers;
    for (int i = first; i <= last; ++i) numbers.push_back(std::to_string(i));
    return numbers;
}

// Every keyed stream of the camera has keys at exactly these times.
void ExpectKeysAt(const standin::Layer& camera, const std::vector<std::string>& times) {
    for (std::int32_t stream : kKeyedStreams) {
        EXPECT_EQ(KeyTimes(camera, stream), times) << "stream " << stream;
    }
}

// A renderer camera-to-world matrix rotated about x by `angle` (radians).
rpfwriter::Matrix4 RotatedAboutX(double angle) {
    M_Matrix4Decomp d{};
    d.d[3] = d.d[4] = d.d[5] = 1.0;
    d.d[9] = angle;
    const M_Matrix4 m = standin::library::ComposeMatrix(d);
    rpfwriter::Matrix4 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(r * 4 + c)] = m.m[r][c];
    }
    return out;
}

// The probe itself: a file held open the way the module opens frames is seen.
TEST(OpenFileProbeTest, NoticesAFileLeftOpen) {
    ScratchDir scratch;
    const fs::path file = scratch.path() / fs::u8path(u8"offen_ß.rpf");
    WriteFrame(file);
    const OpenFileProbe probe({file});
#if defined(_WIN32)
    std::FILE* open = _wfopen(file.c_str(), L"rb");
#else
    std::FILE* open = std::fopen(file.c_str(), "rb");
#endif
    ASSERT_NE(open, nullptr);
    EXPECT_NE(probe.StillOpen(), "");
    std::fclose(open);
    EXPECT_EQ(probe.StillOpen(), "");
}

TEST_F(CommandTest, OtherCommandsAreLeftAlone) {
    SelectFrames(1);
    for (std::int32_t command : {kCommand - 1, kCommand + 1, 0}) {
        SCOPED_TRACE(command);
        unsigned char flag = 0x5A;
        EXPECT_EQ(host.RunCommand(command, &flag), 0);
        EXPECT_EQ(flag, 0x5A);
        EXPECT_THAT(host.calls(), IsEmpty());
    }
}

TEST_F(CommandTest, ThreeReadableFilesInOrder) {
    const test_support::OneReader one_reader;
    const auto sel = SelectFrames(3);
    const OpenFileProbe probe(Files(3));
    unsigned char flag = 0;
    ASSERT_EQ(RunCommand(flag), 0);
    EXPECT_EQ(flag, 1);

    const std::string footage = host.HandleName(host.footage_handle(sel.footage_item));
    const std::string comp = host.HandleName(host.comp_handle(sel.comp));
    std::vector<std::string> expected = {"App.SetCursor(4)", "Footage.GetFileCount(" + footage + ", null)"};
    for (int i = 0; i < 3; ++i) {
        const std::string mem = "mem#" + std::to_string(i + 1);
        for (const std::string& e :
             {"Footage.GetPath(" + footage + ", " + std::to_string(i) + ", 0)", "Memory.Lock(" + mem + ")",
              "Memory.Unlock(" + mem + ")", "Memory.Free(" + mem + ")"}) {
            expected.push_back(e);
        }
        if (i == 0) expected.push_back("Comp.CreateCamera(\"RPF Camera\", (0, 0), " + comp + ")");
        expected.push_back("Comp.GetFrameRate(" + comp + ")");
    }
    expected.push_back("App.SetCursor(2)");
    EXPECT_EQ(LoopEvents(host), expected);

    const std::vector<hx::LayerH> cameras = host.CameraLayersOf(sel.comp);
    ASSERT_EQ(cameras.size(), 1u);
    const std::string camera = host.HandleName(cameras.front());
    for (const std::string& args : ArgsOf(host, "Stream.OpenLayerStream")) {
        EXPECT_NE(args.find(", " + camera + ", "), std::string::npos) << args;
    }
    ExpectKeysAt(host.layer(cameras.front()), {"0/25000", "1000/25000", "2000/25000"});
    EXPECT_THAT(host.alerts(), IsEmpty());
    EXPECT_EQ(probe.StillOpen(), "");
}

class FileCount : public CommandTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(FileCount, NoFileMeansNoPathAndNoCamera) {
    const auto sel = SelectFrames(1);
    host.footage_desc(sel.footage_item).file_count = GetParam();
    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
    EXPECT_EQ(host.CallCount("Footage.GetPath"), 0);
    EXPECT_THAT(host.CameraLayersOf(sel.comp), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(ZeroAndNegative, FileCount, ::testing::Values(0, -1, INT_MIN));

TEST_F(CommandTest, MissingMiddleFileLeavesAGap) {
    const auto sel = SelectFrames(3, {1});
    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_THAT(host.alerts(), IsEmpty());
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, {"0/25000", "2000/25000"});
}

#ifndef _WIN32
// A frame that became a FIFO, a directory or a device after the footage was
// made: the module meets it as a file that does not open, a gap without a
// message, on each way of reading (on its own thread and with the readers).
// A device reads (zeros here), so its refusal must be taken back too.
class FrameThatIsNoFile : public CommandTest, public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(FrameThatIsNoFile, LeavesAGap) {
    const auto [kind, readers] = GetParam();
    const test_support::ReadersSetting setting(std::to_string(readers).c_str());
    const test_support::ReadersFromTheFirstFrame early;
    const auto sel = SelectFrames(3, {1});
    const fs::path odd = FramePath(1);
    if (std::string(kind) == "fifo") ASSERT_EQ(::mkfifo(odd.c_str(), 0644), 0);
    else if (std::string(kind) == "device") fs::create_symlink("/dev/zero", odd);
    else fs::create_directory(odd);
    // Should the module wait on the FIFO after all, a writer that comes and
    // goes lets it on, and the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int waited = 0; waited < 100 && !done; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done || std::string(kind) != "fifo") return;
        const int fd = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    unsigned char flag = 0;
    const ErrorCode code = RunCommand(flag);
    done = true;
    unblock.join();
    EXPECT_EQ(code, 0);
    EXPECT_THAT(host.alerts(), IsEmpty());
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, {"0/25000", "2000/25000"});
}

INSTANTIATE_TEST_SUITE_P(FifoOrDirectory, FrameThatIsNoFile,
                         ::testing::Combine(::testing::Values("fifo", "directory", "device"), ::testing::Values(1, 8)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param)) + "_readers_" +
                                    std::to_string(std::get<1>(p.param));
                         });
#endif

TEST_F(CommandTest, ReaderFailureEndsTheCommandAndKeepsEarlierFrames) {
    const test_support::OneReader one_reader;
    const auto sel = SelectFrames(4);
    rpfwriter::FrameDesc unsupported;
    unsupported.storage_type = 1;
    WriteFrame(FramePath(2), unsupported);
    const OpenFileProbe probe(Files(4));

    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 0x13B003);
    EXPECT_EQ(flag, 1);
    EXPECT_THAT(host.alerts(), ElementsAre("Unsupported file type"));
    EXPECT_THAT(PathIndices(host), ElementsAre("0", "1", "2"));
    EXPECT_EQ(HostOps(host).back(), "App.SetCursor");
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, {"0/25000", "1000/25000"});
    EXPECT_EQ(probe.StillOpen(), "");
}

// With readers ahead of the keying, the paths come first; everything else
// keeps its place. CAMLIFT_READERS=1 is the plain loop, with no thread at any
// point; anything that is no whole number from 1 to 64 keeps the default.
// Spaces around a number are what cmd.exe's `set NAME=1 && ...` leaves.
TEST_F(CommandTest, ReadersAskForThePathsAheadAndKeyInOrder) {
    struct Case {
        const char* readers;
        int started;  // readers for these 3 frames when they start at once; 0: the plain loop
    };
    enum class Start { kAtOnce, kWhenSlow, kNever };
    struct Slow {
        const char* value;
        Start start;
    };
    const bool threads_counted = test_support::RunningThreads() > 0;
    // The readers start at the first frame, or when frames are slow, which
    // local files are not; microseconds past any clock's range mean never.
    // The host sees the same either way.
    for (const Case& c :
         {Case{"1", 0}, Case{"1 ", 0}, Case{" 1\t", 0}, Case{"2", 2}, Case{"8", 3}, Case{"0", 3}, Case{"-3", 3},
          Case{"8x", 3}, Case{"1 1", 3}, Case{"1000", 3}, Case{"99999999999999999999999", 3}, Case{"", 3}})
        for (const Slow& slow :
             {Slow{nullptr, Start::kWhenSlow}, Slow{"0", Start::kAtOnce}, Slow{" 0 ", Start::kAtOnce},
              Slow{"9223372036854776", Start::kNever}, Slow{"99999999999999999999999", Start::kNever}}) {
            SCOPED_TRACE(std::string("CAMLIFT_READERS=\"") + c.readers + "\", CAMLIFT_READ_AHEAD_US " +
                         (slow.value != nullptr ? slow.value : "unset"));
            const test_support::ReadersSetting readers(c.readers);
            const test_support::EnvSetting slow_frame("CAMLIFT_READ_AHEAD_US", slow.value);
            host.ClearCalls();
            const auto sel = SelectFrames(3);
            const ThreadWatch watch(host);
            unsigned char flag = 0;
            ASSERT_EQ(RunCommand(flag), 0);
            if (threads_counted && (c.started == 0 || slow.start != Start::kWhenSlow)) {
                EXPECT_EQ(watch.most_beside(), slow.start == Start::kAtOnce ? c.started : 0);
            }
            const bool ahead = c.started > 0;
            const std::string footage = host.HandleName(host.footage_handle(sel.footage_item));
            const std::string comp = host.HandleName(host.comp_handle(sel.comp));
            const std::string create = "Comp.CreateCamera(\"RPF Camera\", (0, 0), " + comp + ")";
            const std::string rate = "Comp.GetFrameRate(" + comp + ")";
            std::vector<std::string> paths;
            for (int i = 0; i < 3; ++i) {
                paths.push_back("Footage.GetPath(" + footage + ", " + std::to_string(i) + ", 0)");
            }
            std::vector<std::string> expected = {"App.SetCursor(4)", "Footage.GetFileCount(" + footage + ", null)"};
            // Each path's lock, unlock and free follow it as they always did.
            std::vector<std::string> events;
            for (const std::string& e : LoopEvents(host))
                if (e.rfind("Memory.", 0) != 0) events.push_back(e);
            if (ahead) {
                expected.insert(expected.end(), paths.begin(), paths.end());
                expected.insert(expected.end(), {create, rate, rate, rate});
            } else {
                expected.insert(expected.end(), {paths[0], create, rate, paths[1], rate, paths[2], rate});
            }
            expected.push_back("App.SetCursor(2)");
            EXPECT_EQ(events, expected);
            if (const standin::Layer* camera = OnlyCamera(sel.comp))
                ExpectKeysAt(*camera, {"0/25000", "1000/25000", "2000/25000"});
        }
}

// Never more readers than frames can be in hand at once (the window and the
// frame being keyed), nor than the footage has.
TEST_F(CommandTest, ReadersAreHeldToTheWindowAndTheFootage) {
    if (test_support::RunningThreads() == 0) GTEST_SKIP() << "threads are not counted on this build";
    const test_support::ReadersFromTheFirstFrame from_the_first;
    struct Case {
        const char* readers;
        int frames;
        long started;
    };
    for (const Case& c : {Case{"64", 2, 2}, Case{"64", 40, 33}, Case{"1000", 40, 8}, Case{"5", 40, 5}, Case{"8", 1, 0},
                          Case{"1", 40, 0}}) {
        SCOPED_TRACE(std::string("CAMLIFT_READERS=") + c.readers + ", " + std::to_string(c.frames) + " frames");
        const test_support::ReadersSetting readers(c.readers);
        SelectFrames(c.frames);
        const ThreadWatch watch(host);
        unsigned char flag = 0;
        ASSERT_EQ(RunCommand(flag), 0);
        EXPECT_EQ(watch.most_beside(), c.started);
    }
}

// Frames as slow as a share's, under the default settings: the first three
// are read on the command's thread, then the readers start and read ahead.
TEST_F(CommandTest, SlowFramesStartTheReadersPartWayThrough) {
    const test_support::ReadersSetting readers(nullptr);
    const test_support::EnvSetting slow("CAMLIFT_READ_AHEAD_US", nullptr);
    constexpr int kFrames = 40;
    const auto sel = SelectFrames(kFrames, {6});
    const ThreadWatch watch(host);
    {
        const SlowFrames slow_frames(std::chrono::milliseconds(2));
        unsigned char flag = 0;
        ASSERT_EQ(RunCommand(flag), 0);
        EXPECT_EQ(SlowFrames::opened(), kFrames - 1);
    }
    std::vector<std::string> keys;
    for (int i = 0; i < kFrames; ++i)
        if (i != 6) keys.push_back(TimeText(i * 1000, 25000));
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, keys);
    EXPECT_THAT(PathIndices(host), ElementsAreArray(PathNumbers(0, kFrames - 1)));
    if (test_support::RunningThreads() > 0) {
        // Paths 0 to 32 come before frame 0 is read, 33 and 34 after frames 0
        // and 1; frame 2 is the third slow one in a row.
        std::vector<long> expected(kFrames, 8);
        std::fill(expected.begin(), expected.begin() + 35, 0);
        EXPECT_EQ(watch.beside_at_each_path(), expected);
    }
}

// Call logs of two commands side by side: handles by kind only.
std::vector<std::string> CallsWithoutHandleNumbers(const std::vector<standin::Call>& calls) {
    static const std::regex kHandle("(item|comp|footage|layer|stream|mem)#[0-9]+");
    std::vector<std::string> out;
    for (const standin::Call& call : calls)
        out.push_back(call.op + "(" + std::regex_replace(call.args, kHandle, "$1#") +
                      ") = " + std::to_string(call.result));
    return out;
}

// The plain loop's calls with each frame's path (its look-up, lock, unlock
// and free) moved the window ahead: what the readers' loop calls.
std::vector<std::string> PathsMovedAhead(const std::vector<std::string>& plain, int frames, int window) {
    std::vector<std::size_t> path_at;
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (plain[i].rfind("Footage.GetPath(", 0) == 0) path_at.push_back(i);
    EXPECT_EQ(path_at.size(), static_cast<std::size_t>(frames));
    if (path_at.size() != static_cast<std::size_t>(frames)) return {};
    const auto path = [&](int i) {
        const auto from = plain.begin() + static_cast<std::ptrdiff_t>(path_at[static_cast<std::size_t>(i)]);
        return std::vector<std::string>(from, from + 4);
    };
    const auto work = [&](int i) {
        const std::size_t from = path_at[static_cast<std::size_t>(i)] + 4;
        const std::size_t to = i + 1 < frames ? path_at[static_cast<std::size_t>(i) + 1] : plain.size();
        return std::vector<std::string>(plain.begin() + static_cast<std::ptrdiff_t>(from),
                                        plain.begin() + static_cast<std::ptrdiff_t>(to));
    };
    std::vector<std::string> out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(path_at[0]));
    int asked = 0;
    for (int i = 0; i < frames; ++i) {
        for (; asked < frames && asked - i <= window; ++asked) {
            const std::vector<std::string> p = path(asked);
            out.insert(out.end(), p.begin(), p.end());
        }
        const std::vector<std::string> w = work(i);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

// A long footage at the default 8 readers, the window wrapping more than
// three times, with holes and one at the end: the same keys as the plain loop,
// and the same calls in the same order, memory handles and keyed values
// included, with each frame's path the window ahead.
TEST_F(CommandTest, ALongRunWithReadersCallsTheHostAsThePlainLoopDoes) {
    constexpr int kFrames = 120;
    const std::vector<int> holes = {17, 64, kFrames - 1};
    std::vector<std::u16string> paths;
    for (int i = 0; i < kFrames; ++i) {
        rpfwriter::FrameDesc frame;
        frame.camera_to_world = RotatedAboutX(0.45 * i);  // past half a turn every 7 frames: unwrapped
        if (std::find(holes.begin(), holes.end(), i) == holes.end()) WriteFrame(FramePath(i), frame);
        paths.push_back(HostPath(FramePath(i)));
    }
    const auto run = [&](const char* readers) {
        const test_support::ReadersSetting setting(readers);
        const test_support::ReadersFromTheFirstFrame from_the_first;
        const auto sel = host.AddRpfSelection(paths);
        host.ClearCalls();
        const ThreadWatch watch(host);
        unsigned char flag = 0;
        EXPECT_EQ(RunCommand(flag), 0);
        if (test_support::RunningThreads() > 0) {
            EXPECT_EQ(watch.most_beside(), readers != nullptr ? 0 : 8);
        }
        return std::make_pair(CallsWithoutHandleNumbers(host.calls()), OnlyCamera(sel.comp));
    };
    const auto [plain_calls, plain_camera] = run("1");
    const auto [calls, camera] = run(nullptr);
    EXPECT_EQ(calls, PathsMovedAhead(plain_calls, kFrames, 32));
    ASSERT_NE(plain_camera, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(KeyTimes(*camera, 8).size(), static_cast<std::size_t>(kFrames) - holes.size());
    for (const std::int32_t stream : kKeyedStreams) {
        const auto& expected = plain_camera->streams.at(stream).keyframes;
        const auto& got = camera->streams.at(stream).keyframes;
        ASSERT_EQ(got.size(), expected.size()) << "stream " << stream;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].time.value, expected[k].time.value) << "stream " << stream << ", key " << k;
            EXPECT_THAT(got[k].value, ElementsAreArray(expected[k].value)) << "stream " << stream << ", key " << k;
        }
    }
}

// A long footage with readers: the first refused frame alone shows its
// message and ends the command after every frame before it is keyed; the
// frames read ahead past it are dropped, their files closed, the readers gone.
TEST_F(CommandTest, ReadersAheadShowOnlyTheFirstRefusalAndLeaveNothingOpen) {
    const test_support::ReadersSetting readers("8");
    const test_support::ReadersFromTheFirstFrame from_the_first;
    constexpr int kFrames = 60;
    const auto sel = SelectFrames(kFrames, {1, 20});
    rpfwriter::FrameDesc unsupported;
    unsupported.storage_type = 1;
    WriteFrame(FramePath(6), unsupported);
    rpfwriter::FrameDesc no_camera;
    no_camera.program = "";
    WriteFrame(FramePath(9), no_camera);
    const OpenFileProbe probe(Files(kFrames));
    const long threads = test_support::RunningThreads();

    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 0x13B003);
    EXPECT_EQ(flag, 1);
    EXPECT_THAT(host.alerts(), ElementsAre("Unsupported file type"));
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
    if (const standin::Layer* camera = OnlyCamera(sel.comp))
        ExpectKeysAt(*camera, {"0/25000", "2000/25000", "3000/25000", "4000/25000", "5000/25000"});
    const std::vector<std::string> asked = PathIndices(host);
    ASSERT_GE(asked.size(), 7u);
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], std::to_string(i));
    EXPECT_EQ(probe.StillOpen(), "");
    EXPECT_EQ(test_support::ThreadsOnceAtMost(threads), threads);
}

// A failure while taking frame 5's path, with readers or without: frames 0 to
// 4 are keyed first, then the command ends with its code; a refused frame
// before it wins, and then nothing of frame 5 shows.
struct PathFailure {
    const char* name;
    const char* op;  // null: the conversion throws
    int refused;     // a frame with storage type 1, or -1
};
void PrintTo(const PathFailure& c, std::ostream* os) { *os << c.name; }

class PathFailureAtFrameFive : public CommandTest,
                               public ::testing::WithParamInterface<std::tuple<PathFailure, const char*>> {};

TEST_P(PathFailureAtFrameFive, KeysEveryEarlierFrameFirst) {
    const PathFailure& c = std::get<0>(GetParam());
    const test_support::ReadersSetting readers(std::get<1>(GetParam()));
    const test_support::ReadersFromTheFirstFrame from_the_first;
    constexpr int kFrames = 40;
    const auto sel = SelectFrames(kFrames);
    if (c.refused >= 0) {
        rpfwriter::FrameDesc unsupported;
        unsupported.storage_type = 1;
        WriteFrame(FramePath(c.refused), unsupported);
    }
    if (c.op != nullptr) host.Inject({c.op, 0x4412, 6});
    else standin::library::ThrowFromUtf16ConversionOnCall(6);
    // A free that fails leaves its handle with the host.
    const bool free_failed = c.op != nullptr && std::string(c.op) == "Memory.Free";
    const bool reached = c.refused < 0;
    if (free_failed) ExpectLeftOver({0, 1, 0, 0});
    const OpenFileProbe probe(Files(kFrames));
    const long threads = test_support::RunningThreads();

    unsigned char flag = 0;
    const ErrorCode code = RunCommand(flag);
    EXPECT_EQ(flag, 1);
    std::vector<std::string> keys;
    for (int i = 0; i < (reached ? 5 : c.refused); ++i) keys.push_back(TimeText(i * 1000, 25000));
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, keys);
    if (!reached) {
        EXPECT_EQ(code, 0x13B003);
        EXPECT_THAT(host.alerts(), ElementsAre("Unsupported file type"));
    } else if (c.op != nullptr) {
        EXPECT_EQ(code, 0x4412);
        EXPECT_THAT(host.alerts(), IsEmpty());
    } else {
        EXPECT_EQ(code, standin::library::kErrStdException);
        EXPECT_EQ(host.reports().size(), 1u);
        EXPECT_EQ(host.alerts(), host.reports());
    }
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
    EXPECT_EQ(probe.StillOpen(), "");
    EXPECT_EQ(test_support::ThreadsOnceAtMost(threads), threads);
}

INSTANTIATE_TEST_SUITE_P(BothWays, PathFailureAtFrameFive,
                         ::testing::Combine(::testing::Values(PathFailure{"GetPath", "Footage.GetPath", -1},
                                                              PathFailure{"Lock", "Memory.Lock", -1},
                                                              PathFailure{"Free", "Memory.Free", -1},
                                                              PathFailure{"Conversion", nullptr, -1},
                                                              PathFailure{"GetPathAfterRefusal", "Footage.GetPath", 2},
                                                              PathFailure{"ConversionAfterRefusal", nullptr, 2}),
                                            ::testing::Values("1", "8")),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) +
                                    (std::string(std::get<1>(param_info.param)) == "1" ? "OneReader" : "EightReaders");
                         });

TEST_F(CommandTest, FreeFailingForFileZeroEndsBeforeItIsOpened) {
    const auto sel = SelectFrames(3);
    host.Inject({"Memory.Free", 0x4411, 1});
    ExpectLeftOver({0, 1, 0, 0});  // the handle whose free failed
    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 0x4411);
    EXPECT_EQ(flag, 1);
    EXPECT_THAT(PathIndices(host), ElementsAre("0"));
    EXPECT_THAT(host.CameraLayersOf(sel.comp), IsEmpty());
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
    EXPECT_THAT(host.alerts(), IsEmpty());
}

TEST_F(CommandTest, ConversionExceptionIsReportedOnceAndEndsTheLoop) {
    const auto sel = SelectFrames(3);
    standin::library::ThrowFromUtf16ConversionOnCall(2);
    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), standin::library::kErrStdException);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(host.reports().size(), 1u);
    EXPECT_EQ(host.alerts(), host.reports());
    EXPECT_THAT(PathIndices(host), ElementsAre("0", "1"));
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, {"0/25000"});
}

// Y_TranslateAndReportException made to return one code, 0 included, for
// the length of a test.
struct TranslatedCode {
    explicit TranslatedCode(ErrorCode code) { standin::library::SetTranslatedCode(code); }
    ~TranslatedCode() { standin::library::ClearTranslatedCode(); }
    TranslatedCode(const TranslatedCode&) = delete;
    TranslatedCode& operator=(const TranslatedCode&) = delete;
};

// A standard exception, in the loop or before it, and the code it translates to.
struct TranslatedCase {
    const char* name;
    bool in_loop;  // the conversion of file 1 throws; else the selection test's Item.GetActive
    ErrorCode translated;
    ErrorCode returned;
    unsigned char flag;  // the host set 7 before the call
    std::vector<std::string> cursors;
};
void PrintTo(const TranslatedCase& c, std::ostream* os) { *os << c.name; }

class TranslatedException : public CommandTest, public ::testing::WithParamInterface<TranslatedCase> {};

TEST_P(TranslatedException, CodeDecidesResultAndFlag) {
    const TranslatedCase& c = GetParam();
    const auto sel = SelectFrames(3);
    TranslatedCode translated(c.translated);
    if (c.in_loop) {
        standin::library::ThrowFromUtf16ConversionOnCall(2);
    } else {
        standin::Fault fault{"Item.GetActive", 0, 1};
        fault.throws = true;
        host.Inject(fault);
    }
    unsigned char flag = 7;
    EXPECT_EQ(RunCommand(flag), c.returned);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(host.reports().size(), 1u);
    std::vector<std::string> cursors;
    for (const std::int32_t cursor : host.cursors()) cursors.push_back(std::to_string(cursor));
    EXPECT_EQ(cursors, c.cursors);
    if (c.in_loop) {
        // Whatever the code, the loop ends at the file that threw; what was keyed stays.
        EXPECT_THAT(PathIndices(host), ElementsAre("0", "1"));
        if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, {"0/25000"});
    } else {
        EXPECT_THAT(host.CameraLayersOf(sel.comp), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, TranslatedException,
    ::testing::Values(
        // A translated 0 in the loop: the loop function returns normally, so the command completed.
        TranslatedCase{"LoopZero", true, 0, 0, 1, {"4", "2"}},
        TranslatedCase{"LoopNonzero", true, 0x77, 0x77, 1, {"4", "2"}},
        // A translated 0 at the hook's own catch leaves the flag as the host set it.
        TranslatedCase{"SelectionZero", false, 0, 0, 7, {}},
        TranslatedCase{"SelectionNonzero", false, 0x77, 0x77, 1, {}}),
    [](const ::testing::TestParamInfo<TranslatedCase>& param) { return std::string(param.param.name); });

TEST_F(CommandTest, UpdateMenuReturnsTheTranslatedCodeOfAStandardException) {
    SelectFrames(1);
    for (const ErrorCode code : {0, 0x77}) {
        TranslatedCode translated(code);
        standin::Fault fault{"Layer.GetActive", 0, 1};
        fault.throws = true;
        host.Inject(fault);
        EXPECT_EQ(host.RunUpdateMenu(2), code);
        host.ClearFaults();
    }
    EXPECT_THAT(host.enabled_commands(), IsEmpty());
    EXPECT_EQ(host.reports().size(), 2u);
}

TEST_F(CommandTest, SelectionErrorIsHandledWithoutCursor) {
    SelectFrames(1);
    host.Inject({"Layer.GetActive", 5, 1});
    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 5);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(host.CallCount("App.SetCursor"), 0);
    EXPECT_THAT(host.alerts(), IsEmpty());
}

TEST_F(CommandTest, UtilitySuiteMissingAtCommandStartSkipsTheImport) {
    EnterThroughShim();
    SelectFrames(1);
    for (standin::AcquireFault kind : {standin::AcquireFault::NonzeroCode, standin::AcquireFault::NullTable}) {
        SCOPED_TRACE(kind == standin::AcquireFault::NullTable ? "null table" : "nonzero code");
        // The selection test takes the Utility suite first; the hook's own is the second.
        shim::Arm(kUtilitySuite, 2, kind);
        unsigned char flag = 0;
        EXPECT_EQ(RunCommand(flag), 13);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(host.CallCount("Footage.GetFileCount"), 0);
        EXPECT_EQ(host.CallCount("App.SetCursor"), 0);
        EXPECT_THAT(host.alerts(), IsEmpty());  // no Utility suite, no message
        shim::Disarm();
        host.ClearFaults();
    }
}

// Frame 0 cannot be opened: the camera comes with frame 1, whose angles are
// not unwrapped against a frame of an earlier command; frame 2 is unwrapped
// against frame 1.
TEST_F(CommandTest, FirstFileMissingMakesTheCameraAtTheFirstFileRead) {
    rpfwriter::FrameDesc earlier;
    earlier.camera_to_world = RotatedAboutX(3.0);
    WriteFrame(dir.path() / "earlier.rpf", earlier);
    host.AddRpfSelection({HostPath(dir.path() / "earlier.rpf")});
    unsigned char flag = 0;
    ASSERT_EQ(RunCommand(flag), 0);  // leaves 3.0 as the previous X angle

    rpfwriter::FrameDesc frame;
    frame.camera_to_world = RotatedAboutX(-3.0);
    WriteFrame(FramePath(1), frame);
    frame.camera_to_world = RotatedAboutX(3.0);
    WriteFrame(FramePath(2), frame);
    const auto sel = host.AddRpfSelection({HostPath(FramePath(0)), HostPath(FramePath(1)), HostPath(FramePath(2))});
    host.ClearCalls();
    flag = 0;
    EXPECT_EQ(RunCommand(flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_THAT(host.alerts(), IsEmpty());
    const standin::Layer* camera = OnlyCamera(sel.comp);
    ASSERT_NE(camera, nullptr);
    ExpectKeysAt(*camera, {"1000/25000", "2000/25000"});
    const auto& x = camera->streams.at(8).keyframes;
    ASSERT_EQ(x.size(), 2u);
    // -3 rad less a quarter turn, in degrees; then 3 rad unwrapped to 3 - 2 pi.
    EXPECT_NEAR(x[0].value.at(0), -261.887339, 1e-3);
    EXPECT_NEAR(x[1].value.at(0), -278.112661, 1e-3);
}

TEST_F(CommandTest, NonAsciiPathIsFound) {
    const fs::path folder = dir.path() / fs::u8path(u8"Überblick");
    fs::create_directory(folder);
    std::vector<std::u16string> paths;
    for (const char* name : {u8"kamera_ß_日本_0000.rpf", u8"kamera_ß_日本_0001.rpf"}) {
        WriteFrame(folder / fs::u8path(name));
        paths.push_back(HostPath(folder / fs::u8path(name)));
    }
    const auto sel = host.AddRpfSelection(paths);
    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 0);
    EXPECT_THAT(host.alerts(), IsEmpty());
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, {"0/25000", "1000/25000"});
}

// A host path with a lone surrogate, beside a file whose name has U+FFFD in
// its place. On Windows the module opens exactly the name it was given,
// through the wide path: the surrogate's file when the file system can hold
// that name, and never the U+FFFD one. Elsewhere it opens the UTF-8 path, in
// which the surrogate has become U+FFFD.
TEST_F(CommandTest, LoneSurrogateInAPathOpensTheFileOfEachPlatform) {
    WriteFrame(FramePath(0));
    WriteFrame(FramePath(2));
    WriteFrame(dir.path() / fs::u8path(u8"frame_\uFFFD.rpf"));
    std::u16string broken = HostPath(dir.path() / "frame_");
    broken.push_back(static_cast<char16_t>(0xD800));
    broken += u".rpf";
    std::vector<std::string> expected = {"0/25000", "1000/25000", "2000/25000"};
#ifdef _WIN32
    try {
        WriteFrame(dir.path() / fs::path(std::wstring(L"frame_") + wchar_t(0xD800) + L".rpf"));
    } catch (const std::exception&) {
        // Wine keeps file names in UTF-8, which cannot hold a lone surrogate.
        expected = {"0/25000", "2000/25000"};
    }
#endif
    const auto sel = host.AddRpfSelection({HostPath(FramePath(0)), broken, HostPath(FramePath(2))});
    unsigned char flag = 0;
    EXPECT_EQ(RunCommand(flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_THAT(host.alerts(), IsEmpty());
    if (const standin::Layer* camera = OnlyCamera(sel.comp)) ExpectKeysAt(*camera, expected);
}

// ---- A whole sequence from the writer ----

using Vec = std::array<double, 3>;

// The host camera's direction for a local direction, from the keyed angles in
// degrees: Rx(X)·Ry(Y)·Rz(Z) on column vectors.
Vec HostDirection(double x_deg, double y_deg, double z_deg, const Vec& v) {
    const double a = x_deg / kDegrees, b = y_deg / kDegrees, c = z_deg / kDegrees;
    const Vec rz = {std::cos(c) * v[0] - std::sin(c) * v[1], std::sin(c) * v[0] + std::cos(c) * v[1], v[2]};
    const Vec ry = {std::cos(b) * rz[0] + std::sin(b) * rz[2], rz[1], -std::sin(b) * rz[0] + std::cos(b) * rz[2]};
    return {ry[0], std::cos(a) * ry[1] - std::sin(a) * ry[2], std::sin(a) * ry[1] + std::cos(a) * ry[2]};
}

// The renderer's world (right-handed, Z up) seen in the host's (Y down, Z away).
Vec ToHost(double x, double y, double z) { return {x, -z, y}; }

void ExpectNear(const Vec& actual, const Vec& expected, double tolerance) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

TEST_F(CommandTest, SequenceBecomesOneCameraKeyedPerFrame) {
    constexpr int kFrames = 5;
    standin::CompDesc comp;
    comp.width = 1280;
    comp.height = 720;
    comp.frame_rate = 29.97;
    std::vector<std::u16string> paths;
    std::vector<std::array<float, 12>> written;
    for (int i = 0; i < kFrames; ++i) {
        rpfwriter::FrameDesc frame;
        // Round the subject, so that the heading crosses the seam of the angles.
        const double heading = 2.2 + 0.9 * i;
        frame.camera_to_world = rpfwriter::LookAt({12 * std::cos(heading), 12 * std::sin(heading), 3.0 + i},
                                                  {0.5, -0.25, 1.0});
        frame.block = i % 2 == 0 ? rpfwriter::BlockForm::Tagged : rpfwriter::BlockForm::Untagged;
        frame.height = 20 + i;
        WriteFrame(FramePath(i), frame);
        paths.push_back(HostPath(FramePath(i)));
        written.push_back(rpfwriter::TransformFloats(frame));
    }
    const auto sel = host.AddRpfSelection(paths, comp);

    unsigned char flag = 0;
    ASSERT_EQ(RunCommand(flag), 0);
    EXPECT_THAT(host.alerts(), IsEmpty());
    const standin::Layer* camera = OnlyCamera(sel.comp);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->name, "RPF Camera");
    EXPECT_EQ(camera->film_size.value_or(0.0), 102.05);
    EXPECT_DOUBLE_EQ(camera->streams.at(11).value.at(0), 1.0 * (1280 * 99.21) / 102.05);
    const auto collapse = camera->flags.find(0x2000);
    ASSERT_NE(collapse, camera->flags.end());
    EXPECT_FALSE(collapse->second);

    std::vector<std::string> times;
    for (int i = 0; i < kFrames; ++i) times.push_back(TimeText(i * 1000, 29970));
    ExpectKeysAt(*camera, times);

    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto key = [&](std::int32_t stream) { return camera->streams.at(stream).keyframes.at(i).value; };
        const std::array<float, 12>& f = written[static_cast<std::size_t>(i)];
        EXPECT_THAT(key(2), Each(::testing::DoubleNear(100.0, 1e-4)));
        const standin::KeyframeValue position = key(1);
        ExpectNear({position.at(0), position.at(1), position.at(2)}, ToHost(f[9], f[10], f[11]), 1e-9);
        // The renderer's camera looks along its local -Z with +Y up; the host's
        // along +Z with -Y up.
        const double x = key(8).at(0), y = key(9).at(0), z = key(3).at(0);
        ExpectNear(HostDirection(x, y, z, {0, 0, 1}), ToHost(-f[6], -f[7], -f[8]), 1e-5);
        ExpectNear(HostDirection(x, y, z, {0, -1, 0}), ToHost(f[3], f[4], f[5]), 1e-5);
    }
}

}  // namespace
}  // namespace command_test
