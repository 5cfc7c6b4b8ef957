// The output plan, linked in: what it refuses before any work, and that its
// files land all together or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/text.h"
#include "output/output_plan.h"
#include "support/scratch_dir.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using camlift_host::OutputPlan;
using camlift_host::UsageError;
using ::testing::HasSubstr;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, not as an error.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Looks one level deep and ignores directory order, so a leftover temporary file shows up as one
// name too many.
std::set<std::string> NamesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class OutputPlanTest : public ::testing::Test {
protected:
    std::string N(const std::string& leaf) const { return camlift_host::PathToUtf8(dir_ / leaf); }

    // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
    // its value from scratch_.
    test_support::ScratchDir scratch_{"camlift-plan-"};
    const fs::path dir_ = scratch_.path();
};

struct RefusedCase {
    const char* name;
    std::vector<std::string> outputs;  // leaves under the test's folder, added in order
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedOutputs : public OutputPlanTest, public ::testing::WithParamInterface<RefusedCase> {};

// Every output but the last has to be accepted, since a throw from the loop lies outside the try
// and fails the test. With a single output the loop runs zero times and that one must be refused.
TEST_P(RefusedOutputs, AtAdd) {
    fs::create_directories(dir_ / "sub");
    OutputPlan plan(false);
    const std::vector<std::string>& outputs = GetParam().outputs;
    for (std::size_t i = 0; i + 1 < outputs.size(); ++i) plan.Add(N(outputs[i]), "--export");
    try {
        plan.Add(N(outputs.back()), "--plot");
        FAIL() << "no refusal";
    } catch (const UsageError& e) {
        EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
    }
    // A refusal must come before any file is created, so the folder still holds just the one made
    // above.
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"sub"});
}

// The second case spells one file in two ways, so comparing the names as text would not catch it.
// It and the last case rely on the "sub" folder the test creates.
INSTANTIATE_TEST_SUITE_P(
    OutputPlan, RefusedOutputs,
    ::testing::Values(RefusedCase{"same_name_twice", {"a.gltf", "a.gltf"}, "a.gltf"},
                      RefusedCase{"same_file_by_another_path", {"a.gltf", "sub/../a.gltf"}, "a.gltf"},
                      RefusedCase{"missing_folder", {"nowhere/a.svg"}, "does not exist"},
                      RefusedCase{"a_directory", {"sub"}, "sub"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(OutputPlanTest, RefusesAnOutputThatIsAnInput) {
    Write(dir_ / "frame_0001.rpf", "frame");
    OutputPlan plan(false);
    plan.Add(N("frame_0001.rpf"), "--output");
    // Each of the two input lists is tried alone, so a match in either one has to be enough. The
    // inputs in the accepted call below were never created, so absent files must not make the
    // check throw.
    EXPECT_THROW(plan.CheckNotInputs({camlift_host::PathToUtf16(dir_ / "frame_0001.rpf")}, {}), UsageError);
    EXPECT_THROW(plan.CheckNotInputs({}, {dir_ / "frame_0001.rpf"}), UsageError);
    EXPECT_NO_THROW(plan.CheckNotInputs({camlift_host::PathToUtf16(dir_ / "frame_0002.rpf")}, {dir_ / "module"}));
    EXPECT_EQ(Read(dir_ / "frame_0001.rpf"), "frame");
}

TEST_F(OutputPlanTest, CommitPutsEveryFileInPlaceAndLeavesNoTemporaryFile) {
    Write(dir_ / "old.chan", "old");
    {
        // The inner scope destroys the plan before the folder is listed, so whatever is still
        // there has outlived the plan.
        OutputPlan plan(false);
        plan.Add(N("old.chan"), "--export");
        plan.Add(N("new.svg"), "--plot");
        plan.Stage(N("old.chan"), "chan bytes");
        plan.Stage(N("new.svg"), "<svg/>");
        EXPECT_EQ(Read(dir_ / "old.chan"), "old");  // nothing in place before the commit
        plan.Commit();
    }
    EXPECT_EQ(Read(dir_ / "old.chan"), "chan bytes");
    EXPECT_EQ(Read(dir_ / "new.svg"), "<svg/>");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(NamesIn(dir_), (std::set<std::string>{"new.svg", "old.chan"}));
}

TEST_F(OutputPlanTest, APlanNotCommittedLeavesEveryFileAsItWas) {
    Write(dir_ / "old.chan", "old");
    {
        OutputPlan plan(false);
        plan.Add(N("old.chan"), "--export");
        plan.Add(N("new.svg"), "--plot");
        plan.Stage(N("old.chan"), "chan bytes");  // the plot never staged: the run failed
    }
    EXPECT_EQ(Read(dir_ / "old.chan"), "old");
    // Leaving the scope without Commit must drop the staged bytes as well: the old content stays
    // and no new name appears.
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"old.chan"});
}

}  // namespace
}  // namespace tools_test
