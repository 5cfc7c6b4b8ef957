// End-to-end tests of the command: the built module binary, loaded once per
// process, driven through a fresh stand-in host per test, on frame files that
// the RPF writer puts in a scratch folder of the test's own.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/frame_files.h"
#include "support/host_support.h"
#include "support/scratch_dir.h"
#include "rpfwriter/rpf_writer.h"
#include "standin/gtest_host.h"
#include "standin/test_host.h"
#include "standin/library_control.h"

namespace command_test {

namespace fs = std::filesystem;
using hx::ErrorCode;

inline constexpr std::int32_t kCommand = 4216;
inline constexpr const char* kMissingSuiteText = "RPF Camera Import Missing suite.";
inline constexpr const char* kUtilitySuite = "HXGP Utility Suite";
// The streams a frame keys: scale, X, Y and Z rotation, position.
inline constexpr std::int32_t kKeyedStreams[] = {2, 8, 9, 3, 1};

// A scratch folder of the command tests, removed with its contents.
struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("camlift_command_") {}
};

// Writes one frame file; the path may hold any characters.
void WriteFrame(const fs::path& path, const rpfwriter::FrameDesc& frame = {});
// A path as the footage hands it to the module.
std::u16string HostPath(const fs::path& path);

// Tells whether the module left frame files open: on Linux by the process's
// count of open descriptors, elsewhere by renaming each file, which an open
// file refuses.
class OpenFileProbe {
public:
    explicit OpenFileProbe(std::vector<fs::path> files);  // takes the baseline now
    std::string StillOpen() const;                        // empty when all are closed

private:
    std::vector<fs::path> files_;
    long baseline_ = 0;
};

// The threads this process ran at each of the command's path look-ups,
// beyond those running before it: the readers the module started. Watches
// from its construction to its end.
class ThreadWatch {
public:
    explicit ThreadWatch(standin::TestHost& host);
    ~ThreadWatch();
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;
    long most_beside() const;
    const std::vector<long>& beside_at_each_path() const { return beside_; }

private:
    static void Seen(void* self, std::int32_t index);
    standin::TestHost& host_;
    long before_;
    std::vector<long> beside_;
};

// A basic suite that forwards to the current Host's. Armed, it makes one suite
// missing from its n-th acquisition on (Host::FailAcquire until the host's
// faults are cleared), so a suite can go away in the middle of a call.
namespace shim {
const hx::BasicSuite* Basic();
void Arm(const std::string& suite, int occurrence, standin::AcquireFault kind);
void Disarm();
}  // namespace shim

// From the helpers all areas share.
using test_support::ArgsOf;
using test_support::HostOps;
using test_support::TheModule;

// The times of the keyframes of one stream of a layer, as "value/scale".
std::vector<std::string> KeyTimes(const standin::Layer& layer, std::int32_t stream);
std::string TimeText(std::int32_t value, std::uint32_t scale);

// A stand-in host with the module entered and the log cleared; every test
// ends with the module unloaded, nothing leaked and no unexpected call.
class CommandTest : public standin::HostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Enters the module again through shim::Basic(), so that shim::Arm works.
    void EnterThroughShim();
    // dir/frame_NNNN.rpf
    fs::path FramePath(int index) const;
    // Writes frames 0..count-1 (those not in `missing`) and selects a layer of
    // footage with all count paths.
    standin::Host::Selection SelectFrames(int count, const std::vector<int>& missing = {},
                                          const standin::CompDesc& comp = {});
    std::vector<fs::path> Files(int count) const;
    // The single camera layer of a composition (fails the test when there is not exactly one).
    const standin::Layer* OnlyCamera(hx::ItemH comp);
    ErrorCode RunCommand(unsigned char& flag) { return host.RunCommand(kCommand, &flag); }

    ScratchDir dir;
};

}  // namespace command_test
