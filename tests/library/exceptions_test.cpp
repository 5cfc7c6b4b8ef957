// Y_TranslateAndReportException: codes by kind and the report sink.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/maker_library.h"
#include "standin/library_control.h"

namespace lib = standin::library;

namespace {

// Checks how Y_TranslateAndReportException turns an exception into a numeric code and one line of
// text for the report sink. The fixture installs Collect with its own Reports as context, so a
// reported text lands in a vector that the test reads back. The sink is library state that
// outlasts a single call, so SetUp keeps the function it replaces and TearDown puts it back, even
// after a test has swapped in a sink of its own.
struct Reports {
    std::vector<std::string> texts;
};

void Collect(const std::string& text, void* context) { static_cast<Reports*>(context)->texts.push_back(text); }

void Throw(const std::string&, void*) { throw std::runtime_error("sink failed"); }

// With an empty what() nothing would follow the prefix, so this type drives the case that pins the
// fallback text.
struct Silent : std::exception {
    const char* what() const noexcept override { return ""; }
};

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = lib::SetReportSink(Collect, &reports_); }
    // reports_ dies with the fixture, so the library must not hold its address after this point.
    void TearDown() override { lib::SetReportSink(previous_, nullptr); }

    Reports reports_;
    lib::ReportSink previous_ = nullptr;
};

TEST_F(ReportTest, CodeByKindAndOneReportEach) {
    struct Case {
        const char* name;
        // Held through a base pointer so that one table can mix exception types; the call below
        // then sees a std::exception reference and must tell the kinds apart by dynamic type.
        std::shared_ptr<std::exception> error;
        std::int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"bad_alloc", std::make_shared<std::bad_alloc>(), lib::kErrOutOfMemory,
         std::string("Unexpected error: ") + std::bad_alloc().what()},
        {"derived from bad_alloc", std::make_shared<std::bad_array_new_length>(), lib::kErrOutOfMemory,
         std::string("Unexpected error: ") + std::bad_array_new_length().what()},
        {"runtime_error", std::make_shared<std::runtime_error>("disk on fire"), lib::kErrStdException,
         "Unexpected error: disk on fire"},
        {"logic_error", std::make_shared<std::out_of_range>("index 9"), lib::kErrStdException,
         "Unexpected error: index 9"},
        {"empty what", std::make_shared<Silent>(), lib::kErrStdException,
         "Unexpected error: unknown standard exception"},
    };
    // The counter runs on across tests, so only its growth over the five cases means anything.
    const long before = lib::GetCounters().reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.texts.clear();
        EXPECT_EQ(Y_TranslateAndReportException(*c.error), c.code);
        ASSERT_EQ(reports_.texts.size(), 1u);
        EXPECT_EQ(reports_.texts[0], c.text);
    }
    EXPECT_EQ(lib::GetCounters().reports - before, 5);
}

TEST_F(ReportTest, CaughtByBaseReferenceStillKnowsBadAlloc) {
    try {
        throw std::bad_alloc();
    } catch (const std::exception& error) {
        EXPECT_EQ(Y_TranslateAndReportException(error), lib::kErrOutOfMemory);
    }
}

TEST_F(ReportTest, ThrowingSinkIsContained) {
    lib::SetReportSink(Throw, nullptr);
    EXPECT_EQ(Y_TranslateAndReportException(std::runtime_error("x")), lib::kErrStdException);
}

TEST_F(ReportTest, SetReportSinkHandsBackThePreviousOne) {
    EXPECT_EQ(lib::ReportSinkContext(), &reports_);
    Reports other;
    // The returned value is the function alone. It is Collect both before and after, so the
    // context check above and the two vectors below tell the sinks apart.
    EXPECT_EQ(lib::SetReportSink(Collect, &other), &Collect);
    Y_TranslateAndReportException(std::runtime_error("to other"));
    EXPECT_TRUE(reports_.texts.empty());
    ASSERT_EQ(other.texts.size(), 1u);
    // other is about to go out of scope, so its address is replaced first.
    lib::SetReportSink(Collect, &reports_);
}

TEST_F(ReportTest, DefaultSinkWritesToStderr) {
    // A null sink selects the default one rather than silencing reports.
    lib::SetReportSink(nullptr, nullptr);
    EXPECT_EQ(lib::ReportSinkContext(), nullptr);
    ::testing::internal::CaptureStderr();
    Y_TranslateAndReportException(std::runtime_error("to stderr"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unexpected error: to stderr"), std::string::npos) << err;
}

}  // namespace
