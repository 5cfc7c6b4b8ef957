// The exception that ends a command: the one error said, in place of what was
// held, and the exit status its kind carries.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/cli.h"
#include "common/diagnostics.h"
#include "output/output_plan.h"
#include "session/run_import.h"

namespace tools_test {
namespace {

using camlift_host::Diagnostics;
using camlift_host::Level;

struct AbortCase {
    const char* name;
    std::function<void(const std::string&)> raise;
    int status;
};

TEST(Diagnostics, AnExceptionThatEndsACommandIsTheOneErrorWithTheStatusOfItsKind) {
    const AbortCase cases[] = {
        {"usage", [](const std::string& text) { throw camlift_host::UsageError(text); }, camlift_host::kExitUsage},
        {"module", [](const std::string& text) { throw camlift_host::ModuleError(text); }, camlift_host::kExitUsage},
        {"read-only target", [](const std::string& text) { throw camlift_host::ReadOnlyTarget(text); },
         camlift_host::kExitFailed},
        {"any other", [](const std::string& text) { throw std::runtime_error(text); }, camlift_host::kExitFailed},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        Diagnostics diag(err);
        diag.Hold(Level::Warning, "held");
        diag.Fail("failed", camlift_host::kExitUsage);  // forgotten: the abort's status stands alone
        try {
            c.raise("it went wrong");
        } catch (const std::exception& e) {
            diag.Abort(e);
        }
        diag.Flush();
        EXPECT_EQ(err.str(), "camlift-host: error: it went wrong\n");
        EXPECT_EQ(diag.status(), c.status);
    }
}

}  // namespace
}  // namespace tools_test
