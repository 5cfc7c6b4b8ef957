// What the selection test hands back, called directly on the module's code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin/globals.h"
#include "command/selection.h"
#include "selection_cases.h"
#include "standin/gtest_host.h"

namespace command_test {
namespace {

class SelectionOutputs : public standin::HostTest {
protected:
    // Run calls FindRpfSelection directly, so the fixture itself points the plugin's globals at
    // this test's host.
    void SetUp() override {
        gBasicSuite = host.basic();
        gPluginId = standin::Host::kDefaultPluginId;
    }

    // Outputs start as garbage, so that the test must write every one.
    void Run() {
        // The address of sentinel is neither null nor a handle from the host, so a write that was
        // skipped fails the comparisons below. True is likewise the wrong answer for a refused
        // selection.
        comp = reinterpret_cast<hx::CompH>(&sentinel);
        footage = reinterpret_cast<hx::FootageH>(&sentinel);
        ok = true;
        FindRpfSelection(comp, footage, ok);
    }

    int sentinel = 0;
    hx::CompH comp = nullptr;
    hx::FootageH footage = nullptr;
    bool ok = false;
};

TEST_F(SelectionOutputs, PassingSelectionYieldsCompositionAndFootage) {
    const auto sel = host.AddRpfSelection({u"a.rpf"});
    Run();
    EXPECT_TRUE(ok);
    EXPECT_EQ(comp, host.comp_handle(sel.comp));
    EXPECT_EQ(footage, host.footage_handle(sel.footage_item));
}

class RefusedSelectionOutputs : public SelectionOutputs, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(RefusedSelectionOutputs, OkFalseAndHandlesNullUnlessOnlyTheSignatureDiffers) {
    const auto sel = host.AddRpfSelection({u"a.rpf"});
    // Spoiling comes after the good selection is built, because the cases change or reuse its
    // layer and footage item.
    GetParam().spoil(host, sel);
    Run();
    EXPECT_FALSE(ok);
    EXPECT_EQ(comp, nullptr);
    // Only OtherSignature keeps the footage: it is read before its signature is checked, while the
    // composition is still to come.
    EXPECT_EQ(footage, GetParam().footage_kept ? host.footage_handle(sel.footage_item) : nullptr);
}

INSTANTIATE_TEST_SUITE_P(EachCheck, RefusedSelectionOutputs, ::testing::ValuesIn(kRefusedSelections),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SelectionOutputs, HostErrorIsThrownUnchangedAndSuitesReleased) {
    host.AddRpfSelection({u"a.rpf"});
    // The first GetSignature call fails. Suites are already in use by then, so they must be
    // released while the exception unwinds.
    host.Inject({"Footage.GetSignature", 0x4242, 1});
    try {
        Run();
        ADD_FAILURE() << "no error thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, 0x4242);
    }
    EXPECT_TRUE(host.alerts().empty());
    // The fixture checks that every suite acquired was released.
}

}  // namespace
}  // namespace command_test
