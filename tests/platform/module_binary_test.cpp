// camlift.dll as a host meets it: the property list read out of the built
// file, the one export that list names, and the loader finding that entry and
// refusing modules whose list or exports do not hold up.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pe_image.h"
#include "property_list_bytes.h"
#include "standin/test_host.h"
#include "standin/property_list.h"

namespace {

using namespace platform_test;
using standin::FourCC;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Inspects the built module in two ways: as an image whose resources and exports are read
// directly, and through LoadedModule, which finds the entry point by way of the property list. The
// ModuleBinary tests pin the list's bytes and check that the name it gives is the one exported.
// The loader tests then take that same path for camlift.dll, and for a set of fixture modules that
// must be refused with a stated reason. Fixtures are looked up in the directory of the module
// itself. This constant is the language id the resources are stored under.
constexpr std::uint16_t kEnglishUs = 1033;

// The + 1 keeps the separator. For a bare file name find_last_of gives npos, the sum wraps to 0,
// and the result is just the given file.
std::string BesideModule(const std::string& file) {
    std::string path = standin::DefaultModulePath();
    return path.substr(0, path.find_last_of("\\/") + 1) + file;
}

class ModuleBinary : public ::testing::Test {
protected:
    PeImage image_ = PeImage::FromFile(standin::DefaultModulePath());
};

TEST_F(ModuleBinary, PropertyListHoldsTheSevenPropertiesByteForByte) {
    const auto raw = image_.Resource("KVRT", 16000, kEnglishUs);
    // Has to be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(raw.has_value()) << "no KVRT 16000 resource in language 1033";
    // Marker 1, version 0, seven properties; the first vendor and key with
    // their characters reversed, as the host reads four-character codes.
    EXPECT_EQ(Bytes(raw->begin(), raw->begin() + 10), (Bytes{1, 0, 0, 0, 0, 0, 7, 0, 0, 0}));
    // The header takes 10 bytes: two for the marker, four for the version and four for the count.
    // "ZQP4" and "dnik" are "4PQZ" and "kind" read backwards.
    EXPECT_EQ(Bytes(raw->begin() + 10, raw->begin() + 18), Text("ZQP4dnik"));

    const std::uint32_t vendor = FourCC("4PQZ");
    // The order is part of the expectation, since properties are compared by index and the whole
    // list is encoded again at the end. In the catg data the leading 7 is the number of letters
    // that follow, so changing the word means changing that byte too.
    const std::vector<standin::Property> expected = {
        {vendor, FourCC("kind"), 0, Text("xgXH")},
        {vendor, FourCC("name"), 0, CText("$$$$/HX/HXGP/Name/Camlift=Camlift")},
        {vendor, FourCC("catg"), 0, Bytes{7, 'I', 'g', 'n', 'o', 'r', 'e', 'd'}},
        {vendor, FourCC("vers"), 0, Bytes{0x00, 0x00, 0x01, 0x00}},
        {vendor, FourCC("8664"), 0, CText("GPMain_Camlift")},
        {vendor, FourCC("hxFL"), 0, Bytes{0, 0, 0, 0}},
        {vendor, FourCC("hxRD"), 0, Bytes{0, 0, 0, 0}},
    };
    const standin::PropertyList list = standin::ParsePropertyList(*raw);
    // A fatal check, as the loop indexes the parsed list by the expected size.
    ASSERT_EQ(list.properties.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("property " + std::to_string(i) + " '" + standin::FourCCText(expected[i].key) + "'");
        EXPECT_EQ(standin::FourCCText(list.properties[i].vendor), "4PQZ");
        EXPECT_EQ(standin::FourCCText(list.properties[i].key), standin::FourCCText(expected[i].key));
        EXPECT_EQ(list.properties[i].id, 0u);
        EXPECT_EQ(list.properties[i].data, expected[i].data);
    }
    // The whole resource, padding included, and nothing after it.
    EXPECT_EQ(*raw, Encode(expected));
}

TEST_F(ModuleBinary, ExportsExactlyTheEntryThatThePropertyListNames) {
    // Functions and names are checked separately because a function exported by ordinal alone
    // would appear in the count but not among the names.
    EXPECT_EQ(image_.ExportedFunctionCount(), 1u);
    EXPECT_THAT(image_.ExportedNames(), ElementsAre("GPMain_Camlift"));
    const standin::PropertyList list = standin::ParsePropertyList(*image_.Resource("KVRT", 16000, kEnglishUs));
    // Ties the two sources together: a rename on one side only would leave the loader looking for
    // an entry that is not there.
    EXPECT_EQ(standin::PropertyCString(*standin::FindProperty(list, FourCC("8664"))), image_.ExportedNames().at(0));
}

TEST_F(ModuleBinary, CarriesVersionInformationAndAManifest) {
    const auto version = image_.Resource(16 /* RT_VERSION */, 1, kEnglishUs);
    ASSERT_TRUE(version.has_value());
    // VS_FIXEDFILEINFO follows the "VS_VERSION_INFO" key; its signature marks it.
    const Bytes signature{0xBD, 0x04, 0xEF, 0xFE};
    // The signature is the 32-bit value 0xFEEF04BD, stored low byte first. Searching for it avoids
    // working out the padding after the key.
    EXPECT_NE(std::search(version->begin(), version->end(), signature.begin(), signature.end()), version->end());

    // Id 2 is the number Windows reserves for the manifest of a DLL; an executable uses 1.
    const auto manifest = image_.Resource(24 /* RT_MANIFEST */, 2, kEnglishUs);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_THAT(std::string(manifest->begin(), manifest->end()),
                AllOf(HasSubstr("<assemblyIdentity"), HasSubstr("name=\"Camlift.Module\""),
                      HasSubstr("processorArchitecture=\"amd64\"")));
}

TEST(ModuleLoader, FindsTheEntryThroughThePropertyList) {
    const std::string path = standin::DefaultModulePath();
    EXPECT_THAT(path, HasSubstr("camlift.dll"));
    // Must stay in scope for the rest of the test, since the handle lookup below relies on the
    // module still being loaded.
    standin::LoadedModule module(path);
    EXPECT_EQ(module.entry_name(), "GPMain_Camlift");
    // GetModuleHandleW adds no reference, so there is nothing to free here.
    HMODULE loaded = GetModuleHandleW(L"camlift.dll");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(module.entry()),
              reinterpret_cast<void*>(GetProcAddress(loaded, "GPMain_Camlift")));
}

// The reason is a fragment of the message and not the whole of it, because the message also
// carries a path that depends on the build directory.
struct Refusal {
    const char* module;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.module; }

class ModuleLoaderRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(ModuleLoaderRefuses, WithThePathAndTheReason) {
    const std::string path = BesideModule(GetParam().module);
    try {
        standin::LoadedModule module(path);
        // FAIL returns from the test body, so the check on the module handle runs only after a
        // refusal.
        FAIL() << "loaded " << path;
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), AllOf(HasSubstr(path), HasSubstr(GetParam().reason)));
    }
    // A refused module is not left loaded.
    const std::wstring name(GetParam().module, GetParam().module + std::strlen(GetParam().module));
    // Catches a loader that maps the file, rejects it and forgets to free it. Widening the name
    // character by character is enough because the fixture names are plain ASCII.
    EXPECT_EQ(GetModuleHandleW(name.c_str()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleLoaderRefuses,
    ::testing::Values(Refusal{"no_such_module.dll", "cannot be loaded"},
                      Refusal{"platform_fixture_no_list.dll", "no plug-in property list"},
                      Refusal{"platform_fixture_bad_count.dll", "malformed property list, offset 6: count 5"},
                      Refusal{"platform_fixture_no_entry.dll", "has no \"8664\" entry point"},
                      Refusal{"platform_fixture_unterminated.dll", "'8664' is not a NUL-terminated string"},
                      Refusal{"platform_fixture_unexported.dll",
                              "entry point \"GPMain_Elsewhere\" named by its property list is not exported"}),
    [](const ::testing::TestParamInfo<Refusal>& case_info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // "no_such_module.dll" becomes "no_such_module". Names must also stay distinct once the
        // extension is cut off.
        std::string name = case_info.param.module;
        name = name.substr(0, name.find('.'));
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
