// The module loader's errors. (The Windows loader has its own tests in the
// platform area.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "standin/test_host.h"

namespace {

using ::testing::HasSubstr;

#if !defined(_WIN32)
std::string MessageOf(const std::string& path) {
    try {
        standin::LoadedModule module(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(Loader, MissingFileNamesThePath) {
    const std::string message = MessageOf("no/such/dir/camlift.so");
    EXPECT_THAT(message, HasSubstr("cannot load module \"no/such/dir/camlift.so\""));
}

TEST(Loader, LibraryWithoutTheEntryIsRefused) {
    // The stand-in library lies beside the tests and has no entry point.
    const std::string path = standin::DefaultModulePath();
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string message = MessageOf(dir + "/libcamlift_maker.so");
    EXPECT_THAT(message, HasSubstr("has no entry point GPMain_Camlift"));
}

TEST(Loader, DefaultPathIsBesideTheExecutable) {
    const std::string path = standin::DefaultModulePath();
    EXPECT_THAT(path, ::testing::EndsWith("/camlift.so"));
    EXPECT_EQ(path.front(), '/');
}
#endif

}  // namespace
